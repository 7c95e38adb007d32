#!/usr/bin/env bash
# The main job: builds the library and the kfx host tool, plays a host in a
# scratch folder (out/demo-host) and calls the library as a formula would.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --native
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKFX_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo >/dev/null
host=out/demo-host
rm -rf "$host"
mkdir -p "$host/USERDATA"
cp build/demo/kfx build/demo/kfx.so "$host/"

echo "A host folder with the library: $host"
echo
echo "Ten random picks between 1 and 10 (KRDM 1 10):"
for i in $(seq 10); do printf ' %s' "$("$host/kfx" call KRDM 1 10)"; done
echo
echo "A pick between -10 and 10, over 5 bars (answer, then the index the export returned):"
"$host/kfx" call KRDM -10 10 --bars 5 --returned
echo "An impossible range (KRDM 5 3) answers at once:"
"$host/kfx" call KRDM 5 3
echo
echo "The data folder that loading made:"
find "$host/USERDATA" | sed "s|^$host/||"
