# The AVX and AVX+FMA cluster searches built again with a candidate trace,
# each compiled for its instruction set (run only where the processor has it).
vantorel_isa_sources(codec_tests AVX ${CMAKE_CURRENT_SOURCE_DIR}/cluster_search_trace_avx.cpp)
vantorel_isa_sources(codec_tests AVX_FMA ${CMAKE_CURRENT_SOURCE_DIR}/cluster_search_trace_avx_fma.cpp)
# The searches instantiated for every table shape: most of the sanitized
# build's time in this program.
vantorel_sanitized_heavy(codec_tests ${CMAKE_CURRENT_SOURCE_DIR}/cluster_search_vector_test.cpp)
