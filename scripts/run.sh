#!/usr/bin/env bash
# Builds both programs (the window and zarnik1-render) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZARNIK_BUILD_TESTS=OFF -DZARNIK_BUILD_BENCHMARKS=OFF
cmake --build build/release --target zarnik1 zarnik1-render
exec build/release/app/zarnik1
