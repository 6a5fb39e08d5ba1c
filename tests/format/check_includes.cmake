# Fails when a folder at the bottom of the plug-in includes a folder above it. The log writer,
# the support library, the memory tracker and the platform seam are used by every subsystem, so
# each may include only itself and the folders listed for it here; anything more would make the
# subsystems include each other in a circle again.
cmake_minimum_required(VERSION 3.25)

set(allowed_platform platform)
set(allowed_memory memory platform)
set(allowed_support support platform)
set(allowed_log log support platform)

set(failures "")
foreach(folder platform memory support log)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${folder}/*.cpp" "${SOURCE_DIR}/src/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z0-9_]+)/.*$" "\\1" included "${line}")
      if(NOT included IN_LIST allowed_${folder})
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND failures "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "A bottom folder includes a folder above it:\n${failures}")
endif()
