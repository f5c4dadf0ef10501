vantorel_fuzzer(fuzz_still_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_still_image.cpp
  DEPS vantorel_media
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/still_image_corpus
  RSS_LIMIT_MB 1024)
