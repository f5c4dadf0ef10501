# Throughput of the pixel conversion kernels, baseline and AVX2 twins.
add_executable(pixel_bench ${CMAKE_CURRENT_LIST_DIR}/pixel_bench.cpp)
target_compile_options(pixel_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(pixel_bench PRIVATE vantorel_pixel)
