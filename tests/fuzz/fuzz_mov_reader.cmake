vantorel_fuzzer(fuzz_mov_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mov_reader.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/mov_reader_corpus
  RSS_LIMIT_MB 1024)
