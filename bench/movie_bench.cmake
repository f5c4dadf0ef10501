add_executable(movie_bench ${CMAKE_CURRENT_SOURCE_DIR}/movie_bench.cpp)
target_compile_options(movie_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(movie_bench PRIVATE vantorel_container)
