#!/usr/bin/env bash
# Runs tools/ui_window_check on a virtual X server with a window manager and drives it with xdotool.
#   real_window.sh click <ui_window_check> <work folder>
#       clicks once into the inactive window A while window B is active; the program's output follows.
#   real_window.sh idle <ui_window_check> <work folder> <seconds>
#       leaves the caret window alone and prints "cpu_ms N": the CPU time it used in those seconds.
# Exit code: the program's, or 3 when the desktop could not be set up.
set -u
what=$1 prog=$2 work=$3
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
wait_for() {  # wait_for <tenths of a second> <command...>
  local n=$1; shift
  for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
# Servers started by tests running side by side can race for one display number, and the loser ends
# after naming it: the server and its window manager are started again, up to three times.
started=
for attempt in 1 2 3; do
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  if wait_for 100 test -s "$work/display"; then
    export DISPLAY=":$(head -1 "$work/display")"
    openbox >"$work/wm.log" 2>&1 &
    pids+=($!)
    if wait_for 300 wm_up; then started=1; break; fi
  fi
  cleanup
  pids=()
done
[ -n "$started" ] || { echo "the window manager did not start"; cat "$work/xvfb.log" "$work/wm.log" 2>/dev/null; exit 3; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

case $what in
  click)
    "$prog" --click --seconds 20 >"$work/out.txt" 2>"$work/err.txt" &
    app=$!
    pids+=($app)
    wait_for 300 grep -q ready "$work/out.txt" || { cat "$work/out.txt" "$work/err.txt"; exit 3; }
    b_active() { [ "$(xdotool getactivewindow getwindowname)" = kx-click-b ]; }
    wait_for 150 b_active || { echo "window B did not become active: $(xdotool getactivewindow getwindowname 2>&1)"; cat "$work/wm.log"; xdotool search --name kx-click; exit 3; }
    a=$(xdotool search --name '^kx-click-a$' | head -1)
    xdotool mousemove --window "$a" 120 100 click 1
    wait "$app"
    rc=$?
    cat "$work/out.txt"
    exit $rc
    ;;
  idle)
    seconds=$4
    "$prog" --caret --seconds $((seconds + 10)) >"$work/out.txt" 2>"$work/err.txt" &
    app=$!
    pids+=($app)
    wait_for 300 grep -q ready "$work/out.txt" || { cat "$work/out.txt" "$work/err.txt"; exit 3; }
    sleep 1
    ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
    t0=$(ticks)
    sleep "$seconds"
    t1=$(ticks)
    echo "cpu_ms $(( (t1 - t0) * 1000 / $(getconf CLK_TCK) ))"
    ;;
esac
