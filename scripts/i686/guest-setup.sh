#!/bin/sh
# Runs once in the i686 machine while the image is made (runner.sh setup):
# creates the two Wine prefixes on its disk, checks their code pages and
# powers the machine off. /run/kfx is the host's folder for this boot; the
# result goes to /run/kfx/setup.result.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
wine="/bin/sh /run/kfx/guest-wine.sh"
result=/run/kfx/setup.result
now() { cut -d' ' -f1 /proc/uptime; }

finish() {
  echo "$1" >"$result"
  echo "kfx-setup: $1"
  sync
  mount -o remount,ro / 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 60
}

echo "kfx-setup: making the prefixes at $(now) s"
mkdir -p /var/lib/kfx
# No .NET or HTML engine: nothing here needs them and looking for them is slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
$wine wineboot --init >/dev/null 2>&1 && $wine --wait || finish "wineboot failed"
echo "kfx-setup: default prefix made at $(now) s: $(du -sh /var/lib/kfx/prefix-1252 | cut -f1)"
# The 936 prefix is made under the zh_CN locale from the start, as on the
# host's systems (a copy of the other one, updated, takes twice as long).
$wine --936 wineboot --init >/dev/null 2>&1 && $wine --936 --wait || finish "wineboot failed (936)"
echo "kfx-setup: 936 prefix made at $(now) s"

# chcp answers the OEM code page, which follows the locale like the ANSI one.
page=$($wine cmd /c chcp 2>/dev/null | tr -dc '0-9')
page936=$($wine --936 cmd /c chcp 2>/dev/null | tr -dc '0-9')
$wine --wait
$wine --936 --wait
[ "$page936" = 936 ] || finish "the 936 prefix answers code page '$page936'"
[ "$page" != 936 ] && [ -n "$page" ] || finish "the default prefix answers code page '$page'"
finish "ok $(now)"
