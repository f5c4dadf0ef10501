add_executable(probe_bench ${CMAKE_CURRENT_SOURCE_DIR}/probe_bench.cpp)
target_compile_options(probe_bench PRIVATE ${VANTOREL_WARNINGS})
target_compile_definitions(probe_bench PRIVATE VANTOREL_CMD="$<TARGET_FILE:VantorelCmd>")
add_dependencies(probe_bench VantorelCmd)
# It shares the tests' reading of a child's counters.
target_include_directories(probe_bench PRIVATE ${PROJECT_SOURCE_DIR})
