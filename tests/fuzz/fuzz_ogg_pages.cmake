vantorel_fuzzer(fuzz_ogg_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ogg_pages.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/ogg_pages_corpus
  RSS_LIMIT_MB 1024)
