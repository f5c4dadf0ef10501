# Run as a script after a test program is built: asks the program for its
# cases (--gtest_list_tests) and writes the CTest entries that run it one
# suite, or one case, at a time, so that `ctest -j` can spread a long
# program over the processors.
#
#   cmake -D PROGRAM=... -D NAME=... -D UNIT=SUITE|CASE -D OUT=file
#         -D TMP_ROOT=dir -D "ENVIRONMENT=k=v|k=v..." [-D "CASE_SUITES=A|B"]
#         -P test_entries.cmake
#
# With UNIT=SUITE, the suites named in CASE_SUITES still get an entry per
# case.
#
# Each entry gets a temporary folder of its own (VANTOREL_TEST_TMP), since
# the cases of one program expect to be alone in theirs; "@TMP@" in an
# environment value stands for that folder.
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status})")
endif()

# The listing: a line per suite ("Suite." at the start), then its cases
# indented by two spaces; parameterised cases carry a "  # GetParam() = ..."
# comment after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "|" ";" case_suites "${CASE_SUITES}")
set(filters "")
set(suite "")
set(by_case OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(by_case OFF)
    if(UNIT STREQUAL "CASE" OR suite IN_LIST case_suites)
      set(by_case ON)
    else()
      list(APPEND filters "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND by_case)
    list(APPEND filters "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(text "")
foreach(filter IN LISTS filters)
  string(REGEX REPLACE "\\.\\*$" "" entry "${filter}")
  set(entry_name "${NAME}:${entry}")
  string(MAKE_C_IDENTIFIER "${entry}" folder)
  set(tmp "${TMP_ROOT}/${NAME}/${folder}")
  set(env "VANTOREL_TEST_TMP=${tmp}")
  string(REPLACE "|" ";" pairs "${ENVIRONMENT}")
  foreach(pair IN LISTS pairs)
    string(REPLACE "@TMP@" "${tmp}" pair "${pair}")
    list(APPEND env "${pair}")
  endforeach()
  string(APPEND text
    "add_test([==[${entry_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${entry_name}]==] PROPERTIES ENVIRONMENT [==[${env}]==])\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
