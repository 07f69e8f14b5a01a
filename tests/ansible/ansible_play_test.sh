#!/usr/bin/env bash
# Runs contrib/ansible/wipe.yml with ansible-playbook on this machine (local
# connection) against loop devices of its own: two named by /dev/disk/by-id
# names the test makes for them, a third left out. Checks the disks and the
# reports fetched to the controller; then check mode, which writes nothing.
# Needs root, loop devices and ansible-playbook; exits 77 (skipped) without.
#
#   tests/ansible/ansible_play_test.sh BRAMLEX_CLI
set -euo pipefail

cli=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
play="$here/../../contrib/ansible/wipe.yml"
size=$((64 * 1024 * 1024))
quick=10240000

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (loop devices)"
command -v ansible-playbook >/dev/null || skip "needs ansible-playbook (scripts/install-deps.sh ansible)"
command -v losetup >/dev/null || skip "needs losetup"

work=$(mktemp -d /tmp/bramlex-ansible.XXXXXX)
loops=()
links=()
made_by_id=""
cleanup() {
  for link in "${links[@]}"; do rm -f "$link"; done
  [ -z "$made_by_id" ] || rmdir /dev/disk/by-id /dev/disk 2>/dev/null || true
  for dev in "${loops[@]}"; do losetup -d "$dev" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

pattern_stream() { { yes BRAMLEX-PATTERN || true; } | head -c "$size"; }
pattern() { pattern_stream > "$1"; }
for n in 0 1 2; do
  pattern "$work/disk$n.img"
  loops+=("$(losetup --find --show "$work/disk$n.img")") || skip "no loop device"
done
if [ ! -d /dev/disk/by-id ]; then
  mkdir -p /dev/disk/by-id
  made_by_id=yes
fi
for n in 0 1; do
  link="/dev/disk/by-id/bramlex-test-$$-disk$n"
  ln -s "${loops[$n]}" "$link"
  links+=("$link")
done
untouched=$(sha256sum < "$work/disk2.img")

cat > "$work/inventory.ini" <<INI
[bramlex_hosts]
localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3
INI
cat > "$work/vars.json" <<JSON
{
  "bramlex_disks": ["${links[0]}", "${links[1]}"],
  "bramlex_reports_dir": "$work/fetched",
  "bramlex_install": false,
  "bramlex_cli": "$cli",
  "bramlex_quick": true,
  "bramlex_remote_reports_dir": "$work/remote",
  "bramlex_environment": {"BRAMLEX_DRIVES": "${loops[0]}:${loops[1]}:${loops[2]}",
                          "XDG_DATA_HOME": "$work/data", "LC_ALL": "C.UTF-8"}
}
JSON
export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote" ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_ROLES_PATH="$here/../../contrib/ansible/roles"

fail() { echo "FAIL: $*"; exit 1; }
zeros() { cmp -s -n "$2" "$1" /dev/zero; }

# Check mode: a dry run that writes nothing.
before0=$(sha256sum < "$work/disk0.img")
ansible-playbook -i "$work/inventory.ini" -e "@$work/vars.json" --check "$play" || fail "check mode failed"
[ "$(sha256sum < "$work/disk0.img")" = "$before0" ] || fail "check mode wrote to a disk"

# A disk named by number is refused before anything runs.
if ansible-playbook -i "$work/inventory.ini" -e "@$work/vars.json" -e '{"bramlex_disks": ["0"]}' "$play"; then
  fail "a disk named by number was accepted"
fi
[ "$(sha256sum < "$work/disk0.img")" = "$before0" ] || fail "the refused play wrote to a disk"

ansible-playbook -i "$work/inventory.ini" -e "@$work/vars.json" "$play" || fail "the play failed"

for n in 0 1; do
  zeros "$work/disk$n.img" "$quick" || fail "disk $n: the first $quick bytes are not zero"
  # Quick mode also zeroes the disk's last MiB; the bytes between the two ranges stay.
  between=$((size - quick - 1048576))
  cmp -s -n "$between" <(pattern_stream | tail -c +$((quick + 1))) <(tail -c +$((quick + 1)) "$work/disk$n.img") ||
    fail "disk $n: bytes between the ranges changed"
  tail -c 1048576 "$work/disk$n.img" | cmp -s -n 1048576 - /dev/zero || fail "disk $n: the last MiB is not zero"
done
[ "$(sha256sum < "$work/disk2.img")" = "$untouched" ] || fail "the disk left out was written"

fetched="$work/fetched/localhost"
python3 - "$fetched" "${loops[0]}" "${loops[1]}" <<'PY' || fail "the fetched reports are wrong"
import glob, json, sys
folder, *paths = sys.argv[1:]
reports = [json.load(open(f)) for f in sorted(glob.glob(folder + "/*.json"))]
batch = [r for r in reports if "disks" in r]
disks = [r for r in reports if "device" in r]
assert len(batch) == 1, batch
assert batch[0]["outcome"] == "completed" and batch[0]["exit_code"] == 0, batch[0]
assert sorted(d["device"]["path"] for d in disks) == sorted(paths), disks
for d in disks:
    assert d["outcome"] == "completed", d
    # quick mode: the first 10,240,000 bytes and the disk's last MiB
    assert d["range"]["end_byte"] == 10240000 and d["bytes_written"] == 10240000 + 1048576, d
assert len(glob.glob(folder + "/*.txt")) == 3
PY
echo "PASS"
