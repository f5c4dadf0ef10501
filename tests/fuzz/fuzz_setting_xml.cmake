vantorel_fuzzer(fuzz_setting_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_setting_xml.cpp
  DEPS vantorel_settings
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/setting_xml_corpus)
