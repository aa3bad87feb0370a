#!/usr/bin/env bash
# Times each pass of CI (.ci/run) and prints a table: wall time, CPU time (user + system of everything the
# pass ran), CPU-minutes per thousand lines of C++ and what the pass covered.
#   scripts/ci_time.sh [--cores 0,1] [--empty-cache] [--keep]
# --cores       runs every pass on these cores only (taskset), with as many parallel jobs as cores;
# --empty-cache gives the compiler cache a new empty folder for this run (a clean CI machine);
# --keep        keeps the build folders (by default they are removed first, so every pass builds from nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
cores="" empty=0 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --empty-cache) empty=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1"; exit 2 ;;
  esac
done
bash scripts/deps.sh
run=()
if [ -n "$cores" ]; then
  run=(taskset -c "$cores")
  export KX_JOBS=$(taskset -c "$cores" nproc)
fi
if [ "$empty" = 1 ]; then
  CCACHE_DIR=$(mktemp -d /tmp/kx-ccache.XXXXXX)
  export CCACHE_DIR
  trap 'rm -rf "$CCACHE_DIR"' EXIT
fi
[ "$keep" = 1 ] || rm -rf build build-san build-tsan
mkdir -p ci-time

kloc=$(git ls-files '*.cpp' '*.h' | xargs cat | wc -l | awk '{printf "%.1f", $1 / 1000}')
rows=()
total_wall=0 total_cpu=0
# Runs one pass under /usr/bin/time; its output goes to ci-time/<name>.log.
pass() {
  local name=$1 what=$2; shift 2
  local log=ci-time/$name.log tf
  tf=$(mktemp)
  echo "-- $name: $*"
  if ! /usr/bin/time -f "%e %U %S" -o "$tf" "${run[@]}" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"; echo "pass $name failed (log: $log)"; exit 1
  fi
  read -r wall user sys <"$tf"; rm -f "$tf"
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.1f", (u + s) / 60}')
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN {print a + b}')
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN {print a + b}')
  rows+=("$(printf '| %-10s | %6.1f | %6.1f | %5.2f | %s |' "$name" "$(awk -v w="$wall" 'BEGIN {print w / 60}')" \
           "$cpu" "$(awk -v c="$cpu" -v k="$kloc" 'BEGIN {print c / k}')" "$what")")
}

# The build of the README's test command (scripts/test.sh), then its tests on that build.
pass build "the test command's build (GCC, libraries at -O1, no benchmarks)" bash scripts/test.sh --build-only
# Tests of a tree: every test of its GoogleTest programs (which ctest may run whole, in shards) and the
# other ctest tests.
count_tests() {
  local n p
  n=$(ctest --test-dir "$1" -N | grep -c -E '^ +Test +#[0-9]+: ' | tr -d ' ')
  n=$(( n - $(ctest --test-dir "$1" -N | grep -c -E '^ +Test +#[0-9]+: kx_[a-z_]+_tests/[0-9]+$') ))
  for p in $(find "$1" -path '*/CMakeFiles' -prune -o -type f -name 'kx_*_tests' -perm -u+x -print); do
    n=$(( n + $("$p" --gtest_list_tests | grep -c '^  ') ))
  done
  echo "$n"
}
tests=$(count_tests build)
pass tests "$tests tests, shuffled" env KX_TEST_SHUFFLE=1 bash scripts/test.sh
# The walks through the program on the tests' build with the reliability passes meanwhile, as .ci/run runs
# them.
walk_steps=$(cat tools/kx_walk.sh tools/walk.d/*.sh | grep -c -E '^ *"[0-9a-z]{2,3}-[^|]*\|')
pass walks+rel "the local walk ($walk_steps steps) in two halves and the network walk; beside them the clang ASan+UBSan+fuzzer tree, its tests, $(ls fuzz/*.cpp | wc -l) fuzz targets (seeds + ${KX_FUZZ_SECONDS:-5}s each), the ThreadSanitizer tree's tests" \
  bash scripts/walks_and_reliability.sh san-build san-test fuzz tsan

echo
echo "$(git rev-parse --short HEAD), ${kloc}k lines of C++, cores: ${cores:-all ($(nproc))}, compiler cache: $([ "$empty" = 1 ] && echo empty || echo as found)"
echo "| pass       | wall min | CPU min | CPU min / k lines | covers |"
echo "|------------|---------:|--------:|------------------:|--------|"
printf '%s\n' "${rows[@]}"
printf '| %-10s | %6.1f | %6.1f | %5.2f | |\n' total "$(awk -v w="$total_wall" 'BEGIN {print w / 60}')" "$total_cpu" \
  "$(awk -v c="$total_cpu" -v k="$kloc" 'BEGIN {print c / k}')"
