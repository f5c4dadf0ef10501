vantorel_fuzzer(fuzz_frame_number
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame_number.cpp
  DEPS vantorel_source)
