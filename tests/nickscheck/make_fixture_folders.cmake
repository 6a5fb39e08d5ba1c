# Makes the folders of the doctor's and the check's folder cases: where the operator unpacked the
# package (the plug-in, nickscheck.exe, the example list and the texts, no Nicks.cfg, no Hooks.dll)
# and a server folder whose Hooks.dll carries a version resource, with a clean Nicks.cfg.
#   cmake -DFAKE_LIBRARY=... -DFIXTURES=dir -DFOLDER=dir -P make_fixture_folders.cmake
# FOLDER/package and FOLDER/hooks are made afresh.
foreach(required FAKE_LIBRARY FIXTURES FOLDER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_fixture_folders.cmake needs -D${required}=...")
  endif()
endforeach()

function(fake_library file)
  execute_process(COMMAND "${FAKE_LIBRARY}" "${file}" ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fake_library could not write ${file}")
  endif()
endfunction()

set(plugin_version --version 1.0.0.0 CompanyName=Seatkeeper
  "FileDescription=Seatkeeper reserved-slot plug-in" ProductName=Seatkeeper ProductVersion=1.0)

file(REMOVE_RECURSE "${FOLDER}/package" "${FOLDER}/hooks")

set(package "${FOLDER}/package")
file(MAKE_DIRECTORY "${package}")
fake_library("${package}/Seatkeeper.dll" ${plugin_version})
fake_library("${package}/nickscheck.exe" --version 1.0.0.0 ProductName=Seatkeeper
  "FileDescription=Seatkeeper Nicks.cfg checker")
file(COPY "${FIXTURES}/clean.cfg" DESTINATION "${package}")
file(RENAME "${package}/clean.cfg" "${package}/Nicks.example.cfg")
file(WRITE "${package}/README.txt" "Seatkeeper - reserved seats for your dedicated game server\n")
file(WRITE "${package}/CHANGES.txt" "Seatkeeper - changes\n")
file(WRITE "${package}/operators.md" "# Seatkeeper: the operator's guide\n")

set(hooks "${FOLDER}/hooks")
file(MAKE_DIRECTORY "${hooks}")
fake_library("${hooks}/Seatkeeper.dll" ${plugin_version})
fake_library("${hooks}/Hooks.dll" --version 1.4.0.0 ProductName=Hooks ProductVersion=1.04
  "FileDescription=Hook library for server plug-ins")
file(COPY "${FIXTURES}/clean.cfg" DESTINATION "${hooks}")
file(RENAME "${hooks}/clean.cfg" "${hooks}/Nicks.cfg")
