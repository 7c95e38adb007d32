#!/bin/sh
# Makes a Wine prefix whose programs read file names in the Chinese ANSI code
# page (936), the one the host's systems use. Wine takes the code page from
# the Unix locale; the zh_CN.UTF-8 locale is generated into the build folder,
# so the machine's own locale set stays as it is.
#   prefix_936.sh LOCALE_DIR PREFIX WINE KFX_EXE
set -eu
locales=$1 prefix=$2 wine=$3 exe=$4
if [ ! -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" || [ -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]
fi
page=$(env WINEPREFIX="$prefix" WINEDEBUG=-all LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 \
  "$wine" "$exe" codepage | tr -d '\r')
[ "$page" = 936 ] || { echo "the prefix reads file names in code page '$page', not 936"; exit 1; }
