# Runs when CTest reads the test directory (tavoln_discover_tests in tests/CMakeLists.txt
# sets the TAVOLN_DISCOVER_* variables first). Asks the test executable for its tests and
# their declared labels (--tavoln-list-tests, tests/support/labels.h) once per build of it,
# writes one CTest test per GoogleTest test (named Suite.Test) into a file, and reads it.
# The environment is chosen here on every CTest run: widget tests run offscreen unless
# TAVOLN_TEST_DISPLAY names an X display (scripts/test --display), then on it through xcb.

set(exe "${TAVOLN_DISCOVER_EXECUTABLE}")
set(tests_file "${TAVOLN_DISCOVER_TESTS_FILE}")

if(NOT EXISTS "${exe}")
  add_test("${TAVOLN_DISCOVER_TARGET}_NOT_BUILT" "${TAVOLN_DISCOVER_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${tests_file}" OR NOT "${tests_file}" IS_NEWER_THAN "${exe}"
   OR NOT "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  execute_process(
    COMMAND "${exe}" --tavoln-list-tests
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${tests_file}")
    message(FATAL_ERROR
      "Listing the tests of ${exe} failed (${status}):\n${errors}")
  endif()
  set(content "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${line}" "\t" tab)
    string(SUBSTRING "${line}" 0 ${tab} name)
    math(EXPR after "${tab} + 1")
    string(SUBSTRING "${line}" ${after} -1 labels)
    string(REPLACE "," ";" labels "${TAVOLN_DISCOVER_PLAIN_LABEL},${labels}")
    string(REGEX REPLACE ";$" "" labels "${labels}")
    string(APPEND content
      "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==]"
      " ENVIRONMENT \"\${tavoln_test_environment}\""
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endforeach()
  file(WRITE "${tests_file}" "${content}")
endif()

set(tavoln_test_environment ${TAVOLN_DISCOVER_ENVIRONMENT})
if(TAVOLN_DISCOVER_WIDGETS AND NOT "$ENV{TAVOLN_TEST_DISPLAY}" STREQUAL "")
  list(APPEND tavoln_test_environment "QT_QPA_PLATFORM=xcb" "DISPLAY=$ENV{TAVOLN_TEST_DISPLAY}")
else()
  list(APPEND tavoln_test_environment "QT_QPA_PLATFORM=offscreen")
endif()
include("${tests_file}")
