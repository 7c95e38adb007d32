#!/usr/bin/env bash
# Makes the i686 machine's disk: Debian trixie (minbase) with its 64-bit Wine
# and the i386 Windows DLLs of its i386 Wine beside them (new WoW64: no
# 32-bit Linux code), a zh_CN.UTF-8 locale, the kernel and an initrd that
# mounts a virtio disk and 9p folders. Run by runner.sh setup, as root.
#   image.sh DIR    writes DIR/root.ext4, DIR/vmlinuz, DIR/initrd.img
# The Wine prefixes are made afterwards by booting the disk (guest-setup.sh).
set -euo pipefail
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$out/tree
suite=trixie

# The Debian mirror apt already uses for the host's own suite.
mirror() {
  local codename uri
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v s="$codename" '
    /^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s && u ~ /debian$|debian\/$/) { print u; exit } }
    /^$/ { u = "" }')
  [[ -n $uri ]] || uri=$(grep -hE "^deb\s" /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v s="$codename" '{ for (i = 2; i < NF; i++) if ($i !~ /^\[/ && $(i+1) == s) { print $i; exit } }' |
    head -n 1)
  echo "${KFX_RUNNER_MIRROR:-${uri:-http://deb.debian.org/debian}}"
}

unmount() { umount -R "$tree/proc" "$tree/sys" "$tree/dev" 2>/dev/null || true; }
trap unmount EXIT
unmount
rm -rf "$tree"
debootstrap --variant=minbase "$suite" "$tree" "$(mirror)" >"$out/debootstrap.log" 2>&1 ||
  { tail -n 20 "$out/debootstrap.log"; exit 1; }
mount -t proc proc "$tree/proc"
mount --rbind /sys "$tree/sys"
mount --rbind /dev "$tree/dev"
in_tree() { chroot "$tree" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
apt_install() { in_tree apt-get install -y -q --no-install-recommends "$@" >>"$out/apt.log" 2>&1; }

# An initrd with only what the boot needs: the virtio disk and the 9p folders.
apt_install initramfs-tools
sed -i 's/^MODULES=.*/MODULES=list/' "$tree/etc/initramfs-tools/initramfs.conf"
printf '%s\n' virtio_pci virtio_blk ext4 virtio_net 9pnet_virtio 9p >"$tree/etc/initramfs-tools/modules"
apt_install linux-image-amd64 wine64 libwine locales iproute2

# The i386 Windows DLLs, fetched only: the i386 architecture is added for
# the download and removed again.
in_tree sh -euc '
  dpkg --add-architecture i386
  apt-get update -qq
  cd /tmp && apt-get download -q libwine:i386 >/dev/null
  mkdir /tmp/libwine-i386 && dpkg-deb -x /tmp/libwine_*_i386.deb /tmp/libwine-i386
  cp -a /tmp/libwine-i386/usr/lib/i386-linux-gnu/wine/i386-windows/. \
    /usr/lib/x86_64-linux-gnu/wine/i386-windows/
  rm -rf /tmp/libwine-i386 /tmp/libwine_*_i386.deb
  dpkg --remove-architecture i386
  apt-get update -qq
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  apt-get clean
' >>"$out/apt.log" 2>&1
[[ -e $tree/usr/lib/x86_64-linux-gnu/wine/i386-windows/kernel32.dll ]] ||
  { echo "image: no i386 Windows DLLs"; exit 1; }

# PID 1: the kernel's file systems, then the script the host put into its
# folder for this boot (named by kfx.run= on the kernel command line).
cat >"$tree/sbin/kfx-init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
modprobe -a virtio_net 9pnet_virtio 9p
mkdir /run/kfx
script=$(sed -n 's/.*kfx\.run=\([^ ]*\).*/\1/p' /proc/cmdline)
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288,cache=none kfxstate /run/kfx; then
  exec /bin/sh "/run/kfx/$script"
fi
echo "kfx-init: the host's folder for the machine is missing"
echo o >/proc/sysrq-trigger
EOF
chmod 755 "$tree/sbin/kfx-init"

unmount
cp "$tree"/boot/vmlinuz-* "$out/vmlinuz"
cp "$tree"/boot/initrd.img-* "$out/initrd.img"
rm -rf "$tree"/var/lib/apt/lists/* "$tree"/var/cache/apt/*.bin
# Room for the two prefixes (some 1.5 GB each) and what runs in them; the file
# is sparse, so room not used costs nothing.
size=$(($(du -sm "$tree" | cut -f1) + 6144))
rm -f "$out/root.ext4"
mkfs.ext4 -q -F -L kfxroot -d "$tree" "$out/root.ext4" "${size}M"
rm -rf "$tree"
