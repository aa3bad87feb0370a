#!/usr/bin/env bash
# Reliability passes after the ordinary tests (CI runs it after scripts/test.sh):
#  san-build  one clang tree, build-san/: AddressSanitizer + UndefinedBehaviorSanitizer with libFuzzer's
#             coverage in every object; every libFuzzer target (they cover the readers of outside bytes of
#             every library), the test programs of the libraries below the window-driven ones and the helper
#             programs those tests start (no benchmarks, no main program, no gallery);
#  san-test   those test programs in that tree;
#  fuzz       every libFuzzer target over its seed corpus in fuzz/corpus/<name>/, then a short bounded run of new
#             inputs (KX_FUZZ_SECONDS each, 5 by default), KX_JOBS targets at a time;
#  tsan       the tests that run threads, built with ThreadSanitizer in build-tsan/: the enterprise service's
#             states, cells and write thread under concurrent readers, writer and temporary states; sessions of
#             several threads over the transaction engine's apply lock and saved-context stack; the transports'
#             reader, sender, receive and disconnecter threads.
# With no argument every pass runs in that order; arguments name the passes to run.
# Both trees are optimised at -O1 with line tables only (-g1): enough for the sanitizers' stack traces.
# KX_JOBS sets the parallel build and test jobs (nproc by default); KX_DROP_TREES=1 is described below.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${KX_JOBS:-$(nproc)}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
SECONDS_EACH=${KX_FUZZ_SECONDS:-5}
passes=("$@")
[ ${#passes[@]} -gt 0 ] || passes=(san-build san-test fuzz tsan)

CLANG_TREE=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_DEBUG_INFO=1 -DKX_BENCH=OFF
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"
            -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)

# The sanitizer tree leaves out the test programs of the window-driven libraries and the programs only
# they start: their tests take two fifths of its test time and a quarter of its build, and their readers
# of outside bytes have fuzz targets of their own. The other test programs and tools/ are built and run.
SAN_SKIP_TESTS="ui|controls|dataparts|reports|designdialogs|designer|app|repview"
SAN_SKIP_TOOLS="kx_gallery|kx_dataparts_gallery|kx_designdialogs_gallery|kx_designer_gallery|kx_reports_gallery|kx_starter_gallery|kx_plugins_gallery|kxrepview|kx_screen_shot|ui_window_check"
# The test programs (kx_<folder>_tests) and the programs of tools/, which tests start.
test_targets() {
  local tool_names
  tool_names=$(for f in tools/*.cpp; do basename "$f" .cpp; done | paste -sd'|')
  ninja -C "$1" -t targets all |
    sed -n -E "s/^([^:[]+): CXX_EXECUTABLE_LINKER__(kx_[a-z_]+_tests|${tool_names})_[A-Za-z]+\$/\1/p" |
    grep -v -E "(^|/)(kx_(${SAN_SKIP_TESTS})_tests|${SAN_SKIP_TOOLS})\$"
}

san_build() {
  echo "== sanitized tree: tests, helper programs and fuzz targets (clang, ASan + UBSan + fuzzer coverage)"
  cmake -S . -B build-san "${CLANG_TREE[@]}" -DKX_FUZZ=ON -DKX_TESTS_BY_PROGRAM=ON >/dev/null
  local targets
  mapfile -t targets < <(test_targets build-san)
  [ ${#targets[@]} -gt 0 ] || { echo "no test programs found in build-san"; exit 1; }
  for src in fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
  ninja -C build-san -j "$JOBS" "${targets[@]}" >build-san/build.log 2>&1 || { cat build-san/build.log; exit 1; }
  echo "   built ${#targets[@]} programs (log: build-san/build.log)"
}

san_test() {
  echo "== test suite under AddressSanitizer + UndefinedBehaviorSanitizer"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # The list of suppressions used is noise on stderr, which tests of the helper programs compare.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-print_suppressions=0}
  local rc=0
  ctest --test-dir build-san --output-on-failure -j "$JOBS" --timeout 600 \
    -E "^(kx_(${SAN_SKIP_TESTS})_tests/[0-9]+|tools\\.(${SAN_SKIP_TOOLS})\\.(help|layout|layout_[0-9.]+x))\$" >build-san/test.log 2>&1 || rc=$?
  grep -E '^[0-9]+% tests passed|^The following tests FAILED|^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' \
    build-san/test.log || true
  if [ "$rc" -ne 0 ]; then
    grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' build-san/test.log | tail -n 200
    exit "$rc"
  fi
}

# One fuzz target: its seeds, then SECONDS_EACH of new inputs. Prints one line a pass; a failure prints the
# whole output and ends with 1.
fuzz_one() {
  local name=$1 corpus=fuzz/corpus/$1 work out rc=0
  [ -d "$corpus" ] || { echo "no seed corpus for $name"; return 1; }
  work=$(mktemp -d)
  out="fuzz_$name: $(ls "$corpus" | wc -l) seeds, then ${SECONDS_EACH}s"
  # New inputs go to a scratch folder; the committed corpus is only read. One line a pass: libFuzzer's last
  # statistics line ("#N DONE cov: ...") and its "Done N runs in S second(s)".
  for pass in seeds new; do
    if [ "$pass" = seeds ]; then args=(-runs=0 "$corpus"); else
      args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 -print_final_stats=0 "$work" "$corpus"); fi
    if ! ./build-san/fuzz/fuzz_"$name" "${args[@]}" >"$work.log" 2>&1; then
      cat "$work.log"; echo "fuzz_$name failed ($pass)"; rc=1; break
    fi
    stats=$(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)[[:space:]]' "$work.log" | tail -n 1 | tr -s '[:space:]' ' ' | sed 's/ $//')
    done_line=$(grep -E '^Done [0-9]+ runs' "$work.log" | tail -n 1)
    out+=$'\n'"   $pass: ${stats:-no statistics line}${done_line:+; $done_line}"
  done
  rm -rf "$work" "$work.log"
  [ "$rc" -eq 0 ] && echo "-- $out"
  return "$rc"
}

fuzz() {
  echo "== fuzz targets ($JOBS at a time)"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export -f fuzz_one
  export SECONDS_EACH
  local names
  names=$(for src in fuzz/*.cpp; do basename "$src" .cpp; done)
  # Each target's lines are printed together when it ends; the first failure fails the pass.
  printf '%s\n' $names | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$@"' _ {}
}

# One shard of one ThreadSanitizer test program: tsan_shard <program> <filter> <shards> <index>.
tsan_shard() {
  local log
  log=$(mktemp)
  if ! GTEST_TOTAL_SHARDS=$3 GTEST_SHARD_INDEX=$4 KX_TEST_TMP=$PWD/build-tsan/testtmp \
       ./build-tsan/"$1" --gtest_brief=1 --gtest_filter="$2" >"$log" 2>&1; then
    cat "$log"; echo "$1 (shard $4 of $3) failed under ThreadSanitizer"; rm -f "$log"; return 1
  fi
  echo "-- $1 shard $4 of $3: $(grep -E '^\[  PASSED  \]' "$log" | head -n 1)"
  rm -f "$log"
}

tsan() {
  echo "== tests that run threads, under ThreadSanitizer"
  cmake -S . -B build-tsan "${CLANG_TREE[@]}" -DKX_TSAN=ON >/dev/null
  ninja -C build-tsan -j "$JOBS" kx_storage_tests kx_engine_tests kx_scenario_tests \
    >build-tsan/build.log 2>&1 || { cat build-tsan/build.log; exit 1; }
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  export -f tsan_shard
  # The storage and engine tests whole; of the scenario tests, the transports: reader, sender, receive and
  # disconnecter threads on one connection, the loop-back and core transports, the distributed twin.
  {
    for i in 0 1 2; do echo "storage/kx_storage_tests * 3 $i"; done
    echo "engine/kx_engine_tests * 1 0"
    echo "scenario/kx_scenario_tests TTransportClient*:CoreTransport*:LoopBack*:AppMessageHook*:DistributedTwin* 1 0"
  } | xargs -P "$JOBS" -L 1 bash -c 'tsan_shard "$@"' _
}

# KX_DROP_TREES=1 removes each tree once no later pass of this run needs it (a CI machine's disk is small).
for i in "${!passes[@]}"; do
  case "${passes[$i]}" in
    san-build) san_build ;;
    san-test) san_test ;;
    fuzz) fuzz ;;
    tsan) tsan ;;
    *) echo "unknown pass: ${passes[$i]} (san-build, san-test, fuzz, tsan)"; exit 2 ;;
  esac
  if [ "${KX_DROP_TREES:-0}" = 1 ]; then
    later=" ${passes[*]:$((i + 1))} "
    [[ $later == *" san-"* || $later == *" fuzz "* ]] || rm -rf build-san
    [[ $later == *" tsan "* ]] || rm -rf build-tsan
  fi
done
echo "== reliability passes done"
