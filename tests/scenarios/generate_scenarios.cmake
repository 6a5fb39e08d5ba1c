# Writes the tiers' differential scenarios and their expected outputs, and checks that each runs
# cleanly in the simulator.
#   cmake -DGENERATOR=... -DSIMULATOR=... -DSEED=N -DCOUNT=N -DSTEPS=N -DDIR=... -P generate_scenarios.cmake
# DIR is made afresh with gen-NNNN.scn from seatkeeper-scenarios and, for each, gen-NNNN.out:
# the simulator's output with the banner's build stamp in the form the expected files hold. A
# scenario that ends with an error status, writes on standard error or prints an error line
# stops the test: the generator writes only lines that run.
foreach(required GENERATOR SIMULATOR SEED COUNT STEPS DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_scenarios.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND "${GENERATOR}" ${SEED} ${COUNT} ${STEPS} "${DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seatkeeper-scenarios failed (status ${status})")
endif()

file(GLOB scenarios "${DIR}/*.scn")
list(LENGTH scenarios count)
if(NOT count EQUAL COUNT)
  message(FATAL_ERROR "${count} scenarios written, not ${COUNT}")
endif()
foreach(scenario IN LISTS scenarios)
  get_filename_component(name "${scenario}" NAME_WE)
  execute_process(
    COMMAND "${SIMULATOR}" --dir "${DIR}/work/${name}/host" "${scenario}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR output MATCHES "(^|\n)host: error: ")
    message(FATAL_ERROR
      "${scenario} did not run cleanly (status ${status}):\n${errors}\n${output}")
  endif()
  string(REGEX REPLACE
    "Built-on [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
    "Built-on <build date> <build time>" output "${output}")
  file(WRITE "${DIR}/${name}.out" "${output}")
endforeach()
file(REMOVE_RECURSE "${DIR}/work")
message(STATUS "${count} generated scenarios ran cleanly in the simulator")
