vantorel_fuzzer(fuzz_prefs_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_prefs_xml.cpp
  DEPS vantorel_settings
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/prefs_xml_corpus)
