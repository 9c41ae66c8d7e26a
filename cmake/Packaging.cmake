# Packages made by CPack from the install rules: the settings every package shares, then those of
# each kind of package. `bash scripts/package.sh` makes the Debian package.

set(CPACK_PACKAGE_NAME "VeltranaMaterialImporter")
set(CPACK_PACKAGE_VENDOR "Veltrana")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Adds SolidWorks materials to the Veltrana materials library")
# Lines of at most 80 characters: Debian shows the description as it is written.
set(CPACK_PACKAGE_DESCRIPTION [=[
Takes a SolidWorks material file (.sldmat) and adds its usable materials, as
fixed-width rows, to the materials library of the Veltrana product, then
removes duplicate rows. It comes as a desktop window (veltrana-importer) that
file managers offer for .sldmat files, and as a command-line tool for scripts
(veltrana-import).]=])
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.veltrana.com/")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Installed programs carry no debugging information; a RelWithDebInfo tree packages as it is.
set(CPACK_STRIP_FILES ON)
# CPack installs what the packaging script built instead of first building the whole tree, tests
# included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(NOT WIN32)
  # Debian package veltrana-importer: both programs, the desktop integration and the manual pages.
  set(CPACK_DEBIAN_PACKAGE_NAME "veltrana-importer")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Veltrana <support@veltrana.com>")
  set(CPACK_DEBIAN_PACKAGE_SECTION "science")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # dpkg-shlibdeps finds the libraries the programs link (Qt, the C++ runtime) and their versions.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

  # Every Debian package carries its copyright and a changelog, compressed like the manual pages.
  set(debian_doc share/doc/${CPACK_DEBIAN_PACKAGE_NAME})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
                 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nkf changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${debian_doc})
endif()

if(WIN32)
  # The Windows installer and ZIP.
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
endif()

# Every kind of package's settings must be set above: CPack reads them here.
include(CPack)
