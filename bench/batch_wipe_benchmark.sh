#!/usr/bin/env bash
# A batch of N disks against N parallel dd, for N = 1, 2, 4 and 8, with the
# same bytes at every N (TOTAL_MIB split over the N disks: one disk of 8 GiB,
# two of 4, four of 2, eight of 1 by default), so that the fixed costs of a run
# weigh the same at every N. The disks are loop devices over files in tmpfs
# (/dev/shm), every page of them written once before the first figure. Three
# sides, each on the same N disks:
#   bramlex-cli  format with the N disks (a worker each, --no-verify; reports,
#                signatures and the resume journal as in any batch);
#   no journal   the same run without the resume journal (BRAMLEX_BENCH_NO_JOURNAL,
#                which only a build with BRAMLEX_BENCHMARK_SWITCHES=ON knows;
#                the run's log must say that it kept none);
#   dd           N dd if=/dev/zero bs=32M oflag=direct conv=fsync started together.
# Round by round the order of the three sides turns, all of them under
# taskset -c $CPUS; no side reads anything back, none calls a machine-wide
# sync (dd flushes its disk with fsync, bramlex-cli flushes its disks itself).
# Per N it prints every round, then the medians over the rounds with their
# spread (min–max): MB/s of each side, the ratios bramlex-cli/dd of throughput
# (aim 1.2 or more) and of CPU seconds per GB, the CPU seconds per GB and the
# peak memory of bramlex-cli (both aimed flat in N), and the journal's cost as
# the throughput ratio without/with it. CPU seconds are those of the
# processes (user + system); the kernel's loop workers that copy into tmpfs
# count on neither side. Figures only: nothing fails on them. The loop devices
# and their files are removed on every exit. Needs root and TOTAL_MIB of memory
# and half as much again.
#
#   ROUNDS=7 TOTAL_MIB=8192 COUNTS="1 2 4 8" CPUS=0-7 bench/batch_wipe_benchmark.sh
# BRAMLEX_CLI=PATH uses that bramlex-cli (built with BRAMLEX_BENCHMARK_SWITCHES=ON
# for the journal's figure; else that side is left out) instead of building
# one (BUILD_DIR, default build-bench, Release).
set -euo pipefail

ROUNDS=${ROUNDS:-7}
TOTAL_MIB=${TOTAL_MIB:-8192}
COUNTS=${COUNTS:-"1 2 4 8"}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
MAX_DISKS=$(printf '%s\n' $COUNTS | sort -n | tail -n 1)
CPUS=${CPUS:-0-$(($(nproc) < MAX_DISKS ? $(nproc) - 1 : MAX_DISKS - 1))}
BLOCK=33554432
fail() { echo "batch_wipe_benchmark: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (it creates loop devices)"
for tool in losetup dd taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh bench)"
done
for n in $COUNTS; do
  [ $((TOTAL_MIB % (32 * n))) -eq 0 ] && [ "$TOTAL_MIB" -gt 0 ] ||
    fail "TOTAL_MIB must be a positive multiple of 32 × N for every N of COUNTS"
done
shm=/dev/shm
[ "$(stat -f -c %T "$shm")" = tmpfs ] || fail "$shm is not a tmpfs"
need_kib=$((TOTAL_MIB * 1024 * 3 / 2))
avail_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
[ "$avail_kib" -gt "$need_kib" ] ||
  fail "disks of $TOTAL_MIB MiB in all need about $((need_kib / 1024)) MiB free; $((avail_kib / 1024)) MiB available"

workdir=$(mktemp -d "$shm/bramlex-batch-bench.XXXXXX")
loops=()
detach_all() {
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  loops=()
}
cleanup() {
  detach_all
  rm -rf "$workdir"
}
trap cleanup EXIT INT TERM

cli=${BRAMLEX_CLI:-}
if [ -z "$cli" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBRAMLEX_WINDOWS=OFF \
    -DBRAMLEX_BENCHMARK_SWITCHES=ON >"$workdir/cmake.log" 2>&1 &&
    cmake --build "$BUILD_DIR" --target bramlex-cli >>"$workdir/cmake.log" 2>&1 ||
    { echo "batch_wipe_benchmark: bramlex-cli does not build:" >&2; tail -20 "$workdir/cmake.log" >&2; exit 1; }
  cli=$BUILD_DIR/src/app/cli/bramlex-cli
fi
export XDG_DATA_HOME=$workdir/data XDG_STATE_HOME=$workdir/state
unset BRAMLEX_SIM BRAMLEX_BENCH_NO_JOURNAL

# N loop devices over files of SIZE bytes each, in place of the last ones.
make_disks() {
  local n=$1 size=$2 i image loop
  detach_all
  rm -f "$workdir"/disk*.img
  for ((i = 1; i <= n; i++)); do
    image=$workdir/disk$i.img
    # Every page of the file exists before the first figure: neither side pays for tmpfs's allocation.
    dd if=/dev/zero of="$image" bs=32M count=$((size / BLOCK)) status=none
    loop=$(losetup --find --show "$image")
    case "$loop" in /dev/loop[0-9]*) ;; *) fail "unexpected loop device '$loop'" ;; esac
    loops+=("$loop")
    [ "$(losetup -n -O BACK-FILE "$loop" | sed 's/ *$//')" = "$image" ] || fail "$loop is not the benchmark's own device"
  done
}

now() { date +%s.%N; }
# bramlex-cli on the N disks, with the journal or without: "<seconds> <cpu seconds> <peak KiB>
# <mean MB/s of one disk's writes>", the last from each disk's own average speed (its writes and
# its flush, from the first write to the end of the flush).
run_cli() {
  local journal=$1 start end
  local -a env=(BRAMLEX_DRIVES="$(IFS=:; echo "${loops[*]}")")
  [ "$journal" = with ] || env+=(BRAMLEX_BENCH_NO_JOURNAL=1)
  rm -rf "$workdir/reports"
  start=$(now)
  env "${env[@]}" taskset -c "$CPUS" /usr/bin/time -f '%U %S %M' -o "$workdir/cli.time" \
    "$cli" format $(seq 0 $((${#loops[@]} - 1))) --yes --no-verify --accept-terms \
    --report-dir "$workdir/reports" >"$workdir/cli.out" 2>"$workdir/cli.err" ||
    { echo "batch_wipe_benchmark: bramlex-cli failed:" >&2; tail -5 "$workdir/cli.err" >&2; exit 1; }
  end=$(now)
  local kept
  kept=$(grep -c 'Журнал не ведётся: сборка для измерений' "$workdir/cli.out" || true)
  if [ "$journal" = with ] && [ "$kept" -ne 0 ]; then fail "the run with the journal kept none"; fi
  if [ "$journal" = without ] && [ "$kept" -ne "${#loops[@]}" ]; then fail "the run without the journal kept one"; fi
  local own
  own=$(sed -n 's/.*Средняя скорость: \([0-9.,]*\) M.*/\1/p' "$workdir/cli.out" | tr , . |
    awk '{sum += $1} END {if (NR > 0) printf "%.0f", sum / NR; else print 0}')
  awk -v a="$start" -v b="$end" -v own="$own" '{printf "%.3f %.3f %d %s\n", b - a, $1 + $2, $3, own}' "$workdir/cli.time"
}
# dd on the N disks at once: "<seconds> <cpu seconds> <mean seconds of one dd>".
run_dd() {
  local size=$1 start end pids=() i
  start=$(now)
  for ((i = 0; i < ${#loops[@]}; i++)); do
    taskset -c "$CPUS" /usr/bin/time -f '%U %S %e' -o "$workdir/dd$i.time" dd if=/dev/zero of="${loops[$i]}" bs=32M \
      count=$((size / BLOCK)) oflag=direct conv=fsync status=none &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(now)
  for ((i = 0; i < ${#loops[@]}; i++)); do cat "$workdir/dd$i.time"; done |
    awk -v a="$start" -v b="$end" '{cpu += $1 + $2; own += $3} END {printf "%.3f %.3f %.3f\n", b - a, cpu, own / NR}'
}
# "median (min–max)" of the numbers given, with DIGITS decimals (3 unless told).
spread() {
  printf '%s\n' "$@" | sort -g | awk -v d="${DIGITS:-3}" '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    f = "%." d "f"; printf f " (" f "–" f ")", m, v[1], v[NR]}'
}
div() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.4f", a / b; else print 0}'; }

# Whether this bramlex-cli knows the switch: a first run on the first N's disks tells.
journal_side=unknown

total_bytes=$((TOTAL_MIB * 1024 * 1024))
echo "bramlex-cli: $cli"
echo "devices: loop devices over files in $shm, $TOTAL_MIB MiB in all at every N; CPUs $CPUS; $ROUNDS rounds per N;" \
  "no read-back on either side"
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg), $((avail_kib / 1024)) MiB available"
peak1=0
for n in $COUNTS; do
  size=$((total_bytes / n))
  make_disks "$n" "$size"
  if [ "$journal_side" = unknown ]; then
    if (run_cli without) >/dev/null 2>"$workdir/probe.err"; then
      journal_side=yes
    else
      journal_side=no
      echo "this bramlex-cli has no BRAMLEX_BENCH_NO_JOURNAL (not built with BRAMLEX_BENCHMARK_SWITCHES=ON):" \
        "the journal's cost is left out"
    fi
  fi
  run_dd "$size" >/dev/null  # a first write of every page through the loop devices, on neither side's account
  tput=(); cpuratio=(); cligb=(); ddgb=(); climb=(); ddmb=(); nojmb=(); nojgb=(); journal=(); peak=0
  ownratio=(); cliown=(); ddown=()
  sides=(cli dd)
  [ "$journal_side" = yes ] && sides=(cli nojournal dd)
  for round in $(seq 1 "$ROUNDS"); do
    # The order of the sides turns round by round.
    order=()
    for ((k = 0; k < ${#sides[@]}; k++)); do order+=("${sides[$(((k + round - 1) % ${#sides[@]}))]}"); done
    for side in "${order[@]}"; do
      case $side in
        cli) figures=$(run_cli with); read -r cs cc rss cown <<<"$figures" ;;
        nojournal) figures=$(run_cli without); read -r ns nc _ <<<"$figures" ;;
        dd) figures=$(run_dd "$size"); read -r ds dc down <<<"$figures" ;;
      esac
    done
    [ "$rss" -gt "$peak" ] && peak=$rss
    tput+=("$(div "$ds" "$cs")")
    cpuratio+=("$(div "$cc" "$dc")")
    cligb+=("$(div "$cc" "$(awk -v b="$total_bytes" 'BEGIN {print b / 1e9}')")")
    ddgb+=("$(div "$dc" "$(awk -v b="$total_bytes" 'BEGIN {print b / 1e9}')")")
    climb+=("$(awk -v b="$total_bytes" -v s="$cs" 'BEGIN {printf "%.0f", b / s / 1e6}')")
    ddmb+=("$(awk -v b="$total_bytes" -v s="$ds" 'BEGIN {printf "%.0f", b / s / 1e6}')")
    cliown+=("$cown")
    ddown+=("$(awk -v b="$size" -v s="$down" 'BEGIN {printf "%.0f", b / s / 1e6}')")
    ownratio+=("$(div "$cown" "${ddown[-1]}")")
    line="N=$n round $round: bramlex-cli ${climb[-1]} MB/s, ${cligb[-1]} CPU s/GB, $rss KiB; dd ${ddmb[-1]} MB/s, ${ddgb[-1]} CPU s/GB"
    if [ "$journal_side" = yes ]; then
      nojmb+=("$(awk -v b="$total_bytes" -v s="$ns" 'BEGIN {printf "%.0f", b / s / 1e6}')")
      journal+=("$(div "$cs" "$ns")")
      nojgb+=("$(div "$nc" "$(awk -v b="$total_bytes" 'BEGIN {print b / 1e9}')")")
      line="$line; without the journal ${nojmb[-1]} MB/s"
    fi
    echo "$line"
  done
  [ "$peak1" -eq 0 ] && peak1=$peak
  echo "N=$n ($n × $((size / 1048576)) MiB) medians (min–max): bramlex-cli $(DIGITS=0 spread "${climb[@]}") MB/s," \
    "dd $(DIGITS=0 spread "${ddmb[@]}") MB/s"
  echo "N=$n throughput bramlex-cli/dd $(spread "${tput[@]}") (aim 1.2 or more);" \
    "CPU per GB bramlex-cli/dd $(spread "${cpuratio[@]}")"
  echo "N=$n bramlex-cli CPU s/GB $(spread "${cligb[@]}"), dd $(spread "${ddgb[@]}");" \
    "bramlex-cli peak memory $peak KiB, $(awk -v a="$peak" -v b="$peak1" 'BEGIN {printf "%.3f", a / b}') of the first N's"
  echo "N=$n the writes alone, one disk: bramlex-cli $(DIGITS=0 spread "${cliown[@]}") MB/s (its average speed:" \
    "first write to the end of the flush), dd $(DIGITS=0 spread "${ddown[@]}") MB/s (its own time);" \
    "ratio $(spread "${ownratio[@]}")"
  if [ "$journal_side" = yes ]; then
    echo "N=$n journal's cost: throughput without/with it $(spread "${journal[@]}")" \
      "(without it $(DIGITS=0 spread "${nojmb[@]}") MB/s, $(spread "${nojgb[@]}") CPU s/GB)"
  fi
done
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
