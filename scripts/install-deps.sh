#!/usr/bin/env bash
# Installs, with apt-get, whatever the named parts of the project's dependencies
# lack on this machine (Debian 12). Parts:
#   build  compiler, CMake, ccache, Qt, JSON, OpenSSL, libqrencode, sg3_utils' library and GoogleTest (the tests build by default)
#   run    what the programs use at run time beyond their libraries
#   test   the window, loop-device and package tests
#   package  building the Debian package (cpack -G DEB)
#   e2e    the end-to-end tests on emulated disks and the drive model (an emulator, a kernel, the reference tools)
#   fuzz   clang and its sanitizer run-time (scripts/fuzz.sh)
#   bench  the wipe benchmark
#   lint   the format check (a test) and clang-tidy (.ci/run)
#   ansible  the Ansible play of contrib/ansible and its test
#   station  the wipe station's image (scripts/make-station-image.sh) and its end-to-end test
# Without arguments: every part.
#
#   scripts/install-deps.sh [build] [run] [test] [package] [e2e] [fuzz] [bench] [lint] [ansible] [station]
set -euo pipefail

declare -A part
part[build]="cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev
  libmount-dev libblkid-dev
  libssl-dev libqrencode-dev libsgutils2-dev"
# Russian texts of Qt's own buttons and menus; the offscreen platform and a
# font with Cyrillic letters for the certificate that bramlex-cli draws;
# smartmontools' drive database for the S.M.A.R.T. report.
part[run]="qt6-translations-l10n qt6-qpa-plugins fonts-dejavu-core smartmontools"
# Window tests and screenshots (X server, fonts); loop-device and file-system
# tests; the package test's checks of the man page and the menu entry; the
# certificate's text read back from its PDF (pdftotext) and the signature
# checked by OpenSSL's own command; smartmontools' drive database, which the
# S.M.A.R.T. report reads, and smartctl to compare with.
part[test]="xvfb xauth fonts-dejavu-core
  util-linux mount e2fsprogs dosfstools fdisk
  man-db desktop-file-utils
  poppler-utils openssl smartmontools"
# dpkg-shlibdeps finds the package's dependencies; it needs file.
part[package]="dpkg-dev file"
part[e2e]="qemu-system-x86 busybox-static smartmontools hdparm nvme-cli sg3-utils linux-image-amd64 kmod cpio"
part[fuzz]="clang libclang-rt-14-dev"
# Peak memory (/usr/bin/time).
part[bench]="time libbenchmark-dev"
part[lint]="clang-format clang-tidy"
part[ansible]="ansible-core"
# GRUB for BIOS and UEFI, the ISO writer, the FAT tools of the BRAMLEX partition, the image's
# shell, kernel, fonts, uploader and udev (the disks' stable names); the emulator and its UEFI
# firmware boot it in the end-to-end test; the upload tests' servers (Python's HTTP server, tftpd-hpa run by the test on a port of its own).
part[station]="grub-pc-bin grub-efi-amd64-bin grub-common xorriso mtools dosfstools fdisk
  busybox-static linux-image-amd64 kmod cpio fonts-dejavu-core qt6-qpa-plugins qt6-translations-l10n curl
  udev qemu-system-x86 ovmf python3 tftpd-hpa"

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(build run test package e2e fuzz bench lint ansible station)
packages=()
for name in "${names[@]}"; do
  [ -n "${part[$name]+set}" ] || { echo "install-deps: unknown part '$name' (build run test package e2e fuzz bench lint ansible station)" >&2; exit 2; }
  # shellcheck disable=SC2206  # one package a word
  packages+=(${part[$name]})
done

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

# The upload tests start tftpd-hpa themselves on a port of their own; the
# package's service, which Debian starts on port 69 at installation, is not
# wanted on a build machine: stopped and disabled when this run installed it.
if printf '%s\n' "${missing[@]}" | grep -qx tftpd-hpa && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now tftpd-hpa >/dev/null 2>&1 || echo "install-deps: tftpd-hpa's service could not be stopped: systemctl disable --now tftpd-hpa" >&2
fi
