# Frames per second of the scale filter's engines on 1920x1080 frames.
add_executable(scale_bench ${CMAKE_CURRENT_LIST_DIR}/scale_bench.cpp)
target_compile_options(scale_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(scale_bench PRIVATE vantorel_filters)
