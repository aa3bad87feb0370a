#!/usr/bin/env bash
# The program as a new user runs it, on a virtual X server: Xvfb with the openbox window manager, a
# fresh user folder, `bash scripts/run.sh` (which builds and starts the program), then the walk's steps
# driven with xdotool. After every step a screenshot of the screen goes to the shot folder and must not
# be blank (at least KX_WALK_MIN_COLOURS colours); at the end the exit question is answered Yes and the
# program must end with code 0. Skips with a message (and code 0) when Xvfb, openbox or xdotool is missing.
#
#   bash tools/kx_walk.sh [SHOT_FOLDER]        (default doc/screenshots)
#
# Environment: KX_WALK_TIMEOUT seconds to wait for the first window (default 1800: the build comes
# first), KX_WALK_SETTLE the most seconds a step may take to settle before its shot (default 2),
# KX_WALK_FIXED_SLEEPS=1 makes every "sleep" of a step wait its whole time (by default one of 2 s or more
# ends once the program has settled), KX_WALK_KEEP=1 keeps the user folder,
# KX_RUN_BUILT=1 walks the program already built (run.sh then neither installs nor builds),
# KX_WALK_NETWORK=1 walks the network login to kxtestserver instead (tools/kx_walk_network.sh),
# KX_WALK_PARTS="GLOB ..." walks only the parts of tools/walk.d whose names (without ".sh") match one of
# the blank-separated patterns (default: every part), e.g. KX_WALK_PARTS="99h*" (the goods' steps and the
# logins are always walked),
# KX_WALK_SCREEN=WIDTHxHEIGHT sizes the virtual screen (default 1280x800; 1366x768 is the other common
# laptop screen: the desktop's steps hold there, and the points on forms and dialogs, which stand
# elsewhere at another size, are found from where the program says each form stands),
# KX_WALK_SCALE=2 walks only a few steps of its own (below), one run, at that screen scale (KX_SCALE) on
# a screen of 2732x1536 unless KX_WALK_SCREEN says otherwise: the "at" steps' points, written at the
# plain scale, grow by the factor from where the program says each form stands, and a form or menu item
# not found fails the walk. Steps are
# lines of the STEPS table below: a name (the screenshot's name) and the xdotool arguments; the local walk
# then starts the program a second time on the same folder and walks STEPS_AGAIN.
set -euo pipefail
# Checks read listings from here-strings, never "printf | grep -q": grep -q stops at its first match, the
# writer may then die of SIGPIPE, and pipefail turns a found line into a failed check.
cd "$(dirname "$0")/.."
repo=$(pwd)
shots=${1:-doc/screenshots}
case $shots in /*) ;; *) shots=$repo/$shots ;; esac

# name | xdotool commands, ";" between two (empty: nothing, only the screenshot; "sh NAME" runs the walk's
# shell function NAME instead; "at CAPTION DX DY ARGS" moves the pointer to DX, DY from the top left
# corner of the newest form of the caption, blanks in it written "_" ("-" the desktop, which has none),
# then runs the xdotool ARGS). The login dialog opens with the focus in the user name while none is
# remembered (the first run), else in the password edit, where Shift+Tab goes back to the user name. A
# new user types "user", leaves the password empty and presses Enter. On the desktop (its origin at 1,39 of the screen; the
# fields one under the other at the left, the goods grid right of them) the user types a Russian name, a
# price and a quantity into the first goods, Enter moving along the fields; picks a date in the calendar
# of Дата поступления (the day after the stored 1 December); chooses a month in the combo and toggles the check;
# types a discount; moves in the grid with the arrows (the fields follow) and comes back. Under the grid
# «Создать» opens the good's form: a name and a price typed, OK (the grid moves to the new good);
# «Изменить» opens it again: a part of two suppliers' names typed and Enter open the suppliers' list
# narrowed to those two, Page Down and Enter choose the last, OK; a row clicked and «Удалить» asks, Enter
# answers Yes: the row is the third good, reached from the first with Home and two steps down whatever
# the number of goods and wherever the grid is scrolled.
# The date field, the drop-down button of its actions at its right end and the menu's second item, the
# calendar (it opens under the field on the field's date, its day grid focused: the arrows move the day,
# Enter chooses it).
date_field="100 277"
date_button="156 277"
date_menu_calendar="190 320"
# The buttons under the goods grid: Создать, Изменить, Удалить.
create_button="411 403"
modify_button="519 403"
delete_button="627 403"
# The good's form opens at the button that opened it, over the grid, its name field focused: OK of the
# form «Создать» opened; the supplier's field and OK of the one «Изменить» opened.
create_form_ok="480 476"
modify_form_supplier="708 378"
modify_form_ok="588 476"
# A row of the goods grid (its second when the list is at its top): a click there focuses the grid; Home
# and End then go to the first and last good (the data grid moves over the whole list).
goods_grid_row="470 155"
STEPS=(
  "01-login-dialog|"
  "02-starter-desktop|key ctrl+a;type user;key Tab;key Return"
  "03-name-typed|mousemove 175 133 click 1;key ctrl+a;type Молоко"
  "04-price-quantity-typed|key Return;key Home;key Delete;key Delete;type 57;key Return;key ctrl+a;type 12"
  "05-action-menu|mousemove $date_field click 1;mousemove $date_button click 1"
  "06-calendar|mousemove $date_menu_calendar click 1"
  "07-date-picked|key Right;key Return"
  "08-month-chosen|mousemove 60 327 click 1;key Up;key Return"
  "09-in-stock-toggled|mousemove 35 373 click 1"
  "10-discount-typed|mousemove 75 469 click 1;key ctrl+a;type 10;key Return"
  "11-grid-row-down|mousemove 470 155 click 1;key Down"
  "12-grid-row-up|key Up"
  "13-create-form|mousemove $create_button click 1"
  "14-create-typed|type Кефир;key Return;key Home;key Delete;type 64;key Return"
  "15-created|mousemove $create_form_ok click 1"
  "16-modify-form|mousemove $modify_button click 1"
  "17-supplier-list|mousemove $modify_form_supplier click 1;key ctrl+a;type ая;key Return"
  "18-supplier-chosen|key Next;key Return"
  "19-modified|mousemove $modify_form_ok click 1"
  "20-delete-question|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;key Down;sleep 1;mousemove $delete_button click 1"
  "21-deleted|key Return"
)
# The second run on the same folder: the dialog remembers the user name, so Enter alone logs in; the
# desktop shows the goods as they were stored.
STEPS_AGAIN=(
  "24-second-run-login|"
  "25-second-run-desktop|key Return"
)
# Each further part of the starter walks its own steps, from tools/walk.d/*.sh in name order: a file
# appends to STEPS (after the goods' steps, before the logout), to STEPS_AGAIN (the second run, before
# its exit) and to DESIGNER_STEPS (the second run, after the designer's login), starts and ends on the
# desktop with no form open, names its shots in its own number range, and may add to WALK_CHECKS the
# name of a function run after each run of the local walk with the run's label and the user folder (it
# exits 1 with a message when the stored data is not as walked).
WALK_CHECKS=()
# Steps walked after the designer's login on the second run (a part may append to them).
DESIGNER_STEPS=()
# Steps walked on the first run after the user's logout, before the exit question (a part may append
# to them: it logs in, and ends logged in as "user" again, the name the second run's login remembers).
FIRST_DESIGNER_STEPS=()
# A text on the clipboard keeps a design menu's items where they stand whatever an earlier part left there
# (the menu offers «Вставить из буфера обмена» while it holds text): a part's step runs it with
# "sh walk_clipboard_text". xclip stays in the background owning the clipboard until a program takes it.
walk_clipboard_text() { printf '%s' "Склад" | xclip -selection clipboard -loops 0 >/dev/null 2>&1 & sleep 0.3; }
walk_scale=${KX_WALK_SCALE:-}
if [ -n "$walk_scale" ] && ! [[ $walk_scale =~ ^[1-4]$ ]]; then
  echo "kx_walk: KX_WALK_SCALE wants a whole factor from 1 to 4 (got \"$walk_scale\")"
  exit 2
fi
if [ "${KX_WALK_NETWORK:-0}" != 1 ] && [ -z "$walk_scale" ]; then
  read -ra part_patterns <<<"${KX_WALK_PARTS:-*}"
  for part in tools/walk.d/*.sh; do
    [ -e "$part" ] || continue
    part_name=$(basename "$part" .sh)
    chosen=0
    for pattern in "${part_patterns[@]}"; do
      # shellcheck disable=SC2053
      [[ $part_name == $pattern ]] && chosen=1
    done
    [ "$chosen" = 1 ] || continue
    # shellcheck disable=SC1090
    . "$part"
  done
fi
# The logout comes while a new good's form is open with a name typed and not confirmed: nothing of it is
# stored (tools/walk.d/10-forms-photo.sh checks).
STEPS+=(
  "39-form-open-at-logout|mousemove $create_button click 1;sleep 2;type Брошенный;key Return"
  "22-logged-out|key ctrl+l"
  "${FIRST_DESIGNER_STEPS[@]}"
  "23-exit-question|key ctrl+q"
)
# Last, the designer logs in once (the remembered "user" replaced, the built-in password typed) and stands
# on the desktop kestrovane.ini names, «Рабочий стол», from the designer's own forms (the designer's first
# session started them from the users' forms), with the designer's tools.
STEPS_AGAIN+=(
  "27-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517"
  "28-designer-logged-in|key Return"
  "${DESIGNER_STEPS[@]}"
  "26-second-run-exit-question|key ctrl+q"
)

# The walk at a larger screen scale: the user's login and desktop, a good's form opened with «Создать»
# under the goods grid and left with its «Отмена»; the designer's login, editing mode, the design menu opened
# low on the desktop's free space (the pictures beside its items, single and made of parts, at the
# screen's scale) and its «Свойства формы»; the dialog left with Escape, run mode, the exit question.
if [ -n "$walk_scale" ]; then
  export KX_SCALE=$walk_scale
  # The points on the desktop at the plain scale, from its top left corner: «Создать», the free space.
  scaled_create_button="- 410 364"
  scaled_design_menu_at="- 299 661"
  # «Отмена» of the good's form.
  scaled_good_cancel="Товар 176 435"
  STEPS=(
    "s01-login-dialog|"
    "s02-desktop|key ctrl+a;type user;key Tab;key Return"
    "s03-good-form|at $scaled_create_button click 1;sleep 2"
    "s04-good-form-left|at $scaled_good_cancel click 1;sleep 2"
    "s05-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517"
    "s06-designer-desktop|key Return;sleep 2"
    "s07-design-menu|key F5;sleep 2;sh walk_clipboard_text;at $scaled_design_menu_at click 3;sleep 1"
    "s08-form-props|at menu>Свойства_формы 20 8 click 1;sleep 2"
    "s09-exit-question|key Escape;sleep 1;key F5;sleep 2;key ctrl+q"
  )
  # Every point of the walk stands on a form or item the program showed.
  check_scaled_places() {
    [ -s "$form_misses" ] || return 0
    echo "kx_walk: $1: forms or menu items not shown (step and caption):"
    sed 's/^/  /' "$form_misses"
    exit 1
  }
fi

for tool in Xvfb openbox xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "kx_walk: skipped: $tool is not installed (bash scripts/deps.sh installs it)"
    exit 0
  fi
done

work=$(mktemp -d)
home=$work/home
pids=()
finish() {
  local rc=$?
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${KX_WALK_KEEP:-0}" = 1 ]; then echo "kx_walk: user folder kept in $home"; else rm -rf "$work"; fi
  exit $rc
}
trap finish EXIT

# The virtual screen: Xvfb picks a free display and writes its number once it listens.
default_screen=1280x800
[ -z "$walk_scale" ] || default_screen=$((1366 * walk_scale))x$((768 * walk_scale))
screen=${KX_WALK_SCREEN:-$default_screen}
if ! [[ $screen =~ ^[0-9]{3,4}x[0-9]{3,4}$ ]]; then
  echo "kx_walk: KX_WALK_SCREEN wants WIDTHxHEIGHT, such as 1366x768 (got \"$screen\")"
  exit 2
fi
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "kx_walk: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
# The Russian layout first, as a Russian user has it (xdotool types the Latin letters through the second).
setxkbmap -layout ru,us 2>/dev/null || echo "kx_walk: setxkbmap failed; the keyboard stays as it was"

# The tree run.sh starts the program from: the test tree with KX_RUN_BUILT=1, else its own.
if [ "${KX_RUN_BUILT:-0}" = 1 ]; then shot_tool=${KX_BUILD_DIR:-build}; else shot_tool=${KX_BUILD_DIR:-build-run}; fi
case $shot_tool in /*) ;; *) shot_tool=$repo/$shot_tool ;; esac
shot_tool_dir=$shot_tool/tools
shot_tool=$shot_tool/tools/kx_screen_shot

# Where the forms stand: the program writes each shown form's caption and screen place to this file
# (KX_FORM_PLACES), and each item of a shown menu as "menu>" and its caption (the top menu writes "menu>"
# alone first); steps on a form or a menu item find it there ("at" below) at any screen size and whatever
# earlier parts changed in a menu. form_origin CAPTION prints the left and top of the newest form of the
# caption, or of the item of the menu open now (waiting a little for it to show); when there is none it
# prints nothing and writes the step's name and the caption to form_misses (a part's check may fail on it).
export KX_FORM_PLACES=$work/form-places
form_misses=$work/form-misses
form_origin() {
  local line
  for _ in $(seq 30); do
    line=$(iconv -f CP1251 -t UTF-8 -c "$KX_FORM_PLACES" 2>/dev/null | awk -F'\t' -v c="$1" '
      BEGIN { menu = index(c, "menu>") == 1 }
      menu && $1 == "menu>" { p = "" }
      $1 == c { p = $2 }
      END { print p }' || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  if [ -z "$line" ]; then
    echo "kx_walk: no form \"$1\" was shown" >&2
    printf '%s\t%s\n' "${name:-}" "$1" >>"$form_misses"
    return
  fi
  awk '{print $1, $2}' <<<"$line"
}

# The program's start: run.sh in a fresh user folder. KX_WALK_NETWORK=1 walks the network login instead
# (tools/kx_walk_network.sh: the application server, a client folder, its own steps).
start_program() { KX_HOME=$home exec bash scripts/run.sh; }
# After a login step the main window carries the desktop form's name as its title: the login went through.
after_step() {
  local expected
  case $1 in
    *-desktop) expected="Рабочий стол" ;;
    28-designer-logged-in) expected="Рабочий стол" ;;
    *) return 0 ;;
  esac
  local title
  title=$(xdotool getwindowname "$wid" 2>/dev/null || true)
  if [ "$title" != "$expected" ]; then
    echo "kx_walk: $1: the login did not open the desktop (window title \"$title\")"
    grep -a -v "Stack:" "$home/kestrovane.log" 2>/dev/null | iconv -f CP1251 -t UTF-8 -c | tail -n 5 || true
    exit 1
  fi
}
if [ "${KX_WALK_NETWORK:-0}" = 1 ]; then
  # shellcheck source=tools/kx_walk_network.sh
  . tools/kx_walk_network.sh
fi
# One run of the program: started, its steps walked with a screenshot after each, the exit question of
# the last step answered Yes; the program must end with code 0.
walk_program() {
  start_program >"$work/run.log" 2>&1 &
  program=$!
  pids+=($program)

  # The first window of the program (run.sh ends by becoming the program, so its process is the program's).
  wid=
  deadline=$(( $(date +%s) + ${KX_WALK_TIMEOUT:-1800} ))
  while [ -z "$wid" ] && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$program" 2>/dev/null; do
    wid=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n1 || true)
    sleep 0.5
  done
  if [ -z "$wid" ]; then
    echo "kx_walk: no window of the program appeared"
    tail -n 30 "$work/run.log"
    return 1
  fi
  for step in "$@"; do
    name=${step%%|*}
    args=${step#*|}
    # Several xdotool commands of one step are separated by ";".
    IFS=';' read -ra commands <<<"$args"
    for command in "${commands[@]}"; do
      if [[ $command == "sh "* ]]; then
        "${command#sh }"
      elif [[ $command == "at "* ]]; then
        # "at CAPTION DX DY [xdotool arguments]": the pointer to DX, DY from the top left corner of the
        # newest form of the caption (blanks written "_"; "menu>CAPTION" an item of the menu open now),
        # then the rest; nothing when there is no such form or item (the miss is written down).
        local at_caption at_dx at_dy at_rest at_origin
        read -r _ at_caption at_dx at_dy at_rest <<<"$command"
        # "-" is the newest form shown without a caption: the desktop, shown after the main window.
        [ "$at_caption" != - ] || at_caption=
        at_origin=$(form_origin "${at_caption//_/ }")
        if [ -n "$at_origin" ]; then
          # shellcheck disable=SC2086
          xdotool mousemove $((${at_origin% *} + at_dx * ${walk_scale:-1})) \
            $((${at_origin#* } + at_dy * ${walk_scale:-1})) $at_rest
        fi
      elif [[ $command =~ ^sleep\ (([2-9]|[1-9][0-9]+)(\.[0-9]+)?)$ ]] && [ "${KX_WALK_FIXED_SLEEPS:-0}" != 1 ]; then
        # A pause of 2 s or more waits for the program to take the input in: it ends once the walked
        # programs are idle and the screen still (at least a second), at most after the seconds given.
        # Shorter pauses (and every pause with KX_WALK_FIXED_SLEEPS=1) wait their time.
        "$shot_tool" --wait "${BASH_REMATCH[1]}" --watch "$(IFS=,; echo "${pids[*]}")"
      elif [ -n "$command" ]; then
        # shellcheck disable=SC2086
        xdotool $command
      fi
    done
    # The program paints and settles: the shot waits for an idle machine and a still screen, at most
    # KX_WALK_SETTLE seconds (slow machines want more).
    settle_start=$(date +%s%N)
    out=$("$shot_tool" --settle "${KX_WALK_SETTLE:-2}" --watch "$(IFS=,; echo "${pids[*]}")" --out "$shots/$name.png")
    settled=$(( ($(date +%s%N) - settle_start) / 100000000 ))
    colours=${out#colours=}
    if [ "$colours" -lt "$min" ]; then
      echo "kx_walk: $name.png is blank ($colours colours)"
      return 1
    fi
    echo "kx_walk: $name.png ($colours colours, settled in $((settled / 10)).$((settled % 10)) s)"
    # A mode may check more after a step (the network mode: that the login opened the desktop).
    if declare -F after_step >/dev/null; then after_step "$name"; fi
  done

  # A clean end: the exit question of the last step answered Yes (a mode may end otherwise, with
  # walk_end_key); the program must end with code 0.
  xdotool key --clearmodifiers "${walk_end_key:-Return}" || true
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "kx_walk: the program did not end after its window was closed"
    return 1
  fi
  rc=0
  wait "$program" || rc=$?
  kept=()
  for p in "${pids[@]}"; do [ "$p" = "$program" ] || kept+=("$p"); done
  pids=("${kept[@]}")
  if [ "$rc" -ne 0 ]; then
    echo "kx_walk: the program ended with code $rc"
    tail -n 30 "$work/run.log"
    return 1
  fi
  echo "kx_walk: the program ended with code 0"
}

# What the store holds after a run: the goods the user typed, read by the builder (kxstarter
# --list-goods, one line a «Товар»: name | price | quantity | arrival | month | in stock | supplier). The walk fails
# when the typed goods are not there as typed.
check_goods() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$home" --list-goods 2>&1 | grep "^goods: " || true)
  echo "kx_walk: stored goods after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! grep -q -F -x "goods: $expected_goods" <<<"$listed"; then
    echo "kx_walk: $1: the typed goods are not stored as typed (expected \"$expected_goods\")"
    exit 1
  fi
  # The good created in its form, with the supplier chosen from the list; the deleted one gone.
  if ! grep -q -E -x "goods: $created_goods" <<<"$listed"; then
    echo "kx_walk: $1: the created good or its chosen supplier is not stored (expected \"$created_goods\")"
    exit 1
  fi
  if grep -q -F "goods: $deleted_goods |" <<<"$listed"; then
    echo "kx_walk: $1: the deleted good \"$deleted_goods\" is still stored"
    exit 1
  fi
  local check
  for check in "${WALK_CHECKS[@]}"; do "$check" "$1" "$home"; done
}

mkdir -p "$shots"
min=${KX_WALK_MIN_COLOURS:-8}
walk_program "${STEPS[@]}"
if [ "${KX_WALK_NETWORK:-0}" != 1 ] && [ -z "$walk_scale" ]; then
  # The first goods as typed: the name, price and quantity, the day after 1 December from the calendar,
  # the month before December, В наличии toggled off.
  expected_goods="Молоко | 57,5 | 12 | 2.12.2026 | Ноябрь | false | Северный склад"
  # Кефир at 64 made in the good's form, the last supplier of the list narrowed by "ая"; the third
  # sample good deleted.
  created_goods="Кефир \| 64 \| .* \| Южная торговля"
  deleted_goods="Ручка шариковая"
  check_goods "the first run"
  walk_program "${STEPS_AGAIN[@]}"
  check_goods "the second run"
fi
[ -z "$walk_scale" ] || check_scaled_places "the walk at a screen scale of $walk_scale"
echo "kx_walk: screenshots in $shots"
grep -m1 "Kestrovane folder" "$work/run.log" || true
