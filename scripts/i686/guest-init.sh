#!/bin/sh
# Runs at every boot of the i686 machine, as PID 1 (the image's /sbin/kfx-init
# starts it from /run/kfx, the host's folder for this machine): mounts the
# host's shared folders at their own paths, starts a wineserver per prefix and
# becomes the command agent.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
wine="/bin/sh /run/kfx/guest-wine.sh"
say() { echo "kfx-guest: $* at $(cut -d' ' -f1 /proc/uptime) s"; }

ip link set lo up
dev=$(ls /sys/class/net | grep -vx lo | head -n 1)
ip link set "$dev" up && ip addr add 10.0.2.15/24 dev "$dev" || say "no network on '$dev'"

# Folders with the same paths on both sides, so Wine's Z: names the same files.
while read -r tag path; do
  mkdir -p "$path" &&
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288,cache=none "$tag" "$path" ||
    say "cannot mount $path"
done </run/kfx/shares

# The first program of a prefix starts Wine's own services; start them here,
# outside any command, so no command waits for them or takes them down.
for p in "" --936; do
  $wine $p --server
  $wine $p cmd /c exit </dev/null >/dev/null 2>&1
done

cp /run/kfx/kfx-agent /run/kfx-agent
say ready
exec /run/kfx-agent serve 7000
