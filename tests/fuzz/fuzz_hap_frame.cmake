vantorel_fuzzer(fuzz_hap_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_hap_frame.cpp
  DEPS vantorel_media
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/hap_frame_corpus)
