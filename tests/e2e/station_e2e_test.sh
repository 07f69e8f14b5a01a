#!/bin/bash
# End-to-end run of the wipe station: builds the image
# (scripts/make-station-image.sh) and boots it in qemu with a USB stick (the
# ISO written to it as is), an AHCI disk and an NVMe drive holding data and a
# configuration with auto = yes on the stick's BRAMLEX partition; every boot
# goes through the stick's own boot menu (GRUB: the BIOS, then UEFI), with KVM where it runs
# a guest (vm-lib.sh). A boot.cfg on the stick puts the console on the serial
# port, which the test reads.
# Afterwards every internal disk reads zero (the AHCI disk zero-filled, the
# NVMe drive erased by itself: method = best), the stick outside its BRAMLEX
# partition is byte for byte as it was, and the partition holds each disk's
# signed report and certificate and the station's report, all verifying with
# the station's public key, and each folder of reports is confirmed by its
# ledger; the first boot names the disks in station.conf by their
# /dev/disk/by-id names (udev in the image). A second boot gets an NVMe drive hot-added through
# the qemu monitor while the first disk runs, and wipes it too; a third boot
# with a display, through UEFI, shows the terms window on the framebuffer (a
# screendump).
#
#   station_e2e_test.sh PATH/TO/bramlex-cli
#
# Exit 0: all checks held. 1: a check failed. 77: skipped (qemu, the kernel,
# GRUB, xorriso or mtools missing). KEEP=1 keeps the work folder.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/vm-lib.sh"

cli=${1:-}
missing=$(e2e_missing_tools)
[ -z "$missing" ] || { echo "SKIP: the emulated machine cannot run here: $missing"; exit 77; }
for tool in grub-mkrescue xorriso mkfs.vfat mcopy sfdisk perl cmp sha256sum; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh station)"; exit 77; }
done
[ -d /usr/lib/grub/i386-pc ] || { echo "SKIP: grub-pc-bin is not installed"; exit 77; }
[ -x "$cli" ] || { echo "SKIP: bramlex-cli is not built"; exit 77; }
build=$(cd "$(dirname "$cli")/../../.." && pwd)
[ -x "$build/src/app/bramlex" ] || { echo "SKIP: the windowed program is not built"; exit 77; }

work=$(mktemp -d /tmp/bramlex-station-e2e.XXXXXX)
qemu_pid=
server_pid=
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else fail "$1: expected '$2', got '$3'"; fi; }

SECONDS=0
echo "building the station image..."
BRAMLEX_BUILD_DIR=$build BRAMLEX_DATA_MB=16 "$root/scripts/make-station-image.sh" "$work/out" || { echo "FAIL: the image was not built"; exit 1; }
iso=$work/out/bramlex-station.iso
[ -s "$work/out/pxe/vmlinuz" ] && [ -s "$work/out/pxe/initrd.img" ] && [ -s "$work/out/pxe/bramlex.ipxe" ] ||
  fail "OUT/pxe lacks the kernel, the initrd or the boot entry"
echo "image built after ${SECONDS} s"

e2e_accel_args
echo "acceleration: ${E2E_ACCEL_ARGS[*]}"

# The stick: the image as a person writes it (dd), and where its BRAMLEX partition lies.
stick=$work/stick.img
data_offset=
for start in $(sfdisk --dump "$iso" | sed -n 's/.*start= *\([0-9]*\),.*/\1/p'); do
  if [ "$(blkid -p -O $((start * 512)) -s LABEL -o value "$iso" 2>/dev/null)" = BRAMLEX ]; then
    data_offset=$((start * 512))
  fi
done
[ -n "$data_offset" ] || { echo "FAIL: the image has no BRAMLEX partition"; exit 1; }
data_size=$(( $(sfdisk --dump "$iso" | awk -v s=$((data_offset / 512)) '$0 ~ "start= *" s "," {sub(/.*size= */, ""); sub(/,.*/, ""); print}') * 512 ))
echo "BRAMLEX partition at byte $data_offset, $data_size bytes"
m() { local cmd=$1; shift; "$cmd" -i "$stick@@$data_offset" "$@"; }

boot_region_sum() {  # everything on the stick but its BRAMLEX partition
  { head -c "$data_offset" "$stick"; tail -c +$((data_offset + data_size + 1)) "$stick"; } | sha256sum | cut -d' ' -f1
}

prepare_stick() {  # station.conf text
  cp "$iso" "$stick"
  printf '%s\n' "$1" > "$work/station.conf"
  printf 'set bramlex_console="console=tty0 console=ttyS0,115200"\n' > "$work/boot.cfg"
  printf '1' > "$work/agreement"
  m mcopy -o "$work/station.conf" ::station.conf
  m mcopy -o "$work/boot.cfg" ::boot.cfg
  m mmd ::state
  m mcopy -o "$work/agreement" ::state/bramlex.4.40.agreement
}

pattern_disk() {  # FILE SIZE
  yes 'BRAMLEX-STATION-DATA' | head -c "$2" > "$1"
}

# Boots the machine: console to $work/NAME.console, the monitor on $work/mon.sock; extra qemu arguments follow.
boot() {
  local name=$1; shift
  rm -f "$work/mon.sock"
  timeout 600 qemu-system-x86_64 -machine pc -m 1024 "${E2E_ACCEL_ARGS[@]}" -nodefaults -no-reboot \
    -vga std -display none -serial "file:$work/$name.console" -monitor "unix:$work/mon.sock,server,nowait" \
    -smbios type=1,serial=E2E-STATION-01 \
    -drive "if=none,id=stick,format=raw,file=$stick" \
    -device qemu-xhci,id=xhci -device "usb-storage,bus=xhci.0,drive=stick,serial=STICK-0001,bootindex=0" \
    -device ahci,id=ahci0 \
    -drive "if=none,id=ahci,format=raw,file=$work/ahci.img$AHCI_OPTIONS" \
    -device ide-hd,bus=ahci0.0,drive=ahci,serial=AH-ST01,model=BRAMLEX-STATION-AHCI \
    -drive "if=none,id=nvme,format=raw,file=$work/nvme.img" -device nvme,drive=nvme,serial=NV-ST02 \
    "$@" </dev/null >"$work/$name.qemu" 2>&1 &
  qemu_pid=$!
}
monitor() {  # one command to the qemu monitor
  perl -MIO::Socket::UNIX -e '
    my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or die "monitor: $!\n";
    $s->print("$ARGV[1]\n"); sleep 1; $s->close;' "$work/mon.sock" "$1"
}
wait_for() {  # FILE TEXT SECONDS
  local i
  for ((i = 0; i < $3 * 2; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$qemu_pid" 2>/dev/null || { grep -qF -- "$2" "$1" 2>/dev/null; return; }
    sleep 0.5
  done
  return 1
}
wait_off() { wait "$qemu_pid"; qemu_pid=; }
zero() { cmp -s -n "$(stat -c %s "$1")" "$1" /dev/zero; }

# The reports on the stick, checked with the station's public key on this machine.
check_reports() {  # NAME SERIAL...
  local name=$1 serial; shift
  local out=$work/$name.data
  rm -rf "$out"; mkdir -p "$out"
  m mcopy -s -n ::reports ::key "$out/" || { fail "$name: the BRAMLEX partition cannot be read"; return; }
  local key=$out/key/station-public-key.pem
  [ -s "$key" ] || { fail "$name: no station-public-key.pem beside the station's key"; return; }
  [ -d "$out/reports/E2E-STATION-01" ] || fail "$name: the reports are not in a folder named by the machine's DMI serial"
  for serial in "$@"; do
    local report
    report=$(find "$out/reports" -name "*_$serial.json" | head -n 1)
    [ -n "$report" ] || { fail "$name: no report of $serial"; continue; }
    [ -s "${report%.json}.pdf" ] || fail "$name: no certificate of $serial"
    check "$name: $serial outcome" completed "$(perl -MJSON::PP -0777 -ne 'print JSON::PP->new->decode($_)->{outcome}' "$report")"
  done
  [ -n "$(find "$out/reports" -name '*_station.json')" ] || fail "$name: no station report"
  local json verified=0
  while read -r json; do
    if "$cli" verify-report "$json" --key "$key" >/dev/null 2>&1; then
      verified=$((verified + 1))
    else
      fail "$name: $(basename "$json") does not verify with the station's key"
    fi
  done < <(find "$out/reports" -name '*.json')
  echo "ok: $name: $verified reports verify with the station's public key"
  # Every folder of reports is confirmed by its ledger: each report entered, none changed since.
  local folder ledgers=0
  while read -r folder; do
    if "$cli" verify-report --ledger "$folder" --key "$key" >/dev/null 2>&1; then
      ledgers=$((ledgers + 1))
    else
      fail "$name: the ledger does not confirm $folder: $("$cli" verify-report --ledger "$folder" --key "$key" 2>&1 | head -n 3)"
    fi
  done < <(find "$out/reports" -name '*.json' -printf '%h\n' | sort -u)
  [ "$ledgers" -gt 0 ] && echo "ok: $name: $ledgers folders confirmed by their ledgers"
  grep -q STICK-0001 -r "$out/reports" && fail "$name: a report names the stick"
}

grep -q 'bramlex.medium=\$bramlex_medium' "$root/scripts/station/grub.cfg" || fail "the boot menu does not name the medium"

# --- 1: a station with auto = yes -------------------------------------------
# The disks named by their stable names, which udev in the image makes as an installed system does.
config='start = station
auto = yes
end = poweroff
method = best'
# It sends the reports to a server on this machine too (HTTP PUT through qemu's user network: 10.0.2.2 is the host).
upload_net=()
if command -v python3 >/dev/null; then
  mkdir -p "$work/received"
  python3 "$root/tests/cli/data/upload_server.py" "$work/received" "$work/requests.log" accept > "$work/server.port" &
  server_pid=$!
  for ((i = 0; i < 40; i++)); do [ -s "$work/server.port" ] && break; sleep 0.25; done
  upload_net=(-netdev user,id=net0 -device virtio-net-pci,netdev=net0)
else
  echo "no python3: the first boot sends nothing to a server"
fi
prepare_stick "$config
disks = /dev/disk/by-id/ata-BRAMLEX-STATION-AHCI_AH-ST01, /dev/disk/by-id/nvme-QEMU_NVMe_Ctrl_NV-ST02
${server_pid:+server = http://10.0.2.2:$(cat "$work/server.port")/up}"
pattern_disk "$work/ahci.img" 64M
pattern_disk "$work/nvme.img" 96M
before=$(boot_region_sum)
AHCI_OPTIONS=
t=$SECONDS
boot station "${upload_net[@]}"
wait_off
echo "first boot ran $((SECONDS - t)) s"
grep -q '@@BRAMLEX-STATION-END rc=0@@' "$work/station.console" ||
  { fail "the station did not end with exit code 0"; tail -n 40 "$work/station.console"; }
grep -q 'Загрузочный носитель станции, не очищается: /dev/sd' "$work/station.console" || fail "the station did not name its boot medium"
zero "$work/ahci.img" && echo "ok: the AHCI disk reads zero" || fail "the AHCI disk is not zero"
zero "$work/nvme.img" && echo "ok: the NVMe drive reads zero" || fail "the NVMe drive is not zero"
check "the stick outside BRAMLEX" "$before" "$(boot_region_sum)"
check_reports station AH-ST01 NV-ST02
if [ -n "$server_pid" ]; then
  # Each report, signature, text and certificate on the stick arrived, byte for byte, named by its path.
  sent=0
  while read -r file; do
    rel=${file#"$work/station.data/reports/"}
    if cmp -s "$file" "$work/received/${rel//\//_}"; then
      sent=$((sent + 1))
    else
      fail "the server did not get $rel as it is on the stick"
    fi
  done < <(find "$work/station.data/reports" -type f ! -name '*.jsonl')
  [ "$sent" -gt 0 ] && echo "ok: the server got the $sent files of the stick's reports byte for byte"
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=
fi

# --- 2: a disk hot-added while the first runs --------------------------------
prepare_stick "$config"
pattern_disk "$work/ahci.img" 32M
pattern_disk "$work/nvme.img" 96M
pattern_disk "$work/hot.img" 32M
# The AHCI disk writes at 4 MB/s, so that it still runs when the new disk comes.
AHCI_OPTIONS=",throttling.bps-write=4000000"
t=$SECONDS
boot hotplug
if wait_for "$work/hotplug.console" 'Очистка начата: /dev/sd' 180; then
  monitor "drive_add 0 if=none,id=hot,format=raw,file=$work/hot.img"
  monitor "device_add nvme,drive=hot,serial=NV-HOT03,id=hotnvme"
else
  fail "the second station did not start"
fi
wait_off
echo "second boot ran $((SECONDS - t)) s"
grep -q '@@BRAMLEX-STATION-END rc=0@@' "$work/hotplug.console" ||
  { fail "the second station did not end with exit code 0"; tail -n 40 "$work/hotplug.console"; }
grep -q 'Найден диск: /dev/nvme1n1' "$work/hotplug.console" || fail "the hot-added drive was not found"
zero "$work/hot.img" && echo "ok: the hot-added drive reads zero" || fail "the hot-added drive is not zero"
check_reports hotplug AH-ST01 NV-HOT03

# --- 3: the windows on the framebuffer -----------------------------------------
prepare_stick 'method = zero-fill'
m mdel ::state/bramlex.4.40.agreement
AHCI_OPTIONS=
# Through UEFI where OVMF is installed (the first two boots went through the BIOS).
firmware=()
if [ -r /usr/share/OVMF/OVMF_CODE_4M.fd ] && [ -r /usr/share/OVMF/OVMF_VARS_4M.fd ]; then
  cp /usr/share/OVMF/OVMF_VARS_4M.fd "$work/efivars.fd"
  firmware=(-drive if=pflash,format=raw,readonly=on,file=/usr/share/OVMF/OVMF_CODE_4M.fd
            -drive "if=pflash,format=raw,file=$work/efivars.fd")
  echo "third boot through UEFI (OVMF)"
else
  echo "third boot through the BIOS: OVMF is not installed"
fi
t=$SECONDS
boot window "${firmware[@]}"
shot=
if wait_for "$work/window.console" '@@BRAMLEX-WINDOW-BEGIN@@' 300; then
  # The window is drawn when two screendumps a second apart agree and show more than a few colours.
  for ((i = 0; i < 60; i++)); do
    sleep 1
    monitor "screendump $work/shot-$i.ppm"
    if [ $i -gt 0 ] && cmp -s "$work/shot-$i.ppm" "$work/shot-$((i - 1)).ppm" &&
       [ "$(tail -c +16 "$work/shot-$i.ppm" | od -An -tx1 -v -w3 | sort -u | wc -l)" -gt 16 ]; then
      monitor "screendump $work/shot.png -f png"
      shot=$work/shot-$i.ppm
      break
    fi
  done
else
  fail "the windows did not start"
fi
monitor quit
wait_off
if [ -n "$shot" ]; then
  mkdir -p "$build/screenshots"
  cp "$work/shot.png" "$build/screenshots/station-terms.png" 2>/dev/null || cp "$shot" "$build/screenshots/station-terms.ppm"
  echo "ok: a settled picture on the framebuffer ($build/screenshots/station-terms.*, after $((SECONDS - t)) s)"
else
  fail "no settled picture on the framebuffer"; tail -n 30 "$work/window.console"
fi

echo "station end-to-end test: $SECONDS s"
if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks held"
