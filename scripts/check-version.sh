#!/usr/bin/env bash
# Checks the version resource of Windows builds of kfx.dll and kfx.exe, read
# back from the files: the numbers and texts Windows shows in a file's
# Properties must be VERSION, the product kfx, the original file name the
# file's own and the file type a DLL or a program as the name says.
#   check-version.sh VERSION FILE...
set -euo pipefail
version=$1
shift
# Version X.Y.Z is written X, Y, Z, 0 in the resource's numbers.
IFS=. read -r -a parts <<<"$version"
while ((${#parts[@]} < 4)); do parts+=(0); done
numbers=$(IFS=,; echo "${parts[*]}" | sed 's/,/, /g')
fail=0

for file in "$@"; do
  name=$(basename "$file")
  # Each windres reads the PE files of its own architecture only.
  for windres in i686-w64-mingw32-windres x86_64-w64-mingw32-windres; do
    rc=$($windres -J coff -i "$file" -O rc 2>&1) && break
  done || { echo "$file: resources unreadable: $rc"; fail=1; continue; }
  if [[ $(grep -c 'VERSIONINFO$' <<<"$rc") != 1 ]]; then
    echo "$file: no single version resource"; fail=1; continue
  fi
  # want WHAT ACTUAL EXPECTED
  want() {
    if [[ $2 != "$3" ]]; then echo "$file: $1 is '$2', expected '$3'"; fail=1; fi
  }
  field() { sed -nE "s/^ *$1 +(.*)\$/\\1/p" <<<"$rc"; }
  value() { sed -nE "s/^ *VALUE \"$1\", \"(.*)\"\$/\\1/p" <<<"$rc"; }
  want FILEVERSION "$(field FILEVERSION)" "$numbers"
  want PRODUCTVERSION "$(field PRODUCTVERSION)" "$numbers"
  want FileVersion "$(value FileVersion)" "$version"
  want ProductVersion "$(value ProductVersion)" "$version"
  want ProductName "$(value ProductName)" kfx
  want OriginalFilename "$(value OriginalFilename)" "$name"
  case $name in
    *.dll) type=0x2 ;;  # VFT_DLL
    *.exe) type=0x1 ;;  # VFT_APP
    *) type="?" ;;
  esac
  want FILETYPE "$(field FILETYPE)" "$type"
done
[[ $fail == 0 ]] && echo "version $version in: $*"
exit $fail
