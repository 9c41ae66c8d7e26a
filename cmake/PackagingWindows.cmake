# The Windows packages: a 64-bit NSIS installer with an uninstaller and a ZIP of the same files
# (scripts/package-windows.sh makes both from the windows preset). Included by Packaging.cmake,
# which sets what every package shares and then includes CPack.
set(CPACK_GENERATOR "NSIS;ZIP")
# Set whole: from the project version CPack would take only three parts.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "VeltranaMaterialImporter-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Veltrana Material Importer")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "VeltranaMaterialImporter")
# Shown on the installer's first page instead of CMake's own licence text.
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_LIST_DIR}/installer-notice.txt")

# 64-bit installer stub and plugins: a 32-bit installer cannot write to the 64-bit Program Files,
# and Wine without its 32-bit half cannot start one.
# (Values reach the installer script through CPack's own configuration file, which reads each \
# as an escape: the installer's \ is written \\ here, and its strings take ' quotes.)
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include '${CMAKE_CURRENT_LIST_DIR}/OpenWith.nsh'")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Veltrana Material Importer")
set(CPACK_NSIS_PACKAGE_NAME "Veltrana Material Importer")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)

# The window (installed into bin/ by src/app/win32) gets a Start-menu entry, started in the user's
# own profile folder: in the installation folder under Program Files a standard user may create no
# file. %USERPROFILE% is stored as such ($OUTDIR is the shortcut's working folder; set directly, it
# makes no folder) and the shell expands it for whoever starts the entry. It is also offered under
# "Open with" for .sldmat files (OpenWith.nsh). The uninstaller removes both again.
if(VELTRANA_BUILD_WIN32_APP)
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\veltrana-importer.exe")
  set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  StrCpy $OUTDIR '%USERPROFILE%'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Veltrana Material Importer.lnk' '$INSTDIR\\bin\\veltrana-importer.exe'
  SetOutPath '$INSTDIR']=])
  set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete '$SMPROGRAMS\\$MUI_TEMP\\Veltrana Material Importer.lnk']=])
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro VeltranaRegisterOpenWith")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro VeltranaUnregisterOpenWith")
endif()
