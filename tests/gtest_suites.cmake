# Read by ctest before it runs the tests: lists the suites of one test program and registers
# each suite as a test of its own, run in a process of its own in a shuffled order (the seed
# is printed). A process per suite rather than per case: starting a test process (loading
# Qt, the imaging and font libraries, making the application) costs more than most cases,
# and the suites are a fifth as many. Every program also runs whole and shuffled after
# ctest (scripts/run_test_programs.sh), which is what shows a case leaning on another's
# state. Set by the including file: PROGRAM (the test program), LABEL (its folder).
if(NOT EXISTS "${PROGRAM}")
  add_test("${LABEL}_NOT_BUILT" "${PROGRAM}")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
  # Shown as a failing test that names the program, rather than silently no tests.
  add_test("${LABEL}_LIST_FAILED" "${PROGRAM}" --gtest_list_tests)
  set_tests_properties("${LABEL}_LIST_FAILED" PROPERTIES WILL_FAIL TRUE)
  return()
endif()
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line begins in the first column and its name ends in a dot ("Suite." or
  # "Prefix/Suite." for parameterized ones, perhaps followed by a "# TypeParam" comment).
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${LABEL}:${suite}")
    add_test("${name}" "${PROGRAM}" "--gtest_filter=${suite}.*" --gtest_shuffle)
    set_tests_properties("${name}" PROPERTIES LABELS "${LABEL}" TIMEOUT 900 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endforeach()
