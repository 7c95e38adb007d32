#!/bin/sh
# Runs a Windows program in the i686 machine under its Wine, in new WoW64
# mode: the 64-bit loader runs i686 programs through the 32-bit Windows DLLs.
#   guest-wine.sh [--936] PROGRAM ARGS...  a program, in the default prefix
#                                          (code page 1252) or the 936 one
#   guest-wine.sh [--936] --server         starts the prefix's persistent wineserver
#   guest-wine.sh [--936] --wait           waits until the prefix's wineserver has ended
# The prefixes are made in the image by guest-setup.sh through this script.
prefix=/var/lib/kfx/prefix-1252 locale=C.UTF-8
if [ "${1:-}" = --936 ]; then
  prefix=/var/lib/kfx/prefix-936 locale=zh_CN.UTF-8
  shift
fi
# Debian's Wine keeps its server sockets in $XDG_RUNTIME_DIR/wine, which
# must be private; elsewhere they could land on a shared folder, which takes
# no sockets.
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=$locale XDG_RUNTIME_DIR=/run/user/0
[ -d $XDG_RUNTIME_DIR ] || mkdir -p -m 700 $XDG_RUNTIME_DIR
case ${1:-} in
  --server) exec /usr/lib/wine/wineserver -p ;;
  --wait) exec /usr/lib/wine/wineserver -w ;;
esac
exec /usr/lib/wine/wine64 "$@"
