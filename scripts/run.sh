#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (the windowed
# bramlex) with the given arguments. Set BRAMLEX_SIM to a simulated machine
# (fixtures/demo-machine.json) to try it without touching the real disks, or
# BRAMLEX_DRIVES to the only block devices it may list. The console start-up
# stays available as build/src/app/bramlex-startup.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build run
"$root/scripts/build.sh"
build="${BRAMLEX_BUILD_DIR:-$root/build}"
exec "$build/src/app/bramlex" "$@"
