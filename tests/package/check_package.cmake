# Checks the release zip: one folder Seatkeeper-<version> with exactly the plug-in, nickscheck.exe,
# Nicks.example.cfg, the operator's guide (Markdown and its HTML page), README.txt, CHANGES.txt and
# the licences, the text files
# with CR LF line ends; the plug-in is the one built, stripped; neither program carries debugging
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
# One folder, named with the version; the example under a name no upgrade can overwrite a live
# Nicks.cfg with.
get_filename_component(zip_name "${PACKAGE}" NAME)
string(REGEX REPLACE "-win32\\.zip$" "" folder "${zip_name}")
set(texts Nicks.example.cfg operators.md operators.html README.txt CHANGES.txt
  licenses/mingw-w64-runtime.txt
  licenses/gcc-runtime.txt licenses/CLI11.txt licenses/nlohmann-json.txt)
set(expected Seatkeeper.dll nickscheck.exe ${texts})
list(TRANSFORM expected PREPEND "${folder}/")
list(SORT expected)
if(NOT contents STREQUAL expected)
  message(FATAL_ERROR "The package holds [${contents}], expected [${expected}]")
endif()
set(WORK_DIR "${WORK_DIR}/${folder}")

# Every text file has Windows line ends: some CR LF, and no LF or CR but in a CR LF. The bytes
# are read as hexadecimal pairs, as file(READ) as text drops every CR.
foreach(text ${texts})
  file(READ "${WORK_DIR}/${text}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" " \\1" pairs "${hex}")
  string(REPLACE " 0d 0a" "" rest "${pairs}")
  string(FIND "${pairs}" " 0d 0a" crlf)
  string(FIND "${rest}" " 0a" lf)
  string(FIND "${rest}" " 0d" cr)
  if(crlf EQUAL -1 OR NOT lf EQUAL -1 OR NOT cr EQUAL -1)
    message(FATAL_ERROR "${text} of the package does not have CR LF line ends throughout")
  endif()
endforeach()

# Each licence names the library and the Debian copyright file it comes from, and holds its text.
foreach(licence "mingw-w64-runtime|mingw-w64-common|mingw-w64"
    "gcc-runtime|gcc-mingw-w64-base|GCC RUNTIME LIBRARY EXCEPTION" "CLI11|libcli11-dev|CLI11"
    "nlohmann-json|nlohmann-json3-dev|Niels Lohmann")
  string(REPLACE "|" ";" licence "${licence}")
  list(GET licence 0 name)
  list(GET licence 1 debian)
  list(GET licence 2 mark)
  file(READ "${WORK_DIR}/licenses/${name}.txt" text)
  string(FIND "${text}" "/usr/share/doc/${debian}/copyright" source)
  string(FIND "${text}" "${mark}" named)
  string(LENGTH "${text}" length)
  if(source EQUAL -1 OR named EQUAL -1 OR length LESS 1000)
    message(FATAL_ERROR "licenses/${name}.txt does not hold the licence of ${debian} with its source")
  endif()
endforeach()

# README.txt gives the five steps of the quick start.
file(READ "${WORK_DIR}/README.txt" readme)
foreach(step 1 2 3 4 5)
  if(NOT readme MATCHES "\n${step}\\. ")
    message(FATAL_ERROR "README.txt lacks step ${step} of the quick start")
  endif()
endforeach()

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

# The example as shipped, used as the list: one warning, that it is the example unchanged (its
# names would hold live seats); nothing else to report.
file(COPY_FILE "${WORK_DIR}/Nicks.example.cfg" "${WORK_DIR}/Nicks.cfg")
execute_process(COMMAND "${CHECKER}" --color never Nicks.cfg WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT report MATCHES "0 errors, 1 warning"
   OR NOT report MATCHES "warning \\[example-list\\]")
  message(FATAL_ERROR "nickscheck should find only the example-list warning in the example "
    "Nicks.cfg (status ${status}):\n${report}")
endif()
# An operator's typo in a copy of it: an error, named with its line and the key meant.
file(READ "${WORK_DIR}/Nicks.cfg" example)
file(WRITE "${WORK_DIR}/Broken.cfg" "${example}[Dave]\nSeriall 0123456789abcdef0123456789abcdef\n")
execute_process(COMMAND "${CHECKER}" --color never Broken.cfg WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT report MATCHES "error \\[unknown-key\\] `Seriall`[^\n]*did you mean `Serial`")
  message(FATAL_ERROR "nickscheck on a broken copy of the example (${status}):\n${report}")
endif()

# The guide's page is plain HTML 4 with every heading of the guide and its tables as tables, and
# no Markdown heading left in it.
file(READ "${WORK_DIR}/operators.md" guide)
file(READ "${WORK_DIR}/operators.html" page)
if(NOT page MATCHES "^<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"")
  message(FATAL_ERROR "operators.html is not an HTML 4.01 page")
endif()
string(REGEX MATCHALL "\n#+ [^\r\n]*" headings "${guide}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^\n#+ " "" heading "${heading}")
  string(REPLACE "'" "&#39;" shown "${heading}")
  string(FIND "${page}" ">${heading}</h" at)
  if(at EQUAL -1)
    string(FIND "${page}" ">${shown}</h" at)
  endif()
  if(at EQUAL -1)
    message(FATAL_ERROR "operators.html lacks the guide's heading \"${heading}\"")
  endif()
endforeach()
string(FIND "${page}" "<th>File (in the server's working folder)</th>" table)
if(table EQUAL -1 OR page MATCHES "\n#+ ")
  message(FATAL_ERROR "operators.html does not hold the guide's tables as tables, or holds Markdown")
endif()

# The guide covers every key, command and file.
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
