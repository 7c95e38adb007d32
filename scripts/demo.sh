#!/usr/bin/env bash
# The main job: builds the library and the kfx tool, plays a host in a
# scratch folder (out/demo-host) and runs a month of daily scans over 300
# stocks through the library (demo/scan.kfs over demo/bars.csv), in two runs
# of the host so that what the first run kept comes back in the second, then
# shows the data the library keeps. Each set-up step is one line (its output
# goes to out/demo-setup.log and is shown if it fails). Headings are bold on a
# terminal unless NO_COLOR is set.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bold headings on a terminal, unless NO_COLOR is set (https://no-color.org).
if [[ -t 1 && -z ${NO_COLOR:-} ]]; then bold=$'\033[1m' plain=$'\033[0m'; else bold="" plain=""; fi
section() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
# One line per set-up step; its output goes to a log, shown only if it fails.
mkdir -p out
step() {
  local what=$1 log=out/demo-setup.log
  shift
  printf '  %s … ' "$what"
  local start=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
  else
    echo "failed:"
    cat "$log"
    exit 1
  fi
}

section "Setting up"
step "packages the build needs (scripts/setup.sh --native)" scripts/setup.sh --native
step "configuring the Release build in build/demo" \
  cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKFX_BUILD_TESTS=OFF
step "building kfx.so and kfx (a minute or two the first time)" \
  cmake --build build/demo --target kfx_library kfx_tool

host=out/demo-host
rm -rf "$host"
mkdir -p "$host"
cp build/demo/kfx build/demo/kfx.so "$host/"
kfx="$host/kfx"
# The host's own folders (USERDATA with KData, block and SelfData), and the
# history folder a1 that the formula's KSAVE calls name.
step "making the host folder $host (kfx init)" "$kfx" init "$host"
step "making $host/USERDATA/SelfData/a1 for KSAVE(1, …)" mkdir "$host/USERDATA/SelfData/a1"
stock=601561

# The first lines of a file, and how many more there are.
head_of() {
  local n=$1 file=$2 total
  total=$(wc -l <"$file")
  head -n "$n" "$file"
  if ((total > n)); then echo "  … $((total - n)) more lines in $file"; fi
}
# One call of an export as a formula would make it; a missing export is said, not fatal.
ask() {
  local what=$1
  shift
  printf '  %-52s ' "$what"
  "$kfx" call "$@" 2>&1 || true
}

section "The host folder $host holds the library (kfx.so) and the host (kfx)"
echo "  The formula, run on each of $(grep -v '^#' demo/universe.txt | wc -w) stocks on every trading day:"
grep -v '^\s*#' demo/scan.kfs | grep -v '^\s*$' | grep -v -- '-file' | sed 's/^/    /'

section "First run of the host: daily scans from 2024-03-04 to 2024-03-15 (one load)"
"$kfx" run demo/scan.kfs --until 2024-03-15 --skip-missing >out/demo-run1.txt
head_of 8 out/demo-run1.txt

section "Second run: 2024-03-18 to 2024-03-29; the library starts from what the first run kept"
"$kfx" run demo/scan.kfs --from 2024-03-18 --skip-missing >out/demo-run2.txt
head_of 8 out/demo-run2.txt

section "Single calls after both runs (each one a load, a call and an unload)"
ask "stocks in the pool (KSTK 2 6)" KSTK 2 6
ask "$stock: in the pool? (KSTK 2 5)" KSTK 2 5 --code $stock
ask "$stock: entry price (KSTK 2 2)" KSTK 2 2 --code $stock
ask "$stock: last close kept in its history (KSAVE 1 8888)" KSAVE 1 8888 --code $stock
ask "$stock: gain since entry, % (KMEM2 2 1)" KMEM2 2 1 --code $stock
ask "strong days in the market, slot 1 (KMEM1 0 1)" KMEM1 0 1
ask "stocks tagged 7, a strong day (KMEMBLK 3 7)" KMEMBLK 3 7
ask "codes on the watch-list (KBLK 2 0)" KBLK 2 0
ask "limit-up days, marker set 1 (KDIR 1 2)" KDIR 1 2
ask "a random pick from 1 to 6 (KRDM 1 6)" KRDM 1 6

section "What the library keeps: kfx show (reads the files, changes nothing)"
"$kfx" show pool >out/demo-pool.txt || true
head_of 12 out/demo-pool.txt
"$kfx" show kmemblk kmem1 blocks sets | tail -n +2 || true

section "One stock across every file: kfx show --code $stock"
"$kfx" show pool kmem2 history --code $stock | tail -n +2 || true

section "The data folder"
# The host's own names are GBK (the block file 自选股.BLK): shown as UTF-8, as kfx shows them.
find "$host/USERDATA" -maxdepth 2 | sed "s|^$host/||" | sort | head -n 20 | iconv -f GBK -t UTF-8
echo "  ($(find "$host/USERDATA/SelfData/a1" -type f | wc -l) history files in USERDATA/SelfData/a1)"
