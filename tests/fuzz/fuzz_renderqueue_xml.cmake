vantorel_fuzzer(fuzz_renderqueue_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_renderqueue_xml.cpp
  DEPS vantorel_queue
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/renderqueue_xml_corpus)
