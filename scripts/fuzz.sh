#!/usr/bin/env bash
# Builds the probe buffer fuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (or $BRAMLEX_FUZZ_BUILD_DIR) and
# runs it for the given number of seconds (default 60), starting from the
# checked-in seed corpus. New inputs it finds go to build-fuzz/corpus; a crash
# leaves its input in build-fuzz/ as crash-<hash>, which replays with
#   build-fuzz/src/discovery/fuzz/probe_buffer_fuzzer build-fuzz/crash-<hash>
# BRAMLEX_FUZZ_TARGET=ata fuzzes the IDENTIFY decoder and the S.M.A.R.T. table
# walk instead (build-fuzz/src/drive_report/fuzz/ata/ata_data_fuzzer, corpus in build-fuzz/corpus-ata);
# BRAMLEX_FUZZ_TARGET=nvme the NVMe decoders, report lines and reply check
# (build-fuzz/src/drive_report/fuzz/nvme/nvme_data_fuzzer, corpus in build-fuzz/corpus-nvme).
#
#   scripts/fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRAMLEX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true

case "${BRAMLEX_FUZZ_TARGET:-probe}" in
  probe) fuzzer=src/discovery/fuzz/probe_buffer_fuzzer; seeds=src/discovery/fuzz/corpus; found=corpus; max_len=1024 ;;
  ata) fuzzer=src/drive_report/fuzz/ata/ata_data_fuzzer; seeds=src/drive_report/fuzz/ata/corpus; found=corpus-ata; max_len=1028 ;;
  nvme) fuzzer=src/drive_report/fuzz/nvme/nvme_data_fuzzer; seeds=src/drive_report/fuzz/nvme/corpus; found=corpus-nvme; max_len=8756 ;;
  *) echo "BRAMLEX_FUZZ_TARGET is probe, ata or nvme" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" build fuzz
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" \
  -DBRAMLEX_FUZZ=ON -DBRAMLEX_WINDOWS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "$(basename "$fuzzer")"

mkdir -p "$build/$found"
cd "$build"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
exec "$build/$fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
  "$@" "$build/$found" "$root/$seeds"
