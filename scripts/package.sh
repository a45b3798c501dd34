#!/usr/bin/env bash
# Builds the Debian packages build/package/zarnik1-render_<version>_<arch>.deb (the command-line
# program, no Qt) and build/package/zarnik1_<version>_<arch>.deb (the window, which depends on the
# first) and build/package/zarnik1-render-mpi_<version>_<arch>.deb (the MPI program), with the
# compiler and linker flags Debian builds its own packages with (dpkg-buildflags, all hardening
# on), and prints their paths, one a line, zarnik1-render's first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${MPI_PACKAGES[@]}"

dir=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake takes no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DZARNIK_BUILD_TESTS=OFF -DZARNIK_BUILD_BENCHMARKS=OFF -DZARNIK_MPI=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
for package in zarnik1-render zarnik1 zarnik1-render-mpi; do
    ls "$dir/${package}_"*.deb
done
