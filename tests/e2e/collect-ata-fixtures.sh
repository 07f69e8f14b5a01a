#!/bin/bash
# Boots the emulated machine with a PIIX IDE master and slave, an AHCI disk and
# a USB disk and stores what the disks answer: raw IDENTIFY DEVICE and
# S.M.A.R.T. READ DATA / READ THRESHOLDS blocks (hex and binary) and the
# smartctl / hdparm reports of the same disks.
#
#   collect-ata-fixtures.sh [OUTDIR]      (default /tmp/bramlex-fixtures)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"
. "$here/disks.sh"

out=${1:-/tmp/bramlex-fixtures}
missing=$(e2e_missing_tools)
[ -z "$missing" ] || { echo "cannot boot the emulated machine: $missing" >&2; exit 1; }

work=$(mktemp -d /tmp/bramlex-fixtures-work.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

"$here/build-initramfs.sh" "$work/initramfs.cpio.gz" \
  --bin "$(command -v smartctl)" --bin "$(command -v hdparm)"

e2e_make_disk_images "$work"

cat > "$work/job.sh" <<'JOB'
for disk in piix-master:sda piix-slave:sdb ahci:sdc usb:sdd; do
  name=${disk%%:*} dev=/dev/${disk#*:}
  section "$name.sys" cat /sys/block/${disk#*:}/device/model /sys/block/${disk#*:}/size
  section "$name.smartctl-i-A" smartctl -i -A "$dev"
  section "$name.hdparm-I" hdparm -I "$dev"
  section "$name.hdparm-Istdout" hdparm --Istdout "$dev"
  section "$name.ataioctl-i-A" smartctl -r ataioctl,2 -i -A "$dev"
done
JOB

e2e_disk_args "$work"
"$here/run-vm.sh" "$work/initramfs.cpio.gz" "$work/job.sh" "$work/vm" "$E2E_DISK_COUNT" "${E2E_QEMU_ARGS[@]}"

mkdir -p "$out"
chmod 755 "$out"

# Pulls one "===== [TITLE] DATA START" block of a smartctl ioctl report as
# 32 lines of 16 hex bytes.
dump_block() {
  awk -v title="$2" '
    index($0, "===== [" title "] DATA START") { on = 1; next }
    on && /DATA END/ { exit }
    on { line = ""; for (i = 2; i <= 17; i++) line = line (i > 2 ? " " : "") $i; print line }
  ' "$1"
}

for name in piix-master piix-slave ahci usb; do
  for part in smartctl-i-A hdparm-I hdparm-Istdout; do
    cp "$work/vm/$name.$part.out" "$out/$name.$part.txt"
  done
  for block in "IDENTIFY DEVICE:identify" "SMART READ ATTRIBUTE VALUES:smart-read-data" \
               "SMART READ ATTRIBUTE THRESHOLDS:smart-read-thresholds"; do
    title=${block%%:*} file=$out/$name.${block#*:}
    dump_block "$work/vm/$name.ataioctl-i-A.out" "$title" > "$file.hex"
    if [ "$(wc -l < "$file.hex")" -eq 32 ]; then
      perl -ne 's/\s+//g; print pack("H*", $_)' "$file.hex" > "$file.bin"
    else
      rm -f "$file.hex" "$file.bin"
    fi
  done
done
cp "$work/vm/console.log" "$out/console.log"
e2e_describe_disks > "$out/README.txt"
chmod -R a+rX "$out"
echo "fixtures written to $out"
