#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BRAMLEX_BUILD_DIR) with a
# configure preset of CMakePresets.json: $BRAMLEX_PRESET, by default "default"
# ("ci" turns warnings into errors). $BRAMLEX_BUILD_TYPE overrides the
# preset's build type.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRAMLEX_BUILD_DIR:-$root/build}"
args=(--preset "${BRAMLEX_PRESET:-default}" -S "$root" -B "$build")
if [ -n "${BRAMLEX_BUILD_TYPE:-}" ]; then args+=(-DCMAKE_BUILD_TYPE="$BRAMLEX_BUILD_TYPE"); fi
cmake "${args[@]}"
cmake --build "$build"
