# Each library sees the headers of what it links and nothing else. There is
# no project-wide include path: a target gets an include root of its own in
# the build tree that holds only a link to its own folder, so that a header
# is still spelled from the top ("quantizer/box.h") but resolves only for the
# targets that link its library. Sources include one another by those full
# spellings, never by a path relative to themselves.

set(PIGMO_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(pigmo_link_into root path)
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
endfunction()

function(pigmo_add_include_root target scope root)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(scope STREQUAL "PRIVATE")
      message(FATAL_ERROR "${target}: an interface library has no private headers")
    endif()
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# pigmo_expose(TARGET FOLDER [PRIVATE] [HEADERS_ONLY]): the headers below
# FOLDER (relative to the project) become visible to TARGET and, unless
# PRIVATE, to whatever links it. HEADERS_ONLY exposes the .h files of FOLDER
# itself and not its sub-folders, which belong to other targets.
function(pigmo_expose target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PRIVATE;HEADERS_ONLY" "" "")
  set(paths ${folder})
  if(arg_HEADERS_ONLY)
    file(GLOB paths CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  endif()
  set(scope)
  if(arg_PRIVATE)
    set(scope PRIVATE)
  endif()
  pigmo_expose_headers(${target} ${scope} ${paths})
endfunction()

# pigmo_expose_headers(TARGET [PRIVATE] PATH...): the listed headers or
# folders (relative to the project) alone, for a folder whose headers
# belong to more than one target.
function(pigmo_expose_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE" "" "")
  set(scope PUBLIC)
  set(kind public)
  if(arg_PRIVATE)
    set(scope PRIVATE)
    set(kind private)
  endif()
  set(root ${PIGMO_INCLUDE_ROOTS}/${target}-${kind})
  foreach(header ${arg_UNPARSED_ARGUMENTS})
    pigmo_link_into(${root} ${header})
  endforeach()
  pigmo_add_include_root(${target} ${scope} ${root})
endfunction()

# pigmo_expose_file(TARGET FILE): one header alone, for a target that is no
# more than that header's declarations.
function(pigmo_expose_file target file)
  pigmo_expose_headers(${target} ${file})
endfunction()
