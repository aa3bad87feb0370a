#!/usr/bin/env bash
# Sets up the packages, builds everything and runs every test (--build-only: builds and stops).
# The full test output goes to <build dir>/test.log; the terminal gets each failed or skipped test with its
# output and ctest's closing summary (the last lines, which CI reads).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KX_BUILD_DIR:-build}
bash scripts/deps.sh
# The tests need no benchmarks (scripts/run.sh builds them), and each test program runs whole, in shards:
# far fewer process starts than one process a test.
# The libraries at -O1: the tests run as fast, and they compile a fifth faster than at -O2 (scripts/run.sh
# builds the program and its benchmarks at -O2).
bash scripts/build.sh -DKX_BENCH=OFF -DKX_TESTS_BY_PROGRAM=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"
[ "${1:-}" != --build-only ] || exit 0
LOG=$BUILD_DIR/test.log
echo "running the tests (full output: $LOG)"
# KX_TEST_SHUFFLE=1 runs each shard's tests in a shuffled order (CI does): a test that passes only after
# others fails. The seed is printed; KX_SHUFFLE_SEED=N repeats an order.
if [ "${KX_TEST_SHUFFLE:-0}" = 1 ] || [ -n "${KX_SHUFFLE_SEED:-}" ]; then
  export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=${KX_SHUFFLE_SEED:-$(( $(date +%s) % 99999 + 1 ))}
  echo "each shard's tests in shuffled order, seed $GTEST_RANDOM_SEED (KX_SHUFFLE_SEED=$GTEST_RANDOM_SEED repeats it)"
fi
rc=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${KX_JOBS:-$(nproc)}" --timeout 300 >"$LOG" 2>&1 || rc=$?
# ctest's closing summary starts at its "NN% tests passed" line; it stays the last thing printed.
summary=$(grep -a -n -E '^[0-9]+% tests passed' "$LOG" | tail -n 1 | cut -d: -f1)
summary=${summary:-$(( $(wc -l <"$LOG") + 1 ))}
# Before it: failed tests with their output (read as text: a message may hold Windows-1251 bytes);
# passed tests and "Start" lines stay in the log only.
head -n $(( summary - 1 )) "$LOG" |
  grep -a -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Test project |^Internal ctest changing into directory' || true
# Each skipped test's own reason, from the output ctest keeps of every test.
last=$BUILD_DIR/Testing/Temporary/LastTest.log
if [ -f "$last" ] && grep -a -q -E '^[^ ]+: Skipped$' "$last"; then
  echo "Skipped tests and their reasons:"
  grep -a -E '^[^ ]+: Skipped$' -A1 "$last" | grep -a -v -E '^--$' || true
fi
tail -n +"$summary" "$LOG"
exit "$rc"
