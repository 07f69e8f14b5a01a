#!/usr/bin/env bash
# Wipe speed of the zero-fill engine against dd on the same device.
#
# Creates a file-backed loop device under /tmp (2 GiB by default), then wipes
# it alternately with the engine (bench/engine_wipe through the Linux backend,
# BRAMLEX_DRIVES set to that loop device alone) and with
#   dd if=/dev/zero bs=32M oflag=direct conv=fsync
# ROUNDS times each, and prints the median MB/s of both, their ratio and the
# engine's peak memory. Each timing covers the command and a sync after it.
# The loop device and its file are removed on every exit. Needs root.
# It prints figures only; nothing fails on them.
#
#   ROUNDS=3 SIZE_MIB=2048 BUILD_DIR=build-bench bench/wipe_benchmark.sh
set -euo pipefail

ROUNDS=${ROUNDS:-3}
SIZE_MIB=${SIZE_MIB:-2048}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
SIZE_BYTES=$((SIZE_MIB * 1024 * 1024))
if [ $((SIZE_MIB % 32)) -ne 0 ] || [ "$SIZE_MIB" -le 0 ]; then
  echo "wipe_benchmark: SIZE_MIB must be a positive multiple of 32" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "wipe_benchmark: needs root (it creates a loop device)" >&2
  exit 1
fi
for tool in losetup dd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "wipe_benchmark: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done

workdir=$(mktemp -d /tmp/bramlex-wipe-bench.XXXXXX)
image=$workdir/disk.img
loop=""
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT INT TERM

# --- The engine driver -------------------------------------------------------
engine=""
engine_missing=""
if cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
     -DBRAMLEX_WINDOWS=OFF >"$workdir/cmake.log" 2>&1 &&
   cmake --build "$BUILD_DIR" --target engine_wipe >>"$workdir/cmake.log" 2>&1; then
  engine=$BUILD_DIR/bench/engine_wipe
else
  engine_missing="the engine driver does not build here yet (it needs the format and discovery libraries)"
fi

# --- The device --------------------------------------------------------------
fallocate -l "$SIZE_BYTES" "$image"
loop=$(losetup --find --show --direct-io=on "$image" 2>/dev/null || losetup --find --show "$image")
case "$loop" in
  /dev/loop[0-9]*) ;;
  *) echo "wipe_benchmark: unexpected loop device '$loop'" >&2; exit 1 ;;
esac
if [ "$(losetup -n -O BACK-FILE "$loop" | sed 's/ *$//')" != "$image" ] ||
   [ "$(blockdev --getsize64 "$loop")" != "$SIZE_BYTES" ]; then
  echo "wipe_benchmark: $loop is not the benchmark's own device" >&2
  exit 1
fi
export BRAMLEX_DRIVES=$loop
unset BRAMLEX_SIM

# Seconds, with fractions, that "$@" followed by a sync takes.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@"
  sync
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
mbps() { awk -v bytes="$SIZE_BYTES" -v s="$1" 'BEGIN {printf "%.1f\n", bytes / s / 1000000}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else printf "%.1f\n", (v[NR/2]+v[NR/2+1])/2}'; }

run_engine() {
  /usr/bin/time -f '%M' -o "$workdir/engine.rss" "$engine" --expect-bytes="$SIZE_BYTES" >"$workdir/engine.out" 2>"$workdir/engine.err"
}
run_dd() {
  dd if=/dev/zero of="$loop" bs=32M count=$((SIZE_BYTES / 33554432)) oflag=direct conv=fsync status=none
}

# One pass that is not measured: the file's blocks are written once before any figure.
run_dd

if [ -n "$engine" ]; then
  set +e
  run_engine
  status=$?
  set -e
  if [ "$status" -eq 3 ]; then
    engine_missing="the engine waits for the Linux backend ($(head -1 "$workdir/engine.err"))"
  elif [ "$status" -ne 0 ]; then
    echo "wipe_benchmark: the engine run failed (exit $status):" >&2
    tail -5 "$workdir/engine.err" >&2
    exit 1
  fi
fi

engine_figures=()
dd_figures=()
peak_kib=0
for round in $(seq 1 "$ROUNDS"); do
  engine_figure=missing
  if [ -z "$engine_missing" ]; then
    rm -f "$workdir/engine.out"
    seconds=$(timed run_engine)
    if ! grep -q '^engine_bytes=' "$workdir/engine.out" 2>/dev/null; then
      echo "wipe_benchmark: the engine run of round $round failed:" >&2
      tail -5 "$workdir/engine.err" >&2
      exit 1
    fi
    engine_figure=$(mbps "$seconds")
    engine_figures+=("$engine_figure")
    rss=$(cat "$workdir/engine.rss")
    if [ "$rss" -gt "$peak_kib" ]; then peak_kib=$rss; fi
  fi
  seconds=$(timed run_dd)
  dd_figures+=("$(mbps "$seconds")")
  echo "round $round: engine $engine_figure MB/s, dd ${dd_figures[-1]} MB/s"
done

dd_median=$(median "${dd_figures[@]}")
echo "device: $loop, $SIZE_MIB MiB, file-backed under /tmp (loop direct I/O: $(losetup -n -O DIO "$loop" | tr -d ' ')); $ROUNDS rounds"
echo "dd bs=32M oflag=direct conv=fsync: median $dd_median MB/s"
if [ -n "$engine_missing" ]; then
  echo "engine: missing: $engine_missing"
  echo "ratio engine/dd: missing"
else
  engine_median=$(median "${engine_figures[@]}")
  echo "engine: median $engine_median MB/s"
  echo "ratio engine/dd: $(awk -v e="$engine_median" -v d="$dd_median" 'BEGIN {printf "%.3f", e / d}') (target 0.95 or better)"
  echo "engine peak memory: $peak_kib KiB (maximum resident set size)"
fi
