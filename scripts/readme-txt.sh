#!/usr/bin/env bash
# README.txt of the release, the text a Windows user opens with a double
# click: made from docs/README.txt with the version put in, as UTF-8 with a
# byte order mark (what Notepad reads as UTF-8 on every Windows, a Chinese
# one included, where it would take plain bytes for GBK) and CR LF line ends
# (which the Notepad of Windows 7 needs).
#   readme-txt.sh make VERSION OUT    make it
#   readme-txt.sh check FILE VERSION  check a made one: the mark, CR LF
#                                     only, the version, and its English and
#                                     Chinese parts in step (the same numbered
#                                     sections and the same command lines)
set -euo pipefail
source=$(dirname "$0")/../docs/README.txt
bom=$'\xEF\xBB\xBF'

make() {
  local version=$1 out=$2
  { printf '%s' "$bom"; sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$source"; } >"$out"
}

check() {
  local file=$1 version=$2 fail=0
  [[ $(head -c 3 "$file") == "$bom" ]] || { echo "$file: no UTF-8 byte order mark"; fail=1; }
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || { echo "$file: not UTF-8"; fail=1; }
  # Every line ends in CR LF, the last one too; no CR stands alone.
  if [[ -n $(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n' | grep -vx '0d0a') ]] ||
    LC_ALL=C grep -q $'[^\r]$' "$file" || LC_ALL=C grep -q $'\r.' "$file"; then
    echo "$file: lines must end in CR LF"
    fail=1
  fi
  grep -q "kfx $version " "$file" || { echo "$file: no version $version"; fail=1; }
  grep -q '@VERSION@' "$file" && { echo "$file: @VERSION@ left"; fail=1; }
  # The parts: the lines after "English" and after "中文".
  local text english chinese
  text=$(tr -d '\r' <"$file")
  english=$(awk '/^English$/{p=1; next} /^中文$/{p=0} p' <<<"$text")
  chinese=$(awk '/^中文$/{p=1; next} p' <<<"$text")
  sections() { grep -oE '^[0-9]+\. ' | tr -d ' '; }
  commands() { grep -E '^       ' | sed 's/^ *//'; }
  if [[ $(sections <<<"$english") != "$(sections <<<"$chinese")" || -z $(sections <<<"$english") ]]; then
    echo "$file: the English and the Chinese part have different sections"
    fail=1
  fi
  if [[ $(commands <<<"$english") != "$(commands <<<"$chinese")" ]]; then
    echo "$file: the English and the Chinese part show different commands:"
    diff <(commands <<<"$english") <(commands <<<"$chinese") || true
    fail=1
  fi
  return $fail
}

case ${1:-} in
  make) make "$2" "$3" ;;
  check) check "$2" "$3" && echo "$2: UTF-8 with its mark, CR LF, English and Chinese in step" ;;
  *) echo "usage: readme-txt.sh make VERSION OUT | check FILE VERSION"; exit 1 ;;
esac
