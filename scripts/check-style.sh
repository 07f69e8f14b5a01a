#!/usr/bin/env bash
# Checks the C++ sources against the project's style files.
#   format          every source is as .clang-format writes it (names the
#                   lines that differ and fails otherwise)
#   tidy BUILD_DIR  .clang-tidy's checks pass on the programs' sources
#                   (not the tests), with BUILD_DIR's compile_commands.json
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- 'src/*.cpp' 'src/*.h' 'bench/*.cpp' 'bench/*.h' 'tests/*.cpp' 'tests/*.h'
  else
    find src bench tests -name '*.cpp' -o -name '*.h'
  fi
}

need() {
  command -v "$1" >/dev/null || { echo "check-style: $1 is not installed (scripts/install-deps.sh lint)" >&2; exit 1; }
}

case "${1:-}" in
  format)
    need clang-format
    mapfile -t files < <(sources)
    # --dry-run names every line that differs; -Werror makes that a failure.
    if ! clang-format --dry-run --Werror "${files[@]}"; then
      echo "check-style: sources differ from .clang-format; run: clang-format -i FILE (or git clang-format)" >&2
      exit 1
    fi
    echo "check-style: ${#files[@]} files follow .clang-format"
    ;;
  tidy)
    need run-clang-tidy
    build="${2:?check-style.sh tidy BUILD_DIR}"
    [ -f "$build/compile_commands.json" ] || { echo "check-style: $build/compile_commands.json is missing; configure the build first" >&2; exit 2; }
    mapfile -t files < <(sources | grep -E '^src/.*\.cpp$' | grep -v -E '/(tests|fuzz)/')
    jobs="${BRAMLEX_TIDY_JOBS:-$(nproc)}"
    # run-clang-tidy exits non-zero when a check fails (.clang-tidy makes every warning an error).
    run-clang-tidy -quiet -j "$jobs" -p "$build" "${files[@]/#/$root/}"
    ;;
  *)
    echo "usage: scripts/check-style.sh format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
