#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the given arguments.
# For now the program is the console start-up (bramlex-startup): it runs the
# start-up sequence and prints the window texts, the four logs and the device
# table. Set BRAMLEX_SIM to a simulated machine (fixtures/demo-machine.json) to
# try it without touching the real disks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${BRAMLEX_BUILD_DIR:-$root/build}"
exec "$build/src/app/bramlex-startup" "$@"
