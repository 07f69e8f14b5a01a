#!/usr/bin/env bash
# A batch of disks against parallel dd: four file-backed loop devices under
# /tmp wiped at once by bramlex-cli (format with four disks, one worker each)
# and by four dd if=/dev/zero bs=32M oflag=direct conv=fsync started together,
# alternately, ROUNDS times. Prints, as ratios of bramlex-cli to dd, the
# aggregate throughput (aim: 1.2 or more) and the CPU seconds per gigabyte
# (aim: 1.0 or less), and the peak memory of bramlex-cli on four disks against
# one (aim: flat, about 1.0). Figures only: nothing fails on them.
# The loop devices and their files are removed on every exit. Needs root.
#
#   ROUNDS=3 SIZE_MIB=1024 BUILD_DIR=build-bench bench/batch_wipe_benchmark.sh
# BRAMLEX_CLI=PATH uses that bramlex-cli instead of building one.
set -euo pipefail

ROUNDS=${ROUNDS:-3}
SIZE_MIB=${SIZE_MIB:-1024}
DISKS=4
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
SIZE_BYTES=$((SIZE_MIB * 1024 * 1024))
if [ $((SIZE_MIB % 32)) -ne 0 ] || [ "$SIZE_MIB" -le 0 ]; then
  echo "batch_wipe_benchmark: SIZE_MIB must be a positive multiple of 32" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "batch_wipe_benchmark: needs root (it creates loop devices)" >&2
  exit 1
fi
for tool in losetup dd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "batch_wipe_benchmark: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done

workdir=$(mktemp -d /tmp/bramlex-batch-bench.XXXXXX)
loops=()
cleanup() {
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT INT TERM

cli=${BRAMLEX_CLI:-}
if [ -z "$cli" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBRAMLEX_WINDOWS=OFF \
    >"$workdir/cmake.log" 2>&1 && cmake --build "$BUILD_DIR" --target bramlex-cli >>"$workdir/cmake.log" 2>&1 ||
    { echo "batch_wipe_benchmark: bramlex-cli does not build:" >&2; tail -20 "$workdir/cmake.log" >&2; exit 1; }
  cli=$BUILD_DIR/src/app/cli/bramlex-cli
fi

for n in $(seq 1 "$DISKS"); do
  image=$workdir/disk$n.img
  fallocate -l "$SIZE_BYTES" "$image"
  loop=$(losetup --find --show --direct-io=on "$image" 2>/dev/null || losetup --find --show "$image")
  case "$loop" in /dev/loop[0-9]*) ;; *) echo "batch_wipe_benchmark: unexpected loop device '$loop'" >&2; exit 1 ;; esac
  loops+=("$loop")
  if [ "$(losetup -n -O BACK-FILE "$loop" | sed 's/ *$//')" != "$image" ]; then
    echo "batch_wipe_benchmark: $loop is not the benchmark's own device" >&2
    exit 1
  fi
done
BRAMLEX_DRIVES=$(IFS=:; echo "${loops[*]}")
export BRAMLEX_DRIVES XDG_DATA_HOME=$workdir/data XDG_STATE_HOME=$workdir/state
unset BRAMLEX_SIM

now() { date +%s.%N; }
# bramlex-cli on the given disks: "<seconds> <cpu seconds> <peak KiB>".
run_cli() {
  local start end
  rm -rf "$workdir/reports"
  start=$(now)
  /usr/bin/time -f '%U %S %M' -o "$workdir/cli.time" \
    "$cli" format "$@" --yes --accept-terms --report-dir "$workdir/reports" >"$workdir/cli.out" 2>"$workdir/cli.err" ||
    { echo "batch_wipe_benchmark: bramlex-cli failed:" >&2; tail -5 "$workdir/cli.err" >&2; exit 1; }
  sync
  end=$(now)
  awk -v a="$start" -v b="$end" '{printf "%.3f %.3f %d\n", b - a, $1 + $2, $3}' "$workdir/cli.time"
}
# dd on every disk at once: "<seconds> <cpu seconds>".
run_dd() {
  local start end pids=()
  start=$(now)
  for n in "${!loops[@]}"; do
    /usr/bin/time -f '%U %S' -o "$workdir/dd$n.time" dd if=/dev/zero of="${loops[$n]}" bs=32M \
      count=$((SIZE_BYTES / 33554432)) oflag=direct conv=fsync status=none &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  sync
  end=$(now)
  cat "$workdir"/dd*.time | awk -v a="$start" -v b="$end" '{cpu += $1 + $2} END {printf "%.3f %.3f\n", b - a, cpu}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2}'; }

run_dd >/dev/null  # the files' blocks are written once before any figure

total=$((SIZE_BYTES * DISKS))
cli_mbps=(); dd_mbps=(); cli_cpu=(); dd_cpu=(); peak4=0; peak1=0
for round in $(seq 1 "$ROUNDS"); do
  read -r seconds cpu rss < <(run_cli "${loops[@]}")
  cli_mbps+=("$(awk -v b="$total" -v s="$seconds" 'BEGIN {printf "%.1f", b / s / 1e6}')")
  cli_cpu+=("$(awk -v c="$cpu" -v b="$total" 'BEGIN {printf "%.4f", c / (b / 1e9)}')")
  [ "$rss" -gt "$peak4" ] && peak4=$rss
  read -r seconds cpu < <(run_dd)
  dd_mbps+=("$(awk -v b="$total" -v s="$seconds" 'BEGIN {printf "%.1f", b / s / 1e6}')")
  dd_cpu+=("$(awk -v c="$cpu" -v b="$total" 'BEGIN {printf "%.4f", c / (b / 1e9)}')")
  read -r _ _ rss < <(run_cli "${loops[0]}")
  [ "$rss" -gt "$peak1" ] && peak1=$rss
  echo "round $round: bramlex-cli ${cli_mbps[-1]} MB/s (${cli_cpu[-1]} CPU s/GB), dd ${dd_mbps[-1]} MB/s (${dd_cpu[-1]} CPU s/GB)"
done

cm=$(median "${cli_mbps[@]}"); dm=$(median "${dd_mbps[@]}")
cc=$(median "${cli_cpu[@]}"); dc=$(median "${dd_cpu[@]}")
echo "devices: $DISKS loop devices of $SIZE_MIB MiB, file-backed under /tmp (loop direct I/O: $(losetup -n -O DIO "${loops[0]}" | tr -d ' ')); $ROUNDS rounds"
echo "aggregate throughput: bramlex-cli $cm MB/s, $DISKS x dd bs=32M oflag=direct $dm MB/s"
echo "ratio throughput bramlex-cli/dd: $(awk -v a="$cm" -v b="$dm" 'BEGIN {printf "%.3f", a / b}') (aim 1.2 or more)"
echo "ratio CPU seconds per GB bramlex-cli/dd: $(awk -v a="$cc" -v b="$dc" 'BEGIN {if (b > 0) printf "%.3f", a / b; else printf "n/a"}') ($cc against $dc; aim 1.0 or less)"
echo "ratio peak memory $DISKS disks/1 disk: $(awk -v a="$peak4" -v b="$peak1" 'BEGIN {printf "%.3f", a / b}') ($peak4 KiB against $peak1 KiB; aim about 1.0)"
