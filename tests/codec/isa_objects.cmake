# The codec's instruction-set objects hold only instructions of their own set
# and share no code symbol with the baseline objects.
if(TARGET vantorel_codec)
  set(codec_objdump ${CMAKE_OBJDUMP})
  set(codec_nm ${CMAKE_NM})
  if(NOT codec_objdump)
    set(codec_objdump objdump)
  endif()
  if(NOT codec_nm)
    set(codec_nm nm)
  endif()
  add_test(NAME codec_isa_objects
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_isa_objects.sh $<TARGET_FILE:vantorel_codec>
            ${codec_objdump} ${codec_nm})
endif()
