#!/usr/bin/env bash
# Checks a built library's export table against the table the host looks the
# functions up by: the names of the export list (src/exports/export_list.h),
# in ordinal order, and nothing else; for the DLL also its imports
# (scripts/check-imports.sh).
#   check-exports.sh LIBRARY [ARCH]    ARCH of a DLL: i686 (the default) or x86_64
set -euo pipefail
lib=$1
arch=${2:-i686}
list=$(dirname "$0")/../src/exports/export_list.h
mapfile -t names < <(sed -nE 's/^ *X\(([A-Z0-9]+),.*/\1/p' "$list")
if [[ ${#names[@]} == 0 ]]; then echo "no exports found in $list"; exit 1; fi
fail=0

if [[ $lib == *.dll ]]; then
  source "$(dirname "$0")/pe-objdump.sh"
  pe_objdump "$lib" "$arch"
  dump=$($objdump -p "$lib")
  # Rows "[   0] _KRDM@4" of the name table: the index is the ordinal less the base.
  table=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^$/{exit} t' <<<"$dump" |
          sed -E 's/^\s*\[ *([0-9]+)\] +(\S+)$/\1 \2/')
  base=$(awk '/Export Address Table -- Ordinal Base/{print $NF}' <<<"$dump")
  actual=$(awk '{print $2}' <<<"$table" | sort)
  expected=$(for n in "${names[@]}"; do echo "_${n}@4"; done | sort)
  if [[ $actual != "$expected" ]]; then
    echo "export names differ"; diff <(echo "$expected") <(echo "$actual") || true; fail=1
  fi
  # Ordinals: the Nth name of the list has ordinal N.
  i=1
  for n in "${names[@]}"; do
    ord=$(awk -v want="_${n}@4" -v base="${base:-0}" '$2==want {print $1+base; exit}' <<<"$table")
    if [[ $ord != "$i" ]]; then echo "_${n}@4 has ordinal '$ord', expected $i"; fail=1; fi
    i=$((i + 1))
  done
  # Every function it imports, DLL by DLL, as reviewed for Windows 7.
  "$(dirname "$0")/check-imports.sh" "$lib" "$arch" || fail=1
else
  actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
  expected=$(printf '%s\n' "${names[@]}" | sort)
  if [[ $actual != "$expected" ]]; then
    echo "exported symbols differ"; diff <(echo "$expected") <(echo "$actual") || true; fail=1
  fi
fi
[[ $fail == 0 ]] && echo "exports of $lib: ${names[*]}"
exit $fail
