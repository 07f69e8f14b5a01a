#!/bin/sh
# First process of the Bramlex station image: drivers, device nodes, the
# stick's BRAMLEX partition, then the windows on the framebuffer or the
# console station, and power off. The boot line may say bramlex.mode=station,
# window or shell; otherwise station.conf decides (start = station | window),
# and without it the windows start where there is a framebuffer.
export PATH=/bin:/sbin
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm /run /media/BRAMLEX
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
# udev names the disks as an installed system does (/dev/disk/by-id), for station.conf's `disks`; the drivers'
# devices are announced to it as they come, the ones before it by a trigger.
mkdir -p /run/udev
systemd-udevd --daemon --resolve-names=never 2>/dev/null
for ko in $(cat /modules.list); do
  insmod "/lib/modules/$ko" 2>/dev/null
done
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add

data=/media/BRAMLEX
say() { echo "bramlex: $*"; }
arg() { echo " $(cat /proc/cmdline)" | sed -n "s/.*[[:space:]]$1=\\([^[:space:]]*\\).*/\\1/p"; }

# The stick's data partition; USB disks take a moment to show up.
tries=0
dev=
while [ $tries -lt 80 ]; do
  dev=$(findfs LABEL=BRAMLEX 2>/dev/null) && break
  sleep 0.1; tries=$((tries + 1))
done
if [ -n "$dev" ] && mount -t vfat -o umask=077,iocharset=utf8,flush "$dev" "$data"; then
  say "раздел BRAMLEX: $dev"
else
  dev=
  say "раздел BRAMLEX не найден: отчёты сохранить некуда"
fi
# Other disks of the machine get the time the stick had, and a little more.
sleep 1
udevadm settle --timeout=10
say "стабильные имена дисков (для disks в station.conf): $(ls /dev/disk/by-id 2>/dev/null | tr '\n' ' ')"

# A report server in station.conf: the wired adapters ask for an address (DHCP), a few seconds at most.
if [ -n "$dev" ] && grep -q '^[[:space:]]*server[[:space:]]*=[[:space:]]*[a-z]' "$data/station.conf" 2>/dev/null; then
  ip link set lo up
  for net in /sys/class/net/*; do
    net=${net##*/}
    [ "$net" = lo ] && continue
    ip link set "$net" up
    udhcpc -i "$net" -n -q -t 4 -T 1 -s /etc/udhcpc.script >/dev/null 2>&1 &&
      say "сеть: $net, $(ip -4 -o addr show dev "$net" | awk '{print $4}')"
  done
fi

export HOME=/root LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=linux
export XDG_DATA_HOME=$data/state XDG_STATE_HOME=$data/state XDG_CONFIG_HOME=$data/config XDG_RUNTIME_DIR=/run
export BRAMLEX_KEY_DIR=$data/key
mkdir -p "$HOME" 2>/dev/null
[ -n "$dev" ] && mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

mode=$(arg bramlex.mode)
if [ -z "$mode" ] && [ -f "$data/station.conf" ]; then
  mode=$(sed -n 's/^[[:space:]]*start[[:space:]]*=[[:space:]]*\([a-z]*\).*/\1/p' "$data/station.conf" | tail -n 1)
fi
if [ -z "$mode" ]; then
  if [ -e /dev/fb0 ]; then mode=window; else mode=station; fi
fi
say "режим: $mode"

# Keyboards and mice for the windows, named to Qt directly (udev here has only the storage rules).
input_devices() {
  for d in /sys/class/input/event*; do
    [ -e "$d" ] && echo "/dev/input/${d##*/}"
  done | tr '\n' ':' | sed 's/:$//'
}

case $mode in
  station)
    if [ -z "$dev" ]; then
      say "Станция не начинает очистку без раздела BRAMLEX: отчёты должны где-то остаться."
      say "Нажмите Enter, чтобы выключить компьютер."
      read -r _ < /dev/console
    else
      echo "@@BRAMLEX-STATION-BEGIN@@"
      if [ -f "$data/station.conf" ]; then
        bramlex-cli station --config "$data/station.conf"
      else
        bramlex-cli station
      fi
      echo "@@BRAMLEX-STATION-END rc=$?@@"
    fi
    ;;
  window)
    devices=$(input_devices)
    export QT_QPA_PLATFORM=linuxfb QT_QPA_FB_NO_LIBINPUT=1 QT_QPA_FB_HIDECURSOR=0
    export QT_QPA_GENERIC_PLUGINS="evdevkeyboard:$devices,evdevmouse:$devices"
    echo "@@BRAMLEX-WINDOW-BEGIN@@"
    bramlex
    echo "@@BRAMLEX-WINDOW-END rc=$?@@"
    ;;
  *)
    say "оболочка: bramlex-cli, bramlex; exit выключает компьютер"
    setsid sh -c 'exec sh </dev/console >/dev/console 2>&1'
    ;;
esac
sync
[ -n "$dev" ] && umount "$data"
poweroff -f
