#!/usr/bin/env bash
# Runs one small scenario (two days of the demo's scan over its 300 stocks,
# then a second load that reads back what the first kept) through each build
# given, each in a host folder of its own, and compares every data file the
# builds leave, byte for byte, and the answers of the second load with the
# first build's.
#
#   compare-builds.sh native=DIR [wine=DIR] [i686=DIR]
#
# native runs DIR/kfx with DIR/kfx.so; wine runs DIR/kfx.exe with DIR/kfx.dll
# under wine64 in a prefix whose ANSI code page is 936 (KFX_PREFIX936, as
# tests/integration/prefix_936.sh makes it, with KFX_LOCALES); i686 runs them
# in the emulated machine of scripts/i686/runner.sh (already started).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kfx-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

run_in() {  # run_in KIND DIR HOST ARGS...: the kfx tool of one build in HOST
  local kind=$1 dir=$2 host=$3
  shift 3
  case $kind in
    native) (cd "$host" && ./kfx "$@") ;;
    wine)
      (cd "$host" && env WINEPREFIX="${KFX_PREFIX936:?}" WINEDEBUG=-all LOCPATH="${KFX_LOCALES:?}" \
        LC_ALL=zh_CN.UTF-8 "${KFX_WINE:-/usr/lib/wine/wine64}" ./kfx.exe "$@")
      ;;
    i686) (cd "$host" && "$root/scripts/i686/runner.sh" exec --prefix936 -- ./kfx.exe "$@") ;;
  esac
}

# The answers of a run, less the last column: KRDM's draw, which differs.
answers() { tr -d '\r' <"$1" | awk '{ $NF = ""; print }'; }

first=""
status=0
for arg in "$@"; do
  kind=${arg%%=*} dir=${arg#*=}
  host=$work/$kind
  mkdir -p "$host/USERDATA/block" "$host/USERDATA/SelfData/a1"
  cp "$root/demo/scan.kfs" "$root/demo/universe.txt" "$root/demo/bars.csv" "$host/"
  case $kind in
    native) cp "$dir/kfx" "$dir/kfx.so" "$host/" ;;
    wine | i686) cp "$dir/kfx.exe" "$dir/kfx.dll" "$host/" ;;
    *) echo "unknown build $kind" >&2 && exit 2 ;;
  esac
  run_in "$kind" "$dir" "$host" run scan.kfs --until 2024-03-05 --skip-missing -q >"$work/$kind.run1"
  run_in "$kind" "$dir" "$host" run scan.kfs --from 2024-03-06 --until 2024-03-06 --skip-missing -q \
    >"$work/$kind.run2"
  # The native library writes file names in the ANSI code page's bytes (GBK);
  # Wine stores a Windows name in UTF-8. Compare them as UTF-8.
  if [[ $kind == native ]]; then
    find "$host/USERDATA" -type f -print0 | while IFS= read -r -d '' f; do
      name=$(basename "$f")
      utf8=$(printf '%s' "$name" | iconv -f GBK -t UTF-8)
      [[ $utf8 == "$name" ]] || mv "$f" "$(dirname "$f")/$utf8"
    done
  fi
  files=$(find "$host/USERDATA" -type f | wc -l)
  if [[ -z $first ]]; then
    first=$kind
    echo "$kind: $files data files"
    continue
  fi
  if diff -r "$work/$first/USERDATA" "$host/USERDATA" >"$work/diff" &&
    diff <(answers "$work/$first.run2") <(answers "$work/$kind.run2") >>"$work/diff"; then
    echo "$kind: $files data files, every one the same as $first's"
  else
    echo "$kind: differs from $first:" && head -20 "$work/diff"
    status=1
  fi
done
exit $status
