#!/usr/bin/env bash
# Grabs every window of the program, on the simulated machine of the window
# tests, to PNG files under build/screenshots, drawn by a real X server (Xvfb)
# with the installed fonts. The screen is BRAMLEX_SCREEN (default 1280x1024);
# for large scaling: BRAMLEX_SCREEN=1280x800 QT_SCALE_FACTOR=1.5 scripts/screenshots.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRAMLEX_BUILD_DIR:-$root/build}"
out="${1:-$build/screenshots}"
cmake --build "$build" --target window_screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${BRAMLEX_SCREEN:-1280x1024}x24" \
  "$build/src/app/windows/window_screenshots" "$root/src/app/windows/tests/fixtures/window-machine.json" "$out"
