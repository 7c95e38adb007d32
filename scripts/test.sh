#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native unit and
# integration tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the store and saver tests under
# ThreadSanitizer, the lock annotations checked by clang, the i686 and x86_64 Windows builds, the export checks, the
# integration tests through the x86_64 DLL under Wine, a subset of them through
# the i686 DLL in an emulated machine (scripts/i686/runner.sh; KFX_I686=off
# leaves it out), one scenario through the three builds with every data file
# compared, a short run of the benchmarks and of the fuzz targets, a minute of
# the crash test (a host killed at random moments), the release archive and a
# check of the sources' layout; at the end, each phase's time.
# Benchmarks are built only in the native build, where they run.
#   test.sh              every phase, in the order of test.sh --list
#   test.sh PHASE...     only these phases, in that same order; each uses what
#                        the earlier phases built (e.g. test.sh format native)
#   test.sh --list       the phases' names, each with what it does
# The builds' options are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The phases, in the order they run: each one's name and heading.
phase_names=()
declare -A phase_heading
add_phase() {
  phase_names+=("$1")
  phase_heading[$1]=$2
}
add_phase setup "set-up"
add_phase format "format check"
add_phase windows "Windows builds"
add_phase i686-setup "i686 machine: set-up (the first run makes its image)"
add_phase native "native build: unit, integration, export checks and Wine"
add_phase asan "AddressSanitizer and UndefinedBehaviorSanitizer build"
add_phase tsan "ThreadSanitizer build: host threads calling while savers run"
add_phase thread-safety "clang's lock analysis: the library and the unit tests built with -Wthread-safety"
add_phase bench "benchmarks, one short pass"
add_phase release "release archive"
add_phase fuzz-build "fuzz targets: build"
add_phase i686 "i686 build in the emulated machine"
add_phase fuzz "fuzz targets and sanitizer tests"
add_phase scenario "one scenario through the native and the x86_64 build"
add_phase tests "tests of the native build (a minute of the crash test among them), and under Wine"
# The emulated machine's phases, which KFX_I686=off leaves out.
i686_on() { [[ ${KFX_I686:-on} != off ]]; }
is_i686_phase() { [[ $1 == i686-setup || $1 == i686 ]]; }

if [[ ${1:-} == --list ]]; then
  for name in "${phase_names[@]}"; do printf '%-13s %s\n' "$name" "${phase_heading[$name]}"; done
  echo "(KFX_I686=off leaves out i686-setup and i686)"
  exit 0
fi
declare -A selected=()
for name in "$@"; do
  if [[ -z ${phase_heading[$name]+set} ]]; then
    echo "test.sh: no phase '$name' (test.sh --list names them)" >&2
    exit 2
  fi
  if ! i686_on && is_i686_phase "$name"; then
    echo "test.sh: KFX_I686=off leaves out the phase '$name'" >&2
    exit 2
  fi
  selected[$name]=1
done
# True when the phase NAME is to run: every phase when none was named.
wanted() {
  if ! i686_on && is_i686_phase "$1"; then return 1; fi
  ((${#selected[@]} == 0)) || [[ -n ${selected[$1]:-} ]]
}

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
# step NAME COMMAND... runs the phase NAME under its heading, if it is wanted.
step() {
  local name=$1
  shift
  if wanted "$name"; then phase "${phase_heading[$name]}" "$@"; fi
}
print_times() {
  echo "== time per phase"
  if ((${#phase_times[@]})); then printf '%s\n' "${phase_times[@]}"; fi
  if [[ -n $phase_name ]]; then
    printf '%6ds  %s: failed or stopped here\n' $((SECONDS - phase_start)) "$phase_name"
  fi
  printf '%6ds  in all\n' "$SECONDS"
}
# The native build runs the i686 tests through the runner only on a machine
# that runs it, so its option is given here and not in the preset.
i686_runner=""
if i686_on; then i686_runner=$root/scripts/i686/runner.sh; fi
beside_pid=""
at_exit() {
  if [[ -n $beside_pid ]]; then kill "$beside_pid" 2>/dev/null || true; fi
  if wanted i686-setup || wanted i686; then "$i686_runner" stop >/dev/null 2>&1 || true; fi
  print_times
}
trap at_exit EXIT

step setup scripts/setup.sh

# Every C and C++ source as clang-format (.clang-format) lays it out.
format_check() {
  git ls-files '*.c' '*.cc' '*.h' | xargs clang-format --dry-run --Werror
}
step format format_check

# Configures and builds the preset NAME (build/NAME), with any further options.
build_preset() {  # build_preset NAME [cmake options...]
  local name=$1
  shift
  cmake --preset "$name" "$@" >/dev/null
  cmake --build --preset "$name"
}

windows_builds() {
  build_preset i686
  build_preset x86_64
}
step windows windows_builds

step i686-setup scripts/i686/runner.sh setup

step native build_preset native -DKFX_I686_RUNNER="$i686_runner"
step asan build_preset asan

tsan_tests() {
  build_preset tsan
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/kfx_unit_tests --gtest_brief=1 \
    --gtest_filter='MemStore*:*Kmem1*:*Kmem2*:*Kmemblk*:LoadTest*:Kstk*:PoolSave*:BackgroundSync*:IoSweep*'
}
step tsan tsan_tests

# Which lock guards what (platform/thread_annotations.h), checked by clang
# at compile time: a build of its own (build/thread-safety), never run.
step thread-safety build_preset thread-safety

# A smoke run of the debug build; figures come from the release preset's
# kfx_bench (cmake --preset release && cmake --build --preset release).
benchmarks() {
  local bench
  bench=$(build/native/bench/kfx_bench --benchmark_min_time=0.01 2>&1)
  grep -E '^BM_' <<<"$bench"
  if grep -q 'ERROR OCCURRED' <<<"$bench"; then
    echo "a benchmark failed"
    return 1
  fi
}
step bench benchmarks

# The release archive from the i686 build above, its files checked as unpacked.
step release scripts/release.sh

# The fuzz targets (clang, build/fuzz), a short run of each from its seed
# corpus, then the sanitizer build's tests. The emulated machine keeps one
# processor busy, so these run beside the i686 phase when it runs.
step fuzz-build scripts/fuzz.sh --build
fuzz_and_sanitizer_tests() {
  scripts/fuzz.sh 20
  ctest --preset asan -j"$1"
}

# The product itself: a small scenario through the native and the i686 build
# (every data file the same), then the i686 test subset.
i686_tests() {  # run under ||, where set -e does not stop at a failure
  "$i686_runner" start && scripts/compare-builds.sh native=build/native i686=build/i686 &&
    ctest --preset i686
}
i686_failed=0
if wanted i686 && wanted fuzz; then
  beside_log=build/beside-i686.log
  (fuzz_and_sanitizer_tests 1) >"$beside_log" 2>&1 &
  beside_pid=$!
  phase "${phase_heading[i686]}" i686_tests || i686_failed=1
  "$i686_runner" stop
  wait_beside() {
    local status=0
    wait "$beside_pid" || status=$?
    beside_pid=""
    cat "$beside_log"
    return "$status"
  }
  phase "fuzz targets and sanitizer tests beside it (the wait for them after it)" wait_beside
elif wanted i686; then
  phase "${phase_heading[i686]}" i686_tests || i686_failed=1
  "$i686_runner" stop
else
  step fuzz fuzz_and_sanitizer_tests 2
fi

# The same scenario through the native and the x86_64 build under Wine, in a
# prefix with code page 936 as the host's systems have.
wine_scenario() {
  tests/integration/prefix_936.sh "$root/build/native/locale" "$root/build/native/wineprefix-936" \
    /usr/lib/wine/wine64 "$root/build/x86_64/kfx.exe"
  KFX_PREFIX936=$root/build/native/wineprefix-936 KFX_LOCALES=$root/build/native/locale \
    scripts/compare-builds.sh native=build/native wine=build/x86_64
}
step scenario wine_scenario

# Last, so that its summary closes the run (before the times).
step tests ctest --preset native
if ((i686_failed)); then
  echo "the i686 build failed its tests (above)"
  exit 1
fi
