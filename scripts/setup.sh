#!/usr/bin/env bash
# Installs what building and testing kfx needs on a fresh Debian machine.
#   setup.sh           everything: native toolchain, test libraries, MinGW-w64, Wine,
#                      clang for the fuzz targets, the i686 runner's machine
#   setup.sh --native  only what the native build and the demo need
# KFX_I686=off leaves out the i686 runner's machine (QEMU and what makes its image).
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format
  libcli11-dev libfmt-dev nlohmann-json3-dev)  # header-only libraries of the kfx tool
if [[ ${1:-} != --native ]]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 wine64 locales)
  packages+=(zip unzip)  # the release archive (scripts/release.sh)
  # scripts/i686/runner.sh: the emulated machine, and what makes its image.
  [[ ${KFX_I686:-on} == off ]] || packages+=(qemu-system-x86 debootstrap e2fsprogs)
  packages+=(clang-14 libclang-rt-14-dev)  # the fuzz targets: clang and its libFuzzer runtime
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
