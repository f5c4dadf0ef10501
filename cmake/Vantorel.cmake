# Build conventions shared by every folder.

set(VANTOREL_WARNINGS -Wall -Wextra -Wshadow)

# A library named in target_link_libraries must be a target: a missing
# dependency stops the configure step instead of surfacing as a link error.
set(CMAKE_LINK_LIBRARIES_ONLY_TARGETS ON)

if(VANTOREL_FUZZ)
  # Coverage instrumentation for everything, so that fuzz targets see the
  # branches of the libraries they drive, not only their own.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VANTOREL_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # A precompiled header without its time in it, so that ccache can keep the
  # sources that use it (with CCACHE_SLOPPINESS=pch_defines,time_macros).
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()

if(VANTOREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vantorel_library(<name> [STRICT_FP] SOURCES ... [DEPS ...])
# One static library per source folder. STRICT_FP keeps float expressions
# exactly as written (no contraction into fused multiply-adds), which the
# codec, pixel and filter arithmetic rely on.
function(vantorel_library name)
  cmake_parse_arguments(ARG "STRICT_FP" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VANTOREL_WARNINGS})
  if(ARG_STRICT_FP)
    target_compile_options(${name} PRIVATE -ffp-contract=off -fno-fast-math)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Optimisation of the few sources whose inlining of many kernel shapes is
# most of the sanitized build's compile time (the vector kernels and the
# tests that instantiate them): -O1 keeps every check the sanitizers make
# and halves their compile time. Builds without sanitizers keep their flags.
set(VANTOREL_SANITIZED_HEAVY_OPT -O1)

# vantorel_sanitized_heavy(<target> files...)
# Marks sources of <target> as heavy in the sanitized build (see above).
function(vantorel_sanitized_heavy target)
  if(VANTOREL_SANITIZE)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
      ${VANTOREL_SANITIZED_HEAVY_OPT})
  endif()
endfunction()

# vantorel_isa_sources(<target> <AVX|AVX_FMA|AVX2|AVX2_FMA> files...)
# Compiles the given files of <target> for one instruction set, with flags of
# their own. The rest of the target stays baseline x86-64; code in these files
# is only reached after the run-time processor check chose it. Each set holds
# exactly the extensions that check tests (no BMI or F16C with AVX2), so the
# compiler cannot put an instruction in that the check did not ask about.
function(vantorel_isa_sources target isa)
  if(isa STREQUAL "AVX")
    set(flags -mavx)
  elseif(isa STREQUAL "AVX_FMA")
    set(flags -mavx -mfma)
  elseif(isa STREQUAL "AVX2")
    set(flags -mavx -mavx2)
  elseif(isa STREQUAL "AVX2_FMA")
    set(flags -mavx -mavx2 -mfma)
  else()
    message(FATAL_ERROR "vantorel_isa_sources: unknown instruction set ${isa}")
  endif()
  if(VANTOREL_SANITIZE)
    # The check of every address computed in the vector kernels doubles
    # their compile time (minutes each in the sanitizer build); reads and
    # writes outside their buffers are still caught by AddressSanitizer.
    list(APPEND flags -fno-sanitize=pointer-overflow ${VANTOREL_SANITIZED_HEAVY_OPT})
  endif()
  if(VANTOREL_FUZZ)
    # Branch-free vector code gives the fuzzers' coverage nothing to follow;
    # its counters cost a quarter of these files' compile time.
    list(APPEND flags -fno-sanitize=fuzzer-no-link)
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  # A precompiled header is made for the target's baseline flags: these
  # files cannot take it.
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "${flags}" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Where tests write their files: the folder CTest gives the run in
# VANTOREL_TEST_TMP, else test-tmp in the build tree.
set(VANTOREL_TEST_TMP_DEFINITION
  "VANTOREL_TEST_TMP=(std::getenv(\"VANTOREL_TEST_TMP\")?std::getenv(\"VANTOREL_TEST_TMP\"):\"${PROJECT_BINARY_DIR}/test-tmp\")")

# vantorel_test(<name> SOURCES ... DEPS ... [ENV k=v ...] [SPLIT SUITE|CASE]
#               [CASES_OF suite ...])
# One GoogleTest program. Without SPLIT it is one CTest test; with SPLIT it is
# one per suite or per case (listed when the program is built), each with a
# temporary folder of its own, so that a long program spreads over
# `ctest -j`; with SPLIT SUITE, the suites named by CASES_OF are still split
# per case (their cases share the sources they encode through
# tests/shared_sources.h). "@TMP@" in an ENV value stands for the entry's
# folder. Every entry finds the folder of the run's shared sources in
# VANTOREL_TEST_SOURCES.
function(vantorel_test name)
  cmake_parse_arguments(ARG "" "SPLIT" "SOURCES;DEPS;ENV;CASES_OF" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTOREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ${VANTOREL_TEST_TMP_DEFINITION})
  set(env "QT_QPA_PLATFORM=offscreen" "VANTOREL_TEST_SOURCES=${PROJECT_BINARY_DIR}/test-tmp/sources" ${ARG_ENV})
  if(NOT ARG_SPLIT)
    string(REPLACE "@TMP@" "${PROJECT_BINARY_DIR}/test-tmp/${name}" env "${env}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake)
  string(REPLACE ";" "|" env_arg "${env}")
  string(REPLACE ";" "|" case_suites "${ARG_CASES_OF}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DNAME=${name} -DUNIT=${ARG_SPLIT}
            -DOUT=${entries} -DTMP_ROOT=${PROJECT_BINARY_DIR}/test-tmp "-DENVIRONMENT=${env_arg}"
            "-DCASE_SUITES=${case_suites}"
            -P ${PROJECT_SOURCE_DIR}/cmake/test_entries.cmake
    VERBATIM)
  # CTest reads the entries when it runs; a program that was never built
  # shows as one test that fails.
  set(loader ${CMAKE_CURRENT_BINARY_DIR}/${name}_load_entries.cmake)
  file(WRITE ${loader}
    "if(EXISTS [==[${entries}]==])\n"
    "  include([==[${entries}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${loader})
endfunction()

# vantorel_fuzzer(<name> SOURCES ... DEPS ... [CORPUS dir] [RSS_LIMIT_MB n])
# A libFuzzer target; CTest runs it for a short, bounded time. An input that
# makes it hold more than RSS_LIMIT_MB (2048 unless given) fails the run.
function(vantorel_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;RSS_LIMIT_MB" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_RSS_LIMIT_MB)
    set(ARG_RSS_LIMIT_MB 2048)
  endif()
  if(NOT VANTOREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTOREL_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set(run_dir ${PROJECT_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${run_dir})
  set(seed_args)
  if(ARG_CORPUS)
    set(seed_args ${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${VANTOREL_FUZZ_SECONDS} -rss_limit_mb=${ARG_RSS_LIMIT_MB} ${run_dir} ${seed_args})
  # Its length is known: CTest starts the longest tests first when it has no
  # times of an earlier run.
  set_tests_properties(${name} PROPERTIES COST ${VANTOREL_FUZZ_SECONDS})
endfunction()

set(VANTOREL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
