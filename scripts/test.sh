#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the store and saver tests under
# ThreadSanitizer, the i686 and x86_64 Windows builds, the export checks, the
# integration tests through the x86_64 DLL under Wine, a short run of the
# benchmarks, and the release archive; at the end, each phase's time.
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
trap print_times EXIT

phase "set-up" scripts/setup.sh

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

phase "native build: unit, integration, export checks and Wine" \
  native native -DCMAKE_BUILD_TYPE=Debug -DKFX_WINDOWS_BUILD_DIR="$root/build/x86_64" \
  -DKFX_I686_BUILD_DIR="$root/build/i686"
phase "AddressSanitizer and UndefinedBehaviorSanitizer build" \
  native asan -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=address,undefined -DKFX_BUILD_BENCH=OFF

tsan_tests() {
  cmake -S . -B build/tsan -G Ninja -DKFX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKFX_SANITIZE=thread \
    -DKFX_BUILD_BENCH=OFF >/dev/null
  cmake --build build/tsan --target kfx_unit_tests
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/kfx_unit_tests --gtest_brief=1 \
    --gtest_filter='MemStore*:*Kmem1*:*Kmem2*:*Kmemblk*:LoadTest*'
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

phase "tests of the sanitizer build" ctest --test-dir build/asan --output-on-failure -j2
# Last, so that its summary closes the run (before the times).
phase "tests of the native build, and under Wine" \
  ctest --test-dir build/native --output-on-failure -j2
