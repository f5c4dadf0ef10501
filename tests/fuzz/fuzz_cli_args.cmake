vantorel_fuzzer(fuzz_cli_args
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cli_args.cpp
  DEPS vantorel_cli
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/cli_args_corpus)
