#!/usr/bin/env bash
# Checks every function a Windows binary imports, DLL by DLL, against the
# reviewed list of that binary and architecture in scripts/imports/. Each
# function there exists on Windows 7, the oldest Windows kfx runs on; a
# function the binary starts to import fails the check until it is added to
# the list on purpose, after checking that Windows 7 has it (a newer one
# would keep the DLL from loading on such a PC). One that is no longer
# imported fails it too, so the list stays what the binary imports.
#   check-imports.sh BINARY [ARCH [LIST]]    ARCH: i686 (the default) or x86_64;
#                                            LIST: default scripts/imports/NAME.ARCH
set -euo pipefail
bin=$1
arch=${2:-i686}
list=${3:-$(dirname "$0")/imports/$(basename "$bin").$arch}
source "$(dirname "$0")/pe-objdump.sh"
pe_objdump "$bin" "$arch"
[[ -f $list ]] || { echo "no reviewed list $list for $bin"; exit 1; }

# "KERNEL32.dll CreateFileA": the rows "vma hint name" under each "DLL Name:".
actual=$($objdump -p "$bin" |
  awk '/DLL Name:/ {dll = $3; next}
       dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print dll, $3}' | LC_ALL=C sort -u)
reviewed=$(grep -v '^\s*\(#\|$\)' "$list" | LC_ALL=C sort -u)
if [[ $actual != "$reviewed" ]]; then
  echo "imports of $bin ($arch) differ from the reviewed list $list:"
  # ">" imported but not reviewed, "<" reviewed but no longer imported.
  diff <(echo "$reviewed") <(echo "$actual") | grep '^[<>]' || true
  echo "check each new function against Windows 7, then update the list"
  exit 1
fi
echo "imports of $bin ($arch): $(wc -l <<<"$actual") functions, as reviewed"
