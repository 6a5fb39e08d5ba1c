# Runs one scenario through the simulator and checks its output.
#   cmake -DSIMULATOR=... -DSCENARIO=x.scn [-DEXPECTED=x.out] -DWORK_DIR=... [-DECHO=ON]
#         [-DUPDATE=ON] -P run_scenario.cmake
# The simulator runs in WORK_DIR/host, made afresh. Its output is written to WORK_DIR/actual.out
# with the banner's build stamp ("Built-on Mmm dd yyyy hh:mm:ss", which changes with every
# build) replaced by "Built-on <build date> <build time>", the form the expected files hold.
# With EXPECTED, the output must equal it byte for byte and the exit status must be 2 when the
# expected output holds an error line, 0 otherwise; a difference is shown as a unified diff.
# Without EXPECTED, the run must end with status 0 and print no error line. UPDATE=ON writes the
# output into EXPECTED instead of comparing (for review before it is committed).
foreach(required SIMULATOR SCENARIO WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_scenario.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(arguments --dir "${WORK_DIR}/host")
if(ECHO)
  list(APPEND arguments --echo)
endif()
execute_process(
  COMMAND "${SIMULATOR}" ${arguments} "${SCENARIO}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)

string(REGEX REPLACE
  "Built-on [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
  "Built-on <build date> <build time>" output "${output}")
set(actual "${WORK_DIR}/actual.out")
file(WRITE "${actual}" "${output}")

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "The simulator wrote on standard error (status ${status}):\n${errors}")
endif()

if(NOT DEFINED EXPECTED)
  if(NOT status EQUAL 0 OR output MATCHES "(^|\n)host: error: ")
    message(FATAL_ERROR "The scenario did not run cleanly (status ${status}):\n${output}")
  endif()
  return()
endif()

if(UPDATE)
  file(WRITE "${EXPECTED}" "${output}")
  message(STATUS "Wrote ${EXPECTED}")
  return()
endif()

if(NOT EXISTS "${EXPECTED}")
  message(FATAL_ERROR "No expected output ${EXPECTED}; the output is in ${actual}")
endif()
file(READ "${EXPECTED}" expected)
if(expected MATCHES "(^|\n)host: error: ")
  set(expected_status 2)
else()
  set(expected_status 0)
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${actual}"
  RESULT_VARIABLE different)
if(different)
  # The diff goes straight to the test's output (a message would space its lines apart).
  execute_process(COMMAND diff -u --label expected --label actual "${EXPECTED}" "${actual}")
  message(FATAL_ERROR "The output differs from ${EXPECTED} (diff above; output in ${actual})")
endif()
if(NOT status EQUAL expected_status)
  message(FATAL_ERROR "Exit status ${status}, expected ${expected_status}")
endif()
