#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the store and saver tests under
# ThreadSanitizer, the i686 and x86_64 Windows builds, the export checks, the
# integration tests through the x86_64 DLL under Wine, a short run of the
# benchmarks and of the fuzz targets, and the release archive.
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

echo "== ThreadSanitizer build: host threads calling while savers run"
cmake -S . -B build/tsan -G Ninja -DKFX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=thread \
  >/dev/null
cmake --build build/tsan --target kfx_unit_tests

TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/kfx_unit_tests --gtest_brief=1 \
  --gtest_filter='MemStore*:*Kmem1*:*Kmem2*:*Kmemblk*:LoadTest*'

# A smoke run of the debug build; figures come from a Release build's kfx_bench.
echo "== benchmarks, one short pass"
bench=$(build/native/bench/kfx_bench --benchmark_min_time=0.01 2>&1)
grep -E '^BM_' <<<"$bench"
if grep -q 'ERROR OCCURRED' <<<"$bench"; then
  echo "a benchmark failed"
  exit 1
fi

# The fuzz targets (clang, build/fuzz), a short run of each from its seed corpus.
echo "== fuzz targets, a short run of each"
scripts/fuzz.sh 20

# The release archive from the i686 build above, its files checked as unpacked.
echo "== release archive"
scripts/release.sh

ctest --test-dir build/asan --output-on-failure -j2
# Last, so that its summary closes the run.
ctest --test-dir build/native --output-on-failure -j2
