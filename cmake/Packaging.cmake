# What `cmake --install` puts where, beyond the programs themselves (their
# own CMakeLists install them), and the Debian packages made from it: pigmo
# with both programs, and pigmo-cli with the console tool alone, for
# machines without Qt. The second one's files form the component "cli",
# which only the packaging installs.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME pigmo)

set(PIGMO_MAINTAINER "Pigmo maintainers <maintainers@users.noreply.c-seed-a7ef22d5.example>")
set(PIGMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pigmo)

# Manual pages and the changelog: the version filled in, compressed as
# Debian keeps them (-n: no name or time stamp, so builds are reproducible).
set(pigmo_pages man/PigmoCmd.1)
if(PIGMO_BUILD_GUI)
  list(APPEND pigmo_pages man/Pigmo.1)
endif()
set(pigmo_compressed)
foreach(page IN LISTS pigmo_pages)
  configure_file(${PROJECT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/${page} @ONLY)
  list(APPEND pigmo_compressed ${PROJECT_BINARY_DIR}/${page}.gz)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
list(APPEND pigmo_compressed ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(gz IN LISTS pigmo_compressed)
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nkf ${plain}
    DEPENDS ${plain}
    VERBATIM)
endforeach()
add_custom_target(pigmo_docs ALL DEPENDS ${pigmo_compressed})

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
set(CPACK_COMPONENTS_ALL pigmo cli)
set(CPACK_DEBIAN_PIGMO_PACKAGE_NAME pigmo)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME pigmo-cli)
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
include(${CMAKE_CURRENT_LIST_DIR}/PythonPackaging.cmake)
include(CPack)
