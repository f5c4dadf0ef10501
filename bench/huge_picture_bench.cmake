# What hostile and huge still pictures cost VantorelCmd, whole processes: time and peak memory.
add_executable(huge_picture_bench ${CMAKE_CURRENT_LIST_DIR}/huge_picture_bench.cpp)
target_compile_options(huge_picture_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(huge_picture_bench PRIVATE PkgConfig::TURBOJPEG ZLIB::ZLIB)
