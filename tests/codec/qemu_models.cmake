# The codec tests on emulated processors that lack the newer instruction
# sets (user-mode QEMU): without AVX, with AVX only, and with AVX and FMA but
# no AVX2. An instruction the model does not have stops the program, so
# these catch kernels installed for processors that cannot run them.
# Sanitized builds cannot run there (the emulator runs out of memory mapping
# their shadow ranges); codec_isa_objects checks the same objects in them.
find_program(QEMU_X86_64 qemu-x86_64)
if(TARGET codec_tests AND QEMU_X86_64 AND NOT VANTOREL_SANITIZE)
  foreach(model "noavx;Nehalem" "avx;SandyBridge" "avx_fma;SandyBridge,+fma")
    list(GET model 0 name)
    list(GET model 1 cpu)
    add_test(NAME codec_tests_cpu_${name} COMMAND ${QEMU_X86_64} -cpu ${cpu} $<TARGET_FILE:codec_tests>)
    set_tests_properties(codec_tests_cpu_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endif()
