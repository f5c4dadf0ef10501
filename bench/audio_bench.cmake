# Throughput of the audio chain's stages.
add_executable(audio_bench ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
target_compile_options(audio_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(audio_bench PRIVATE vantorel_audio)
