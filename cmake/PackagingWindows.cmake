# The zip for Windows users: `cpack -G ZIP` in the Windows build makes
# Qalvoren-<version>-win64.zip, one folder holding both programs side by
# side (CMAKE_INSTALL_BINDIR is the top on Windows), stripped, with the
# README and the note on the command line in cmd and PowerShell.
install(FILES ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/windows-command-line.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Qalvoren)
set(CPACK_PACKAGE_VENDOR Qalvoren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Checks Chinese text for prohibited or risky wording")
set(CPACK_PACKAGE_FILE_NAME Qalvoren-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
