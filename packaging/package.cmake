# The Debian package: cpack -G DEB in a build configured with CMAKE_INSTALL_PREFIX=/usr makes
# zarnik1_<version>_<arch>.deb (scripts/package.sh does all of it).

# Debian's own files: the copyright notice and the changelog, compressed as policy asks.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnik1)
set(CPACK_PACKAGE_VENDOR "The zarnik1 developers")
set(CPACK_PACKAGE_CONTACT "${ZARNIK_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZARNIK_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for Arial's metric twin; without Qt's Russian texts it runs in English.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "draw fractals of iterated function systems
zarnik1 draws fractals by random iteration of affine maps: each point is the
image of the one before under a map chosen at random, and the picture grows
point by point while the window stays usable. Its list holds seven fractals,
among them the Sierpinski triangle and Barnsley's fern.

zarnik1-render draws the same pictures without a window into PNG files: at
print size, for IFS files of one's own, shaded by the density of the points
in green or in the colours of the maps, and the same to the byte on every
machine.")
include(CPack)
