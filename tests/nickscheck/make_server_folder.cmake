# Makes the server folder of the log and doctor tests: the daily logs and the Nicks.cfg that the
# simulator writes for the week of server/week.scn, with a line of the server's own and a damaged
# line added; memleaks.log with two leaks; and small stand-ins for Seatkeeper.dll (with a version
# resource) and Hooks.dll (without).
#   cmake -DSIMULATOR=... -DFAKE_LIBRARY=... -DSOURCE=dir -DFOLDER=dir -P make_server_folder.cmake
foreach(required SIMULATOR FAKE_LIBRARY SOURCE FOLDER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_server_folder.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}")
execute_process(
  COMMAND "${SIMULATOR}" --dir "${FOLDER}" "${SOURCE}/week.scn"
  OUTPUT_QUIET
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seatkeeper-sim ended with ${status} on week.scn")
endif()

# A line of the server's own, between two of the plug-in's.
set(log "${FOLDER}/korvathlog_1-20-2009.txt")
file(READ "${log}" text)
string(FIND "${text}" "\n" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${text}" 0 ${end} head)
string(SUBSTRING "${text}" ${end} -1 tail)
file(WRITE "${log}" "${head}[16:05:50] Server: level loaded (DM-Temple)\n${tail}")

# An entry cut short: the last line of a day, without its line end.
file(APPEND "${FOLDER}/korvathlog_1-22-2009.txt"
  "[16:30:00] 203.0.113.77 attempted to connect with a banned nick")

file(COPY "${SOURCE}/memleaks.log" DESTINATION "${FOLDER}")
execute_process(
  COMMAND "${FAKE_LIBRARY}" "${FOLDER}/Seatkeeper.dll" --version 1.0.0.0 CompanyName=Seatkeeper
    "FileDescription=Seatkeeper reserved-slot plug-in" ProductName=Seatkeeper ProductVersion=1.0
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fake_library could not write Seatkeeper.dll")
endif()
execute_process(COMMAND "${FAKE_LIBRARY}" "${FOLDER}/Hooks.dll" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fake_library could not write Hooks.dll")
endif()
