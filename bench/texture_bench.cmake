add_executable(texture_bench ${CMAKE_CURRENT_SOURCE_DIR}/texture_bench.cpp)
target_compile_options(texture_bench PRIVATE ${VANTOREL_WARNINGS})
target_link_libraries(texture_bench PRIVATE vantorel_codec)


# Optional comparison with libsquish's cluster fit (benchmark only; Debian's
# pkg-config file for it names no prefix, so look the files up directly).
find_path(SQUISH_INCLUDE_DIR squish.h)
find_library(SQUISH_LIBRARY squish)
if(SQUISH_INCLUDE_DIR AND SQUISH_LIBRARY)
  target_include_directories(texture_bench PRIVATE ${SQUISH_INCLUDE_DIR})
  target_link_libraries(texture_bench PRIVATE ${SQUISH_LIBRARY} ${CMAKE_DL_LIBS})
  target_compile_definitions(texture_bench PRIVATE VANTOREL_HAVE_SQUISH)
  # The system's "dl" is a plain library name, not a target.
  set_target_properties(texture_bench PROPERTIES LINK_LIBRARIES_ONLY_TARGETS OFF)
endif()
