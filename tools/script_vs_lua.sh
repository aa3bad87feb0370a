#!/usr/bin/env bash
# Runs each program of bench/programs/ as a whole kxscript run and as its Lua twin under lua5.4, best of
# three times each, checks that both print the same answer and prints the ratio.
#   tools/script_vs_lua.sh [kxscript binary] [program name ...]
# The binary defaults to build-run/tools/kxscript (scripts/run.sh's -O2 tree), else build/tools/kxscript.
# KX_RUNS sets the number of runs (3). lua5.4 is only run, never linked.
set -euo pipefail
cd "$(dirname "$0")/.."
kxscript=${1:-}
[ $# -eq 0 ] || shift
if [ -z "$kxscript" ]; then
  kxscript=build-run/tools/kxscript
  [ -x "$kxscript" ] || kxscript=build/tools/kxscript
fi
lua=${KX_LUA:-lua5.4}
runs=${KX_RUNS:-3}
command -v "$lua" >/dev/null || { echo "$lua is not installed" >&2; exit 3; }
[ -x "$kxscript" ] || { echo "no kxscript at $kxscript" >&2; exit 3; }
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(start counting fib list_sum words format merge_sort)

# The best time in milliseconds of the command's runs: the processor time (user + system) by default,
# the wall-clock time with KX_WALL=1 (on a loaded machine the processor time is the steadier figure).
# Sets $best to it and $answer to what the last run printed.
best_ms() {
  local ms i times out real user system
  best=
  out=$(mktemp)
  for ((i = 0; i < runs; i++)); do
    times=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" >"$out"; } 2>&1 )
    read -r real user system <<<"$times"
    if [ "${KX_WALL:-0}" = 1 ]; then
      ms=$(awk -v r="$real" 'BEGIN { printf "%d", r * 1000 + 0.5 }')
    else
      ms=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
    fi
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  answer=$(cat "$out")
  rm -f "$out"
}

printf '%-12s %10s %10s %7s\n' program "kxscript ms" "lua ms" ratio
status=0
for name in "${programs[@]}"; do
  best_ms "$kxscript" "bench/programs/$name.ks"; ours=$best; ourAnswer=$answer
  best_ms "$lua" "bench/programs/$name.lua"; theirs=$best; theirAnswer=$answer
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
  note=
  if [ "$ourAnswer" != "$theirAnswer" ]; then note="  answers differ: '$ourAnswer' / '$theirAnswer'"; status=1; fi
  printf '%-12s %10s %10s %6sx%s\n' "$name" "$ours" "$theirs" "$ratio" "$note"
done
exit $status
