#!/usr/bin/env bash
# Makes the Windows release, dist/kfx-VERSION-win32.zip: the i686 kfx.dll and
# kfx.exe (Release build in build/i686, reusing what is built there),
# stripped, with README.txt (for Notepad, English and Chinese), the guides
# in English and Chinese, the sample scan (demo/: its script in English and
# in Chinese, its stocks and bars, with Windows line ends) and SHA256SUMS. The archive is then unpacked and
# the files in it are checked, not the build's: the DLL's exports, the
# DLL's and the tool's imports (as reviewed for Windows 7), both version
# resources, the checksums, that both are stripped, README.txt as Notepad
# reads it.
# The same build gives the same archive: the files and their PE headers
# carry the commit's time (or SOURCE_DATE_EPOCH), in a fixed order, with no
# owner or extra time fields.
#   release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/i686
# Configured as scripts/test.sh does (the preset "i686"); a Release tree
# already there is only brought up to date, so what is built is not built again.
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake --preset i686 >/dev/null
fi
cmake --build "$build" -j2

version=$(sed -nE 's/^#define KFX_VERSION "(.*)"$/\1/p' "$build/generated/version.h")
[[ -n $version ]] || { echo "no version in $build/generated/version.h"; exit 1; }
name=kfx-$version-win32
rm -f "dist/$name.zip"  # no archive of an earlier run stays if this one fails
# What the archive holds: these and their SHA256SUMS, in byte order of the names.
demo=(demo/scan.kfs demo/scan-zh.kfs demo/universe.txt demo/bars.csv)
payload=(README.txt README.md docs/guide.md docs/tool.md docs/design.md docs/zh-CN/guide.md docs/zh-CN/tool.md
  "${demo[@]}" kfx.dll kfx.exe)
mapfile -t files < <(printf '%s\n' "${payload[@]}" SHA256SUMS | LC_ALL=C sort)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage/docs/zh-CN" "$stage/demo"
cp README.md "$stage/"
scripts/readme-txt.sh make "$version" "$stage/README.txt"
cp docs/guide.md docs/tool.md docs/design.md "$stage/docs/"
cp docs/zh-CN/guide.md docs/zh-CN/tool.md "$stage/docs/zh-CN/"
for f in "${demo[@]}"; do sed 's/$/\r/' "$f" >"$stage/$f"; done
cp "$build/kfx.dll" "$build/kfx.exe" "$stage/"
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 946684800)}
# strip writes a time into the PE header: that time too.
SOURCE_DATE_EPOCH=$stamp i686-w64-mingw32-strip "$stage/kfx.dll" "$stage/kfx.exe"
(
  cd "$stage"
  sha256sum "${payload[@]}" >SHA256SUMS
  chmod 644 "${files[@]}"
  TZ=UTC touch -d "@$stamp" "${files[@]}"
  TZ=UTC zip -X -D -q "$work/$name.zip" "${files[@]}"
)

# Check what a user unpacks.
check=$work/check
mkdir "$check"
unzip -q "$work/$name.zip" -d "$check"
listing=$(cd "$check" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [[ $listing != "$(printf '%s\n' "${files[@]}")" ]]; then
  echo "the archive holds:"; echo "$listing"; exit 1
fi
(cd "$check" && sha256sum --quiet -c SHA256SUMS)
scripts/check-exports.sh "$check/kfx.dll"
scripts/check-imports.sh "$check/kfx.exe"
scripts/check-version.sh "$version" "$check/kfx.dll" "$check/kfx.exe"
scripts/readme-txt.sh check "$check/README.txt" "$version"
# The sample scan as unpacked: Windows line ends, and what README.txt tells
# the user to run is there.
for f in "${demo[@]}"; do
  if grep -qv $'\r$' "$check/$f"; then echo "$f has a line without CR LF"; exit 1; fi
done
grep -q 'kfx run demo\\scan.kfs' "$check/README.txt" || { echo "README.txt does not run demo\\scan.kfs"; exit 1; }
grep -q 'demo\\scan-zh.kfs' "$check/README.txt" || { echo "README.txt does not name demo\\scan-zh.kfs"; exit 1; }
for f in kfx.dll kfx.exe; do
  # Stripped: no symbols, no debug sections.
  if grep -q '\.debug\|^\[' <<<"$(i686-w64-mingw32-objdump -h -t "$check/$f")"; then
    echo "$f is not stripped"; exit 1
  fi
done

mkdir -p dist
mv "$work/$name.zip" "dist/$name.zip"
unzip -l "dist/$name.zip"
sha256sum "dist/$name.zip"
