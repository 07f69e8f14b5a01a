#!/bin/bash
# Builds a busybox initramfs that loads the storage drivers of the installed
# Debian kernel, runs /run.sh (appended later as a second archive by run-vm.sh)
# and powers the machine off.
#
#   build-initramfs.sh OUT.cpio.gz [--bin PATH]... [--file SRC:DEST]...
#
# Every --bin is copied to /bin together with the shared libraries ldd finds
# for it; every --file is copied to DEST inside the image.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"

[ $# -ge 1 ] || { echo "usage: $0 OUT.cpio.gz [--bin PATH]... [--file SRC:DEST]..." >&2; exit 2; }
out=$1; shift

kver=$(e2e_kernel_version) || { echo "no installed kernel found under /boot" >&2; exit 1; }
busybox=$(command -v busybox) || { echo "busybox is not installed" >&2; exit 1; }

stage=$(mktemp -d /tmp/bramlex-initramfs.XXXXXX)
trap 'rm -rf "$stage"' EXIT INT TERM

mkdir -p "$stage/bin" "$stage/sbin" "$stage/lib/modules" "$stage/proc" "$stage/sys" \
         "$stage/dev" "$stage/tmp" "$stage/root" "$stage/etc"
cp "$busybox" "$stage/bin/busybox"
# The other applets are linked by the first process itself (vm-init.sh).
ln -s busybox "$stage/bin/sh"

# Copies a file and the libraries it links to, keeping their paths.
copy_with_libs() {
  src=$1 dest=$2
  mkdir -p "$(dirname "$stage$dest")"
  cp -L "$src" "$stage$dest"
  ldd "$src" 2>/dev/null | awk '/=> \//{print $3} /^\t\//{print $1}' | while read -r lib; do
    [ -e "$stage$lib" ] && continue
    mkdir -p "$stage$(dirname "$lib")"
    cp -L "$lib" "$stage$lib"
  done
}

while [ $# -gt 0 ]; do
  case $1 in
    --bin)  copy_with_libs "$2" "/bin/$(basename "$2")"; shift 2 ;;
    --file) src=${2%%:*}; dest=${2#*:}
            mkdir -p "$(dirname "$stage$dest")"; cp -RL "$src" "$stage$dest"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# Drivers in load order (modprobe lists dependencies first).
: > "$stage/modules.list"
for m in sd_mod sg ata_piix ahci xhci-pci usb-storage nvme; do
  modprobe -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
done | awk '!seen[$0]++' | while read -r ko; do
  cp "$ko" "$stage/lib/modules/"
  basename "$ko" >> "$stage/modules.list"
done

cp "$here/vm-init.sh" "$stage/init"
chmod 755 "$stage/init"

pack='cd "$1" && mknod -m 600 dev/console c 5 1 && mknod -m 666 dev/null c 1 3 &&
      find . | cpio -o -H newc --quiet | gzip -1'
if [ "$(id -u)" = 0 ]; then
  sh -c "$pack" sh "$stage" > "$out"
else
  fakeroot sh -c "$pack" sh "$stage" > "$out"
fi
