#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build run test package e2e lint ansible
"$root/scripts/build.sh"
build="${BRAMLEX_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure "$@"
