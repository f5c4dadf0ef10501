add_executable(texture_bench ${CMAKE_CURRENT_SOURCE_DIR}/texture_bench.cpp)
target_compile_options(texture_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(texture_bench PRIVATE vantorel_codec)
