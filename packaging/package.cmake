# The Debian packages: cpack -G DEB makes one package of each install component,
#   zarnik1-render_<version>_<arch>.deb  (component render: the program without a window, no Qt)
#   zarnik1_<version>_<arch>.deb         (component window: the window, its menu entry and icons)
# and a build without the window makes the first alone (scripts/package.sh does all of it). The
# two are always installed at the same version, since zarnik1 depends on zarnik1-render (= version).

# Debian's own files, the copyright notice and the changelog compressed as policy asks, in each
# package's documents.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(debian_docs ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${debian_docs} DESTINATION ${ZARNIK_RENDER_DOCDIR} COMPONENT render)
set(CPACK_COMPONENTS_ALL render)
if(ZARNIK_BUILD_WINDOW)
    install(FILES ${debian_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT window)
    list(APPEND CPACK_COMPONENTS_ALL window)
endif()
if(ZARNIK_MPI)
    install(FILES ${debian_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarnik1-render-mpi COMPONENT mpi)
    list(APPEND CPACK_COMPONENTS_ALL mpi)
endif()

set(CPACK_GENERATOR DEB)
# One package a component, even when there is only one: named CPACK_PACKAGE_NAME-COMPONENT unless
# named below. Naming the components, rather than taking every one installed, keeps a rule that
# forgot its component out of the packages (the package test then misses its file).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME zarnik1)
set(CPACK_PACKAGE_VENDOR "The zarnik1 developers")
set(CPACK_PACKAGE_CONTACT "${ZARNIK_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZARNIK_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each package's programs link, found by dpkg-shlibdeps: libpng, zlib and the C and
# C++ runtime for zarnik1-render, Qt besides for the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_RENDER_PACKAGE_NAME zarnik1-render)
# Both packages are built from the one source, zarnik1, whose changelog they carry.
set(CPACK_DEBIAN_RENDER_PACKAGE_SOURCE zarnik1)
set(CPACK_DEBIAN_RENDER_DESCRIPTION "draw fractals of iterated function systems into PNG files
zarnik1-render draws fractals by random iteration of affine maps, without a
window, into PNG files: at any size up to 32768 by 32768 pixels with billions
of points, for the seven fractals of zarnik1's list or for IFS files of one's
own with any number of maps, shaded by the density of the points in green or
in the colours of the maps. The same options draw the same file to the byte
on every machine, whatever the number of threads.

It needs no graphical desktop. Example IFS files come with it.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME zarnik1)
# The window asks for Arial's metric twin; without Qt's Russian texts it runs in English. It depends
# on zarnik1-render of its own version, which draws its pictures without a window and holds the
# examples its man page points to.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_WINDOW_DEPENDS render)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "draw fractals of iterated function systems
zarnik1 draws fractals by random iteration of affine maps: each point is the
image of the one before under a map chosen at random, and the picture grows
point by point while the window stays usable. Its list holds seven fractals,
among them the Sierpinski triangle and Barnsley's fern.

The same pictures are drawn without a window into PNG files, at print size,
by zarnik1-render, which this package installs too.")
# The MPI program, apart so that zarnik1-render pulls no MPI in; its page points to
# zarnik1-render's, of its own version.
set(CPACK_DEBIAN_MPI_PACKAGE_NAME zarnik1-render-mpi)
set(CPACK_DEBIAN_MPI_PACKAGE_SOURCE zarnik1)
set(CPACK_COMPONENT_MPI_DEPENDS render)
set(CPACK_DEBIAN_MPI_DESCRIPTION "draw one fractal picture with the ranks of an MPI job
zarnik1-render-mpi draws one picture of zarnik1-render, with its options, as
one job of many ranks on the machines an MPI installation reaches: each rank
draws a share of the picture's chains, their cells are added up with MPI's
reductions, and rank 0 writes the PNG file, the same bytes as zarnik1-render
draws in one process.

It is built with Open MPI.")
include(CPack)
