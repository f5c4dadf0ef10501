vantorel_fuzzer(fuzz_expr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_expr.cpp
  DEPS vantorel_settings
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/expr_corpus)
