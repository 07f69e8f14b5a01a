#!/bin/bash
# End-to-end run of the drive model (tests/drive_model) in the emulated
# machine: every modelled drive is a backstore of the kernel's
# target_core_user behind a tcm_loop LUN, so the guest sees it as /dev/sdX
# and every command goes through the kernel's SCSI layers. sg3_utils,
# smartctl and hdparm are run against the drives as the reference clients;
# their view must be the drives' descriptions, and the contents the model
# keeps must be what each erase leaves. With bramlex-cli it runs the program
# against the same drives.
#
#   drive_model_e2e_test.sh PATH/TO/bramlex-drive-model [PATH/TO/bramlex-cli]
#
# Exit 0: all checks held. 1: a check failed. 77: skipped (qemu, the kernel,
# its target modules, sg3_utils, smartctl or hdparm missing). KEEP=1 keeps
# the work folder (/tmp/bramlex-model-e2e.*).
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm-lib.sh"

model=${1:-}
cli=${2:-}
missing=$(e2e_missing_tools)
if [ -n "$missing" ]; then
  echo "SKIP: the emulated machine cannot run here: $missing"
  exit 77
fi
for tool in sg_inq sg_readcap sg_logs sg_senddiag sg_sanitize sg_format sg_requests sg_opcodes smartctl hdparm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh e2e)"; exit 77; }
done
[ -x "$model" ] || { echo "the drive model is not built: $model" >&2; exit 1; }
if [ -n "$cli" ] && [ ! -x "$cli" ]; then echo "bramlex-cli not found at $cli" >&2; exit 1; fi

kver=$(e2e_kernel_version)
# The kernel's SCSI target, its user-space backstore and its loopback fabric,
# with what they need that the image does not load at boot.
modules=$(for m in target_core_user tcm_loop; do modprobe -S "$kver" --show-depends "$m" 2>/dev/null; done |
  awk '$1 == "insmod" && !seen[$2]++ {print $2}')
for m in target_core_mod target_core_user tcm_loop; do
  echo "$modules" | grep -q "/$m\.ko" || { echo "SKIP: the kernel $kver has no $m module"; exit 77; }
done

work=$(mktemp -d /tmp/bramlex-model-e2e.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {
  if [ "$2" == "$3" ]; then echo "ok: $1 = $3"; else fail "$1: expected '$2', got '$3'"; fi
}

# --- the drives ----------------------------------------------------------------
# name  kind  LUN: each a description in /etc/model/NAME.json of the guest.
mkdir "$work/model"
MODELS=(sas sasfail sas520 sas528 sas4k sat sat12 satfrozen satpw satprep saterase satkeep satnoret satbadid)
describe() { cat > "$work/model/$1.json"; }
describe sas <<'JSON'
{ "name": "sas", "kind": "scsi", "contents": "/tmp/sas.img", "log": "/tmp/sas.cdb",
  "scsi": { "vendor": "BRAMLEX", "product": "MODEL SAS HDD", "revision": "S001", "serial": "SAS-HDD-0001",
            "naa": "5000c500a1b2c3d4", "target_port": "5000c500a1b2c3d5",
            "block_size": 512, "physical_exponent": 3, "blocks": 65536, "rotation": 7200, "protection_types": 1,
            "sanitize": ["overwrite", "block", "crypto"], "operation_seconds": 2,
            "short_test_seconds": 1, "extended_test_seconds": 3,
            "logs": { "temperature": 36, "reference_temperature": 68, "power_on_minutes": 74100,
                      "start_stop_specified": 50000, "start_stop": 112,
                      "load_unload_specified": 600000, "load_unload": 1456,
                      "read_errors": { "corrected_fast": 11, "corrected_delayed": 2, "rewrites": 0,
                                       "corrected_total": 13, "algorithm_runs": 13,
                                       "bytes_processed": 987654321000, "uncorrected": 0 },
                      "write_errors": { "corrected_total": 4, "algorithm_runs": 4, "bytes_processed": 123456789000 },
                      "verify_errors": { "bytes_processed": 5000000 } } } }
JSON
describe sasfail <<'JSON'
{ "name": "sasfail", "kind": "scsi", "contents": "/tmp/sasfail.img", "log": "/tmp/sasfail.cdb",
  "scsi": { "vendor": "BRAMLEX", "product": "MODEL SAS SSD", "revision": "F002", "serial": "SAS-SSD-0002",
            "naa": "5000c500b1b2c3d4", "target_port": "5000c500b1b2c3d5",
            "block_size": 512, "physical_exponent": 3, "blocks": 65536, "rotation": 1,
            "sanitize": ["crypto", "block"], "format_unit": false, "operation_seconds": 2, "sanitize_fails_at": 40,
            "self_test_fault": { "result": 7, "segment": 3, "lba": 4660, "key": 3, "asc": 17, "ascq": 0 },
            "logs": { "temperature": 41, "reference_temperature": 70, "percentage_used": 17,
                      "ie_asc": 93, "ie_ascq": 0,
                      "read_errors": { "uncorrected": 3 },
                      "scan_results": [ { "power_on_minutes": 6000, "status": 2, "key": 3, "asc": 17, "ascq": 0, "lba": 777 } ] } } }
JSON
describe sas520 <<'JSON'
{ "name": "sas520", "kind": "scsi", "contents": "/tmp/sas520.img", "log": "/tmp/sas520.cdb",
  "scsi": { "vendor": "BRAMLEX", "product": "MODEL ARRAY 520", "revision": "A520", "serial": "SAS-520-0003",
            "naa": "5000c500c1b2c3d4", "target_port": "5000c500c1b2c3d5",
            "block_size": 520, "blocks": 65536, "rotation": 10000, "operation_seconds": 2 } }
JSON
describe sas528 <<'JSON'
{ "name": "sas528", "kind": "scsi", "contents": "/tmp/sas528.img", "log": "/tmp/sas528.cdb",
  "scsi": { "vendor": "BRAMLEX", "product": "MODEL ARRAY 528", "revision": "A528", "serial": "SAS-528-0008",
            "naa": "5000c500e1b2c3d4", "target_port": "5000c500e1b2c3d5",
            "block_size": 528, "blocks": 2048, "rotation": 10000, "operation_seconds": 2 } }
JSON
describe sas4k <<'JSON'
{ "name": "sas4k", "kind": "scsi", "contents": "/tmp/sas4k.img", "log": "/tmp/sas4k.cdb",
  "scsi": { "vendor": "BRAMLEX", "product": "MODEL 4K NATIVE", "revision": "K004", "serial": "SAS-4KN-0007",
            "naa": "5000c500d1b2c3d4", "target_port": "5000c500d1b2c3d5", "block_size": 4096, "blocks": 256 } }
JSON
describe sat <<'JSON'
{ "name": "sat", "kind": "sat", "contents": "/tmp/sat.img", "log": "/tmp/sat.cdb",
  "ata": { "model": "BRAMLEX MODEL SATA SSD", "serial": "SAT-0004", "firmware": "SAT10004", "wwn": "50014ee2b1c2d3e4",
           "sectors": 65536, "rotation": 1, "erase_minutes": 2, "enhanced_erase_minutes": 4, "erase_seconds": 1,
           "sanitize": ["crypto", "block", "overwrite"], "sanitize_seconds": 2 } }
JSON
describe sat12 <<'JSON'
{ "name": "sat12", "kind": "sat", "contents": "/tmp/sat12.img", "log": "/tmp/sat12.cdb",
  "ata": { "model": "BRAMLEX MODEL USB DOCK DISK", "serial": "SAT-0005", "firmware": "DOCK0005", "wwn": "50014ee2b1c2d3e5",
           "sectors": 65536, "rotation": 5400 },
  "bridge": { "vendor": "ATA", "product": "USB DOCK", "revision": "0100", "pass_through_16": false,
              "ata_information_vpd": false } }
JSON
describe satfrozen <<'JSON'
{ "name": "satfrozen", "kind": "sat", "contents": "/tmp/satfrozen.img", "log": "/tmp/satfrozen.cdb",
  "ata": { "model": "BRAMLEX MODEL FROZEN DISK", "serial": "SAT-0006", "firmware": "FRZ00006", "wwn": "50014ee2b1c2d3e6",
           "sectors": 65536,
           "frozen": true, "sanitize": ["crypto"], "sanitize_frozen": true } }
JSON
# Bridges that garble: no ATA Status Return descriptor; a wrong IDENTIFY checksum.
for garble in 'satnoret "status_return": false' 'satbadid "identify_checksum_wrong": true'; do
  name=${garble%% *}
  describe "$name" <<JSON
{ "name": "$name", "kind": "sat", "contents": "/tmp/$name.img", "log": "/tmp/$name.cdb",
  "ata": { "model": "BRAMLEX MODEL GARBLED $name", "serial": "SAT-$name", "firmware": "GRB00001", "sectors": 65536,
           "sanitize": ["crypto"] },
  "bridge": { "product": "GARBLING BRIDGE", ${garble#* } } }
JSON
done
# SECURITY ERASE's steps failing, for the program: SET PASSWORD, ERASE
# PREPARE, ERASE UNIT half-way, ERASE UNIT and then DISABLE PASSWORD too.
for fault in 'satpw "fail_set_password": true' 'satprep "fail_erase_prepare": true' \
             'saterase "erase_unit_fails_at": 50' 'satkeep "erase_unit_fails_at": 50, "fail_disable_password": true'; do
  name=${fault%% *}
  describe "$name" <<JSON
{ "name": "$name", "kind": "sat", "contents": "/tmp/$name.img", "log": "/tmp/$name.cdb",
  "ata": { "model": "BRAMLEX MODEL FAULT $name", "serial": "SAT-$name", "firmware": "FLT00001", "sectors": 65536,
           ${fault#* } } }
JSON
done

files=()
for f in "$work"/model/*.json; do files+=(--file "$f:/etc/model/$(basename "$f")"); done
for ko in $modules; do files+=(--file "$ko:/lib/extra/$(basename "$ko")"); done
bins=(--bin "$model")
for tool in sg_inq sg_readcap sg_logs sg_senddiag sg_sanitize sg_format sg_requests sg_opcodes smartctl hdparm; do
  bins+=(--bin "$(command -v "$tool")")
done
[ -n "$cli" ] && bins+=(--bin "$cli")
"$here/build-initramfs.sh" "$work/initramfs.cpio.gz" "${bins[@]}" "${files[@]}" || { echo "initramfs build failed"; exit 1; }
insmods=""
for ko in $modules; do insmods="$insmods insmod /lib/extra/$(basename "$ko") 2>/dev/null;"; done

have_cli=0
[ -n "$cli" ] && have_cli=1
# --- the job inside --------------------------------------------------------------
cat > "$work/job.sh" <<JOB
have_cli=$have_cli
models="${MODELS[*]}"
$insmods
export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=/root XDG_DATA_HOME=/tmp/xdg XDG_STATE_HOME=/tmp/state
unset QT_QPA_PLATFORM
mount -t configfs configfs /sys/kernel/config
core=/sys/kernel/config/target/core/user_1
tpg=/sys/kernel/config/target/loopback/naa.5001405000000001/tpgt_1

# size_of NAME: the bytes of the drive, from its description.
value() { sed -n "s/.*\"\$2\": *\([0-9]*\).*/\1/p" /etc/model/\$1.json | head -n 1; }
start_model() {
  name=\$1
  bs=\$(value \$name block_size); bs=\${bs:-512}
  n=\$(value \$name blocks); [ -n "\$n" ] || n=\$(value \$name sectors)
  mkdir -p \$core/\$name
  echo -n "dev_config=bramlex/\$name,dev_size=\$((n * bs)),hw_block_size=\$bs" > \$core/\$name/control
  echo 1 > \$core/\$name/enable
  bramlex-drive-model serve /etc/model/\$name.json 2>> /tmp/model.err &
  echo \$! > /tmp/\$name.pid
  for i in \$(seq 100); do grep -q '^# serving' /tmp/\$name.cdb 2>/dev/null && return 0; sleep 0.1; done
  echo "the model of \$name did not start" >> /tmp/model.err
}
# The node of the LUN that holds NAME: /sys/block/sdX/device is H:C:T:LUN.
node_of() {
  for b in /sys/block/sd*; do
    l=\$(basename \$(readlink \$b/device)); l=\${l##*:}
    [ "\$l" = "\$(cat /tmp/\$1.lun)" ] && { echo /dev/\$(basename \$b); return; }
  done
}
mkdir -p \$tpg
echo naa.5001405000000002 > \$tpg/nexus
lun=0
for name in \$models; do
  start_model \$name
  mkdir -p \$tpg/lun/lun_\$lun
  ln -s \$core/\$name \$tpg/lun/lun_\$lun/\$name
  echo \$lun > /tmp/\$name.lun
  lun=\$((lun + 1))
done
for i in \$(seq 100); do [ "\$(ls -d /sys/block/sd* 2>/dev/null | wc -l)" -ge \$lun ] && break; sleep 0.1; done
sleep 0.5
drives=""
for name in \$models; do
  eval "\$name=\$(node_of \$name)"
  echo "\$name is \$(node_of \$name)"
done
# The program's drives: all but the 4096- and 528-byte ones, smaller than it takes.
program_models="\$(echo " \$models " | sed 's/ sas4k / /; s/ sas528 / /')"
for name in \$program_models; do drives="\$drives:\$(node_of \$name)"; done
export BRAMLEX_DRIVES=\${drives#:}
# The target reports the LUNs added to each of them once (a unit attention); taken here.
for name in \$models; do sg_readcap \$(node_of \$name) > /dev/null 2>&1; done
show_nodes() { for n in \$models; do echo "\$n \$(node_of \$n)"; done; }
section nodes show_nodes
# --- the program against the drives, before any of them is erased ---
if [ \$have_cli = 1 ]; then
  section cli.list bramlex-cli list --accept-terms
  bramlex-cli list > /tmp/list.out 2>/dev/null
  echo "# program details" >> /tmp/sat12.cdb
  for name in \$program_models; do
    node=\$(node_of \$name)
    n=\$(awk -v d=\$node '\$2 == d {print \$1}' /tmp/list.out)
    section "cli.\$name.details" bramlex-cli details "\$n"
    section "cli.\$name.details-json" bramlex-cli details "\$n" --json
  done
  section cli.sat12.smart-json bramlex-cli smart \$(awk -v d=\$sat12 '\$2 == d {print \$1}' /tmp/list.out) --json
  echo "# reference tools" >> /tmp/sat12.cdb
fi

# fill NAME NODE BS: the drive's blocks carry a pattern through the block layer.
fill() { yes BRAMLEX-MODEL-1 | head -c \$(( \$(value \$1 blocks)\$(value \$1 sectors) * \$3 )) > /tmp/pattern; dd if=/tmp/pattern of=\$2 bs=64k oflag=direct status=none; rm /tmp/pattern; }
summary() { bramlex-drive-model summarize /tmp/\$1.img \$2; }

# --- the SAS disk: identity, capacity, logs, health ---
section sas.inq sg_inq \$sas
section sas.inq80 sg_inq -p 0x80 \$sas
section sas.inq83 sg_inq -p 0x83 \$sas
section sas.inqb0 sg_inq -p 0xb0 \$sas
section sas.inqb1 sg_inq -p 0xb1 \$sas
section sas.readcap sg_readcap -l \$sas
section sas.opcodes sg_opcodes \$sas
section sas.logs-supported sg_logs \$sas
section sas.logs-temp sg_logs -p 0x0d \$sas
section sas.logs-startstop sg_logs -p 0x0e \$sas
section sas.logs-read sg_logs -p 0x03 \$sas
section sas.smartctl smartctl -d scsi -i -H -A -l error \$sas
section sasfail.smartctl smartctl -d scsi -i -H -A -l error \$sasfail
section sasfail.background smartctl -d scsi -l background \$sasfail
section sasfail.logs-ie sg_logs -p 0x2f \$sasfail
section sasfail.logs-ssd sg_logs -p 0x11 \$sasfail
section sas520.readcap sg_readcap -l \$sas520
section sas4k.readcap sg_readcap -l \$sas4k
section sas4k.smartctl smartctl -d scsi -i \$sas4k
section sas520.opcodes sg_opcodes \$sas520
section sas.kernel-size cat /sys/block/\${sas#/dev/}/size

# --- self-tests: background short, extended then aborted, a failing one ---
section sas.selftest-short sg_senddiag --selftest=1 \$sas
sleep 1.5
section sas.selftest-extended sg_senddiag --selftest=2 \$sas
section sas.selftest-progress sg_requests -p \$sas
section sas.selftest-abort sg_senddiag --selftest=4 \$sas
section sasfail.selftest sg_senddiag --selftest=5 \$sasfail
section sas.logs-selftest sg_logs -p 0x10 \$sas
section sas.smartctl-selftest smartctl -d scsi -l selftest \$sas
section sasfail.smartctl-selftest smartctl -d scsi -l selftest \$sasfail

# --- SANITIZE: each kind with the contents afterwards ---
printf 'BRMX' > /tmp/pattern4
fill sas \$sas 512
section sas.contents-before summary sas 512
section sas.sanitize-overwrite sg_sanitize -Q --overwrite --pattern=/tmp/pattern4 --count=2 --invert --wait \$sas
section sas.contents-overwrite summary sas 512
section sas.sanitize-block sg_sanitize -Q --block --wait \$sas
section sas.contents-block summary sas 512
# A crypto erase polled by REQUEST SENSE, and power lost while it runs.
fill sas \$sas 512
section sas.sanitize-crypto sg_sanitize -Q --crypto --early \$sas
section sas.sanitize-busy sg_readcap \$sas
kill -9 \$(cat /tmp/sas.pid); sleep 0.2
bramlex-drive-model serve /etc/model/sas.json 2>> /tmp/model.err &
echo \$! > /tmp/sas.pid
poll() { for i in \$(seq 60); do sg_requests -p \$1 > /tmp/poll.out 2>&1; cat /tmp/poll.out; grep -q 'Progress indication' /tmp/poll.out || return 0; sleep 0.5; done; return 1; }
section sas.sanitize-crypto-poll poll \$sas
section sas.contents-crypto summary sas 512
section sas.readcap-after sg_readcap \$sas
# A sanitize that fails at 40 %, the exit from failure mode refused without AUSE, then allowed.
fill sasfail \$sasfail 512
section sasfail.sanitize sg_sanitize -Q --crypto --wait \$sasfail
section sasfail.requests sg_requests \$sasfail
section sasfail.read-refused dd if=\$sasfail of=/dev/null bs=4096 count=1 iflag=direct
section sasfail.exit-refused sg_sanitize -Q --fail --wait \$sasfail
section sasfail.sanitize-ause sg_sanitize -Q --block --ause --wait \$sasfail
section sasfail.exit sg_sanitize -Q --fail --wait \$sasfail
section sasfail.requests-after sg_requests \$sasfail
section sasfail.contents summary sasfail 512
section sasfail.sanitize-overwrite-refused sg_sanitize -Q --overwrite --zero --wait \$sasfail

# --- the 528-byte drive formatted to 512 (the reference for the program's scsi-format-512 on sas520) ---
section sas528.readcap sg_readcap -l \$sas528
echo "# reference scsi-format-512" >> /tmp/sas528.cdb
section sas528.format sg_format -Q --format --size=512 --cmplst=0 --early \$sas528
section sas528.format-poll poll \$sas528
section sas528.readcap-after sg_readcap -l \$sas528
section sas528.contents summary sas528 512
echo 1 > /sys/block/\${sas528#/dev/}/device/rescan
section sas528.kernel-size cat /sys/block/\${sas528#/dev/}/size /sys/block/\${sas528#/dev/}/queue/logical_block_size

# --- ATA behind SAT ---
section sat.smartctl smartctl -d sat -i -H -A \$sat
section sat.hdparm hdparm -I \$sat
section sat.selftest smartctl -d sat -t short \$sat
sleep 1.5
section sat.smartctl-selftest smartctl -d sat -l selftest \$sat
fill sat \$sat 512
section sat.set-pass hdparm --user-master u --security-set-pass Bramlex1 \$sat
section sat.hdparm-enabled hdparm -I \$sat
section sat.erase hdparm --user-master u --security-erase Bramlex1 \$sat
section sat.hdparm-erased hdparm -I \$sat
section sat.contents-erase summary sat 512
hdparm --user-master u --security-set-pass Bramlex2 \$sat > /dev/null 2>&1
section sat.erase-enhanced hdparm --user-master u --security-erase-enhanced Bramlex2 \$sat
section sat.hdparm-erased-enhanced hdparm -I \$sat
section sat.contents-enhanced summary sat 512
section sat.sanitize-overwrite hdparm --yes-i-know-what-i-am-doing --sanitize-overwrite hex:11223344 \$sat
satpoll() { for i in \$(seq 60); do hdparm --sanitize-status \$1 > /tmp/poll.out 2>&1; cat /tmp/poll.out; grep -q 'In Process' /tmp/poll.out || return 0; sleep 0.5; done; return 1; }
section sat.sanitize-overwrite-poll satpoll \$sat
section sat.contents-overwrite summary sat 512
section sat.sanitize-crypto hdparm --yes-i-know-what-i-am-doing --sanitize-crypto-scramble \$sat
section sat.sanitize-crypto-poll satpoll \$sat
section sat.contents-crypto summary sat 512
section sat12.smartctl-16 smartctl -d sat,16 -i \$sat12
section sat12.smartctl-12 smartctl -d sat,12 -i -H -A \$sat12
section sat12.inq sg_inq \$sat12
section satfrozen.hdparm hdparm -I \$satfrozen
section satfrozen.set-pass hdparm --user-master u --security-set-pass Bramlex1 \$satfrozen
section satfrozen.sanitize hdparm --yes-i-know-what-i-am-doing --sanitize-crypto-scramble \$satfrozen

# --- the program's own erases and self-test against the same drives ---
# Each program action follows the reference tool's same action; "# MARK" lines
# in the command logs set them apart.
mark() { echo "# \$2" >> /tmp/\$1.cdb; }
if [ \$have_cli = 1 ]; then
  number_of() { awk -v d=\$(node_of \$1) '\$2 == d {print \$1}' /tmp/list.out; }
  # erase NAME METHOD: the program's drive erase, its report beside.
  erase() {
    mark \$1 "program \$2"
    bramlex-cli sanitize \$(number_of \$1) --method \$2 --yes --accept-terms --verify-sample 300 --report /tmp/\$1-\$2.json
  }
  section cli.sas.smart-json bramlex-cli smart \$(number_of sas) --json
  section cli.sasfail.smart-json bramlex-cli smart \$(number_of sasfail) --json
  mark sas "reference selftest"
  sg_senddiag --selftest=1 \$sas; sleep 1.5
  mark sas "program selftest"
  section cli.sas.selftest bramlex-cli selftest \$(number_of sas) short --wait
  section cli.sas.logs-selftest sg_logs -p 0x10 \$sas
  for kind in overwrite block crypto; do
    mark sas "reference scsi-sanitize-\$kind"
    case \$kind in overwrite) sg_sanitize -Q --early --overwrite --zero \$sas ;; *) sg_sanitize -Q --early --\$kind \$sas ;; esac > /dev/null 2>&1
    poll \$sas > /dev/null
    fill sas \$sas 512
    section "cli.sas.scsi-sanitize-\$kind" erase sas scsi-sanitize-\$kind
    section "cli.sas.scsi-sanitize-\$kind.report" cat /tmp/sas-scsi-sanitize-\$kind.json
    section "cli.sas.scsi-sanitize-\$kind.contents" summary sas 512
  done
  # The program keeps the drive's grown defect list (CMPLST clear); sg_format sets CMPLST by default.
  mark sas "reference scsi-format"
  sg_format -Q --format --cmplst=0 --early \$sas > /dev/null 2>&1
  poll \$sas > /dev/null
  fill sas \$sas 512
  section cli.sas.scsi-format erase sas scsi-format
  section cli.sas.scsi-format.report cat /tmp/sas-scsi-format.json
  section cli.sas.scsi-format.contents summary sas 512
  fill sasfail \$sasfail 512
  section cli.sasfail.sanitize erase sasfail scsi-sanitize-crypto
  section cli.sasfail.sanitize.report cat /tmp/sasfail-scsi-sanitize-crypto.json
  section cli.sasfail.requests sg_requests \$sasfail
  section cli.sasfail.exit sg_sanitize -Q --fail --wait \$sasfail
  mark sat "reference ata-security-erase"
  hdparm --user-master u --security-set-pass Bramlex3 \$sat > /dev/null 2>&1
  hdparm --user-master u --security-erase Bramlex3 \$sat > /dev/null 2>&1
  mark sat "reference ata-security-erase-enhanced"
  hdparm --user-master u --security-set-pass Bramlex4 \$sat > /dev/null 2>&1
  hdparm --user-master u --security-erase-enhanced Bramlex4 \$sat > /dev/null 2>&1
  for method in ata-security-erase ata-security-erase-enhanced ata-sanitize-crypto ata-sanitize-overwrite; do
    case \$method in
      ata-sanitize-crypto) mark sat "reference \$method"; hdparm --yes-i-know-what-i-am-doing --sanitize-crypto-scramble \$sat > /dev/null 2>&1; satpoll \$sat > /dev/null ;;
      ata-sanitize-overwrite) mark sat "reference \$method"
        hdparm --yes-i-know-what-i-am-doing --sanitize-overwrite-passes 1 --sanitize-overwrite hex:00000000 \$sat > /dev/null 2>&1; satpoll \$sat > /dev/null ;;
    esac
    fill sat \$sat 512
    section "cli.sat.\$method" erase sat \$method
    section "cli.sat.\$method.report" cat /tmp/sat-\$method.json
    section "cli.sat.\$method.hdparm" hdparm -I \$sat
    section "cli.sat.\$method.contents" summary sat 512
  done
  # The 520-byte drive: zero-filled through the pass-through, then formatted to 512.
  yes BRAMLEX | head -c \$((65536 * 520)) | dd of=/tmp/sas520.img conv=notrunc status=none
  section cli.sas520.contents-before summary sas520 520
  mark sas520 "program zero-fill"
  section cli.sas520.format bramlex-cli format \$(number_of sas520) --yes --accept-terms --report /tmp/sas520-format.json
  section cli.sas520.format.report cat /tmp/sas520-format.json
  section cli.sas520.format.contents summary sas520 520
  section cli.sas520.scsi-format-512 erase sas520 scsi-format-512
  section cli.sas520.scsi-format-512.report cat /tmp/sas520-scsi-format-512.json
  section cli.sas520.scsi-format-512.contents summary sas520 512
  section cli.sas520.kernel-size cat /sys/block/\${sas520#/dev/}/size /sys/block/\${sas520#/dev/}/queue/logical_block_size
  section cli.list-after bramlex-cli list
  section cli.satfrozen.refused erase satfrozen ata-security-erase
  fill sat12 \$sat12 512
  section cli.sat12.erase erase sat12 ata-security-erase
  section cli.sat12.contents summary sat12 512
  for name in satpw satprep saterase satkeep; do
    fill \$name \$(node_of \$name) 512
    section "cli.\$name.erase" erase \$name ata-security-erase
    section "cli.\$name.hdparm" hdparm -I \$(node_of \$name)
    section "cli.\$name.contents" summary \$name 512
  done
fi

section model.err cat /tmp/model.err
for name in \$models; do section "\$name.cdb" cat /tmp/\$name.cdb; done
JOB

echo "booting the emulated machine..."
if ! BRAMLEX_VM_MEMORY=1024 "$here/run-vm.sh" "$work/initramfs.cpio.gz" "$work/job.sh" "$work/vm" 0; then
  echo "FAIL: the emulated machine did not complete its job"
  exit 1
fi
vm=$work/vm
out() { cat "$vm/$1.out"; }
rc() { cat "$vm/$1.rc"; }
# has SECTION REGEX: a line of the section's output matches.
has() {
  if grep -qE "$2" "$vm/$1.out"; then echo "ok: $1 shows /$2/"; else fail "$1 does not show /$2/:"; sed 's/^/    /' "$vm/$1.out"; fi
}
hasnt() {
  if ! grep -qE "$2" "$vm/$1.out"; then echo "ok: $1 does not show /$2/"; else fail "$1 shows /$2/:"; sed 's/^/    /' "$vm/$1.out"; fi
}
# cdb NAME REGEX: the model received a command block matching (hex bytes, blank-separated).
cdb() {
  if grep -qE "^cdb=$2" "$vm/$1.cdb.out"; then echo "ok: $1 received cdb $2"; else fail "$1 received no cdb /$2/"; fi
}

check "the models' errors" "" "$(out model.err)"

# --- the SAS disk as sg3_utils and smartctl see it ---
has sas.inq 'Vendor identification: BRAMLEX'
has sas.inq 'Product identification: MODEL SAS HDD'
has sas.inq 'Product revision level: S001'
has sas.inq 'Protect=1'
has sas.inq80 'Unit serial number: SAS-HDD-0001'
has sas.inq83 '0x5000c500a1b2c3d4'
has sas.inq83 'transport: Serial Attached SCSI Protocol'
has sas.inqb0 'Maximum transfer length: 256'
has sas.inqb1 'Nominal rotation rate: 7200 rpm'
has sas.readcap 'Last LBA=65535'
has sas.readcap 'Logical block length=512 bytes'
has sas.readcap 'Logical blocks per physical block exponent=3'
has sas.opcodes '^ 48 +1 +10 .* Sanitize, overwrite$'
has sas.opcodes '^ 48 +2 +10 .* Sanitize, block erase$'
has sas.opcodes '^ 48 +3 +10 .* Sanitize, cryptographic erase$'
has sas.opcodes '^ 48 +1f +10 .* Sanitize, exit failure mode$'
has sas.opcodes '^ 04 +6 .* Format Unit$'
hasnt sas520.opcodes 'Sanitize'
has sas.logs-supported '0x0d +Temperature'
has sas.logs-supported '0x2f +Informational exceptions'
has sas.logs-temp 'Current temperature = 36 C'
has sas.logs-temp 'Reference temperature = 68 C'
has sas.logs-startstop 'Accumulated start-stop cycles = 112'
has sas.logs-startstop 'Specified load-unload count over device lifetime = 600000'
has sas.logs-read 'Errors corrected with possible delays = 2'
has sas.smartctl 'Vendor: +BRAMLEX'
has sas.smartctl 'Serial number: +SAS-HDD-0001'
has sas.smartctl 'Logical Unit id: +0x5000c500a1b2c3d4'
has sas.smartctl 'Rotation Rate: +7200 rpm'
has sas.smartctl 'Transport protocol: +SAS'
has sas.smartctl 'SMART Health Status: OK'
has sas.smartctl 'Current Drive Temperature: +36 C'
has sas.smartctl 'Drive Trip Temperature: +68 C'
has sas.smartctl 'Accumulated power on time, hours:minutes 1235:00'
has sas.smartctl 'Specified cycle count over device lifetime: +50000'
has sas.smartctl 'Accumulated start-stop cycles: +112'
has sas.smartctl 'Accumulated load-unload cycles: +1456'
has sas.smartctl '^read: +11 +2 +0 +13 +13 +987\.654 +0$'
has sas.smartctl '^write: +0 +0 +0 +4 +4 +123\.457 +0$'
has sas.smartctl 'Elements in grown defect list: 0'
has sasfail.smartctl 'Rotation Rate: +Solid State Device'
has sasfail.smartctl 'SMART Health Status: FAILURE PREDICTION THRESHOLD EXCEEDED \[asc=5d, ascq=0\]'
has sasfail.smartctl 'Percentage used endurance indicator: 17%'
has sasfail.smartctl '^read: .* 3$'
has sasfail.background 'medium scan'
has sasfail.background '^ +1 +100:00 +0000000000000309 +\[3,11,0\] +Successfully reassigned'
has sasfail.logs-ie 'IE asc = 0x5d, ascq = 0x0'
has sasfail.logs-ssd 'Percentage used endurance indicator: 17 %'
has sas520.readcap 'Logical block length=520 bytes'
has sas4k.readcap 'Logical block length=4096 bytes'
has sas4k.readcap 'Last LBA=255'
has sas4k.smartctl 'Logical block size: +4096 bytes'
check "sas kernel size (512-byte sectors)" 65536 "$(out sas.kernel-size)"

# --- self-tests ---
check "background short self-test" 0 "$(rc sas.selftest-short)"
has sas.selftest-progress 'Progress indication: +[0-9]{1,2}\.[0-9]+% done'
has sas.logs-selftest 'self-test code: background short \[1\]'
has sas.logs-selftest 'self-test result: completed without error \[0\]'
has sas.logs-selftest 'self-test result: aborted by SEND DIAGNOSTIC \[1\]'
has sas.smartctl-selftest '# 1 +Background long +Aborted \(by user command\) +- +1235 +- '
has sas.smartctl-selftest '# 2 +Background short +Completed +- +1235 +- '
check "failing foreground self-test" 1 "$([ "$(rc sasfail.selftest)" != 0 ] && echo 1)"
has sasfail.smartctl-selftest '# 1 +Foreground short +Failed in segment --> +3 +[0-9]+ +4660 +\[0x3 0x11 0x0\]'

# --- SANITIZE ---
has sas.contents-before '^0-65535 same:'
check "sanitize overwrite exit code" 0 "$(rc sas.sanitize-overwrite)"
# Two passes with INVERT: the second pass writes the inverted pattern (~"BRMX").
check "contents after overwrite" "0-65535 same:bd ad b2 a7" "$(out sas.contents-overwrite)"
check "contents after block erase" "0-65535 byte:ff" "$(out sas.contents-block)"
check "sanitize crypto (early) exit code" 0 "$(rc sas.sanitize-crypto)"
has sas.sanitize-busy 'Device not ready'
check "crypto sanitize survives the power loss and ends" 0 "$(rc sas.sanitize-crypto-poll)"
has sas.sanitize-crypto-poll 'Progress indication'
check "contents after crypto erase" "0-65535 noise" "$(out sas.contents-crypto)"
check "readable after the crypto erase" 0 "$(rc sas.readcap-after)"
check "failing sanitize exit code" 1 "$([ "$(rc sasfail.sanitize)" != 0 ] && echo 1)"
has sasfail.requests 'Sanitize command failed|[Mm]edium [Ee]rror'
check "read in failure mode refused" 1 "$([ "$(rc sasfail.read-refused)" != 0 ] && echo 1)"
check "exit failure mode refused without AUSE" 1 "$([ "$(rc sasfail.exit-refused)" != 0 ] && echo 1)"
check "the sanitize with AUSE fails too" 1 "$([ "$(rc sasfail.sanitize-ause)" != 0 ] && echo 1)"
check "exit failure mode with AUSE" 0 "$(rc sasfail.exit)"
hasnt sasfail.requests-after 'failed|Medium'
# The block erase reached 40 % of the drive's 65536 blocks before it failed.
check "contents after the failed sanitizes" "$(printf '0-26213 byte:ff\n26214-65535 same:42 52 41 4d')" "$(out sasfail.contents)"
check "an overwrite the drive lacks is refused" 1 "$([ "$(rc sasfail.sanitize-overwrite-refused)" != 0 ] && echo 1)"

# --- FORMAT UNIT: 528 to 512 ---
has sas528.readcap 'Logical block length=528 bytes'
check "format exit code" 0 "$(rc sas528.format)"
check "format finishes" 0 "$(rc sas528.format-poll)"
has sas528.readcap-after 'Logical block length=512 bytes'
has sas528.readcap-after 'Last LBA=2111'
check "contents after the format" "0-2111 zero" "$(out sas528.contents)"
check "the kernel's view after the format" "$(printf '2112\n512')" "$(out sas528.kernel-size)"

# --- SAT ---
has sat.smartctl 'Device Model: +BRAMLEX MODEL SATA SSD'
has sat.smartctl 'Serial Number: +SAT-0004'
has sat.smartctl 'Firmware Version: +SAT10004'
has sat.smartctl 'LU WWN Device Id: 5 0014ee 2b1c2d3e4'
has sat.smartctl 'Rotation Rate: +Solid State Device'
has sat.smartctl 'SMART overall-health self-assessment test result: PASSED'
has sat.smartctl '^  9 Power_On_Hours .* 1234$'
has sat.smartctl '^194 Temperature_Celsius .* 33$'
has sat.hdparm 'Model Number: +BRAMLEX MODEL SATA SSD'
has sat.hdparm '^	+supported$'
has sat.hdparm '^	not	enabled'
has sat.hdparm '^	not	frozen'
has sat.hdparm '^	+supported: enhanced erase'
has sat.hdparm '2min for SECURITY ERASE UNIT. 4min for ENHANCED SECURITY ERASE UNIT.'
has sat.hdparm 'CRYPTO_SCRAMBLE_EXT command'
has sat.smartctl-selftest '# 1 +Short offline +Completed without error +00% +1234'
check "set password" 0 "$(rc sat.set-pass)"
has sat.hdparm-enabled '^	+enabled$'
check "security erase" 0 "$(rc sat.erase)"
has sat.hdparm-erased '^	not	enabled'
check "contents after security erase" "0-65535 zero" "$(out sat.contents-erase)"
check "enhanced security erase" 0 "$(rc sat.erase-enhanced)"
has sat.hdparm-erased-enhanced '^	not	enabled'
check "contents after the enhanced erase" "0-65535 noise" "$(out sat.contents-enhanced)"
check "sanitize overwrite (ATA)" 0 "$(rc sat.sanitize-overwrite)"
check "sanitize overwrite finishes" 0 "$(rc sat.sanitize-overwrite-poll)"
has sat.sanitize-overwrite-poll 'Last Sanitize Operation Completed Without Error'
check "contents after the ATA overwrite" "0-65535 same:44 33 22 11" "$(out sat.contents-overwrite)"
check "sanitize crypto (ATA)" 0 "$(rc sat.sanitize-crypto)"
check "contents after the ATA crypto scramble" "0-65535 noise" "$(out sat.contents-crypto)"
check "a bridge without the 16-byte form: smartctl -d sat,16" 1 "$([ "$(rc sat12.smartctl-16)" != 0 ] && echo 1)"
has sat12.smartctl-12 'Device Model: +BRAMLEX MODEL USB DOCK DISK'
has sat12.smartctl-12 'SMART overall-health self-assessment test result: PASSED'
has sat12.inq 'Vendor identification: ATA'
has sat12.inq 'Product identification: USB DOCK'
has satfrozen.hdparm '^	+frozen$'
check "frozen: set password refused" 1 "$([ "$(rc satfrozen.set-pass)" != 0 ] && echo 1)"
check "sanitize-frozen: sanitize refused" 1 "$([ "$(rc satfrozen.sanitize)" != 0 ] && echo 1)"

# --- the reference tools' command blocks in the model's log ---
cdb sas '48 01 00 00 00 00 00 00 08 00 status=00 out=82 00 00 04 42 52 4d 58$'  # overwrite: 2 passes, INVERT, "BRMX"
cdb sas '48 83 00 00 00 00 00 00 00 00'        # crypto erase, IMMED
cdb sas '1d 20 00 00 00 00'                     # background short self-test
cdb sasfail '48 1f 00 00 00 00 00 00 00 00 status=02 sense=5/24/00'  # exit failure mode refused
cdb sas528 '55 11 00 00 00 00 00 00 1c 00 status=00 out=00 00 00 00 00 00 00 08 00 00 00 00 00 00 02 00'  # block descriptor: 512
cdb sas528 '04 10 00 00 00 00 status=00 out=00 02 00 00'  # FMTDATA, CMPLST clear, IMMED
cdb sat '85 0a 06 00 00 00 01 00 00 00 00 00 00 40 f4 00 status=00 out=00 00 42 72 61 6d 6c 65 78 31'  # SECURITY ERASE UNIT, user password
cdb sat '85 0a 06 00 00 00 01 00 00 00 00 00 00 40 f4 00 status=00 out=02 00 42 72 61 6d 6c 65 78 32'  # the enhanced one
cdb sat12 'a1 08 0e 00 01 00 00 00 00 ec 00 00 status=00'  # IDENTIFY through ATA PASS-THROUGH(12)

# --- the program's view against the tools' ---
# A value of a bramlex-cli --json document by a Perl expression on the decoded document $d.
json() {
  EXPR=$2 perl -MJSON::PP -0777 -ne 'my $d = JSON::PP->new->decode($_); my $v = eval $ENV{EXPR};
    print defined $v ? (JSON::PP::is_bool($v) ? ($v ? "true" : "false") : $v) : "null"' "$vm/$1.out"
}
# The value after "Label:" in a tool's report, without the blanks around it.
field() { sed -n "s/^[[:space:]]*$2[[:space:]]*//p" "$vm/$1.out" | head -n 1 | sed 's/[[:space:]]*$//'; }
program_checks() {
  local name identity
  for name in sas sasfail sas520 sat sat12 satfrozen; do
    check "$name details exit code" 0 "$(rc "cli.$name.details")"
    check "$name details --json exit code" 0 "$(rc "cli.$name.details-json")"
  done
  # The SAS disk against sg_inq and sg_readcap.
  identity='$d->{scsi_identity}'
  check "sas vendor" "$(field sas.inq 'Vendor identification:')" "$(json cli.sas.details-json "$identity->{vendor}")"
  check "sas product" "$(field sas.inq 'Product identification:')" "$(json cli.sas.details-json "$identity->{product}")"
  check "sas revision" "$(field sas.inq 'Product revision level:')" "$(json cli.sas.details-json "$identity->{revision}")"
  check "sas serial" "$(field sas.inq80 'Unit serial number:')" "$(json cli.sas.details-json "$identity->{serial}")"
  check "sas WWN" "$(sed -n '0,/\[0x/s/.*\[\(0x[0-9a-f]*\)\].*/\1/p' "$vm/sas.inq83.out")" "$(json cli.sas.details-json "$identity->{wwn}")"
  check "sas logical block" "$(sed -n 's/.*Logical block length=\([0-9]*\) bytes.*/\1/p' "$vm/sas.readcap.out")" \
    "$(json cli.sas.details-json "$identity->{logical_block_size}")"
  check "sas physical block" "$(( 512 << $(sed -n 's/.*Logical blocks per physical block exponent=\([0-9]*\).*/\1/p' "$vm/sas.readcap.out") ))" \
    "$(json cli.sas.details-json "$identity->{physical_block_size}")"
  check "sas blocks" "$(( $(sed -n 's/.*Last LBA=\([0-9]*\).*/\1/p' "$vm/sas.readcap.out") + 1 ))" "$(json cli.sas.details-json "$identity->{blocks}")"
  check "sas rotation" "$(sed -n 's/.*Nominal rotation rate: \([0-9]*\) rpm.*/\1/p' "$vm/sas.inqb1.out")" \
    "$(json cli.sas.details-json "$identity->{rotation_rate}")"
  check "sas protection supported (Protect=1)" true "$(json cli.sas.details-json "$identity->{protection_supported}")"
  check "sasfail medium (Solid State Device)" solid_state "$(json cli.sasfail.details-json "$identity->{medium}")"
  # The ATA drives behind SAT against smartctl -d sat.
  check "sat model" "$(field sat.smartctl 'Device Model:')" "$(json cli.sat.details-json '$d->{identify}{model}')"
  check "sat serial" "$(field sat.smartctl 'Serial Number:')" "$(json cli.sat.details-json '$d->{identify}{serial}')"
  check "sat firmware" "$(field sat.smartctl 'Firmware Version:')" "$(json cli.sat.details-json '$d->{identify}{firmware}')"
  check "sat erase protocol" ata "$(json cli.sat.details-json '$d->{erase}{protocol}')"
  check "satfrozen: security frozen as hdparm -I says" true "$(json cli.satfrozen.details-json '$d->{erase}{ata}{security_frozen}')"
  # A bridge that garbles the answer: asked the ATA way, no drive erase offered, each refusal with its reason.
  for name in satnoret satbadid; do
    check "$name details exit code" 0 "$(rc "cli.$name.details-json")"
    check "$name erase protocol" ata "$(json "cli.$name.details-json" '$d->{erase}{protocol}')"
    check "$name: no drive erase offered" "" "$(json "cli.$name.details-json" 'join " ", map { $_->{method} } grep { $_->{available} } @{$d->{erase}{methods}}')"
  done
  # reasons NAME: the reasons of the methods the drive has (SANITIZE crypto scramble and SECURITY ERASE).
  reasons() { json "cli.$1.details-json" 'join "\n", map { $_->{reason} } grep { $_->{method} =~ /^ata-(sanitize-crypto|security-erase)$/ } @{$d->{erase}{methods}}'; }
  check "satnoret: both refused as a bridge that does not carry the command" 2 "$(reasons satnoret | grep -c 'мост .* не передаёт команду')"
  check "satbadid: IDENTIFY's checksum does not add up" true "$(json cli.satbadid.details-json '$d->{erase}{identify_garbled}')"
  check "satbadid: both refused for the garbled IDENTIFY" 2 "$(reasons satbadid | grep -c 'IDENTIFY DEVICE искажён')"
  # The bridge without the 16-byte form: the program's IDENTIFY and S.M.A.R.T. equal smartctl -d sat,12's.
  check "sat12 erase protocol" ata "$(json cli.sat12.details-json '$d->{erase}{protocol}')"
  check "sat12 model" "$(field sat12.smartctl-12 'Device Model:')" "$(json cli.sat12.details-json '$d->{identify}{model}')"
  check "sat12 serial" "$(field sat12.smartctl-12 'Serial Number:')" "$(json cli.sat12.details-json '$d->{identify}{serial}')"
  check "sat12 firmware" "$(field sat12.smartctl-12 'Firmware Version:')" "$(json cli.sat12.details-json '$d->{identify}{firmware}')"
  check "sat12 smart exit code" 0 "$(rc cli.sat12.smart-json)"
  check "sat12 verdict against smartctl's PASSED" good "$(json cli.sat12.smart-json '$d->{health}{verdict}')"
  check "sat12 attributes (id current worst raw) against smartctl -d sat,12 -A" \
    "$(awk '$1 ~ /^[0-9]+$/ && $3 ~ /^0x/ {print $1, $4+0, $5+0, $10}' "$vm/sat12.smartctl-12.out")" \
    "$(json cli.sat12.smart-json 'join "\n", map { "$_->{id} $_->{current} $_->{worst} $_->{raw}" } @{$d->{attributes}}')"
  # Every 16-byte block the program sent was refused as the bridge refuses it; the work went in 12-byte ones.
  local blocks
  blocks=$(awk '$0 == "# program details" {on = 1; next} /^# / {on = 0} on && /^cdb=(85|a1) /' "$vm/sat12.cdb.out")
  check "sat12: the program's 16-byte blocks, all refused" "" "$(echo "$blocks" | grep '^cdb=85 ' | grep -v 'status=02 sense=5/20/00$')"
  local what block
  for what in 'IDENTIFY:08 0e 00 .. .. .. .. .. ec 00 00 status=00' 'READ DATA:08 0e d0 .. .. 4f c2 .. b0 00 00 status=00' \
              'RETURN STATUS:06 20 da .. .. 4f c2 .. b0 00 00 status=02 sense=1/00/1d'; do
    block=${what#*:}
    check "sat12: the program's ${what%%:*} in ATA PASS-THROUGH (12)" 1 "$(echo "$blocks" | grep -qE "^cdb=a1 $block" && echo 1)"
  done
}
[ "$have_cli" = 1 ] && program_checks

# --- the program's health, self-test and erases against the tools ---
# counter NAME ROW COLUMN: a column of smartctl's error counter log.
counter() { awk -v row="$2:" -v col="$3" '$1 == row {print $(col + 1)}' "$vm/$1.smartctl.out"; }
# commands NAME MARK OPCODE: the command blocks (with the first bytes of data
# sent) the model received between the mark and the next one.
commands() {
  awk -v mark="# $2" -v op="$3" '$0 == mark {on = 1; next} /^# / {on = 0}
    on && $0 ~ "^cdb=" op " " {cdb = $0; sub(/ status=.*/, "", cdb); out = "";
                              if (match($0, / out=[0-9a-f][0-9a-f] [0-9a-f][0-9a-f]/)) out = substr($0, RSTART, RLENGTH);
                              print cdb out}' \
    "$vm/$1.cdb.out" | sort -u
}
same_commands() {
  local want got
  want=$(commands "$1" "reference $2" "$3") got=$(commands "$1" "program $2" "$3")
  if [ -n "$want" ] && [ "$want" == "$got" ]; then echo "ok: $1 $2: the program's commands $3 equal the reference tool's ($(echo "$want" | wc -l))"
  else fail "$1 $2: the program's commands $3 differ from the reference tool's:"; diff <(echo "$want") <(echo "$got"); fi
}
program_erase_checks() {
  local name kind method
  # Health against smartctl -d scsi -H -A -l error.
  check "sas verdict against smartctl's OK" good "$(json cli.sas.smart-json '$d->{health}{verdict}')"
  check "sasfail verdict against smartctl's FAILURE PREDICTION" failing "$(json cli.sasfail.smart-json '$d->{health}{verdict}')"
  check "sasfail failure prediction ASC" "$(sed -n 's/.*\[asc=\([0-9a-f]*\),.*/\1/p' "$vm/sasfail.smartctl.out")" \
    "$(printf '%x' "$(json cli.sasfail.smart-json '$d->{scsi_health}{informational_exception}{asc}')")"
  for name in sas sasfail; do
    check "$name temperature" "$(field $name.smartctl 'Current Drive Temperature:' | sed 's/ C$//')" \
      "$(json cli.$name.smart-json '$d->{scsi_health}{temperature}')"
    check "$name reference temperature" "$(field $name.smartctl 'Drive Trip Temperature:' | sed 's/ C$//')" \
      "$(json cli.$name.smart-json '$d->{scsi_health}{reference_temperature}')"
    check "$name start-stop cycles" "$(field $name.smartctl 'Accumulated start-stop cycles:')" \
      "$(json cli.$name.smart-json '$d->{scsi_health}{start_stop_cycles}')"
    check "$name specified start-stop cycles" "$(field $name.smartctl 'Specified cycle count over device lifetime:')" \
      "$(json cli.$name.smart-json '$d->{scsi_health}{specified_start_stop_cycles}')"
    check "$name load-unload cycles" "$(field $name.smartctl 'Accumulated load-unload cycles:')" \
      "$(json cli.$name.smart-json '$d->{scsi_health}{load_unload_cycles}')"
    check "$name uncorrected read errors" "$(counter $name read 7)" "$(json cli.$name.smart-json '$d->{scsi_health}{read_errors}{uncorrected}')"
    check "$name corrected read errors" "$(counter $name read 4)" "$(json cli.$name.smart-json '$d->{scsi_health}{read_errors}{corrected}')"
    check "$name gigabytes read" "$(counter $name read 6)" \
      "$(printf '%.3f' "$(json cli.$name.smart-json '$d->{scsi_health}{read_errors}{bytes_processed} / 1e9')")"
  done
  check "sasfail percentage used" "$(field sasfail.smartctl 'Percentage used endurance indicator:' | tr -d %)" \
    "$(json cli.sasfail.smart-json '$d->{scsi_health}{percentage_used}')"
  check "sasfail self-test's failing LBA against smartctl -l selftest" \
    "$(awk '/^# 1 / {print $(NF - 3)}' "$vm/sasfail.smartctl-selftest.out")" "$(json cli.sasfail.smart-json '$d->{self_tests}[0]{failing_lba}')"
  # A short self-test through the program, in the drive's own log.
  check "program's self-test exit code" 0 "$(rc cli.sas.selftest)"
  check "the newest entry of sg_logs -p 0x10" "$(printf '    self-test code: background short [1]\n    self-test result: completed without error [0]')" \
    "$(sed -n '/Parameter code = 1,/{n;p;n;p}' "$vm/cli.sas.logs-selftest.out")"
  same_commands sas selftest 1d
  # SANITIZE, each kind, with the contents afterwards.
  for kind in overwrite block crypto; do
    method=scsi-sanitize-$kind
    check "$method exit code" 0 "$(rc cli.sas.$method)"
    check "$method outcome" completed "$(json cli.sas.$method.report '$d->{outcome}')"
    check "$method verified" true "$(json cli.sas.$method.report '$d->{verification}{passed}')"
    same_commands sas "$method" 48
  done
  check "contents after scsi-sanitize-overwrite" "0-65535 zero" "$(out cli.sas.scsi-sanitize-overwrite.contents)"
  check "contents after scsi-sanitize-block" "0-65535 byte:ff" "$(out cli.sas.scsi-sanitize-block.contents)"
  check "contents after scsi-sanitize-crypto" "0-65535 noise" "$(out cli.sas.scsi-sanitize-crypto.contents)"
  # FORMAT UNIT (Clear), as sg_format --format --cmplst=0 sends it.
  check "scsi-format exit code" 0 "$(rc cli.sas.scsi-format)"
  check "scsi-format outcome" completed "$(json cli.sas.scsi-format.report '$d->{outcome}')"
  check "contents after scsi-format" "0-65535 zero" "$(out cli.sas.scsi-format.contents)"
  same_commands sas scsi-format 04
  # A sanitize that fails: told as failed, the way out named, and the drive's exit refused without AUSE.
  check "failing scsi-sanitize-crypto exit code" 1 "$(rc cli.sasfail.sanitize)"
  check "failing sanitize outcome" failed "$(json cli.sasfail.sanitize.report '$d->{outcome}')"
  has cli.sasfail.sanitize 'очистка завершилась неудачей'
  has cli.sasfail.sanitize 'EXIT FAILURE MODE'
  has cli.sasfail.requests 'Sanitize command failed|[Mm]edium [Ee]rror'
  check "EXIT FAILURE MODE refused after the program's sanitize (no AUSE)" 1 "$([ "$(rc cli.sasfail.exit)" != 0 ] && echo 1)"
  # The ATA erases behind SAT: each leaves the drive without a password, the contents as it says.
  for method in ata-security-erase ata-security-erase-enhanced ata-sanitize-crypto ata-sanitize-overwrite; do
    check "$method exit code" 0 "$(rc cli.sat.$method)"
    check "$method outcome" completed "$(json cli.sat.$method.report '$d->{outcome}')"
    has "cli.sat.$method.hdparm" '^	not	enabled'
  done
  check "contents after ata-security-erase" "0-65535 zero" "$(out cli.sat.ata-security-erase.contents)"
  check "contents after ata-security-erase-enhanced" "0-65535 noise" "$(out cli.sat.ata-security-erase-enhanced.contents)"
  check "contents after ata-sanitize-crypto" "0-65535 noise" "$(out cli.sat.ata-sanitize-crypto.contents)"
  check "contents after ata-sanitize-overwrite" "0-65535 zero" "$(out cli.sat.ata-sanitize-overwrite.contents)"
  same_commands sat ata-security-erase '85 0a 06 00 00 00 01 00 00 00 00 00 00 40 f4'
  same_commands sat ata-security-erase '85 06 20 00 00 00 00 00 00 00 00 00 00 40 f3'
  same_commands sat ata-security-erase-enhanced '85 0a 06 00 00 00 01 00 00 00 00 00 00 40 f4'
  same_commands sat ata-sanitize-crypto '85 07 20 00 11'
  same_commands sat ata-sanitize-overwrite '85 07 20 00 14'
  check "frozen drive refused" 1 "$(rc cli.satfrozen.refused)"
  has cli.satfrozen.refused 'SECURITY FROZEN'
  # The drive erase through the bridge without the 16-byte form: refused with the reason, nothing sent, nothing changed.
  check "sat12: erase refused" 1 "$(rc cli.sat12.erase)"
  has cli.sat12.erase 'мост .* не передаёт команду'
  check "sat12: contents after the refused erase" "0-65535 same:42 52 41 4d" "$(out cli.sat12.contents)"
  check "sat12: no SECURITY command reached the drive" "" \
    "$(awk '$0 == "# program ata-security-erase" {on = 1; next} /^# / {on = 0} on' "$vm/sat12.cdb.out" | grep -E '^cdb=(a1 .{24}|85 .{39})f[1-6] ' | grep 'status=00')"
  # SECURITY ERASE failing at each step: no password left, or the password told where the drive keeps it.
  local pattern='same:42 52 41 4d'
  check "failed SET PASSWORD exit code" 1 "$(rc cli.satpw.erase)"
  has cli.satpw.hdparm '^	not	enabled'
  check "contents after a failed SET PASSWORD" "0-65535 $pattern" "$(out cli.satpw.contents)"
  check "failed ERASE PREPARE exit code" 1 "$(rc cli.satprep.erase)"
  has cli.satprep.erase 'Временный пароль снят'
  has cli.satprep.hdparm '^	not	enabled'
  check "contents after a failed ERASE PREPARE" "0-65535 $pattern" "$(out cli.satprep.contents)"
  check "failed ERASE UNIT exit code" 1 "$(rc cli.saterase.erase)"
  has cli.saterase.erase 'Временный пароль снят'
  has cli.saterase.hdparm '^	not	enabled'
  check "contents after ERASE UNIT failed half-way" "$(printf '0-32767 zero\n32768-65535 %s' "$pattern")" "$(out cli.saterase.contents)"
  check "failed ERASE UNIT and DISABLE PASSWORD exit code" 1 "$(rc cli.satkeep.erase)"
  has cli.satkeep.hdparm '^	+enabled$'
  local kept
  kept=$(sed -n 's/.*ВНИМАНИЕ: на накопителе остался пароль пользователя «\([^»]*\)».*/\1/p' "$vm/cli.satkeep.erase.out" | head -n 1)
  check "the password the drive keeps, told" "$(sed -n 's/.*Установлен временный пароль пользователя «\([^»]*\)».*/\1/p' "$vm/cli.satkeep.erase.out")" "$kept"
  # It is the password the drive was given: the SET PASSWORD block carries it.
  if [ -n "$kept" ] && grep -q "cdb=85 0a 06 .* f1 00 status=00 out=00 00 $(printf '%s' "$kept" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')" "$vm/satkeep.cdb.out"; then
    echo "ok: satkeep's told password is the one sent with SET PASSWORD"
  else fail "satkeep's told password is not the one sent with SET PASSWORD"; fi
}
[ "$have_cli" = 1 ] && program_erase_checks

# --- the program on the 520-byte drive: found with its size, zero-filled, formatted to 512 ---
# blocks NAME MARK OPCODE: the command blocks with their data (no status) the model received after the mark.
blocks() {
  awk -v mark="# $2" -v op="$3" '$0 == mark {on = 1; next} /^# / {on = 0} on && $0 ~ "^cdb=" op " " {sub(/ status=[0-9a-f]+/, ""); print}' \
    "$vm/$1.cdb.out" | sort -u
}
array_checks() {
  local node want got op
  node=$(awk '$1 == "sas520" {print $2}' "$vm/nodes.out")
  has cli.list "^ *[0-9]+ +$node .* 65536 +.*\(сектор 520 байт\)$"
  check "sas520 logical block" 520 "$(json cli.sas520.details-json '$d->{scsi_identity}{logical_block_size}')"
  has cli.sas520.contents-before '^0-65535 same:'
  check "zero-fill exit code" 0 "$(rc cli.sas520.format)"
  check "zero-fill outcome" completed "$(json cli.sas520.format.report '$d->{outcome}')"
  check "zero-fill sector size in the report" 520 "$(json cli.sas520.format.report '$d->{device}{sector_size}')"
  check "zero-fill bytes written" $((65536 * 520)) "$(json cli.sas520.format.report '$d->{bytes_written}')"
  check "zero-fill read-back" 0 "$(json cli.sas520.format.report '$d->{verify}{nonzero_sectors}')"
  check "contents after the zero-fill" "0-65535 zero" "$(out cli.sas520.format.contents)"
  # Its blocks went as WRITE (16) and READ (16), none through the block layer's commands.
  check "the zero-fill's WRITE (16) blocks" 1 "$([ -n "$(blocks sas520 'program zero-fill' 8a)" ] && echo 1)"
  check "the zero-fill's READ (16) blocks" 1 "$([ -n "$(blocks sas520 'program zero-fill' 88)" ] && echo 1)"
  check "no WRITE (10) in the zero-fill" "" "$(blocks sas520 'program zero-fill' 2a)"
  check "scsi-format-512 exit code" 0 "$(rc cli.sas520.scsi-format-512)"
  check "scsi-format-512 outcome" completed "$(json cli.sas520.scsi-format-512.report '$d->{outcome}')"
  check "contents after scsi-format-512" "0-66559 zero" "$(out cli.sas520.scsi-format-512.contents)"
  check "the kernel's view after the program's format" "$(printf '66560\n512')" "$(out cli.sas520.kernel-size)"
  has cli.list-after "^ *[0-9]+ +$node .* 66560 +[^(]*$"
  # MODE SENSE, MODE SELECT (with its block descriptor) and FORMAT UNIT as sg_format --format --size=512 --cmplst=0 sends them.
  for op in 5a 55 04; do
    want=$(blocks sas528 'reference scsi-format-512' $op) got=$(blocks sas520 'program scsi-format-512' $op)
    if [ -n "$want" ] && [ "$want" == "$got" ]; then echo "ok: scsi-format-512: the program's $op blocks equal sg_format's"
    else fail "scsi-format-512: the program's $op blocks differ from sg_format's:"; diff <(echo "$want") <(echo "$got"); fi
  done
}
[ "$have_cli" = 1 ] && array_checks

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed; console log follows"
  cat "$vm/console.log"
  exit 1
fi
echo "all checks held"
