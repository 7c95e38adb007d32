#!/usr/bin/env bash
# Runs the integration tests through the product's i686 DLL and tool, in the
# emulated machine of scripts/i686/runner.sh (set up on first use).
#   test-i686.sh         the subset every scripts/test.sh run has (KFX_I686_TESTS
#                        in tests/CMakeLists.txt) and the 936 block-file tests
#   test-i686.sh --all   every integration test, in two shards side by side, then
#                        the block-file tests under code page 936 (about an hour)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runner=$root/scripts/i686/runner.sh
scripts/setup.sh

cmake --preset i686 >/dev/null
cmake --build --preset i686
cmake --preset native -DKFX_I686_RUNNER="$runner" >/dev/null
cmake --build build/native --target kfx_integration_tests

start=$SECONDS
"$runner" setup
echo "set-up took $((SECONDS - start)) s"
trap '"$runner" stop' EXIT
"$runner" start

start=$SECONDS
if [[ ${1:-} != --all ]]; then
  ctest --preset i686
  echo "the i686 subset took $((SECONDS - start)) s"
  exit 0
fi

tests=build/native/tests/kfx_integration_tests
dll=(--tool="$root/build/i686/kfx.exe" --library="$root/build/i686/kfx.dll")
logs=build/i686-runner
failed=0
for shard in 0 1; do
  GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
    "$tests" "${dll[@]}" "--runner=$runner exec --" --gtest_brief=1 >"$logs/all-$shard.log" 2>&1 &
  pids[shard]=$!
done
for shard in 0 1; do
  wait "${pids[shard]}" || failed=1
  cat "$logs/all-$shard.log"
done
"$tests" "${dll[@]}" "--runner=$runner exec --prefix936 --" --gtest_filter='KblkHost.*' \
  --gtest_brief=1 || failed=1
echo "every integration test through the i686 build took $((SECONDS - start)) s"
exit "$failed"
