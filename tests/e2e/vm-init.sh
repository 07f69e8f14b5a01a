#!/bin/sh
# First process of the emulated machine: drivers, device nodes, the job in
# /run.sh between marker lines on the console, power off.
export PATH=/bin:/sbin
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
for ko in $(cat /modules.list); do
  insmod "/lib/modules/$ko" 2>/dev/null
done

want=$(sed -n 's/.*bramlex.disks=\([0-9]*\).*/\1/p' /proc/cmdline)
tries=0
while [ "$(ls -d /sys/block/sd* /sys/block/nvme* 2>/dev/null | wc -l)" -lt "${want:-0}" ] && [ $tries -lt 300 ]; do
  sleep 0.1; tries=$((tries + 1))
done
sleep 0.5

# Sections of the job's output: section NAME command...
section() {
  local section_name=$1 section_rc
  shift
  echo "@@SECTION $section_name@@"
  # Through a file, so that the command's outputs are not the console terminal.
  "$@" > /tmp/section.out 2>&1 < /dev/null
  section_rc=$?
  cat /tmp/section.out
  echo "@@ENDSECTION $section_name rc=$section_rc@@"
}

echo "@@BRAMLEX-BEGIN@@"
. /run.sh
echo "@@BRAMLEX-END@@"
sync
poweroff -f
