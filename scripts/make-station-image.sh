#!/usr/bin/env bash
# Builds the Bramlex wipe station from the installed Debian kernel, busybox,
# Qt and the other libraries of this machine and the project's own build:
#
#   OUT/bramlex-station.iso   a hybrid image for a USB stick or a CD, BIOS and
#                             UEFI (GRUB), with a FAT partition BRAMLEX for the
#                             configuration, the station's key and the reports
#   OUT/pxe/                  kernel, initrd and sample boot entries for a network boot
#
#   scripts/make-station-image.sh OUT
#
# The system is one initramfs (scripts/station/init.sh as its first process):
# it runs from memory, so the stick can be read and the medium is never
# needed again after the start. BRAMLEX_BUILD_DIR names the build to take the
# programs from (default build/, built first when the programs are missing);
# BRAMLEX_DATA_MB the size of the BRAMLEX partition (default 64).
# `scripts/install-deps.sh station` installs what this needs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
out=$1
build=${BRAMLEX_BUILD_DIR:-$root/build}
data_mb=${BRAMLEX_DATA_MB:-64}
here=$root/scripts/station

for tool in grub-mkrescue xorriso mkfs.vfat mcopy busybox cpio gzip modprobe ldd udevadm; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh station)" >&2; exit 1; }
done
[ -d /usr/lib/grub/i386-pc ] && [ -d /usr/lib/grub/x86_64-efi ] ||
  { echo "GRUB's BIOS and UEFI images are missing (grub-pc-bin, grub-efi-amd64-bin)" >&2; exit 1; }
kver=
for k in /boot/vmlinuz-*; do
  v=${k#/boot/vmlinuz-}
  [ -d "/lib/modules/$v" ] && kver=$v
done
[ -n "$kver" ] || { echo "no installed kernel with modules under /boot (linux-image-amd64)" >&2; exit 1; }

cli=$build/src/app/cli/bramlex-cli
gui=$build/src/app/bramlex
if [ ! -x "$cli" ] || [ ! -x "$gui" ]; then
  BRAMLEX_BUILD_DIR=$build "$root/scripts/build.sh"
fi

started=$SECONDS
mkdir -p "$out/pxe"
work=$(mktemp -d /tmp/bramlex-station.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
stage=$work/initrd
mkdir -p "$stage"/{bin,sbin,lib/modules,proc,sys,dev,tmp,run,root,etc,media}

# --- the initramfs ------------------------------------------------------------
cp "$(command -v busybox)" "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"

# A file and the shared libraries it links to, at their own paths.
copy_with_libs() {
  local src=$1 dest=$2 lib
  mkdir -p "$(dirname "$stage$dest")"
  cp -L "$src" "$stage$dest"
  ldd "$src" 2>/dev/null | awk '/=> \//{print $3} /^\t\//{print $1}' | while read -r lib; do
    [ -e "$stage$lib" ] && continue
    mkdir -p "$(dirname "$stage$lib")"
    cp -L "$lib" "$stage$lib"
  done
}
copy_with_libs "$cli" /bin/bramlex-cli
copy_with_libs "$gui" /bin/bramlex
command -v curl >/dev/null && copy_with_libs "$(command -v curl)" /bin/curl
# udev from Debian's package, for the disks' stable names (/dev/disk/by-id) only: the daemon (the same program as
# udevadm, under the daemon's name), the helpers that read an ATA or SCSI disk's identity, and the rules of the
# storage names.
copy_with_libs /bin/udevadm /bin/udevadm
ln -s /bin/udevadm "$stage/bin/systemd-udevd"
for helper in ata_id scsi_id; do
  copy_with_libs "/lib/udev/$helper" "/lib/udev/$helper"
done
mkdir -p "$stage/lib/udev/rules.d"
cp /lib/udev/rules.d/60-persistent-storage.rules "$stage/lib/udev/rules.d/"

# Qt's platforms (offscreen for the certificates, linuxfb for the windows), its keyboard and mouse input, its Russian texts.
qtplugins=$(dirname "$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms/libqlinuxfb.so' | head -n 1)")")
for plugin in platforms/libqoffscreen.so platforms/libqlinuxfb.so generic/libqevdevkeyboardplugin.so \
              generic/libqevdevmouseplugin.so; do
  copy_with_libs "$qtplugins/$plugin" "$qtplugins/$plugin"
done
for qm in /usr/share/qt6/translations/qtbase_ru.qm; do
  [ -e "$qm" ] && { mkdir -p "$stage$(dirname "$qm")"; cp "$qm" "$stage$qm"; }
done
# Fonts with Cyrillic letters and fontconfig's configuration.
mkdir -p "$stage/usr/share/fonts/truetype" "$stage/etc"
cp -r /usr/share/fonts/truetype/dejavu "$stage/usr/share/fonts/truetype/"
cp -rL /etc/fonts "$stage/etc/"
# smartmontools' drive database, where the program reads it.
for db in /usr/share/smartmontools/drivedb.h /var/lib/smartmontools/drivedb/drivedb.h; do
  [ -e "$db" ] && { mkdir -p "$stage$(dirname "$db")"; cp "$db" "$stage$db"; }
done
# Name lookups of the C library and curl's certificate store for an HTTPS server.
printf 'hosts: files dns\n' > "$stage/etc/nsswitch.conf"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$stage/etc/passwd"
[ -d /etc/ssl/certs ] && { mkdir -p "$stage/etc/ssl"; cp -rL /etc/ssl/certs "$stage/etc/ssl/" 2>/dev/null || true; }

# Drivers in load order: disks (SATA, NVMe, SAS/SCSI, USB, cards, virtual), the stick's file systems, input,
# the common wired network adapters (for a report server).
modules="sd_mod sg sr_mod ahci ata_piix ata_generic pata_acpi nvme virtio_blk virtio_scsi virtio_pci
  mpt3sas megaraid_sas hpsa smartpqi aacraid xhci-pci ehci-pci ohci-pci uhci-hcd usb-storage uas
  mmc_block sdhci-pci sdhci-acpi vfat nls_cp437 nls_iso8859-1 nls_utf8 isofs evdev usbhid hid-generic
  psmouse bochs virtio_net e1000 e1000e igb r8169 tg3"
: > "$stage/modules.list"
for m in $modules; do
  # A driver this kernel builds in (or lacks) has no module to load.
  modprobe -S "$kver" --show-depends "$m" 2>/dev/null | awk '$1 == "insmod" {print $2}' || true
done | awk '!seen[$0]++' | while read -r ko; do
  cp "$ko" "$stage/lib/modules/"
  basename "$ko" >> "$stage/modules.list"
done
cp "$here/init.sh" "$stage/init"
install -m 755 "$here/udhcpc.script" "$stage/etc/udhcpc.script"
chmod 755 "$stage/init"
(cd "$stage" && mknod -m 600 dev/console c 5 1 && mknod -m 666 dev/null c 1 3 &&
  find . | cpio -o -H newc --quiet | gzip -6) > "$work/initrd.img"

# --- the ISO ------------------------------------------------------------------
iso=$work/iso
mkdir -p "$iso/live" "$iso/boot/grub"
cp "/boot/vmlinuz-$kver" "$iso/live/vmlinuz"
cp "$work/initrd.img" "$iso/live/initrd.img"
cp "$here/grub.cfg" "$iso/boot/grub/grub.cfg"

# The BRAMLEX partition: FAT, for any computer to read the reports.
data=$work/bramlex.img
mkfs.vfat -n BRAMLEX -C "$data" $((data_mb * 1024)) >/dev/null
mcopy -i "$data" "$here/station.conf.sample" ::station.conf.sample
mkdir -p "$work/empty"
mmd -i "$data" ::reports

rm -f "$out/bramlex-station.iso"
grub-mkrescue --quiet -o "$out/bramlex-station.iso" "$iso" -- -volid BRAMLEX_STATION \
  -append_partition 3 0x0c "$data" 2>"$work/xorriso.log" || { cat "$work/xorriso.log" >&2; exit 1; }

cp "/boot/vmlinuz-$kver" "$out/pxe/vmlinuz"
cp "$work/initrd.img" "$out/pxe/initrd.img"
cat > "$out/pxe/bramlex.ipxe" <<'IPXE'
#!ipxe
# Bramlex station over the network: put vmlinuz and initrd.img beside this script.
kernel vmlinuz console=tty0 bramlex.medium=network quiet loglevel=3
initrd initrd.img
boot
IPXE
mkdir -p "$out/pxe/pxelinux.cfg"
cat > "$out/pxe/pxelinux.cfg/default" <<'PXE'
DEFAULT bramlex
LABEL bramlex
  MENU LABEL Bramlex: станция очистки дисков
  KERNEL vmlinuz
  INITRD initrd.img
  APPEND console=tty0 bramlex.medium=network quiet loglevel=3
PXE
cat > "$out/pxe/grub.cfg" <<'GRUB'
menuentry "Bramlex: станция очистки дисков (сеть)" {
  linux vmlinuz console=tty0 bramlex.medium=network quiet loglevel=3
  initrd initrd.img
}
GRUB

printf 'station image: %s (%s MB; initrd %s MB, BRAMLEX partition %s MB), made in %d s\n' \
  "$out/bramlex-station.iso" "$(( $(stat -c %s "$out/bramlex-station.iso") / 1000000 ))" \
  "$(( $(stat -c %s "$work/initrd.img") / 1000000 ))" "$data_mb" "$((SECONDS - started))"
