# Runs nickscheck on one fixture of fixtures/ and checks both reports and the exit status.
#   cmake -DCHECKER=... -DFIXTURES=dir -DNAME=n -DSTATUS=s [-DARGS=a|b|c] [-DUPDATE=ON]
#         -P check_report.cmake
# The tool runs in FIXTURES on NAME.cfg (or with the arguments ARGS, separated by '|'); its text report (no colour) must equal NAME.txt and its
# JSON report NAME.json, byte for byte, and it must end with STATUS both times. UPDATE=ON writes
# the reports into the expected files instead (for review before they are committed).
foreach(required CHECKER FIXTURES NAME STATUS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_report.cmake needs -D${required}=...")
  endif()
endforeach()

if(DEFINED ARGS)
  string(REPLACE "|" ";" arguments "${ARGS}")
else()
  set(arguments "${NAME}.cfg")
endif()

foreach(format text json)
  if(format STREQUAL "text")
    set(expected "${FIXTURES}/${NAME}.txt")
  else()
    set(expected "${FIXTURES}/${NAME}.json")
  endif()
  execute_process(
    COMMAND "${CHECKER}" --color never --format ${format} ${arguments}
    WORKING_DIRECTORY "${FIXTURES}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "nickscheck wrote on standard error (status ${status}):\n${errors}")
  endif()
  if(UPDATE)
    file(WRITE "${expected}" "${output}")
    continue()
  endif()
  if(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "nickscheck --format ${format} ${arguments} ended with ${status}, "
      "expected ${STATUS}:\n${output}")
  endif()
  file(READ "${expected}" wanted)
  if(NOT output STREQUAL wanted)
    string(RANDOM LENGTH 8 tag)
    set(actual "${CMAKE_CURRENT_BINARY_DIR}/nickscheck-${NAME}-${tag}.${format}")
    file(WRITE "${actual}" "${output}")
    execute_process(COMMAND diff -u "${expected}" "${actual}")
    file(REMOVE "${actual}")
    message(FATAL_ERROR "The ${format} report of ${NAME}.cfg differs from ${expected}")
  endif()
endforeach()
