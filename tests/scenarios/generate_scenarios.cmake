# Writes the tiers' differential scenarios and their expected outputs, and checks that each runs
# cleanly in the simulator. Two steps, so that the simulator's runs can share the machine's cores:
#   cmake -DGENERATOR=... -DSEED=N -DCOUNT=N -DSTEPS=N -DDIR=... -P generate_scenarios.cmake
#     makes DIR afresh with gen-NNNN.scn from seatkeeper-scenarios;
#   cmake -DSIMULATOR=... -DDIR=... -DPART=K -DPARTS=N -P generate_scenarios.cmake
#     writes gen-NNNN.out for every K-th of each N scenarios of DIR (in name order, from 0): the
#     simulator's output with the banner's build stamp in the form the expected files hold.
# A scenario that ends with an error status, writes on standard error or prints an error line
# stops the test: the generator writes only lines that run.
if(DEFINED PART)
  set(required SIMULATOR DIR PART PARTS)
else()
  set(required GENERATOR SEED COUNT STEPS DIR)
endif()
foreach(name IN LISTS required)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "generate_scenarios.cmake needs -D${name}=...")
  endif()
endforeach()

if(NOT DEFINED PART)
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
  message(STATUS "${count} scenarios written")
  return()
endif()

file(GLOB scenarios "${DIR}/*.scn")
list(SORT scenarios)
list(LENGTH scenarios count)
if(count EQUAL 0)
  message(FATAL_ERROR "no scenarios in ${DIR}")
endif()
set(ran 0)
set(index 0)
foreach(scenario IN LISTS scenarios)
  math(EXPR mine "${index} % ${PARTS}")
  math(EXPR index "${index} + 1")
  if(NOT mine EQUAL PART)
    continue()
  endif()
  get_filename_component(name "${scenario}" NAME_WE)
  execute_process(
    COMMAND "${SIMULATOR}" --dir "${DIR}/work-${PART}/${name}/host" "${scenario}"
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
  math(EXPR ran "${ran} + 1")
endforeach()
file(REMOVE_RECURSE "${DIR}/work-${PART}")
message(STATUS "${ran} generated scenarios ran cleanly in the simulator")
