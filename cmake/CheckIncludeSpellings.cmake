# cmake -DSOURCE_DIR=<project> -P CheckIncludeSpellings.cmake
#
# The include roots of PigmoLayers.cmake decide what a target may include,
# but a quoted include is looked for next to the including file first, and
# that lookup ignores them. So a quoted include names either a file in the
# including file's own folder, or a header from the top of the project
# ("imaging/bitmap_handle.h"); a path that climbs out ("../x.h") or goes down
# into a sub-folder from where it stands ("codecs/codec.h") is refused.

set(top_folders quantizer adapters programs lib imaging platform cli gui python tests bench fuzz)
string(REPLACE ";" "|" top_pattern "${top_folders}")

set(sources)
foreach(folder ${top_folders})
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()

set(refused)
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
    if(path MATCHES "/" AND NOT path MATCHES "^(${top_pattern})/" OR path MATCHES "(^|/)\\.\\.?/")
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      list(APPEND refused "${where}: \"${path}\"")
    endif()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n  " text)
  message(FATAL_ERROR "includes that bypass the targets' include roots:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every quoted include spelled from the top or from its own folder")
