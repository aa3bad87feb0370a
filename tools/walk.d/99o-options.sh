# Sourced by tools/kx_walk.sh: the program's options and the form's snapshot (shots o01-o08). «user»
# opens «Настройки программы» (Ctrl+Alt+O): its first page, the toolbars; «Настройка рабочих столов»
# with its two desktops; «Снимок текущей формы», where the snapshot is set to go to a file as well as to
# the clipboard, as PNG, without opening it afterwards; OK. «Поставки» opened under the goods grid and
# Ctrl+P take its picture into the folder "temp" of the working folder (the default). The designer sees
# two pages more, «Настройка меню конструктора» first, so «Список системных действий» is its fourth item.
# Starts and ends on the desktop with no form open. The dialog opens at the top left of the screen;
# points are from its top left corner.
options_dialog="Настройки_программы"
options_desktop_page="$options_dialog 110 71"
options_shot_page="$options_dialog 105 95"
options_action_page="$options_dialog 105 119"
# On the snapshot page: «Сохранять снимок в файл», the PNG choice, «Показать файл после сохранения».
options_shot_file="$options_dialog 250 121"
options_shot_png="$options_dialog 262 217"
options_shot_show="$options_dialog 250 321"
options_ok="$options_dialog 761 532"
# «Поставки» under the goods grid and its form's close button.
options_gantt_button="951 403"
options_gantt_close="Поставки 845 14"
STEPS+=(
  "o01-options-dialog|key ctrl+alt+o;sleep 2"
  "o02-desktop-page|at $options_desktop_page click 1;sleep 1"
  "o03-snapshot-page|at $options_shot_page click 1;sleep 1"
  "o04-snapshot-to-file|at $options_shot_file click 1;sleep 0.5;at $options_shot_png click 1;sleep 0.5;at $options_shot_show click 1;sleep 1"
  "o05-snapshot-taken|at $options_ok click 1;sleep 1;mousemove $options_gantt_button click 1;sleep 2;key ctrl+p;sleep 2"
  "o06-form-closed|at $options_gantt_close click 1;sleep 1"
)
DESIGNER_STEPS+=(
  "o07-designer-action-list|key ctrl+alt+o;sleep 2;at $options_action_page click 1;sleep 1"
  "o08-designer-options-closed|key Escape;sleep 1"
)
# The snapshot of «Поставки» is a PNG file in the working folder's "temp".
options_check() {
  [ "$1" = "the first run" ] || return 0
  local file="$2/temp/Поставки.png"
  if [ ! -s "$file" ] || [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    echo "kx_walk: $1: Ctrl+P did not save «Поставки» as a PNG file in temp; the folder holds:"
    ls -la "$2/temp" 2>&1 | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(options_check)
