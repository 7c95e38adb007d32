#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the i686 and x86_64 Windows builds, the export
# checks and the integration tests through the x86_64 DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
root=$PWD

cross() {  # cross ARCH
  cmake -S . -B "build/$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$1-mingw.cmake" \
    -DKFX_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "build/$1"
}
native() {  # native DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "build/$dir" -G Ninja -DKFX_WERROR=ON "$@" >/dev/null
  cmake --build "build/$dir"
}

echo "== Windows builds"
cross i686
cross x86_64

echo "== native build: unit, integration, export checks and Wine"
native native -DCMAKE_BUILD_TYPE=Debug -DKFX_WINDOWS_BUILD_DIR="$root/build/x86_64" \
  -DKFX_I686_BUILD_DIR="$root/build/i686"
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
native asan -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=address,undefined

ctest --test-dir build/asan --output-on-failure -j2
ctest --test-dir build/native --output-on-failure -j2
