# Runs one join through nickscheck --explain and through seatkeeper-sim with the same file, and
# requires the same lines: what the simulated host shows from the join on must be the transcript
# nickscheck reports. The answer's decision must also be the expected one.
#   cmake -DCHECKER=... -DSIMULATOR=... -DFIXTURE=f.cfg -DWORK_DIR=... -DNICK=n -DADDR=a
#         [-DHOST=name [-DFORWARD=addr]] [-DSERIAL=hash] -DEXPECT=decision[/lookup][/serial] -P explain_matches_sim.cmake
foreach(required CHECKER SIMULATOR FIXTURE WORK_DIR NICK ADDR EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "explain_matches_sim.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The simulator: the host starts, loads the file at its level load, and the player joins; the
# clock then moves one resolver pause on (a held join is decided in that frame); then the serial.
set(scenario "nicks-file ${FIXTURE}\n")
set(arguments --format json --explain "${NICK}" "${ADDR}")
if(DEFINED HOST)
  string(APPEND scenario "rdns ${ADDR} ${HOST}\n")
  list(APPEND arguments --host "${HOST}")
  # What a lookup of the name answers; without it, the address whose reverse name it is.
  if(DEFINED FORWARD)
    string(APPEND scenario "forward ${HOST} ${FORWARD}\n")
    list(APPEND arguments --forward "${FORWARD}")
  endif()
endif()
string(APPEND scenario "load\nstart\nready\nlevel\njoin ${NICK} ${ADDR}\nadvance 1000\n")
if(DEFINED SERIAL)
  string(APPEND scenario "serial ${NICK} ${SERIAL}\n")
  list(APPEND arguments --serial "${SERIAL}")
endif()
file(WRITE "${WORK_DIR}/join.scn" "${scenario}")
execute_process(COMMAND "${SIMULATOR}" --dir "${WORK_DIR}/host" "${WORK_DIR}/join.scn"
  OUTPUT_VARIABLE simulated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seatkeeper-sim failed (${status}):\n${simulated}")
endif()
# Everything after the banner.
string(FIND "${simulated}" "\n" banner_end)
math(EXPR rest_start "${banner_end} + 1")
string(SUBSTRING "${simulated}" ${rest_start} -1 simulated)

execute_process(COMMAND "${CHECKER}" ${arguments} "${FIXTURE}"
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(status GREATER 2)
  message(FATAL_ERROR "nickscheck failed (${status}):\n${report}")
endif()
string(JSON count LENGTH "${report}" explain transcript)
set(explained "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON line GET "${report}" explain transcript ${i})
    string(APPEND explained "${line}\n")
  endforeach()
endif()
if(NOT explained STREQUAL simulated)
  message(FATAL_ERROR "nickscheck --explain shows:\n${explained}\nseatkeeper-sim shows:\n${simulated}")
endif()

set(answer "")
foreach(field decision lookup serialCheck)
  string(JSON value GET "${report}" explain ${field})
  if(NOT value STREQUAL "" AND NOT value STREQUAL "null")
    if(answer STREQUAL "")
      set(answer "${value}")
    else()
      string(APPEND answer "/${value}")
    endif()
  endif()
endforeach()
if(NOT answer STREQUAL EXPECT)
  message(FATAL_ERROR "nickscheck --explain answered ${answer}, expected ${EXPECT}")
endif()
message(STATUS "${answer}:\n${explained}")
