#!/usr/bin/env bash
# Reliability passes after the ordinary tests (CI runs it after scripts/test.sh):
#  1. the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (GCC) in build-asan/:
#     only the test programs and the helper programs they start (no benchmarks, no main program);
#  2. the storage tests built with ThreadSanitizer (GCC) in build-tsan/: the enterprise service's states,
#     cells and write thread under concurrent readers, writer and temporary states; the engine tests:
#     sessions of several threads over the transaction engine's apply lock and saved-context stack;
#     and the socket client's tests (reader, sender and disconnecter threads on one connection);
#  3. every libFuzzer target (clang, build-fuzz/) over its seed corpus in fuzz/corpus/<name>/, then a short
#     bounded run of new inputs (KX_FUZZ_SECONDS each, 5 by default).
# KX_JOBS sets the parallel build and test jobs (nproc by default).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${KX_JOBS:-$(nproc)}
SECONDS_EACH=${KX_FUZZ_SECONDS:-5}

echo "== test suite under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
# Test programs are kx_<folder>_tests; the programs of tools/ are built too, since tests start them.
tool_names=$(for f in tools/*.cpp; do basename "$f" .cpp; done | paste -sd'|')
mapfile -t asan_targets < <(ninja -C build-asan -t targets all |
  sed -n -E "s/^([^:[]+): CXX_EXECUTABLE_LINKER__(kx_[a-z_]+_tests|${tool_names})_[A-Za-z]+\$/\1/p")
[ ${#asan_targets[@]} -gt 0 ] || { echo "no test programs found in build-asan"; exit 1; }
ninja -C build-asan -j "$JOBS" "${asan_targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600

echo "== storage and engine tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TSAN=ON -DKX_BENCH=OFF >/dev/null
ninja -C build-tsan -j "$JOBS" kx_storage_tests kx_engine_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
./build-tsan/storage/kx_storage_tests --gtest_brief=1
./build-tsan/engine/kx_engine_tests --gtest_brief=1
# The socket client: a reader thread against a sender and disconnecter on one connection.
ninja -C build-tsan -j "$JOBS" kx_scenario_tests
./build-tsan/scenario/kx_scenario_tests --gtest_brief=1 --gtest_filter='TTransportClient*'

echo "== fuzz targets"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKX_THREAD_SAFETY=ON >/dev/null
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
  # One line a pass: libFuzzer's last statistics line ("#N DONE cov: ...") and its "Done N runs in S
  # second(s)"; a failure shows the whole output.
  for pass in seeds new; do
    if [ "$pass" = seeds ]; then args=(-runs=0 "$corpus"); else
      args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 -print_final_stats=0 "$work" "$corpus"); fi
    if ! ./build-fuzz/fuzz/fuzz_"$name" "${args[@]}" >"$work.log" 2>&1; then
      cat "$work.log"; echo "fuzz_$name failed ($pass)"; rm -rf "$work" "$work.log"; exit 1
    fi
    stats=$(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)[[:space:]]' "$work.log" | tail -n 1 | tr -s '[:space:]' ' ' | sed 's/ $//')
    done_line=$(grep -E '^Done [0-9]+ runs' "$work.log" | tail -n 1)
    echo "   $pass: ${stats:-no statistics line}${done_line:+; $done_line}"
  done
  rm -rf "$work" "$work.log"
done
echo "== reliability passes done"
