# The Debian package: `cpack -G DEB` in the build folder makes
# qalvoren_<version>_<arch>.deb from what `cmake --install` installs, both
# programs stripped, its dependencies found by dpkg-shlibdeps (dpkg-dev).
# The version is the project's.
set(CPACK_PACKAGE_NAME qalvoren)
set(CPACK_PACKAGE_VENDOR "Qalvoren")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "check Chinese text for prohibited or risky wording")
set(CPACK_PACKAGE_CONTACT "Qalvoren developers <qalvoren@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/qalvoren/qalvoren")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese needs a CJK font to show as characters, not boxes; Qt's own texts
# come in Chinese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
# The summary above is the package's one-line description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Qalvoren checks a piece of Chinese text (ad copy, a product description,
a post) for prohibited or risky wording: it searches the text for every
term of seven built-in lists (vulgar language, prize bait, urging to buy,
general prohibited content, discrimination, cosmetics claims, medical
claims) and reports, list by list, which terms occur.
.
The package holds the window, qalvoren, which marks every term in the
text, and the command qalvoren-check, a linter for files and pipes with
JSON output and a line-by-line mode for large collections.")

include(CPack)
