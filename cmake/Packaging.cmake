# What `cmake --install` puts where, beyond the programs themselves (their
# own CMakeLists install them), and the Debian packages made from it: pigmo
# with both programs, and pigmo-cli with the console tool alone, for
# machines without Qt. The second one's files form the component "cli",
# which only the packaging installs. The library's two packages, libpigmo1
# and libpigmo-dev, are the components "library" and "development"
# (cmake/PigmoLibraryInstall.cmake).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME pigmo)

set(PIGMO_MAINTAINER "Pigmo maintainers <maintainers@users.noreply.c-seed-a7ef22d5.example>")
set(PIGMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pigmo)

# pigmo_add_compressed(TARGET FILE...): FILE.gz beside each FILE, made by
# the build (target TARGET) and compressed as Debian keeps manual pages and
# changelogs (-n: no name or time stamp, so builds are reproducible).
function(pigmo_add_compressed target)
  set(compressed)
  foreach(plain IN LISTS ARGN)
    add_custom_command(OUTPUT ${plain}.gz
      COMMAND gzip -9nkf ${plain}
      DEPENDS ${plain}
      VERBATIM)
    list(APPEND compressed ${plain}.gz)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${compressed})
endfunction()

# Manual pages and the changelog, the version filled in.
set(pigmo_pages man/PigmoCmd.1)
if(PIGMO_BUILD_GUI)
  list(APPEND pigmo_pages man/Pigmo.1)
endif()
set(pigmo_plain)
foreach(page IN LISTS pigmo_pages)
  configure_file(${PROJECT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/${page} @ONLY)
  list(APPEND pigmo_plain ${PROJECT_BINARY_DIR}/${page})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
pigmo_add_compressed(pigmo_docs ${pigmo_plain} ${PROJECT_BINARY_DIR}/debian/changelog)

foreach(page IN LISTS pigmo_pages)
  install(FILES ${PROJECT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES README.md DESTINATION ${PIGMO_DOC_DIR})
install(FILES cmake/debian/copyright DESTINATION ${PIGMO_DOC_DIR})
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${PIGMO_DOC_DIR})

install(FILES ${PROJECT_BINARY_DIR}/man/PigmoCmd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES README.md cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pigmo-cli COMPONENT cli EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pigmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pigmo developers")
set(CPACK_PACKAGE_CONTACT ${PIGMO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pigmo cli library development)
set(CPACK_DEBIAN_PIGMO_PACKAGE_NAME pigmo)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME pigmo-cli)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libpigmo1)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpigmo-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Both hold /usr/bin/PigmoCmd: one replaces the other.
set(CPACK_DEBIAN_PIGMO_PACKAGE_CONFLICTS pigmo-cli)
set(CPACK_DEBIAN_PIGMO_PACKAGE_REPLACES pigmo-cli)
set(CPACK_DEBIAN_PIGMO_PACKAGE_PROVIDES pigmo-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_CONFLICTS pigmo)
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES pigmo)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PIGMO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The library: shlibs for any package built against it, and a symbols file
# (each symbol with the version that brought it) for finer dependencies;
# its loader cache is refreshed by a trigger. CPack would also call
# ldconfig from postinst and postrm, which the trigger replaces:
# scripts/package.sh takes those two scripts out.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack names a control file by its own name, hence the copy.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/libpigmo1.symbols ${PROJECT_BINARY_DIR}/debian/libpigmo1/symbols
               COPYONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/libpigmo1/symbols
                                               ${PROJECT_SOURCE_DIR}/cmake/debian/libpigmo1/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The development files: pkg-config and the static library need the
# codecs' own development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libpigmo1 (= ${PROJECT_VERSION}), libpng-dev, zlib1g-dev, libjpeg-dev, libgif-dev, libtiff-dev, libwebp-dev, liblcms2-dev, libdeflate-dev")
# The first line of each is the package's synopsis. No package summary:
# CPack would put it (by default the project's description) above both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_PIGMO_DESCRIPTION
"reduce images to 256 colours with an alpha palette
Pigmo turns a true-colour image, transparency included, into an 8-bit
palette PNG of at most 256 colours whose palette carries alpha. The same
image always gives the same palette and pixels, bit for bit.
.
PigmoCmd is the console tool, for scripts and image pipelines: it reads
PNG, JPEG, GIF, BMP, TIFF, ICO and WebP files and writes the palette PNG.
Pigmo is a small Qt dialog that shows an image and its 256-colour result.")
set(CPACK_DEBIAN_CLI_DESCRIPTION
"reduce images to 256 colours with an alpha palette, console tool
Pigmo turns a true-colour image, transparency included, into an 8-bit
palette PNG of at most 256 colours whose palette carries alpha. The same
image always gives the same palette and pixels, bit for bit.
.
This package holds the console tool PigmoCmd alone, without the dialog and
without Qt, for servers and image pipelines. It reads PNG, JPEG, GIF, BMP,
TIFF, ICO and WebP files and writes the palette PNG.")
set(PIGMO_LIBRARY_DESCRIPTION
"Pigmo turns true-colour pixels, transparency included, into an 8-bit
palette of at most 256 colours whose palette carries alpha, and writes
palette PNG files. The same pixels always give the same palette, indices
and file, bit for bit, for any number of threads.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"reduce images to 256 colours with an alpha palette, library
${PIGMO_LIBRARY_DESCRIPTION}
.
This package holds the shared library libpigmo, whose small C interface
quantizes rows of pixels in memory, or converts image files as PigmoCmd
does.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"reduce images to 256 colours with an alpha palette, library development files
${PIGMO_LIBRARY_DESCRIPTION}
.
This package holds what programs need to be built with libpigmo: the C
header pigmo.h, the static library, the pkg-config and CMake packages,
and the manual page pigmo(3).")
include(${CMAKE_CURRENT_LIST_DIR}/PythonPackaging.cmake)
include(CPack)
