# Checks the release zip: exactly the plug-in, nickscheck.exe, the example Nicks.cfg and the
# operator's guide; the plug-in is the one built; the example passes nickscheck and a broken copy
# of it does not; the guide speaks of every key, console command and file the plug-in uses.
#   cmake -DPACKAGE=zip -DBUILT_DLL=... -DCHECKER=nickscheck -DWORK_DIR=... -P check_package.cmake
foreach(required PACKAGE BUILT_DLL CHECKER WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_package.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "${PACKAGE} is missing: cmake --build --preset win32 --target package")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${PACKAGE}" WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${PACKAGE}")
endif()
file(GLOB_RECURSE contents RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT contents)
set(expected Nicks.cfg Seatkeeper.dll nickscheck.exe operators.md)
if(NOT contents STREQUAL expected)
  message(FATAL_ERROR "The package holds [${contents}], expected [${expected}]")
endif()

file(SHA256 "${WORK_DIR}/Seatkeeper.dll" packed)
file(SHA256 "${BUILT_DLL}" built)
if(NOT packed STREQUAL built)
  message(FATAL_ERROR "The package's Seatkeeper.dll is not the one built in ${BUILT_DLL}")
endif()

# The example as shipped: nothing to report.
execute_process(COMMAND "${CHECKER}" --color never Nicks.cfg WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nickscheck finds something in the example Nicks.cfg (${status}):\n${report}")
endif()
# An operator's typo in a copy of it: an error, named with its line and the key meant.
file(READ "${WORK_DIR}/Nicks.cfg" example)
file(WRITE "${WORK_DIR}/Broken.cfg" "${example}[Dave]\nSeriall 0123456789abcdef0123456789abcdef\n")
execute_process(COMMAND "${CHECKER}" --color never Broken.cfg WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT report MATCHES "error \\[unknown-key\\] `Seriall`.*Did you mean `Serial`")
  message(FATAL_ERROR "nickscheck on a broken copy of the example (${status}):\n${report}")
endif()

# The guide covers every key, command and file.
file(READ "${WORK_DIR}/operators.md" guide)
foreach(term
    Banned Seatkeeper "IP " Serial
    reloadnicklist reloadnl addtempslot "ats " plimit
    Nicks.cfg Seatkeeper.dll Hooks.dll korvathlog_ memory.log memleaks.log nickscheck
    "--explain" "--format json")
  string(FIND "${guide}" "${term}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The operator's guide does not mention ${term}")
  endif()
endforeach()
