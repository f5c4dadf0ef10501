vantorel_fuzzer(fuzz_wav_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_wav_reader.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/wav_reader_corpus
  RSS_LIMIT_MB 1024)
