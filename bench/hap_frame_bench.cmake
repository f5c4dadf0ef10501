# Encode and decode speed of HAP frames: chunk counts, one thread and parallel chunks.
add_executable(hap_frame_bench ${CMAKE_CURRENT_LIST_DIR}/hap_frame_bench.cpp)
target_compile_options(hap_frame_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(hap_frame_bench PRIVATE vantorel_media)
