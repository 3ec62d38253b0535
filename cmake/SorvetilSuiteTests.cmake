# Run by CTest before it runs the tests (see sorvetil_discover_tests): lists the cases of a
# gtest program and writes one CTest test per suite, which runs all of the suite's cases in
# one process. Rewritten only when the program is newer than the list.
#
# Expects: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_LABELS, TEST_TIMEOUT_PER_CASE, TESTS_FILE.

function(sorvetil_write_suite_tests)
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  # Parameter values printed after '#' may hold anything, list separators included.
  string(REPLACE ";" "<semicolon>" listing "${listing}")
  string(REPLACE "[" "<bracket>" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      if(NOT DEFINED cases_${key})
        list(APPEND suites "${suite}")
        set(cases_${key} 0)
      endif()
      math(EXPR cases_${key} "${cases_${key}} + 1")
    endif()
  endforeach()
  set(content "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    math(EXPR timeout "${TEST_TIMEOUT_PER_CASE} * ${cases_${key}}")
    # A hung case still ends its suite within half an hour.
    if(timeout GREATER 1800)
      set(timeout 1800)
    endif()
    string(APPEND content
      "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${timeout})\n")
  endforeach()
  file(WRITE "${TESTS_FILE}" "${content}")
endfunction()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  file(WRITE "${TESTS_FILE}"
       "add_test([==[${TEST_EXECUTABLE}_NOT_BUILT]==] [==[${TEST_EXECUTABLE}_NOT_BUILT]==])\n")
elseif(NOT EXISTS "${TESTS_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${TESTS_FILE}")
  sorvetil_write_suite_tests()
endif()
