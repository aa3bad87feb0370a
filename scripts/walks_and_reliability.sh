#!/usr/bin/env bash
# The walks through the program on the test tree's build, with reliability passes (scripts/reliability.sh)
# run meanwhile: the local walk in two halves side by side, each on a virtual screen and in a user folder
# of its own, the network walk to the test application server and the short walk at twice the screen's
# scale (KX_WALK_SCALE=2) beside them.
#   bash scripts/walks_and_reliability.sh [PASS ...]     (default: san-build; CI: san-build san-test fuzz tsan)
# A walk spends most of its time waiting for the program and a still screen, so four walks on two cores
# take little more than the longest alone, and the passes run at the lowest priority: the walked programs
# and the X servers keep the CPU they ask for, and each shot waits only for its own programs to be idle.
# Each walk's output is printed once it ends, then the passes' output once they end; the script ends with
# the first failure's code (a failed walk stops the passes). KX_WALK_ONLY=1 runs the walks alone.
set -euo pipefail
cd "$(dirname "$0")/.."
passes=("$@")
[ ${#passes[@]} -gt 0 ] || passes=(san-build)
beside=
if [ "${KX_WALK_ONLY:-0}" != 1 ]; then
  beside_log=$(mktemp)
  # A session of its own, so that a failed walk stops the passes (ninja, its compilers, the tests) with it.
  setsid nice -n 19 bash scripts/reliability.sh "${passes[@]}" >"$beside_log" 2>&1 &
  beside=$!
  trap 'kill -- "-$beside" 2>/dev/null || true' EXIT
fi

# The local walk's halves. The second takes the designer's parts that build on each other (the class
# browser's class and the design mode's list source for the place wizard, whose card the editing chain
# reorders, the script button for the script editor, the class browser's «Клиент» for the constructor's
# relation), the other long designer parts and the help, the older scenario (a program of its own) and the
# designer's services part; the first takes every other part, new parts included. Each half walks the goods,
# the logins and the restart itself.
second_half="90-* 96-* 97-* 98-* 99-model* 99e-* 99g-* 99h-* 99i-* 99k-* 99m-* 99s-* 99w-* 99y-* 99z-*"
first=() second=()
for part in tools/walk.d/*.sh; do
  name=$(basename "$part" .sh)
  in_second=0
  for pattern in $second_half; do
    # shellcheck disable=SC2053
    [[ $name == $pattern ]] && in_second=1
  done
  if [ "$in_second" = 1 ]; then second+=("$name"); else first+=("$name"); fi
done

logs=$(mktemp -d)
walk() {
  local label=$1; shift
  # Each walk has its own runtime folder: the program allows one instance per runtime folder.
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  env XDG_RUNTIME_DIR="$runtime" KX_RUN_BUILT=1 KX_WALK_SETTLE=8 "$@" bash tools/kx_walk.sh "$(mktemp -d)" \
    >"$logs/$label.log" 2>&1
}
started=$(date +%s)
walk local-1 KX_WALK_PARTS="${first[*]}" &
w1=$!
walk local-2 KX_WALK_PARTS="${second[*]}" &
w2=$!
walk network KX_WALK_NETWORK=1 &
w3=$!
walk scale-2 KX_WALK_SCALE=2 &
w4=$!
rc=0
for w in "$w1:local-1" "$w2:local-2" "$w3:network" "$w4:scale-2"; do
  code=0
  wait "${w%%:*}" || code=$?
  label=${w#*:}
  echo "== the walk $label: code $code, done $(( $(date +%s) - started )) s after the start"
  cat "$logs/$label.log"
  [ "$rc" != 0 ] || rc=$code
done
rm -rf "$logs"
if [ "$rc" != 0 ]; then
  echo "a walk failed (code $rc)"
  exit "$rc"
fi
[ -n "$beside" ] || exit 0
echo "the walks are done; waiting for ${passes[*]}"
wait "$beside" || rc=$?
trap - EXIT
echo "== ${passes[*]}: code $rc, done $(( $(date +%s) - started )) s after the start"
cat "$beside_log"
rm -f "$beside_log"
exit "$rc"
