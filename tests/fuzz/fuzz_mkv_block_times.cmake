vantorel_fuzzer(fuzz_mkv_block_times
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mkv_block_times.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/mkv_block_times_corpus
  RSS_LIMIT_MB 1024)
