# Sourced by tools/kx_walk.sh: the deliveries' Gantt chart as a new user meets it (shots 60-69). Starts and
# ends on the desktop with no form open.
# «Поставки» in the row under the goods grid opens the chart over the deliveries, a planned band in the
# upper half of a delivery's row and the actual one in the lower half (the form at the desktop's left,
# the chart right of the goods' column; the first delivery, current, gives the marker its expected date).
gantt_button="951 403"
# Points of the chart's form «Поставки», from its top left corner (kx_walk.sh's "at"). The first
# delivery's planned band (Карандаш, 7 to 11 December) ends at its right edge here; a day is 30 pixels
# wide at the chart's first scale ("Дни"): the drag goes two days on in two moves.
gantt_band_end="Поставки 438 83"
gantt_band_day1="Поставки 468 83"
gantt_band_day2="Поставки 498 83"
# A right click on the chart's empty part opens its menu there: its first item sets the current date to
# the day under the mouse (10 December), the others zoom in and out (the menu opens at the click, so its
# items stand at fixed places from the form too).
gantt_chart="Поставки 394 261"
gantt_menu_set_date="Поставки 474 272"
gantt_menu_zoom_in="Поставки 474 301"
gantt_menu_zoom_out="Поставки 476 321"
# The chart's horizontal scroll bar (its right arrow) and the form's close button.
gantt_scroll_right="Поставки 836 376"
gantt_close="Поставки 845 14"
STEPS+=(
  "60-gantt-chart|mousemove $gantt_button click 1;sleep 2"
  # The planned end dragged two days on: the delivery's last planned day becomes 13 December.
  "61-gantt-band-dragged|at $gantt_band_end;mousedown 1;at $gantt_band_day1;at $gantt_band_day2;mouseup 1;sleep 1"
  # The menu names the day under the mouse; choosing it moves the marker there and stores that day as
  # the current delivery's expected date.
  "62-gantt-date-menu|at $gantt_chart click 3"
  "63-gantt-date-set|at $gantt_menu_set_date click 1"
  # In to hours: the days grow wide and the scroll bar moves the chart along them.
  "64-gantt-zoomed-in|at $gantt_chart click 3;sleep 1;at $gantt_menu_zoom_in click 1"
  "65-gantt-scrolled|at $gantt_scroll_right click --repeat 6 --delay 100 1"
  # Out twice: one step coarser than the chart began with ("По два дня"), which the next run keeps.
  "66-gantt-zoomed-out|at $gantt_chart click 3;sleep 1;at $gantt_menu_zoom_out click 1;sleep 1;at $gantt_chart click 3;sleep 1;at $gantt_menu_zoom_out click 1"
  "67-gantt-closed|at $gantt_close click 1"
)
STEPS_AGAIN+=(
  "68-gantt-zoom-kept|mousemove $gantt_button click 1;sleep 2"
  "69-gantt-closed-again|at $gantt_close click 1"
)
# The first delivery: its planned end 13 December after the drag, its expected date 10 December from
# the menu (its good is the first one, renamed by the goods' steps); the others as the starter made them.
# A line: good | supplier | planned start | planned end | start | end | expected date.
gantt_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^delivery: " || true)
  echo "kx_walk: stored deliveries after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! grep -q -E "^delivery: [^|]+ \| Северный склад \| 7\.12\.2026 \| 13\.12\.2026 \| " <<<"${listed%%$'\n'*}"; then
    echo "kx_walk: $1: the dragged planned end of the first delivery is not stored as 13.12.2026"
    exit 1
  fi
  if ! grep -q -E "\| 8\.12\.2026 \| 13\.12\.2026 \| 10\.12\.2026$" <<<"${listed%%$'\n'*}"; then
    echo "kx_walk: $1: the expected date of the first delivery is not the 10.12.2026 set from the chart's menu"
    exit 1
  fi
  if ! grep -q -E "\| 10\.12\.2026 \| 16\.12\.2026 \| 11\.12\.2026 \|  \| 17\.12\.2026$" <<<"$(sed -n 2p <<<"$listed")"; then
    echo "kx_walk: $1: the second delivery changed"
    exit 1
  fi
}
WALK_CHECKS+=(gantt_check)
