# Sourced by tools/kx_walk.sh: the user's help, the window switching and the calculator (shots h01-h09).
# Starts and ends on the desktop with no form open.
# Help: a small recording program is the desktop's application for HTML (a desktop entry and xdg-mime's
# default in a configuration folder of the walk's own, the one of the reports' walk when it made one); F1
# on the good's form opens the goods' help, and the recorder keeps the argument it got: the help file's
# address with its anchor. The window list: «Поставки», then «Склад», opened from the row under the goods
# grid, Ctrl+Alt+0 shows the numbered list of the open forms; Ctrl+Tab twice with Ctrl held shows the
# switching list on its third form, and releasing Ctrl brings that form to the front. The calculator:
# the desktop's price field of the second good selected whole, Ctrl+Alt+C, "12,5 * 4" typed (the Russian
# layout), Ctrl+Enter puts 50 in the field as if typed; Enter takes it (the grid's price and «Сумма» show
# it in h09) and a click on the good's row leaves the fields; the store has the good at 50.
help_walk=$(mktemp -d)
( while kill -0 $$ 2>/dev/null; do sleep 2; done; rm -rf "$help_walk" ) &
disown $!
# (or the documents' walk's, when it made one: its default for text files stays with it)
if { [ -z "${reports_walk:-}" ] || [ "${XDG_CONFIG_HOME:-}" != "$reports_walk/config" ]; } &&
  { [ -z "${documents_walk:-}" ] || [ "${XDG_CONFIG_HOME:-}" != "$documents_walk/config" ]; }; then
  export XDG_CONFIG_HOME=$help_walk/config XDG_DATA_HOME=$help_walk/data
fi
help_opened=$help_walk/opened
if command -v xdg-mime >/dev/null 2>&1; then
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$help_opened" >"$help_walk/recorder"
  chmod +x "$help_walk/recorder"
  printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=text/html;\n' "$help_walk/recorder" \
    >"$XDG_DATA_HOME/applications/kxwalk-recorder.desktop"
  xdg-mime default kxwalk-recorder.desktop text/html
fi
# Typed by a function: a "*" among a step's xdotool arguments would be expanded to file names.
type_calc_expression() { xdotool type "12,5 * 4"; }
# The desktop's price field (the fields follow the grid's current good).
help_price_field="95 181"
# The second good's row in the grid: a click there leaves the field (after Enter alone «Создать» stays
# disabled and Ctrl+L does nothing).
help_goods_row="470 175"
# «Отмена» of the good's form; «Поставки» and «Склад» in the row under the goods grid; the forms' close
# buttons, from their top left corners.
help_modify_cancel="698 476"
help_gantt_button="951 403"
help_map_button="1059 403"
help_gantt_close="Поставки 845 14"
help_map_close="Склад 704 14"
STEPS+=(
  "h01-help-f1|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;key F1;sleep 2"
  "h02-help-form-closed|mousemove $help_modify_cancel click 1;sleep 1"
  "h03-two-forms-open|mousemove $help_gantt_button click 1;sleep 2;mousemove $help_map_button click 1;sleep 2"
  "h04-window-list|key ctrl+alt+0;sleep 1"
  "h05-switch-list|key Escape;sleep 1;keydown Control_L;key Tab;sleep 0.3;key Tab;sleep 1"
  "h06-switched|keyup Control_L;sleep 1"
  "h07-calculator|at $help_map_close click 1;sleep 1;at $help_gantt_close click 1;sleep 1;mousemove $help_price_field click 1;key ctrl+a;key ctrl+alt+c;sleep 1;sh type_calc_expression"
  "h08-result-pasted|key ctrl+Return;sleep 1"
  "h09-price-left|key Return;sleep 1;mousemove $help_goods_row click 1;sleep 1"
)
# The recorder was started with the help file's address and its anchor; the price pasted from the
# calculator is stored.
help_calc_check() {
  [ "$1" = "the first run" ] || return 0
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^goods: " || true)
  if ! grep -q -F "goods: Тетрадь в клетку | 50 | " <<<"$listed"; then
    echo "kx_walk: $1: the price pasted from the calculator is not stored; the goods are:"
    sed 's/^/  /' <<<"$listed"
    exit 1
  fi
  local expected="file://$2/help/товары.htm#price"
  if ! grep -q -F -x "$expected" "$help_opened" 2>/dev/null; then
    echo "kx_walk: $1: F1 did not open \"$expected\"; the recorder got:"
    sed 's/^/  /' "$help_opened" 2>/dev/null || echo "  nothing"
    exit 1
  fi
}
WALK_CHECKS+=(help_calc_check)
