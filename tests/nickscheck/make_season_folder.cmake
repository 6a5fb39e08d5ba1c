# Makes the season folder of the log and doctor tests: the daily logs and the Nicks.cfg that the
# simulator writes for season/season.scn, and nine weeks more of daily logs, one a day, on each of
# which Mallory is refused from another address (most in 203.0.113.0/24, every seventh day in
# 198.51.100.0/24, every ninth in 192.0.2.0/24), so that the logs cover more than two months of
# days. Those days are written here, each with the line the plug-in wrote for Mallory's refusal on
# the first day and another address in it: simulating nine weeks of the server's clock would take
# minutes. Stand-ins for Seatkeeper.dll and Hooks.dll make the folder a server's; an empty folder
# is made beside it.
#   cmake -DSIMULATOR=... -DFAKE_LIBRARY=... -DSOURCE=dir -DFOLDER=dir -DEMPTY=dir
#     -P make_season_folder.cmake
foreach(required SIMULATOR FAKE_LIBRARY SOURCE FOLDER EMPTY)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_season_folder.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}" "${EMPTY}")
file(MAKE_DIRECTORY "${EMPTY}")
execute_process(
  COMMAND "${SIMULATOR}" --dir "${FOLDER}" "${SOURCE}/season.scn"
  OUTPUT_QUIET
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seatkeeper-sim ended with ${status} on season.scn")
endif()

# Mallory's refusal of the first day, 18 January 2009, with its line end.
file(READ "${FOLDER}/korvathlog_1-18-2009.txt" first)
string(REGEX MATCH "\\[[0-9:]+\\] 203\\.0\\.113\\.1 [^\n]*\"Mallory\"[^\n]*\n" refusal "${first}")
if(refusal STREQUAL "")
  message(FATAL_ERROR "the first day's log holds no refusal of Mallory from 203.0.113.1")
endif()

# 63 days from Tuesday 20 January 2009 to Monday 23 March 2009.
set(month 1)
set(day 19)
foreach(index RANGE 1 63)
  math(EXPR day "${day} + 1")
  if(month EQUAL 1 AND day GREATER 31)
    set(month 2)
    set(day 1)
  elseif(month EQUAL 2 AND day GREATER 28)
    set(month 3)
    set(day 1)
  endif()
  math(EXPR seventh "${index} % 7")
  math(EXPR ninth "${index} % 9")
  if(seventh EQUAL 0)
    math(EXPR host "${index} / 7")
    set(address 198.51.100.${host})
  elseif(ninth EQUAL 0)
    set(address 192.0.2.${index})
  else()
    set(address 203.0.113.${index})
  endif()
  string(REPLACE "] 203.0.113.1 " "] ${address} " line "${refusal}")
  file(WRITE "${FOLDER}/korvathlog_${month}-${day}-2009.txt" "${line}")
endforeach()

foreach(library Seatkeeper.dll Hooks.dll)
  execute_process(COMMAND "${FAKE_LIBRARY}" "${FOLDER}/${library}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fake_library could not write ${library}")
  endif()
endforeach()
