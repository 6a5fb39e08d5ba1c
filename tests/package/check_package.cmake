# Checks the release zip: exactly the plug-in, nickscheck.exe, the example Nicks.cfg and the
# operator's guide; the plug-in is the one built, stripped; neither program carries debugging
# sections; the example passes nickscheck and a broken copy of it does not; the guide speaks of
# every key, console command and file the plug-in uses.
#   cmake -DPACKAGE=zip -DBUILT_DLL=... -DSTRIP=mingw-strip -DOBJDUMP=mingw-objdump
#         -DCHECKER=nickscheck -DWORK_DIR=... -P check_package.cmake
foreach(required PACKAGE BUILT_DLL STRIP OBJDUMP CHECKER WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_package.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "${PACKAGE} is missing: cmake --build --preset win32-release --target package")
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

# The shipped programs carry no debugging sections (.debug_info, .debug_line, ...).
foreach(program Seatkeeper.dll nickscheck.exe)
  execute_process(COMMAND "${OBJDUMP}" -h "${WORK_DIR}/${program}"
    OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read the package's ${program}")
  endif()
  string(REGEX MATCHALL "\\.debug_[a-z_]+" debugging "${sections}")
  if(debugging)
    message(FATAL_ERROR "The package's ${program} carries debugging sections: ${debugging}")
  endif()
endforeach()

# The plug-in is the one built, stripped: the same headers (but the time of the stripping and the
# checksum over it) and the same bytes in every section as the built file stripped here.
file(MAKE_DIRECTORY "${WORK_DIR}/built")
execute_process(COMMAND "${STRIP}" -o "${WORK_DIR}/built/Seatkeeper.dll" "${BUILT_DLL}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${STRIP} cannot strip ${BUILT_DLL}")
endif()
foreach(copy packed built)
  if(copy STREQUAL "packed")
    set(dir "${WORK_DIR}")
  else()
    set(dir "${WORK_DIR}/built")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -p -s Seatkeeper.dll WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE contents RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${dir}/Seatkeeper.dll")
  endif()
  string(REGEX REPLACE "\nTime/Date\t[^\n]*|\nCheckSum\t[^\n]*" "" image_${copy} "${contents}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}/built")
if(NOT image_packed STREQUAL image_built)
  message(FATAL_ERROR "The package's Seatkeeper.dll is not the one built in ${BUILT_DLL}, stripped")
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
