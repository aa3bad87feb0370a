#!/usr/bin/env bash
# The built test programs once more, each shard's tests in a shuffled order (GoogleTest reads GTEST_SHUFFLE
# and GTEST_RANDOM_SEED from the environment): a test that passes only after others fails here. CI runs it
# after scripts/test.sh, on the same build. The seed is printed; KX_SHUFFLE_SEED=N repeats an order.
# The full output goes to <build dir>/shuffled.log; the terminal gets the failed tests and the summary.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KX_BUILD_DIR:-build}
seed=${KX_SHUFFLE_SEED:-$(( $(date +%s) % 99999 + 1 ))}
echo "the tests in shuffled order, seed $seed (KX_SHUFFLE_SEED=$seed repeats it)"
LOG=$BUILD_DIR/shuffled.log
rc=0
# Only the test programs' shards (named <program>/<shard>); the include check does not depend on order.
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed ctest --test-dir "$BUILD_DIR" --output-on-failure \
  -j "${KX_JOBS:-$(nproc)}" --timeout 300 -R '/[0-9]+$' >"$LOG" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  grep -v -E '^ +Start +[0-9]+: |Passed +[0-9.]+ sec$' "$LOG" || true
  echo "an order dependence, or a test that fails anyway: repeat it with KX_SHUFFLE_SEED=$seed"
else
  tail -n 3 "$LOG"
fi
exit "$rc"
