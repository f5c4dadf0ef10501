# Time and peak memory of loading a render queue of N tasks, alone and under
# the main window.
add_executable(queue_bench ${CMAKE_CURRENT_LIST_DIR}/queue_bench.cpp)
target_compile_options(queue_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(queue_bench PRIVATE vantorel_ui_app)
