#!/usr/bin/env bash
# Configures and builds everything into build/ (or $KX_BUILD_DIR) with Ninja; extra arguments go to cmake.
# The full build output goes to <build dir>/build.log; the terminal gets a short summary, and the compiler's
# messages (errors and warnings) in full. KX_VERBOSE=1 shows the whole build output as it runs; KX_JOBS sets
# the parallel jobs (nproc by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KX_BUILD_DIR:-build}
JOBS=${KX_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${KX_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
if [ "${KX_VERBOSE:-0}" = 1 ]; then
  exec cmake --build "$BUILD_DIR" -j "$JOBS"
fi
LOG=$BUILD_DIR/build.log
start=$(date +%s)
rc=0
cmake --build "$BUILD_DIR" -j "$JOBS" >"$LOG" 2>&1 || rc=$?
# Everything but Ninja's "[n/N] step" progress lines is a message worth reading.
messages=$(grep -v -E '^\[[0-9]+/[0-9]+\] |^ninja: (Entering|no work to do)' "$LOG" || true)
steps=$(grep -c -E '^\[[0-9]+/[0-9]+\] ' "$LOG" || true)
warnings=$(grep -c -E ': warning: ' "$LOG" || true)
if [ "$rc" -ne 0 ]; then
  printf '%s\n' "$messages"
  echo "build FAILED in $BUILD_DIR after $(( $(date +%s) - start ))s (full log: $LOG)"
  exit "$rc"
fi
[ -z "$messages" ] || printf '%s\n' "$messages"
echo "build done in $BUILD_DIR: $steps steps, $warnings warnings, $(( $(date +%s) - start ))s (full log: $LOG)"
