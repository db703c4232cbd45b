# What `cmake --install` puts where for libpigmo, included once the targets
# pigmo (the shared library) and pigmo_static exist. Two components, one a
# Debian package each: "library", the run-time libpigmo.so.1 (libpigmo1),
# and "development", all a program needs to build against it
# (libpigmo-dev): the header, the link libpigmo.so, libpigmo.a, pigmo.pc, the
# CMake package and pigmo(3). Installed, both targets take the header's
# folder from INCLUDES DESTINATION.
include(CMakePackageConfigHelpers)

get_target_property(PIGMO_LIBRARY_VERSION pigmo VERSION)
set(PIGMO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pigmo)

# Installed, the static library brings the libraries it is linked with, and
# the C++ run time that a program linked by a C compiler lacks.
target_link_libraries(pigmo_static INTERFACE
  "$<INSTALL_INTERFACE:PNG::PNG;ZLIB::ZLIB;JPEG::JPEG;GIF::GIF;TIFF::TIFF;PkgConfig::WEBP;PkgConfig::WEBPDEMUX;PkgConfig::LCMS2;PkgConfig::DEFLATE;Threads::Threads;stdc++;m>")

install(TARGETS pigmo EXPORT PigmoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS pigmo_static EXPORT PigmoStaticTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# `cmake --install --strip` (and so the packages) strips programs and shared
# libraries only; the archive loses its debugging sections and compiler
# notes here, as Debian strips its static libraries.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(pigmo_installed_libdir "\$ENV{DESTDIR}${CMAKE_INSTALL_LIBDIR}")
else()
  set(pigmo_installed_libdir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --enable-deterministic-archives
                            \"${pigmo_installed_libdir}/$<TARGET_FILE_NAME:pigmo_static>\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/lib/include/pigmo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)

# The CMake package: Pigmo::pigmo always, Pigmo::pigmo_static with the
# component "static", which looks for the libraries it is linked with.
install(EXPORT PigmoTargets NAMESPACE Pigmo:: DESTINATION ${PIGMO_CMAKE_PACKAGE_DIR} COMPONENT development)
install(EXPORT PigmoStaticTargets NAMESPACE Pigmo:: DESTINATION ${PIGMO_CMAKE_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PigmoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/PigmoConfig.cmake
                              INSTALL_DESTINATION ${PIGMO_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/PigmoConfigVersion.cmake
                                 VERSION ${PIGMO_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/PigmoConfig.cmake ${PROJECT_BINARY_DIR}/cmake/PigmoConfigVersion.cmake
        DESTINATION ${PIGMO_CMAKE_PACKAGE_DIR} COMPONENT development)

# pigmo.pc names the prefix it was installed under, which is known only at
# install time (--prefix, or /usr inside the packages): the install step
# itself fills it in. The folders are relative to it unless set absolute.
foreach(kind LIB INCLUDE)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}DIR}")
    set(PIGMO_PC_${kind}DIR "${CMAKE_INSTALL_${kind}DIR}")
  else()
    # Escaped twice: once for this file, once for the install script.
    set(PIGMO_PC_${kind}DIR "\\\${prefix}/${CMAKE_INSTALL_${kind}DIR}")
  endif()
endforeach()
set(pigmo_pc ${PROJECT_BINARY_DIR}/pkgconfig/pigmo.pc)
install(CODE "
  set(PIGMO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PIGMO_PC_LIBDIR \"${PIGMO_PC_LIBDIR}\")
  set(PIGMO_PC_INCLUDEDIR \"${PIGMO_PC_INCLUDEDIR}\")
  set(PIGMO_LIBRARY_VERSION \"${PIGMO_LIBRARY_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/pigmo.pc.in\" \"${pigmo_pc}\" @ONLY)"
  COMPONENT development)
install(FILES ${pigmo_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

configure_file(${PROJECT_SOURCE_DIR}/man/pigmo.3 ${PROJECT_BINARY_DIR}/man/pigmo.3 @ONLY)
pigmo_add_compressed(pigmo_library_docs ${PROJECT_BINARY_DIR}/man/pigmo.3)
install(FILES ${PROJECT_BINARY_DIR}/man/pigmo.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
# `man pigmo_quantize` and the like: a link to the page for every call.
file(STRINGS ${PROJECT_SOURCE_DIR}/lib/include/pigmo.h pigmo_declarations REGEX "^PIGMO_API ")
file(REMOVE_RECURSE ${PROJECT_BINARY_DIR}/man/calls)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man/calls)
foreach(declaration IN LISTS pigmo_declarations)
  string(REGEX MATCH "(pigmo_[a-z_]+)\\(" call "${declaration}")
  file(CREATE_LINK pigmo.3.gz ${PROJECT_BINARY_DIR}/man/calls/${CMAKE_MATCH_1}.3.gz SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/man/calls/${CMAKE_MATCH_1}.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT development)
endforeach()

# Each Debian package carries its own copyright and changelog; only the
# packaging installs them.
foreach(component library development)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
