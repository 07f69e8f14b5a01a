#!/bin/bash
# End-to-end read-back through a real kernel's medium errors: the guest loads
# scsi_debug, whose disk answers reads of a chosen range of sectors with
# MEDIUM ERROR (sense 03/11/00, unrecovered read error). bramlex-cli zero-fills
# it with the full read-back, with the default sample and in quick mode; each
# run ends verification_failed and names exactly the sectors that could not
# be read, with the data (CRC) error the kernel's medium error means.
# In the same boot bramlex-cli scan reads the disk: over the whole disk, and
# over a part of it with an odd block size while scsi_debug answers every
# command late; its unreadable sectors are exactly those that the guest's own
# dd (direct I/O, each block, then each sector of a refused block) cannot read.
#
#   medium_error_e2e_test.sh PATH/TO/bramlex-cli
#
# Exit 0: all checks held. 1: a check failed. 77: skipped (qemu, the kernel,
# its scsi_debug module, busybox or perl missing). KEEP=1 keeps the work folder.
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"

cli=${1:-}
missing=$(e2e_missing_tools)
if [ -n "$missing" ]; then
  echo "SKIP: the emulated machine cannot run here: $missing"
  exit 77
fi
command -v perl >/dev/null || { echo "SKIP: perl is not installed"; exit 77; }
[ -x "$cli" ] || { echo "SKIP: bramlex-cli is not built"; exit 77; }
kver=$(e2e_kernel_version)
# scsi_debug and what it needs that the image does not load at boot (the SCSI core does).
modules=$(modprobe -S "$kver" --show-depends scsi_debug 2>/dev/null | awk '$1 == "insmod" {print $2}' |
          grep -v -e '/scsi_mod\.ko' -e '/scsi_common\.ko' | awk '!seen[$0]++')
echo "$modules" | grep -q '/scsi_debug\.ko' || { echo "SKIP: the kernel $kver has no scsi_debug module"; exit 77; }

work=$(mktemp -d /tmp/bramlex-medium-e2e.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {
  if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else fail "$1: expected '$2', got '$3'"; fi
}

files=()
insmods=
for ko in $modules; do
  files+=(--file "$ko:/lib/extra/$(basename "$ko")")
  case $ko in */scsi_debug.ko) ;; *) insmods="$insmods insmod /lib/extra/$(basename "$ko");" ;; esac
done
"$here/build-initramfs.sh" "$work/initramfs.cpio.gz" --bin "$cli" "${files[@]}" ||
  { echo "initramfs build failed"; exit 1; }

# A 64 MiB disk of 512-byte sectors (131,072 of them). The sample of a full
# run reads sector 40,016 (sample 305 of 1,000), the quick run sectors 0-19,999.
params=/sys/module/scsi_debug/parameters
cat > "$work/job.sh" <<JOB
export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=/root XDG_DATA_HOME=/tmp/xdg XDG_STATE_HOME=/tmp/state
unset QT_QPA_PLATFORM
$insmods
insmod /lib/extra/scsi_debug.ko dev_size_mb=64 sector_size=512 opts=2 medium_error_start=40000 medium_error_count=8
tries=0
while ! ls /sys/block/sd* >/dev/null 2>&1 && [ \$tries -lt 100 ]; do sleep 0.1; tries=\$((tries + 1)); done
disk=/dev/\$(basename \$(ls -d /sys/block/sd* | head -n 1))
export BRAMLEX_DRIVES=\$disk
section list bramlex-cli list --accept-terms
section sz cat /sys/block/\$(basename \$disk)/size
section full bramlex-cli format 0 --verify --yes --accept-terms --report /tmp/full.json
section full-report cat /tmp/full.json
echo 40016 > $params/medium_error_start
section sample bramlex-cli format 0 --yes --accept-terms --report /tmp/sample.json
section sample-report cat /tmp/sample.json
echo 5000 > $params/medium_error_start
section quick bramlex-cli format 0 --quick --yes --accept-terms --report /tmp/quick.json
section quick-report cat /tmp/quick.json

# The sectors of [FROM, TO] that a direct read refuses, one a line: each
# block of BLOCK sectors read at once, each sector of a refused block alone.
refused() {
  lba=\$1
  while [ \$lba -le \$2 ]; do
    n=\$3
    [ \$((lba + n - 1)) -gt \$2 ] && n=\$((\$2 - lba + 1))
    if ! dd if=\$disk of=/dev/null bs=\$((n * 512)) count=1 skip=\$((lba * 512)) iflag=direct,skip_bytes 2>/dev/null; then
      s=\$lba
      while [ \$s -lt \$((lba + n)) ]; do
        dd if=\$disk of=/dev/null bs=512 count=1 skip=\$s iflag=direct 2>/dev/null || echo \$s
        s=\$((s + 1))
      done
    fi
    lba=\$((lba + n))
  done
}
# Eight sectors across the boundary of two 256-sector blocks.
echo 70140 > $params/medium_error_start
section scan sh -c 'bramlex-cli scan 0 --json --accept-terms > /tmp/scan.json'
section scan-report cat /tmp/scan.json
section scan-refused refused 0 131071 256
# Four sectors of which the last two lie past the end of the range; every
# command answered 25 ms late.
echo 74999 > $params/medium_error_start
echo 4 > $params/medium_error_count
echo 25000000 > /sys/bus/pseudo/drivers/scsi_debug/ndelay
section slow-scan sh -c 'bramlex-cli scan 0 --from 65000 --to 75000 --block 1000 --json --accept-terms > /tmp/slow.json'
section slow-scan-report cat /tmp/slow.json
echo 0 > /sys/bus/pseudo/drivers/scsi_debug/ndelay
section slow-scan-refused refused 65000 75000 1000
JOB

echo "booting the emulated machine..."
if ! "$here/run-vm.sh" "$work/initramfs.cpio.gz" "$work/job.sh" "$work/vm" 0; then
  echo "FAIL: the emulated machine did not complete its job"
  exit 1
fi
vm=$work/vm

json() {
  EXPR=$2 perl -MJSON::PP -0777 -ne 'my $d = JSON::PP->new->decode($_); my $v = eval $ENV{EXPR};
    print defined $v ? (JSON::PP::is_bool($v) ? ($v ? "true" : "false") : $v) : "null"' "$1"
}
ranges() { json "$1" 'join(" ", map { "$_->{first_lba}+$_->{sectors}:$_->{error}" } @{$d->{verify}{unreadable}})'; }
# The distinct sense data (key/ASC/ASCQ and the key's name) of a report's unreadable ranges.
senses() { json "$1" 'my %s = map { my $s = $_->{sense}; ($s ? "$s->{key}/$s->{asc}/$s->{ascq} $s->{key_name}" : "none", 1) } @{'"$2"'}; join(", ", sort keys %s)'; }

# run  kind  first-unreadable  unreadable-ranges  sectors
for c in "full full 40000 40000+8:23 8" "sample sample 40016 40016+1:23 1" "quick full 5000 5000+8:23 8"; do
  set -- $c
  run=$1 kind=$2 first=$3 want=$4 count=$5
  report=$vm/$run-report.out
  check "$run exit code" 1 "$(cat "$vm/$run.rc")"
  check "$run outcome" verification_failed "$(json "$report" '$d->{outcome}')"
  check "$run read-back kind" "$kind" "$(json "$report" '$d->{verify}{kind}')"
  check "$run unreadable sectors" "$count" "$(json "$report" '$d->{verify}{unreadable_sectors}')"
  check "$run first unreadable LBA" "$first" "$(json "$report" '$d->{verify}{first_unreadable_lba}')"
  check "$run unreadable ranges" "$want" "$(ranges "$report")"
  check "$run nothing left unwritten" 0 "$(json "$report" 'scalar @{$d->{failed}}')"
  grep -q 'Ошибка чтения со смещением [0-9,]*:   23 - Ошибка данных (CRC)' "$vm/$run.out" ||
    fail "$run: the log does not tell the read error as the device gave it"
  grep -qE "    не прочитаны секторы LBA [0-9,]+–[0-9,]+ \($count\), накопитель: MEDIUM ERROR, 11h/00h: Unrecovered read error" \
    "$vm/$run.out" || fail "$run: the log does not name the unreadable sectors with the drive's sense"
  # The sense READ (16) through SG_IO got for them: scsi_debug's MEDIUM ERROR, unrecovered read error.
  check "$run sense of the unreadable ranges" "3/17/0 MEDIUM ERROR" "$(senses "$report" '$d->{verify}{unreadable}')"
  ! grep -q 'Параметр задан неверно' "$vm/$run.out" || fail "$run: a medium error told as an invalid parameter"
done

# The surface scans: every sector the kernel refuses, and no other, is named.
sectors_of() { json "$1" 'join(" ", map { my $r = $_; map { $r->{lba} + $_ } 0 .. $r->{sectors} - 1 } @{$d->{unreadable}})'; }
# run  blocks  configured-unreadable  first
for c in "scan 512 70140-70147 70140" "slow-scan 11 74999-75000 74999"; do
  set -- $c
  run=$1 blocks=$2 first=$4
  want=$(seq -s ' ' "${3%-*}" "${3#*-}")
  report=$vm/$run-report.out
  check "$run exit code" 1 "$(cat "$vm/$run.rc")"
  check "$run outcome" completed "$(json "$report" '$d->{outcome}')"
  check "$run blocks scanned" "$blocks" "$(json "$report" '$d->{blocks_scanned}')"
  check "$run sectors the guest's dd refuses" "$want" "$(tr '\n' ' ' < "$vm/$run-refused.out" | sed 's/ $//')"
  check "$run unreadable sectors = those refused" "$(tr '\n' ' ' < "$vm/$run-refused.out" | sed 's/ $//')" \
    "$(sectors_of "$report")"
  check "$run unreadable sector count" "$(wc -l < "$vm/$run-refused.out")" "$(json "$report" '$d->{unreadable_sectors}')"
  check "$run first unreadable LBA" "$first" "$(json "$report" '$d->{first_unreadable_lba}')"
  check "$run unreadable errors" 23 "$(json "$report" 'my %e = map { ($_->{error}, 1) } @{$d->{unreadable}}; join(" ", sort keys %e)')"
  check "$run sense of the unreadable ranges" "3/17/0 MEDIUM ERROR" "$(senses "$report" '$d->{unreadable}')"
  check "$run blocks by class add up" "$blocks" "$(json "$report" 'my $n = 0; $n += $_->{blocks} for @{$d->{classes}}; $n')"
done
# Each command was answered 25 ms late at least: no block of the slow scan may
# be counted faster than 20 ms, and its slowest took 25 ms or more.
check "slow-scan blocks read in under 20 ms" 0 \
  "$(json "$vm/slow-scan-report.out" 'my $n = 0; $n += $_->{blocks} for grep { defined $_->{below_ms} && $_->{below_ms} <= 20 } @{$d->{classes}}; $n')"
check "slow-scan unreadable blocks" 2 "$(json "$vm/slow-scan-report.out" '(grep { $_->{class} eq "unreadable" } @{$d->{classes}})[0]{blocks}')"
[ "$(json "$vm/slow-scan-report.out" '$d->{slowest}[0]{ms} // 0')" -ge 25 ] || fail "slow-scan: its slowest block took under 25 ms"

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed; the runs' output:"
  for run in full sample quick scan slow-scan; do echo "--- $run"; cat "$vm/$run.out" "$vm/$run-report.out"; done
  exit 1
fi
echo "all checks held"
