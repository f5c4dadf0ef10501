# What a single-frame read (the snapshot's, the preview's) costs per source
# kind: time, and the packets and pictures decoded for it.
add_executable(frame_read_bench ${CMAKE_CURRENT_LIST_DIR}/frame_read_bench.cpp)
target_compile_options(frame_read_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(frame_read_bench PRIVATE vantorel_source PkgConfig::AVCODEC)
