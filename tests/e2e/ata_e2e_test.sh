#!/bin/bash
# End-to-end run on emulated hardware: boots a machine with a PIIX IDE master
# and slave, an AHCI disk, a USB disk and an NVMe drive, runs bramlex-cli
# list, details and smart on every disk beside smartctl, hdparm and nvme-cli,
# runs a short self-test on the IDE master and the AHCI disk and compares the
# log, the verdict and the decoded values with smartctl -l selftest, -H and
# -j, formats the AHCI disk quickly, and compares on the host.
#
#   ata_e2e_test.sh [PATH/TO/bramlex-cli]
#
# Exit 0: all checks held. 1: a check failed. 77: skipped (qemu, the kernel
# or busybox missing); without bramlex-cli only the machine itself is checked
# and the run ends as skipped. KEEP=1 keeps the work folder (/tmp/bramlex-e2e.*).
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"
. "$here/disks.sh"

cli=${1:-}
missing=$(e2e_missing_tools)
if [ -n "$missing" ]; then
  echo "SKIP: the emulated machine cannot run here: $missing"
  exit 77
fi
for tool in smartctl hdparm nvme perl cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ -n "$cli" ] && [ ! -x "$cli" ]; then
  echo "bramlex-cli not found at $cli" >&2
  exit 1
fi

work=$(mktemp -d /tmp/bramlex-e2e.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check WHAT EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else fail "$1: expected '$2', got '$3'"; fi
}

# --- the machine -----------------------------------------------------------
bins=(--bin "$(command -v smartctl)" --bin "$(command -v hdparm)" --bin "$(command -v nvme)")
[ -n "$cli" ] && bins+=(--bin "$cli")
"$here/build-initramfs.sh" "$work/initramfs.cpio.gz" "${bins[@]}" || { echo "initramfs build failed"; exit 1; }

e2e_make_disk_images "$work"
# The AHCI disk is filled with a pattern, so that the quick format's reach
# shows; the others carry it in their first 16 MiB, which must stay as it is.
yes 'BRAMLEX-PATTERN' | head -c "$(stat -c %s "$work/ahci.img")" > "$work/ahci.pattern"
cp "$work/ahci.pattern" "$work/ahci.img"
for d in piix-master piix-slave usb; do
  dd if="$work/ahci.pattern" of="$work/$d.img" bs=1M count=16 conv=notrunc status=none
done
e2e_disk_args "$work"

have_cli=0
[ -n "$cli" ] && have_cli=1
cat > "$work/job.sh" <<JOB
have_cli=$have_cli
export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=/root XDG_DATA_HOME=/tmp/xdg
unset QT_QPA_PLATFORM
export BRAMLEX_DRIVES=/dev/sda:/dev/sdb:/dev/sdc:/dev/sdd:/dev/$E2E_NVME_DEV
for dev in sda sdb sdc sdd; do
  section "\$dev.smartctl" smartctl -i -A -v N,raw48 /dev/\$dev
  section "\$dev.hdparm" hdparm -I /dev/\$dev
done
section nvme.smartctl smartctl -a /dev/$E2E_NVME_DEV
section nvme.id-ctrl nvme id-ctrl /dev/$E2E_NVME_CTRL
section nvme.smart-log nvme smart-log /dev/$E2E_NVME_CTRL
if [ \$have_cli = 1 ]; then
  section list bramlex-cli list --accept-terms
  section list-debug bramlex-cli list --debug
  bramlex-cli list > /tmp/list.out 2>/dev/null
  for n in \$(awk '\$1 ~ /^[0-9]+\$/ {print \$1}' /tmp/list.out); do
    section "details-\$n" bramlex-cli details "\$n"
    section "smart-\$n" bramlex-cli smart "\$n"
  done
  for dev in sda sdb sdc sdd; do
    section "\$dev.smartctl-after" smartctl -i -A /dev/\$dev
  done
  # A short self-test through bramlex-cli on the two ATA controllers, then
  # the tools' view of the log, the verdict and the decoded values.
  for d in piix-master ahci; do
    case \$d in piix-master) sn="${E2E_SERIAL[piix-master]}" ;; ahci) sn="${E2E_SERIAL[ahci]}" ;; esac
    n=\$(grep -F "\$sn" /tmp/list.out | awk '{print \$1}')
    dev=\$(grep -F "\$sn" /tmp/list.out | awk '{print \$2}')
    section "\$d.selftest" bramlex-cli selftest "\$n" short --wait
    section "\$d.smart-after-selftest" bramlex-cli smart "\$n"
    section "\$d.smart-json" bramlex-cli smart "\$n" --json
    section "\$d.smartctl-selftest" smartctl -l selftest "\$dev"
    section "\$d.smartctl-H" smartctl -H "\$dev"
    section "\$d.smartctl-j" smartctl -j -A "\$dev"
  done
  ahci=\$(grep -F "${E2E_SERIAL[ahci]}" /tmp/list.out | awk '{print \$1}')
  section format bramlex-cli format "\$ahci" --quick --yes --report /tmp/format-report.json
  section format-report cat /tmp/format-report.json
  echo 'not the name' > /tmp/answer
  section format-refused sh -c "bramlex-cli format \$ahci --quick < /tmp/answer"
  nvme=\$(grep -F "$E2E_NVME_SERIAL" /tmp/list.out | awk '{print \$1}')
  section format-nvme-refused sh -c "bramlex-cli format \$nvme --quick < /tmp/answer"
fi
JOB

echo "booting the emulated machine..."
if ! "$here/run-vm.sh" "$work/initramfs.cpio.gz" "$work/job.sh" "$work/vm" "$E2E_DISK_COUNT" "${E2E_QEMU_ARGS[@]}"; then
  echo "FAIL: the emulated machine did not complete its job"
  exit 1
fi
vm=$work/vm

# The guest names its disks in the order its drivers find them, which varies
# from boot to boot: each ATA disk is the node whose smartctl report carries its
# serial number, and the USB disk (whose serial does not pass the bridge) is the
# node left over.
resolve_devices() {
  local d dev left=(sda sdb sdc sdd)
  for d in piix-master piix-slave ahci; do
    E2E_DEV[$d]=""
    for dev in "${left[@]}"; do
      if grep -qE "^Serial Number: +${E2E_SERIAL[$d]}\$" "$vm/$dev.smartctl.out"; then
        E2E_DEV[$d]=$dev
      fi
    done
    local rest=() other
    for other in "${left[@]}"; do [ "$other" = "${E2E_DEV[$d]}" ] || rest+=("$other"); done
    left=("${rest[@]}")
    [ -n "${E2E_DEV[$d]}" ] || { echo "FAIL: no disk of the guest reports the serial number ${E2E_SERIAL[$d]} of $d"; exit 1; }
  done
  [ ${#left[@]} = 1 ] || { echo "FAIL: the guest's disks are not the four expected: ${left[*]}"; exit 1; }
  E2E_DEV[usb]=${left[0]}
  for d in "${E2E_DISKS[@]}"; do echo "$d is /dev/${E2E_DEV[$d]} in the guest"; done
}
resolve_devices

# Field of a "Name:   value" line of a tool's report, without surrounding blanks.
field() { sed -n "s/^[[:space:]]*$2[[:space:]]*//p" "$1" | head -n 1 | sed 's/[[:space:]]*$//'; }

# --- the machine as the tools see it -----------------------------------------
for d in piix-master piix-slave ahci; do
  dev=${E2E_DEV[$d]}
  check "$d smartctl model" "${E2E_MODEL[$d]}" "$(field "$vm/$dev.smartctl.out" 'Device Model:')"
  check "$d smartctl serial" "${E2E_SERIAL[$d]}" "$(field "$vm/$dev.smartctl.out" 'Serial Number:')"
  check "$d smartctl firmware" "${E2E_FIRMWARE[$d]}" "$(field "$vm/$dev.smartctl.out" 'Firmware Version:')"
done

if [ "$have_cli" = 0 ]; then
  [ "$failures" = 0 ] || exit 1
  echo "SKIP: bramlex-cli is not built; only the emulated machine was checked"
  exit 77
fi

# --- bramlex-cli against the tools -------------------------------------------
# The list: "N  bus  model  firmware  serial  LBA  size", columns two blanks apart.
# A disk's row: the one with its serial number, or for the USB disk (whose
# serial does not pass the bridge) the one on the USB bus.
list_row() {
  if [ "$1" = usb ]; then awk -F '  +' '$3 == "USB"' "$vm/list.out"
  else awk -v sn="${E2E_SERIAL[$1]}" -F '  +' '$6 == sn' "$vm/list.out"; fi
}
# The debug record of the list for drive N: bus type and slave flag.
debug_value() { grep -E "Запись устройства $1:" "$vm/list-debug.out" | sed -n "s/.*$2=\([0-9]*\).*/\1/p" | head -n 1; }
# A line of a report that starts with a label, without the label.
report() { sed -n "s/^$2//p" "$1" | head -n 1; }
# FormatSize under the C locale of the machine (units of 1,000, truncated).
format_size() {
  awk -v b="$1" 'function t(x, d) { return int(x / d) * d }
    BEGIN { if (b < 99999) printf "%d байт\n", b;
            else if (b < 9999999) { v = t(b, 10) / 1000; printf "%s Kб\n", v }
            else if (b < 9999999999) { v = t(b, 10000) / 1000000; printf "%s Mб\n", v }
            else { v = t(b, 10000000) / 1000000000; printf "%s Гб\n", v } }'
}
thousands() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; ta'; }

declare -A want_bus=([piix-master]=3 [piix-slave]=3 [ahci]=11 [usb]=7)
declare -A want_bus_name=([piix-master]=ATA [piix-slave]=ATA [ahci]=SATA [usb]=USB)
declare -A want_slave=([piix-master]=0 [piix-slave]=1 [ahci]=0 [usb]=0)

for d in "${E2E_DISKS[@]}"; do
  dev=${E2E_DEV[$d]}
  row=$(list_row "$d")
  if [ -z "$row" ] || [ "$(echo "$row" | wc -l)" != 1 ]; then
    fail "$d: not exactly one row in the list"
    continue
  fi
  n=$(echo "$row" | awk -F '  +' '{print $1}')
  echo "== $d is drive $n: $row"
  sectors=$(( $(stat -c %s "$work/$d.img") / 512 ))
  check "$d list device path" "/dev/$dev" "$(echo "$row" | awk -F '  +' '{print $2}')"
  check "$d list bus" "${want_bus_name[$d]}" "$(echo "$row" | awk -F '  +' '{print $3}')"
  check "$d list LBA" "$sectors" "$(echo "$row" | awk -F '  +' '{print $7}')"
  check "$d bus type" "${want_bus[$d]}" "$(debug_value "$n" BusType)"
  check "$d slave flag" "${want_slave[$d]}" "$(debug_value "$n" IsIDESlave)"

  details=$vm/details-$n.out
  smart=$vm/smart-$n.out
  check "$d details exit code" 0 "$(cat "$vm/details-$n.rc")"
  check "$d smart exit code" 0 "$(cat "$vm/smart-$n.rc")"
  if [ "$d" = usb ]; then
    check "usb details" "Сведения для этого устройства недоступны." "$(grep -v '^ $' "$details" | tail -n 1)"
    continue
  fi

  tools=$vm/$dev.smartctl.out
  hd=$vm/$dev.hdparm.out
  check "$d model" "$(field "$tools" 'Device Model:')" "$(report "$details" 'Модель: ')"
  check "$d firmware" "$(field "$tools" 'Firmware Version:')" "$(report "$details" 'Редакция прошивки: ')"
  check "$d serial" "$(field "$tools" 'Serial Number:')" "$(report "$details" 'Серийный №: ')"
  check "$d LBA sectors" "$(thousands "$(field "$hd" 'LBA    user addressable sectors:')")" \
    "$(report "$details" 'Доступные секторы с командами LBA: ')"
  # A 48-bit count is reported only where it goes beyond the 28-bit one.
  lba28=$(field "$hd" 'LBA    user addressable sectors:')
  lba48=$(field "$hd" 'LBA48  user addressable sectors:')
  [ "${lba48:-0}" -gt "$lba28" ] || lba48=0
  check "$d LBA48 sectors" "$(thousands "$lba48")" "$(report "$details" 'Доступные секторы с командами LBA48: ')"
  capacity=$(field "$tools" 'User Capacity:' | sed 's/ bytes.*//')
  check "$d capacity" "$capacity байт" "$(report "$details" 'Полный объем устройства: ')"
  kbytes=$(sed -n 's/.*cache\/buffer size *= *\([0-9]*\) KBytes.*/\1/p' "$hd")
  check "$d buffer size" "$(format_size $((kbytes * 1024)))" "$(report "$details" 'Размер буфера: ')"
  if grep -q 'SMART support is: Available' "$tools"; then want=поддерживается; else want="не поддерживается"; fi
  check "$d S.M.A.R.T. support" "SMART $want" "$(grep '^SMART ' "$details")"
  depth=$(field "$hd" 'Queue depth:')
  if [ -n "$depth" ]; then
    check "$d queue depth" "$depth" "$(report "$details" 'Макс. глубина очереди: ')"
  else
    check "$d queue" "Очередь команд не поддерживается этим устройством" "$(grep '^Очередь команд' "$details")"
  fi

  # Attributes: id, current, worst, raw of every row against smartctl's raw48 table.
  awk '$1 ~ /^[0-9]+$/ && $3 ~ /^0x/ {print $1, $4+0, $5+0, $10}' "$tools" > "$work/$d.want"
  awk '/^ *[0-9]+ +[0-9A-F][0-9A-F]  / {
         line = $0; sub(/  \(.*$/, "", line); n = split(line, f, " "); print f[1], f[n-2], f[n-1], f[n] }' \
    "$smart" > "$work/$d.got"
  if [ -s "$work/$d.want" ] && cmp -s "$work/$d.want" "$work/$d.got"; then
    echo "ok: $d attributes ($(wc -l < "$work/$d.got") rows) match smartctl"
  else
    fail "$d attributes differ (id current worst raw):"; diff "$work/$d.want" "$work/$d.got"
  fi
done

# --- the NVMe drive against smartctl and nvme-cli ------------------------------
nvme_checks() {
  local row n details smart tools cli
  row=$(awk -v sn="$E2E_NVME_SERIAL" -F '  +' '$6 == sn' "$vm/list.out")
  if [ -z "$row" ] || [ "$(echo "$row" | wc -l)" != 1 ]; then fail "nvme: not exactly one row in the list"; return; fi
  n=$(echo "$row" | awk -F '  +' '{print $1}')
  echo "== nvme is drive $n: $row"
  tools=$vm/nvme.smartctl.out cli=$vm/nvme.smart-log.out
  details=$vm/details-$n.out smart=$vm/smart-$n.out
  check "nvme list device path" "/dev/$E2E_NVME_DEV" "$(echo "$row" | awk -F '  +' '{print $2}')"
  check "nvme list bus" NVMe "$(echo "$row" | awk -F '  +' '{print $3}')"
  check "nvme list model" "$(field "$tools" 'Model Number:')" "$(echo "$row" | awk -F '  +' '{print $4}')"
  check "nvme list firmware" "$(field "$tools" 'Firmware Version:')" "$(echo "$row" | awk -F '  +' '{print $5}')"
  check "nvme list LBA" "$(( $(stat -c %s "$work/$E2E_NVME.img") / 512 ))" "$(echo "$row" | awk -F '  +' '{print $7}')"
  check "nvme bus type" 17 "$(debug_value "$n" BusType)"
  check "nvme details exit code" 0 "$(cat "$vm/details-$n.rc")"
  check "nvme smart exit code" 0 "$(cat "$vm/smart-$n.rc")"
  check "nvme model" "$(field "$tools" 'Model Number:')" "$(report "$details" 'Модель: ')"
  check "nvme firmware" "$(field "$tools" 'Firmware Version:')" "$(report "$details" 'Редакция прошивки: ')"
  check "nvme serial" "$(field "$tools" 'Serial Number:')" "$(report "$details" 'Серийный №: ')"
  check "nvme version" "$(field "$tools" 'NVMe Version:')" "$(report "$details" 'Версия NVMe: ')"
  check "nvme namespaces" "$(field "$tools" 'Number of Namespaces:')" "$(report "$details" 'Пространств имен: ')"
  check "nvme size" "$(field "$tools" 'Namespace 1 Size.Capacity:' | sed 's/ \[.*//')" \
    "$(report "$details" 'Размер пространства имен: ' | sed 's/.*(\(.*\) байт)/\1/')"
  check "nvme formatted LBA size" "$(field "$tools" 'Namespace 1 Formatted LBA Size:')" \
    "$(report "$details" 'Формат LBA: ' | sed 's/^[0-9]*: \([0-9]*\) байт.*/\1/')"
  check "nvme transfer limit" "$(field "$tools" 'Maximum Data Transfer Size:' | sed 's/ Pages//')" \
    "$(report "$details" 'Макс. размер передачи: ' | sed 's/ страниц.*//')"
  check "nvme warning threshold" "$(field "$tools" 'Warning  Comp. Temp. Threshold:' | sed 's/ Celsius//')" \
    "$(report "$details" 'Порог предупреждения: ' | sed 's/ °C.*//')"
  # The health table: "name   value  note", the value ending at column 59.
  value() { awk -v name="$2" 'substr($0, 2, length(name) + 2) == name "  " { v = substr($0, 40, 20); gsub(/ /, "", v); print v; exit }' "$1"; }
  number() { field "$tools" "$1" | sed 's/ .*//; s/,//g'; }
  check "nvme critical warning line" "Критических предупреждений нет." "$(sed -n 6p "$smart")"
  check "nvme critical warning" "$(field "$tools" 'Critical Warning:')" "$(value "$smart" 'Critical Warning')"
  check "nvme temperature" "$(number 'Temperature:')" "$(value "$smart" 'Composite Temperature')"
  check "nvme temperature (nvme-cli)" "$(field "$cli" 'temperature[[:space:]]*:' | sed 's/°C.*//')" \
    "$(value "$smart" 'Composite Temperature')"
  check "nvme percentage used" "$(number 'Percentage Used:' | tr -d %)" "$(value "$smart" 'Percentage Used')"
  check "nvme available spare" "$(number 'Available Spare:' | tr -d %)" "$(value "$smart" 'Available Spare')"
  check "nvme data units read" "$(number 'Data Units Read:')" "$(value "$smart" 'Data Units Read')"
  check "nvme data units written" "$(number 'Data Units Written:')" "$(value "$smart" 'Data Units Written')"
  check "nvme data units written (nvme-cli)" "$(field "$cli" 'Data Units Written[[:space:]]*:' | sed 's/ .*//; s/,//g')" \
    "$(value "$smart" 'Data Units Written')"
  check "nvme power cycles" "$(number 'Power Cycles:')" "$(value "$smart" 'Power Cycles')"
  check "nvme power on hours" "$(number 'Power On Hours:')" "$(value "$smart" 'Power On Hours')"
  check "nvme unsafe shutdowns" "$(number 'Unsafe Shutdowns:')" "$(value "$smart" 'Unsafe Shutdowns')"
  check "nvme media errors" "$(number 'Media and Data Integrity Errors:')" "$(value "$smart" 'Media and Data Integrity Errors')"
  # The drive can format itself: the format log says so before asking.
  check "refused nvme format exit code" 1 "$(cat "$vm/format-nvme-refused.rc")"
  grep -q 'Этот накопитель NVMe умеет стирать себя сам' "$vm/format-nvme-refused.out" ||
    fail "the NVMe format log has no line about the drive's own erase"
}
nvme_checks

# --- health and self-tests against smartctl -----------------------------------
# The drive's JSON value at a path (a.b.c) of a smartctl -j or bramlex-cli --json document.
json_value() {
  perl -MJSON::PP -e 'local $/; my $d = JSON::PP->new->decode(<STDIN>);
    for my $k (split /\./, $ARGV[0]) { $d = ref $d eq "ARRAY" ? $d->[$k] : $d->{$k}; }
    print defined $d ? (JSON::PP::is_bool($d) ? ($d ? "true" : "false") : $d) : "null"' "$2" < "$1"
}
health_checks() {
  local d=$1 out=$vm/$1
  check "$d selftest exit code" 0 "$(cat "$out.selftest.rc")"
  grep -q '^Самопроверка запущена: короткая\.' "$out.selftest.out" || fail "$d: no start line from selftest"
  # smartctl -l selftest: "# 1  Short offline  Completed without error  00%  HOURS  -", newest first.
  perl -ne 'if (/^# *\d+ +(\S+) (?:offline|captive) +(.+?) {2,}\d+% +(\d+)/) {
                my ($type, $status, $hours) = (lc $1, $2, $3);
                print "$type ", ($status eq "Completed without error" ? "completed" : $status), " $hours\n" }' \
    "$out.smartctl-selftest.out" > "$work/$d.selftest.want"
  perl -MJSON::PP -e 'local $/; my $d = JSON::PP->new->decode(<STDIN>);
    print "$_->{type} $_->{status} $_->{power_on_hours}\n" for @{$d->{self_tests}}' \
    < "$out.smart-json.out" > "$work/$d.selftest.got"
  if [ -s "$work/$d.selftest.want" ] && cmp -s "$work/$d.selftest.want" "$work/$d.selftest.got"; then
    echo "ok: $d self-test log ($(wc -l < "$work/$d.selftest.got") entries) matches smartctl -l selftest"
  else
    fail "$d self-test log differs (type status hours):"; diff "$work/$d.selftest.want" "$work/$d.selftest.got"
  fi
  grep -q '^Журнал самопроверок:' "$out.smart-after-selftest.out" || fail "$d: smart shows no self-test log"
  # The verdict: PASSED is "good" (the emulated disks have no worn attribute), FAILED "failing".
  local verdict
  verdict=$(sed -n 's/^SMART overall-health self-assessment test result: //p' "$out.smartctl-H.out")
  case $verdict in PASSED) verdict=good ;; FAILED*) verdict=failing ;; esac
  check "$d verdict against smartctl -H" "$verdict" "$(json_value "$out.smart-json.out" health.verdict)"
  grep -q '^Состояние: исправен$' "$out.smart-after-selftest.out" || fail "$d: the report shows no verdict line"
  check "$d temperature against smartctl -j" "$(json_value "$out.smartctl-j.out" temperature.current)" \
    "$(json_value "$out.smart-json.out" decoded.temperature_c)"
  check "$d power-on hours against smartctl -j" "$(json_value "$out.smartctl-j.out" power_on_time.hours)" \
    "$(json_value "$out.smart-json.out" decoded.power_on_hours)"
  check "$d power cycles against smartctl -j" "$(json_value "$out.smartctl-j.out" power_cycle_count)" \
    "$(json_value "$out.smart-json.out" decoded.power_cycles)"
}
health_checks piix-master
health_checks ahci

# S.M.A.R.T. stays on after a report on a disk where it was on.
for dev in "${E2E_DEV[piix-master]}" "${E2E_DEV[ahci]}"; do
  grep -q '^SMART support is: Enabled' "$vm/$dev.smartctl.out" || fail "$dev: S.M.A.R.T. was not on before the report"
  after=$vm/$dev.smartctl-after.out
  if grep -q '^SMART support is: Enabled' "$after" && grep -q '^ID# ATTRIBUTE_NAME' "$after"; then
    echo "ok: $dev S.M.A.R.T. still on and READ DATA still works after the report"
  else
    fail "$dev S.M.A.R.T. state after the report:"; cat "$after"
  fi
done

# The quick format of the AHCI disk.
check "list exit code" 0 "$(cat "$vm/list.rc")"
check "format exit code" 0 "$(cat "$vm/format.rc")"
grep -q 'Низкоуровневое форматирование завершено.' "$vm/format.out" || fail "format log has no completion line"
check "refused format exit code" 1 "$(cat "$vm/format-refused.rc")"
# The emulated disk answers READ NATIVE MAX ADDRESS EXT and hides nothing.
! grep -q 'скрыты в защищённой области' "$vm/format.out" || fail "a hidden-sector warning for a disk without one"
check "report outcome" '"completed"' "$(grep -o '"outcome": *"[a-z_]*"' "$vm/format-report.out" | sed 's/.*: *//')"
check "report hidden sectors" 0 "$(grep -o '"hidden_sectors": *[a-z0-9]*' "$vm/format-report.out" | sed 's/.*: *//')"
if cmp -s -n 10240000 "$work/ahci.img" /dev/zero; then echo "ok: the first 10,240,000 bytes are zero"
else fail "the first 10,240,000 bytes of the AHCI disk are not all zero"; fi
# Quick mode also zeroes the disk's last 1,048,576 bytes; what lies between stays.
ahci_size=$(stat -c %s "$work/ahci.img")
ahci_end=$((ahci_size - 1048576))
if cmp -s -i 10240000 -n $((ahci_end - 10240000)) "$work/ahci.img" "$work/ahci.pattern"; then
  echo "ok: the AHCI disk between the two ranges is untouched"
else fail "the AHCI disk differs between byte 10,240,000 and its last mebibyte"; fi
if cmp -s -i "$ahci_end:0" -n 1048576 "$work/ahci.img" /dev/zero; then echo "ok: the last 1,048,576 bytes are zero"
else fail "the last 1,048,576 bytes of the AHCI disk are not all zero"; fi
for d in piix-master piix-slave usb; do
  if cmp -s -n 16777216 "$work/$d.img" "$work/ahci.pattern"; then echo "ok: $d is untouched"
  else fail "$d was written"; fi
done

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed; console log follows"
  cat "$vm/console.log"
  exit 1
fi
echo "all checks held"
