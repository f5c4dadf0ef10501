vantorel_fuzzer(fuzz_notchlc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_notchlc.cpp
  DEPS vantorel_media PkgConfig::LZ4
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/notchlc_corpus)
