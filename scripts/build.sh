#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (or $ZELK_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
bash "$root/scripts/ensure-packages.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" "$@"
