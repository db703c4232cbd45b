# The Debian package python3-pigmo: the module pigmo in Debian's
# dist-packages, over the shared library of libpigmo1. Included by
# Packaging.cmake before CPack is, when the module is built.
if(NOT PIGMO_BUILD_PYTHON)
  return()
endif()

set(PIGMO_PYTHON_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/python3-pigmo)
install(FILES README.md cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${PIGMO_PYTHON_DOC_DIR} COMPONENT python3 EXCLUDE_FROM_ALL)

list(APPEND CPACK_COMPONENTS_ALL python3)
set(CPACK_DEBIAN_PYTHON3_PACKAGE_NAME python3-pigmo)
set(CPACK_DEBIAN_PYTHON3_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3_PACKAGE_ARCHITECTURE amd64)
# The extension is built for this interpreter's version alone.
math(EXPR pigmo_python_next_minor "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON3_PACKAGE_DEPENDS
    "libpigmo1 (= ${CPACK_PACKAGE_VERSION}), python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${pigmo_python_next_minor}), python3-numpy")
set(CPACK_DEBIAN_PYTHON3_PACKAGE_RECOMMENDS "python3-pil, python3-distributed")
# dpkg-shlibdeps finds the library the extension links in the build tree;
# the package of that library is named above.
list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PYTHON3_DESCRIPTION
"reduce images to 256 colours with an alpha palette, Python module
Pigmo turns a true-colour image, transparency included, into an 8-bit
palette PNG of at most 256 colours whose palette carries alpha. The same
image always gives the same palette and pixels, bit for bit.
.
This package holds the Python module pigmo over libpigmo: quantize for
numpy arrays, quantize_image for Pillow images and convert_file for files,
each releasing the GIL while it works; and python3 -m pigmo.batch, which
converts whole folders on a Dask cluster, local or remote.")
