#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the store and saver tests under
# ThreadSanitizer, the i686 and x86_64 Windows builds, the export checks, the
# integration tests through the x86_64 DLL under Wine, a subset of them through
# the i686 DLL in an emulated machine (scripts/i686/runner.sh; KFX_I686=off
# leaves it out), a short run of the benchmarks and of the fuzz targets, and
# the release archive.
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

i686_runner=""
if [[ ${KFX_I686:-on} != off ]]; then
  echo "== i686 machine: set-up (the first run makes its image)"
  start=$SECONDS
  scripts/i686/runner.sh setup
  echo "i686 machine set-up took $((SECONDS - start)) s"
  i686_runner=$root/scripts/i686/runner.sh
  trap 'scripts/i686/runner.sh stop' EXIT
fi

echo "== native build: unit, integration, export checks and Wine"
native native -DCMAKE_BUILD_TYPE=Debug -DKFX_WINDOWS_BUILD_DIR="$root/build/x86_64" \
  -DKFX_I686_BUILD_DIR="$root/build/i686" -DKFX_I686_RUNNER="$i686_runner"
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
native asan -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=address,undefined

echo "== ThreadSanitizer build: host threads calling while savers run"
cmake -S . -B build/tsan -G Ninja -DKFX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=thread \
  >/dev/null
cmake --build build/tsan --target kfx_unit_tests

TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/kfx_unit_tests --gtest_brief=1 \
  --gtest_filter='MemStore*:*Kmem1*:*Kmem2*:*Kmemblk*:LoadTest*:Kstk*:BackgroundSync*'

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
i686_failed=0
if [[ -n $i686_runner ]]; then
  echo "== i686 subset in the emulated machine"
  start=$SECONDS
  # A small scenario through the native and the i686 build: every data file the same.
  scripts/i686/runner.sh start && scripts/compare-builds.sh native=build/native i686=build/i686 &&
    ctest --test-dir build/native --output-on-failure -j2 -L i686 || i686_failed=1
  scripts/i686/runner.sh stop
  echo "i686 subset took $((SECONDS - start)) s, boot included"
fi
# The same scenario through the native and the x86_64 build under Wine, in a
# prefix with code page 936 as the host's systems have.
echo "== one scenario through the native and the x86_64 build"
tests/integration/prefix_936.sh build/native/locale build/native/wineprefix-936 \
  /usr/lib/wine/wine64 build/x86_64/kfx.exe
KFX_PREFIX936=$root/build/native/wineprefix-936 KFX_LOCALES=$root/build/native/locale \
  scripts/compare-builds.sh native=build/native wine=build/x86_64
# Last, so that its summary closes the run.
ctest --test-dir build/native --output-on-failure -j2 -LE i686
if ((i686_failed)); then
  echo "the i686 subset failed (above)"
  exit 1
fi
