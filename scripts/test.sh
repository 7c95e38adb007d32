#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the store and saver tests under
# ThreadSanitizer, the i686 and x86_64 Windows builds, the export checks, the
# integration tests through the x86_64 DLL under Wine, a subset of them through
# the i686 DLL in an emulated machine (scripts/i686/runner.sh; KFX_I686=off
# leaves it out), one scenario through the three builds with every data file
# compared, a short run of the benchmarks and of the fuzz targets, a minute of
# the crash test (a host killed at random moments), the release archive and a
# check of the sources' layout; at the end, each phase's time.
# Benchmarks are built only in the native build, where they run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Each phase's time, printed at the end (also when a phase fails), so that a
# slow phase shows: phase NAME COMMAND... runs one phase under that name.
phase_times=() phase_name="" phase_start=0
phase() {
  phase_name=$1 phase_start=$SECONDS
  shift
  echo "== $phase_name"
  "$@"
  phase_times+=("$(printf '%6ds  %s' $((SECONDS - phase_start)) "$phase_name")")
  phase_name=""
}
print_times() {
  echo "== time per phase"
  if ((${#phase_times[@]})); then printf '%s\n' "${phase_times[@]}"; fi
  if [[ -n $phase_name ]]; then
    printf '%6ds  %s: failed or stopped here\n' $((SECONDS - phase_start)) "$phase_name"
  fi
  printf '%6ds  in all\n' "$SECONDS"
}
i686_runner=""
beside_pid=""
at_exit() {
  if [[ -n $beside_pid ]]; then kill "$beside_pid" 2>/dev/null || true; fi
  if [[ -n $i686_runner ]]; then "$i686_runner" stop >/dev/null 2>&1 || true; fi
  print_times
}
trap at_exit EXIT

phase "set-up" scripts/setup.sh

# Every C and C++ source as clang-format (.clang-format) lays it out.
format_check() {
  git ls-files '*.c' '*.cc' '*.h' | xargs clang-format --dry-run --Werror
}
phase "format check" format_check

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

windows_builds() {
  cross i686
  cross x86_64
}
phase "Windows builds" windows_builds

if [[ ${KFX_I686:-on} != off ]]; then
  phase "i686 machine: set-up (the first run makes its image)" scripts/i686/runner.sh setup
  i686_runner=$root/scripts/i686/runner.sh
fi

phase "native build: unit, integration, export checks and Wine" \
  native native -DCMAKE_BUILD_TYPE=Debug -DKFX_WINDOWS_BUILD_DIR="$root/build/x86_64" \
  -DKFX_I686_BUILD_DIR="$root/build/i686" -DKFX_I686_RUNNER="$i686_runner" -DKFX_CRASH_TEST=ON
phase "AddressSanitizer and UndefinedBehaviorSanitizer build" \
  native asan -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=address,undefined -DKFX_BUILD_BENCH=OFF

tsan_tests() {
  cmake -S . -B build/tsan -G Ninja -DKFX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=thread \
    -DKFX_BUILD_BENCH=OFF >/dev/null
  cmake --build build/tsan --target kfx_unit_tests
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/kfx_unit_tests --gtest_brief=1 \
    --gtest_filter='MemStore*:*Kmem1*:*Kmem2*:*Kmemblk*:LoadTest*:Kstk*:PoolSave*:BackgroundSync*'
}
phase "ThreadSanitizer build: host threads calling while savers run" tsan_tests

# A smoke run of the debug build; figures come from a Release build's kfx_bench.
benchmarks() {
  local bench
  bench=$(build/native/bench/kfx_bench --benchmark_min_time=0.01 2>&1)
  grep -E '^BM_' <<<"$bench"
  if grep -q 'ERROR OCCURRED' <<<"$bench"; then
    echo "a benchmark failed"
    return 1
  fi
}
phase "benchmarks, one short pass" benchmarks

# The release archive from the i686 build above, its files checked as unpacked.
phase "release archive" scripts/release.sh

# The fuzz targets (clang, build/fuzz), a short run of each from its seed
# corpus, then the sanitizer build's tests. The emulated machine keeps one
# processor busy, so these run beside the i686 phase when it runs.
phase "fuzz targets: build" scripts/fuzz.sh --build
fuzz_and_sanitizer_tests() {
  scripts/fuzz.sh 20
  ctest --test-dir build/asan --output-on-failure -j"$1"
}

# The product itself: a small scenario through the native and the i686 build
# (every data file the same), then the i686 test subset.
i686_tests() {  # run under ||, where set -e does not stop at a failure
  "$i686_runner" start && scripts/compare-builds.sh native=build/native i686=build/i686 &&
    ctest --test-dir build/native --output-on-failure -j2 -L i686
}
i686_failed=0
if [[ -n $i686_runner ]]; then
  beside_log=build/beside-i686.log
  (fuzz_and_sanitizer_tests 1) >"$beside_log" 2>&1 &
  beside_pid=$!
  phase "i686 build in the emulated machine" i686_tests || i686_failed=1
  "$i686_runner" stop
  wait_beside() {
    local status=0
    wait "$beside_pid" || status=$?
    beside_pid=""
    cat "$beside_log"
    return "$status"
  }
  phase "fuzz targets and sanitizer tests beside it (the wait for them after it)" wait_beside
else
  phase "fuzz targets and sanitizer tests" fuzz_and_sanitizer_tests 2
fi

# The same scenario through the native and the x86_64 build under Wine, in a
# prefix with code page 936 as the host's systems have.
wine_scenario() {
  tests/integration/prefix_936.sh "$root/build/native/locale" "$root/build/native/wineprefix-936" \
    /usr/lib/wine/wine64 "$root/build/x86_64/kfx.exe"
  KFX_PREFIX936=$root/build/native/wineprefix-936 KFX_LOCALES=$root/build/native/locale \
    scripts/compare-builds.sh native=build/native wine=build/x86_64
}
phase "one scenario through the native and the x86_64 build" wine_scenario

# Last, so that its summary closes the run (before the times).
phase "tests of the native build (a minute of the crash test among them), and under Wine" \
  ctest --test-dir build/native --output-on-failure -j2 -LE i686
if ((i686_failed)); then
  echo "the i686 build failed its tests (above)"
  exit 1
fi
