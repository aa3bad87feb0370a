#!/usr/bin/env bash
# The two walks through the program on the test tree's build (local, then over the network to the test
# application server), with the sanitizer tree (scripts/reliability.sh san-build) built meanwhile.
# The walks spend most of their time waiting for the program and a still screen, so the build runs at the
# lowest priority: the walked programs and the X server keep the CPU they ask for, and each shot waits only
# for the walked programs to be idle. Ends with the first failure's code; the build's output is printed
# once it is done.
set -euo pipefail
cd "$(dirname "$0")/.."
san_log=$(mktemp)
# A session of its own, so that a failed walk stops the whole build (ninja and its compilers) with it.
setsid nice -n 19 bash scripts/reliability.sh san-build >"$san_log" 2>&1 &
san=$!
trap 'kill -- "-$san" 2>/dev/null || true' EXIT
# The program as a new user runs it (the login, the starter desktop, logout, exit), on the tests' build.
# Each shot waits for a still screen and idle programs, at most KX_WALK_SETTLE seconds.
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KX_RUN_BUILT=1 KX_WALK_SETTLE=8 bash tools/kx_walk.sh "$(mktemp -d)"
# The same program logging in over the network to the test application server (the built tree again).
XDG_RUNTIME_DIR=$runtime KX_WALK_NETWORK=1 KX_RUN_BUILT=1 KX_WALK_SETTLE=8 bash tools/kx_walk.sh "$(mktemp -d)"
echo "the walks are done; waiting for the sanitizer tree's build"
rc=0
wait "$san" || rc=$?
trap - EXIT
cat "$san_log"
rm -f "$san_log"
exit "$rc"
