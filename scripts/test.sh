#!/usr/bin/env bash
# Builds and runs every test twice: in the normal build, then with AddressSanitizer and
# UndefinedBehaviorSanitizer; then builds the fuzz targets with clang and runs each for a bounded
# time. With CI=true compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${MPI_PACKAGES[@]}" \
    "${FUZZ_PACKAGES[@]}"
echo "== Packages ready after ${SECONDS} s"

werror=OFF
[ "${CI:-}" = true ] && werror=ON
jobs=$(nproc)

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DZARNIK_WARNINGS_AS_ERRORS="$werror" "$@"
    cmake --build "$dir" -j "$jobs"
    echo "== $dir built after ${SECONDS} s"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== Normal build"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNIK_MPI=ON
echo "== Sanitizer build, after ${SECONDS} s"
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZARNIK_SANITIZE=ON -DZARNIK_BUILD_BENCHMARKS=OFF
echo "== Fuzz build, after ${SECONDS} s"
run_suite build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZARNIK_FUZZ=ON \
    -DZARNIK_BUILD_TESTS=OFF -DZARNIK_BUILD_WINDOW=OFF -DZARNIK_BUILD_BENCHMARKS=OFF
