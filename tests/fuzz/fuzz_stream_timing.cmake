vantorel_fuzzer(fuzz_stream_timing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_stream_timing.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/stream_timing_corpus
  RSS_LIMIT_MB 1024)
