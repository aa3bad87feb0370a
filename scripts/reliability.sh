#!/usr/bin/env bash
# Reliability passes after the ordinary tests (CI runs it after scripts/test.sh):
#  1. the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (GCC) in build-asan/;
#  2. every libFuzzer target (clang, build-fuzz/) over its seed corpus in fuzz/corpus/<name>/, then a short
#     bounded run of new inputs (KX_FUZZ_SECONDS each, 5 by default).
# KX_JOBS sets the parallel build and test jobs (nproc by default).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${KX_JOBS:-$(nproc)}
SECONDS_EACH=${KX_FUZZ_SECONDS:-5}

echo "== test suite under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600

echo "== fuzz targets"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
targets=()
for src in fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
cmake --build build-fuzz -j "$JOBS" --target "${targets[@]}"   # only the targets and what they link
for src in fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  corpus=fuzz/corpus/$name
  [ -d "$corpus" ] || { echo "no seed corpus for $name"; exit 1; }
  work=$(mktemp -d)
  echo "-- fuzz_$name: $(ls "$corpus" | wc -l) seeds, then ${SECONDS_EACH}s"
  # New inputs go to a scratch folder; the committed corpus is only read.
  ./build-fuzz/fuzz/fuzz_"$name" -runs=0 "$corpus" 2>&1 | tail -n 2
  ./build-fuzz/fuzz/fuzz_"$name" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 \
    -print_final_stats=0 "$work" "$corpus" 2>&1 | tail -n 2
  rm -rf "$work"
done
echo "== reliability passes done"
