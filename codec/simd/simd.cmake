# Vector kernels of the texture encoder. The file name prefix chooses the
# instruction set a file is compiled for:
#   avx_fma_*.cpp  AVX and FMA      avx_*.cpp   AVX only
#   avx2_fma_*.cpp AVX2 and FMA     avx2_*.cpp  AVX2 only
# Headers of this folder are included only by those files (and by tests,
# which instantiate their templates with policies of their own).
set(codec_simd_dir ${CMAKE_CURRENT_SOURCE_DIR}/simd)
file(GLOB codec_simd_sources CONFIGURE_DEPENDS ${codec_simd_dir}/*.cpp)
foreach(src ${codec_simd_sources})
  get_filename_component(name ${src} NAME)
  if(name MATCHES "^avx2_fma_")
    vantorel_isa_sources(vantorel_codec AVX2_FMA ${src})
  elseif(name MATCHES "^avx2_")
    vantorel_isa_sources(vantorel_codec AVX2 ${src})
  elseif(name MATCHES "^avx_fma_")
    vantorel_isa_sources(vantorel_codec AVX_FMA ${src})
  elseif(name MATCHES "^avx_")
    vantorel_isa_sources(vantorel_codec AVX ${src})
  else()
    message(FATAL_ERROR "codec/simd/${name}: name it avx_, avx_fma_, avx2_ or avx2_fma_ after its instruction set")
  endif()
endforeach()
