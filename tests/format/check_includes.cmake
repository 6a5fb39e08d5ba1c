# Fails when a folder of src/ includes a folder above it, or one that is not part of the plug-in.
# The folders stand in layers, the top first; a folder may include itself and any folder of a
# lower layer, never one of its own layer or above. The README's layout table states the same
# order. An exception is one file allowed to include one folder above it, with its reason.
cmake_minimum_required(VERSION 3.25)

set(layers
  "startup"         # binds the hook library and installs everything else
  "console"         # the operator's commands and the level load
  "admission"       # the join rules, the held-back joins, the serial check
  "reserved"        # the reserved list, its matcher and the Nicks.cfg loader
  "host"            # the host seam, its fixed facts, the code patches and the entry boundary
  "log"             # the server log, used by every subsystem above
  "memory;support"  # the memory tracker; strings, vectors, the thread registry
  "platform")       # the platform seam

# FILE|FOLDER pairs.
set(exceptions
  # The detours are the host's side of patched host code: the host's join code calls them, and
  # they hand the join to the admission rules.
  "src/host/win32/detours.cpp|admission")

set(rank 0)
foreach(layer IN LISTS layers)
  foreach(folder IN LISTS layer)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(failures "")
set(checked 0)
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
  string(REGEX REPLACE "^src/([a-z0-9_]+)/.*$" "\\1" folder "${name}")
  if(NOT DEFINED rank_${folder})
    string(APPEND failures "  ${name}: its folder src/${folder} stands in no layer\n")
    continue()
  endif()
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
  foreach(line IN LISTS includes)
    math(EXPR checked "${checked} + 1")
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z0-9_]+)/.*$" "\\1" included "${line}")
    if(included STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_${included})
      string(APPEND failures "  ${name}: ${line} (not a folder of the plug-in)\n")
    elseif(NOT rank_${included} GREATER rank_${folder}
           AND NOT "${name}|${included}" IN_LIST exceptions)
      string(APPEND failures "  ${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "No include line found under ${SOURCE_DIR}/src")
endif()
if(failures)
  message(FATAL_ERROR "A folder of src/ includes one above it or beside it:\n${failures}")
endif()
