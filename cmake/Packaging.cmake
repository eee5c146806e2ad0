# What `cpack` packs. On Windows: one zip, Qalvoren-<version>-win64.zip,
# holding one folder with both programs side by side, the README and the
# note on the command line in cmd and PowerShell (`cpack -G ZIP` in the
# Windows build). Included before GNUInstallDirs, so that programs installed
# to CMAKE_INSTALL_BINDIR land at the top of the zip, not in bin/.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_SOURCE_DIR}/docs/windows-command-line.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME Qalvoren)
set(CPACK_PACKAGE_VENDOR Qalvoren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Checks Chinese text for prohibited or risky wording")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
