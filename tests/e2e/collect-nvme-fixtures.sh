#!/bin/bash
# Boots the emulated machine and stores what its NVMe drive answers: the raw
# Identify Controller, Identify Namespace and SMART / Health log blocks
# (binary, read with nvme-cli) and the reports of smartctl and nvme-cli for the
# same drive, taken right after the blocks.
#
#   collect-nvme-fixtures.sh [OUTDIR]      (default /tmp/bramlex-nvme-fixtures)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"
. "$here/disks.sh"

out=${1:-/tmp/bramlex-nvme-fixtures}
missing=$(e2e_missing_tools)
[ -z "$missing" ] || { echo "cannot boot the emulated machine: $missing" >&2; exit 1; }
command -v nvme >/dev/null || { echo "nvme-cli is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/bramlex-nvme-fixtures-work.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

"$here/build-initramfs.sh" "$work/initramfs.cpio.gz" \
  --bin "$(command -v smartctl)" --bin "$(command -v nvme)"

e2e_make_disk_images "$work"

cat > "$work/job.sh" <<JOB
ctrl=/dev/$E2E_NVME_CTRL ns=/dev/$E2E_NVME_DEV
# Some traffic, so that the counters of the health log are not all zero.
dd if=/dev/zero of=\$ns bs=1M count=8 oflag=direct 2>/dev/null
dd if=\$ns of=/dev/null bs=1M count=3 iflag=direct 2>/dev/null
section id-ctrl.hex sh -c "nvme id-ctrl -b \$ctrl | od -An -v -tx1"
section id-ns.hex sh -c "nvme id-ns -b -n 1 \$ctrl | od -An -v -tx1"
section smart-log.hex sh -c "nvme smart-log -b \$ctrl | od -An -v -tx1"
section smartctl-a smartctl -a \$ctrl
section nvme-id-ctrl nvme id-ctrl \$ctrl
section nvme-id-ns nvme id-ns -n 1 \$ctrl
section nvme-smart-log nvme smart-log \$ctrl
JOB

e2e_disk_args "$work"
"$here/run-vm.sh" "$work/initramfs.cpio.gz" "$work/job.sh" "$work/vm" "$E2E_DISK_COUNT" "${E2E_QEMU_ARGS[@]}"

mkdir -p "$out"
for block in id-ctrl:identify-controller id-ns:identify-namespace smart-log:health-log; do
  perl -ne 's/\s+//g; print pack("H*", $_)' "$work/vm/${block%%:*}.hex.out" > "$out/qemu.${block#*:}.bin"
done
for part in smartctl-a nvme-id-ctrl nvme-id-ns nvme-smart-log; do
  cp "$work/vm/$part.out" "$out/qemu.$part.txt"
done
cp "$work/vm/console.log" "$out/console.log"
e2e_describe_disks > "$out/README.txt"
chmod -R a+rX "$out"
ls -l "$out"
echo "fixtures written to $out"
