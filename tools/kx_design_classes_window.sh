#!/usr/bin/env bash
# The class and type dialogs in real windows, tried as a new user would, on a virtual X server: Xvfb with
# the openbox window manager and the Russian keyboard layout (setxkbmap ru,us). Each gallery page of
# kx_designdialogs_gallery is shown in its own window (its driven mode, tools/gallery_driven.h) and driven
# with xdotool; the program writes a screenshot and its state after every step:
#   class_create     the name «Клиент» typed over the proposal, the naming attribute kept, «Основной
#                    ключ» checked, OK
#   class_props      «Предки» of «Отдел», «Укажите класс-предок», «Работник» chosen in the picker, OK:
#                    the model refuses (the page's attributes have no value identifiers, so they cannot
#                    be renumbered) and the error box says why; Enter closes it; then «Смена», which
#                    brings no attribute, chosen: the ancestor is listed
#   type_create      the name «Процент» typed, the exactness opened and 0,001 chosen, OK
# Text is typed 120 ms a letter: typed faster, xdotool's remapped keys may reach the program after
# xdotool has mapped them back, and letters go missing (the driver of the gallery tests waits for the
# program instead).
#   analytic_create  the name «Стаж по отделу» typed over the page's one
# Skips with a message (code 0) when Xvfb, openbox, xdotool or setxkbmap is missing. Not part of ctest:
# it takes about a minute and its shots are for looking at.
#
#   bash tools/kx_design_classes_window.sh [SHOT_FOLDER]   (default build/design-classes-window)
#
# Environment: KX_GALLERY the gallery program (default build/tools/kx_designdialogs_gallery).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
shots=${1:-build/design-classes-window}
case $shots in /*) ;; *) shots=$repo/$shots ;; esac
gallery=${KX_GALLERY:-$repo/build/tools/kx_designdialogs_gallery}
for p in Xvfb openbox xdotool setxkbmap xprop; do
  if ! command -v "$p" >/dev/null 2>&1; then
    echo "kx_design_classes_window: $p is not installed; skipped"
    exit 0
  fi
done
[ -x "$gallery" ] || { echo "kx_design_classes_window: no $gallery (build it first)"; exit 1; }
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${KX_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The virtual server on a free display, the window manager, the Russian layout.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.2; done
setxkbmap ru,us

page_index() { "$gallery" --list | grep -nx "$1" | cut -d: -f1 | awk '{ print $1 - 1 }'; }

# Runs one page: shows it, then for each step (xdotool arguments, or "snap NAME") acts and, after each
# action, waits until the program has handled it; "snap NAME" keeps the program's shot as NAME.png and its
# state as NAME.txt in the shot folder.
run_page() {
  local page=$1
  shift
  local index snaps until n=0 pid
  index=$(page_index "$page")
  snaps=$work/$page
  until=$work/$page.end
  mkdir -p "$snaps"
  "$gallery" --window --page "$index" --until "$until" --snaps "$snaps" >"$work/$page.log" 2>&1 &
  pid=$!
  pids+=($pid)
  xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
  local wid
  wid=$(xdotool search --onlyvisible --pid "$pid" | head -n1)
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  local origin=""
  snap() {
    n=$((n + 1))
    touch "$snaps/take-$n"
    for _ in $(seq 300); do [ -e "$snaps/take-$n" ] || break; sleep 0.1; done
    if [ -e "$snaps/take-$n" ]; then echo "kx_design_classes_window: $page: no shot $n"; cat "$work/$page.log"; exit 1; fi
    cp "$snaps/shot-$n.png" "$shots/$page-$1.png"
    cp "$snaps/state-$n.txt" "$shots/$page-$1.txt"
    origin=$(sed -n 's/^origin=//p' "$snaps/state-$n.txt" | tr ',' ' ')
  }
  snap 00-shown
  local step
  for step in "$@"; do
    case $step in
      snap\ *) snap "${step#snap }" ;;
      # "at X Y ..." : the pointer to X, Y of the page's client area, then the xdotool arguments.
      at\ *)
        set -- $step
        local ox oy
        read -r ox oy <<<"$origin"
        xdotool mousemove $((ox + $2)) $((oy + $3))
        shift 3
        [ $# -eq 0 ] || xdotool "$@"
        sleep 0.4
        ;;
      *)
        # shellcheck disable=SC2086
        eval "xdotool $step"
        sleep 0.4
        ;;
    esac
  done
  touch "$until"
  wait "$pid" || true
}

run_page class_create \
  "at 230 57 click 1" "key ctrl+Cyrillic_ef" "type --delay 120 Клиент" "snap 01-name-typed" \
  "at 45 283 click 1" "snap 02-key-checked" \
  "at 218 362 click 1" "snap 03-ok"

run_page class_props \
  "at 52 131 click 1" "snap 01-ancestors" \
  "at 515 119 click 1" "snap 02-ancestor-picker" \
  "at 187 119 click 1" "snap 03-classes-opened" \
  "at 240 167 click 1" "snap 04-class-chosen" \
  "at 430 354 click 1" "snap 05-refused" \
  "key Return" "snap 06-refusal-closed" \
  "at 515 119 click 1" "at 187 119 click 1" "at 240 191 click 1" "snap 07-second-class-chosen" \
  "at 430 354 click 1" "snap 08-ancestor-added"

run_page type_create \
  "at 230 53 click 1" "key ctrl+Cyrillic_ef" "type --delay 120 Процент" "snap 01-name-typed" \
  "at 235 187 click 1" "snap 02-exactness-open" \
  "key Up" "key Return" "snap 03-exactness-chosen" \
  "at 218 296 click 1" "snap 04-ok"

run_page analytic_create \
  "at 200 73 click 1" "key ctrl+Cyrillic_ef" "type --delay 120 'Стаж по отделу'" "snap 01-name-typed"

echo "kx_design_classes_window: shots in $shots"
