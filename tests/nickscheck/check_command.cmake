# Runs one nickscheck command in a folder and checks its report and exit status.
#   cmake -DCHECKER=... -DFOLDER=dir -DARGS="a;b" -DEXPECTED=file -DSTATUS=s [-DMESSAGES=ON]
#     [-DUPDATE=ON] -P check_command.cmake
# The report must equal EXPECTED byte for byte, with FOLDER's full path written as <folder>;
# UPDATE=ON writes it there instead (for review before it is committed). The command must write
# nothing on standard error; with MESSAGES=ON what it writes there is part of the report, after
# standard output (a run that ends early tells its reason there).
foreach(required CHECKER FOLDER ARGS EXPECTED STATUS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_command.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${CHECKER}" --color never ${ARGS}
  WORKING_DIRECTORY "${FOLDER}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(MESSAGES)
  string(APPEND output "${errors}")
  set(errors "")
endif()
get_filename_component(full "${FOLDER}" REALPATH)
string(REPLACE "${full}" "<folder>" output "${output}")
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "nickscheck wrote on standard error (status ${status}):\n${errors}")
endif()
if(UPDATE)
  file(WRITE "${EXPECTED}" "${output}")
  return()
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "nickscheck ${ARGS} ended with ${status}, expected ${STATUS}:\n${output}")
endif()
file(READ "${EXPECTED}" wanted)
if(NOT output STREQUAL wanted)
  string(RANDOM LENGTH 8 tag)
  get_filename_component(name "${EXPECTED}" NAME)
  set(actual "${CMAKE_CURRENT_BINARY_DIR}/nickscheck-${tag}-${name}")
  file(WRITE "${actual}" "${output}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${actual}")
  file(REMOVE "${actual}")
  message(FATAL_ERROR "The report of nickscheck ${ARGS} differs from ${EXPECTED}")
endif()
