vantorel_fuzzer(fuzz_exchange_json
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_exchange_json.cpp
  DEPS vantorel_settings
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_json_corpus)
