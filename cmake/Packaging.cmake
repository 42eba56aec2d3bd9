# `cmake --build --preset native --target package`: the Debian package of peres, with its manual
# page, bash completion, copyright file and changelog (cmake/debian/). The win32 preset's package,
# tramevo-VERSION-win32.zip, holds peres.exe, InstalaTramevo.exe and the manual as text; the win64
# preset's, peres-VERSION-win64.zip, the 64-bit peres.exe and the manual. Each zip unpacks into one
# folder named after it.
set(TRAMEVO_PACKAGE_MAINTAINER "Tramevo maintainers <maintainers@tramevo.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PE resource tool: list, extract, edit and pack Windows image resources")
set(CPACK_STRIP_FILES ON)
if(TRAMEVO_WIN64)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME peres)
  set(CPACK_PACKAGE_FILE_NAME peres-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME tramevo)
  set(CPACK_PACKAGE_FILE_NAME tramevo-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME peres)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRAMEVO_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Lines of at most 80 columns, as lintian asks.
  set(CPACK_PACKAGE_DESCRIPTION "peres reads and writes the resources of PE32 and PE32+ images (Windows
programs and DLLs): it lists them, extracts and replaces them, and packs
zlib-compressed payloads into an installer stub. Images are rewritten with
their checksum recomputed.")
  # Depends is what the binary links dynamically (libstdc++ and libgcc are linked in).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(${CMAKE_CURRENT_LIST_DIR}/debian/DebianPackage.cmake)
endif()
include(CPack)
