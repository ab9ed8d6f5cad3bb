# The Debian package of what `cmake --install` puts under a prefix, here /usr: `cpack` in the
# build folder (the `package` target) writes parvex_<version>_<arch>.deb there. Its
# dependencies come from dpkg-shlibdeps; dpkg's triggers refresh the icon cache and the desktop
# database, so the package needs no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(PARVEX_PACKAGE_CONTACT "Parvex maintainers <maintainers@parvex.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT ${PARVEX_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "downloader of cloud-storage share links")
set(CPACK_PACKAGE_DESCRIPTION
    "Parvex downloads the files and folders that an enterprise cloud-storage
service publishes through share links: paste a link and its password, tick
what to download and a save folder, and the download runs in the background.
Large files come in parts fetched in parallel, and every download resumes
where it stopped, even after the program was closed.
.
The package holds the desktop window (parvex, in English and Chinese) and the
command-line front end for scripts (parvex-cli).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs (the folder picker) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
include(CPack)
