#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, build/fuzz) and runs each for SECONDS
# (default 20), from a copy of its seed corpus in build/fuzz/run/<target>/, so
# a run never writes into tests/fuzz/corpus. A failed check, a sanitizer
# report or an input that takes over 25 s stops the run; the input that did
# it is left in that folder.
#   fuzz.sh [SECONDS] [TARGET...]
#   fuzz.sh --build     only builds them
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build_only=0
if [[ $seconds == --build ]]; then build_only=1; fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=($(ls tests/fuzz/corpus))
fi

# The targets' scratch host folders: in memory where the machine has it.
scratch=$(mktemp -d -p "$([[ -w /dev/shm ]] && echo /dev/shm || echo /tmp)" kfx-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# clang-14 and libclang-rt-14-dev (scripts/setup.sh) give clang++-14 and libFuzzer.
cxx=$(command -v clang++-14 || command -v clang++)
# The build's options: the preset "fuzz" (CMakePresets.json).
cmake --preset fuzz -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build --preset fuzz
if ((build_only)); then exit 0; fi

for target in "${targets[@]}"; do
  run=build/fuzz/run/$target
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  echo "== $target, ${seconds}s"
  if ! TMPDIR=$scratch build/fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1; then
    tail -n 40 "$run/log"
    echo "$target failed: the input is in $run/"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  echo "$runs runs, corpus of $(ls "$run/corpus" | wc -l) inputs"
done
