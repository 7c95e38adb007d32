#!/usr/bin/env bash
# Runs i686 Windows programs (the product's kfx.exe and kfx.dll) on a machine
# whose kernel runs no 32-bit code: an emulated x86_64 machine (QEMU, TCG)
# boots Debian trixie, whose 64-bit Wine runs them in new WoW64 mode.
#
#   runner.sh setup                     makes the machine's image in the cache
#                                       (about 15 min the first time; reused)
#   runner.sh start [--share DIR]...    boots it in the background, sharing /tmp,
#                                       this repository and each DIR at the same
#                                       paths, and waits until it answers
#   runner.sh exec [--prefix936] -- PROGRAM ARGS...
#                                       runs PROGRAM under Wine in the machine, in
#                                       this working directory, with standard
#                                       input, output, error and exit status passed
#                                       through; --prefix936: the prefix whose
#                                       ANSI code page is 936
#   runner.sh stop | status
#
# Environment: KFX_RUNNER_CACHE (the image; default ~/.cache/kfx-i686),
# KFX_RUNNER_STATE (this machine's folder; default build/i686-runner),
# KFX_RUNNER_SHARES (more folders to share, colon-separated),
# KFX_RUNNER_TIMEOUT (seconds one command may take, 600),
# KFX_RUNNER_BOOT_TIMEOUT (seconds a boot may take, 300), KFX_RUNNER_CPUS (the
# machine's processors, 1: under TCG one runs Wine faster than two, whose
# wineserver round trips wait on the host's scheduler).
# exec exits 125 when the machine cannot run the command, 124 on a timeout.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${KFX_RUNNER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kfx-i686}
state=${KFX_RUNNER_STATE:-$root/build/i686-runner}
image=$cache/image
agent_port=7000  # inside the machine

die() {
  echo "runner: $*" >&2
  exit 1
}

# The commands every subcommand shares.
qemu_base() {  # qemu_base FOLDER SCRIPT: the machine, with FOLDER as its /run/kfx
  qemu=(qemu-system-x86_64 -accel "${KFX_RUNNER_ACCEL:-tcg}" -cpu max,smap=off -m 2048 -smp "${KFX_RUNNER_CPUS:-1}"
    -kernel "$image_dir/vmlinuz" -initrd "$image_dir/initrd.img"
    -append "root=/dev/vda rw console=ttyS0 mitigations=off quiet panic=-1 init=/sbin/kfx-init kfx.run=$2"
    -fsdev "local,id=state,path=$1,security_model=none"
    -device virtio-9p-pci,fsdev=state,mount_tag=kfxstate
    -display none -monitor none -no-reboot)
}

build_agent() {  # build_agent DIR: the agent, static, so the machine runs it too
  if [[ ! -x $1/kfx-agent || $here/agent.c -nt $1/kfx-agent ]]; then
    gcc -static -O2 -Wall -Wextra -o "$1/kfx-agent.new" "$here/agent.c" && mv "$1/kfx-agent.new" "$1/kfx-agent"
  fi
}

stamp() { cat "$here/image.sh" "$here/guest-setup.sh" "$here/guest-wine.sh" | sha256sum | cut -c1-16; }

image_ready() { [[ -f $image/stamp && $(<"$image/stamp") == "$(stamp)" ]]; }

cmd_setup() {
  image_ready && { echo "runner: the i686 image in $image is ready"; return 0; }
  [[ $(id -u) == 0 ]] || die "setup needs root (debootstrap, chroot)"
  for tool in qemu-system-x86_64 debootstrap mkfs.ext4 gcc flock; do
    command -v "$tool" >/dev/null || die "$tool is missing; run scripts/setup.sh"
  done
  mkdir -p "$cache"
  exec 8>"$cache/lock"
  flock -w 7200 8 || die "another setup holds $cache/lock"
  image_ready && return 0
  local new=$cache/image.new t0=$SECONDS
  rm -rf "$new"
  echo "runner: making the i686 image in $cache (about 15 min)"
  "$here/image.sh" "$new"
  local t1=$SECONDS
  echo "runner: disk made in $((t1 - t0)) s; booting it to make the Wine prefixes"
  mkdir -p "$new/boot"
  cp "$here/guest-setup.sh" "$here/guest-wine.sh" "$new/boot/"
  image_dir=$new
  qemu_base "$new/boot" guest-setup.sh
  timeout "${KFX_RUNNER_SETUP_TIMEOUT:-3600}" "${qemu[@]}" \
    -drive "file=$new/root.ext4,format=raw,if=virtio" -serial "file:$new/setup-console.log" 8>&- ||
    echo "runner: the set-up boot ended with status $?"
  if ! grep -q '^ok' "$new/boot/setup.result" 2>/dev/null; then
    tail -n 30 "$new/setup-console.log" >&2 || true
    die "making the Wine prefixes failed: $(cat "$new/boot/setup.result" 2>/dev/null || echo 'no result')"
  fi
  stamp >"$new/stamp"
  rm -rf "$image"
  mv "$new" "$image"
  echo "runner: prefixes made in $((SECONDS - t1)) s; the i686 image took $((SECONDS - t0)) s"
}

pid_alive() {
  local pid
  pid=$(cat "$state/qemu.pid" 2>/dev/null) || return 1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && grep -q qemu "/proc/$pid/cmdline" 2>/dev/null
}

ping_agent() {  # ping_agent SECONDS
  local port
  port=$(cat "$state/port" 2>/dev/null) || return 1
  "$state/kfx-agent" run "$port" "$1" -- true </dev/null >/dev/null 2>&1
}

# The folders to share: each once, none inside another.
shared_folders() {
  local -a all=()
  local p q keep
  for p in "$@"; do
    [[ -n $p ]] && all+=("$(realpath -m "$p")")
  done
  for p in "${all[@]}"; do
    keep=1
    for q in "${all[@]}"; do
      if [[ $q != "$p" && ($q == / || $p == "$q"/*) ]]; then keep=0; fi
    done
    ((keep)) && echo "$p"
  done | sort -u
}

covered() {  # covered FOLDER...: all inside folders the running machine shares
  local p q ok
  for p in "$@"; do
    ok=0
    while read -r _ q; do
      [[ $p == "$q" || $p == "$q"/* ]] && ok=1
    done <"$state/shares"
    ((ok)) || return 1
  done
}

cmd_start() {
  local -a extra=()
  while (($#)); do
    case $1 in
      --share) extra+=("$2"); shift 2 ;;
      *) die "start: unknown argument $1" ;;
    esac
  done
  IFS=: read -r -a env_shares <<<"${KFX_RUNNER_SHARES:-}"
  mapfile -t folders < <(shared_folders /tmp "$root" "${env_shares[@]}" "${extra[@]}")
  image_ready || die "no i686 image for this recipe in $image; run $0 setup"
  mkdir -p "$state"
  exec 9>"$state/lock"
  flock -w 600 9 || die "another start or stop holds $state/lock"
  if pid_alive; then
    if ping_agent 30; then
      covered "${folders[@]}" && { echo "runner: the i686 machine is running"; return 0; }
      die "the i686 machine runs with other shared folders; stop it first"
    fi
    echo "runner: the i686 machine does not answer; restarting it"
    stop_machine
  fi
  rm -f "$state/port" "$state/qemu.pid" "$state/console.log"
  cp "$here/guest-init.sh" "$here/guest-wine.sh" "$state/"
  build_agent "$state"
  image_dir=$image
  qemu_base "$state" guest-init.sh
  local i=0 n=0
  for p in "${folders[@]}"; do
    [[ $p != *[[:space:],]* ]] || die "cannot share a folder whose path has a comma or space: $p"
    [[ -d $p ]] || mkdir -p "$p"
    qemu+=(-fsdev "local,id=fs$i,path=$p,security_model=none"
      -device "virtio-9p-pci,fsdev=fs$i,mount_tag=kfx$i")
    echo "kfx$i $p"
    i=$((i + 1))
  done >"$state/shares"
  qemu+=(-drive "file=$image/root.ext4,format=raw,if=virtio,snapshot=on"
    -serial "file:$state/console.log" -daemonize -pidfile "$state/qemu.pid")
  local t0=$SECONDS port
  # A free loopback port: QEMU fails at once when the one tried is taken.
  for n in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    # (Without the lock: the machine outlives this command.)
    if "${qemu[@]}" -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$port-:$agent_port" \
      -device virtio-net-pci,netdev=net,romfile= 2>"$state/qemu.err" 9>&-; then
      echo "$port" >"$state/port"
      break
    fi
    grep -q 'forwarding' "$state/qemu.err" || die "QEMU did not start: $(cat "$state/qemu.err")"
  done
  [[ -f $state/port ]] || die "no free port for the i686 machine"
  local deadline=$((SECONDS + ${KFX_RUNNER_BOOT_TIMEOUT:-300}))
  until ping_agent 5; do
    if ! pid_alive; then
      tail -n 20 "$state/console.log" >&2 || true
      die "the i686 machine stopped while booting (console: $state/console.log)"
    fi
    if ((SECONDS >= deadline)); then
      tail -n 20 "$state/console.log" >&2 || true
      stop_machine
      die "the i686 machine did not answer within ${KFX_RUNNER_BOOT_TIMEOUT:-300} s (console: $state/console.log)"
    fi
    sleep 1
  done
  echo "runner: the i686 machine answered after $((SECONDS - t0)) s (port $port)"
}

stop_machine() {
  local pid
  if pid_alive; then
    pid=$(<"$state/qemu.pid")
    kill "$pid"
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$state/port" "$state/qemu.pid"
}

cmd_stop() {
  [[ -d $state ]] || return 0
  exec 9>"$state/lock"
  flock -w 600 9 || die "another start or stop holds $state/lock"
  stop_machine
}

cmd_status() {
  image_ready && echo "image: $image" || echo "image: none for this recipe (run setup)"
  if pid_alive && ping_agent 30; then
    echo "machine: running, port $(<"$state/port"), sharing:"
    cut -d' ' -f2- "$state/shares" | sed 's/^/  /'
  else
    echo "machine: not running"
    return 1
  fi
}

cmd_exec() {
  local page=()
  if [[ ${1:-} == --prefix936 ]]; then
    page=(--936)
    shift
  fi
  [[ ${1:-} == -- ]] && shift
  (($#)) || die "exec: no program"
  local port
  if ! port=$(cat "$state/port" 2>/dev/null); then
    echo "runner: the i686 machine is not running; start it with $0 start" >&2
    exit 125
  fi
  exec "$state/kfx-agent" run "$port" "${KFX_RUNNER_TIMEOUT:-600}" -- \
    /bin/sh /run/kfx/guest-wine.sh "${page[@]}" "$@"
}

case ${1:-} in
  setup | start | stop | status | exec)
    cmd=$1
    shift
    "cmd_$cmd" "$@"
    ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
