#!/usr/bin/env bash
# Installs, with apt-get, whatever of the project's build, run and test dependencies is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Russian texts of Qt's own buttons and menus
  qt6-translations-l10n
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libbenchmark-dev
  # the mount table, mounting and unmounting (util-linux's libmount)
  libmount-dev
  # fuzzing with sanitizers
  clang libclang-rt-14-dev
  # window tests and screenshots
  xvfb xauth fonts-dejavu-core
  # loop-device and file-system tests
  util-linux mount e2fsprogs dosfstools
  # benchmarks (peak memory)
  time
  # end-to-end tests on emulated ATA disks
  qemu-system-x86 busybox-static smartmontools hdparm linux-image-amd64 kmod cpio
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
