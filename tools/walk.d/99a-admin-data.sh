# Sourced by tools/kx_walk.sh: the administrator's data tools (shots a01-a08, a04a, a05a, a05b). On the first run, after the
# user's logout, the designer logs in; Ctrl+Alt+D opens «Данные...» (modal), whose tool button
# runs the integrity check of the stored objects: its six lines replace the dots; its close button ends
# it (OK would too). Ctrl+Alt+C, the statistics' key, opens the calculator, which has the same key and
# comes first (Escape closes it); the statistics opens from its tool on the toolbar.
# The main toolbar's transaction list (a roll over a field) lists the journaled transactions; its
# «Фильтр» (a funnel) asks for a mask: "*товар*" and Ctrl+Enter keep the rows with «товар» in some
# column, in any case (the goods' changes, not the users' made at the first start); «Сохранить в файл»,
# the toolbar's last button, writes them to «транзакции.txt» in the working folder (the name typed whole:
# the file dialog opens in the folder it was last left in). The designer logs out and the user logs in
# again.
admin_data_run="Данные... 21 41"
# The dialog is modal: its close button ends it.
admin_data_close="Данные... 363 11"
# The statistics' tool on the designer's main toolbar and its window's close button.
admin_statistics_tool="257 19"
admin_statistics_close="Статистика 341 11"
# The transaction list's tool on the designer's main toolbar.
admin_list_tool="223 19"
admin_list_filter="Список_транзакций 895 41"
admin_list_save="Список_транзакций 932 41"
admin_list_close="Список_транзакций 941 11"
admin_save_name="Сохранение_списка_транзакций_в_файл 348 298"
admin_list_file=транзакции.txt
type_admin_list_file() { xdotool type "$home/$admin_list_file"; }
FIRST_DESIGNER_STEPS+=(
  "a01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "a02-data-dialog|key ctrl+alt+d;sleep 2"
  "a03-data-checked|at $admin_data_run click 1;sleep 4"
  # Ctrl+Alt+C is the statistics' key and the calculator's: the designer gets the calculator.
  "a04-ctrl-alt-c|at $admin_data_close click 1;sleep 1;key ctrl+alt+c;sleep 3"
  # The statistics has its tool on the designer's toolbar (a magnifier): its window lists the traced values.
  "a04a-statistics|key Escape;sleep 1;mousemove $admin_statistics_tool click 1;sleep 3"
  "a05-transact-list|at $admin_statistics_close click 1;sleep 1;mousemove $admin_list_tool click 1;sleep 4"
  "a05a-filter-dialog|at $admin_list_filter click 1;sleep 2"
  "a05b-filtered|type *товар*;key ctrl+Return;sleep 3"
  "a06-save-dialog|at $admin_list_save click 1;sleep 2;at $admin_save_name click 1;key ctrl+a;sh type_admin_list_file"
  "a07-saved|key ctrl+Return;sleep 2"
  "a08-user-again|at $admin_list_close click 1;sleep 1;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
# The saved list: its first row is four columns joined by TAB, ending in CR LF (a journaled value may
# hold line breaks of its own, so later lines are not checked one by one).
admin_data_check() {
  [ "$1" = "the first run" ] || return 0
  local file="$2/$admin_list_file"
  if [ ! -s "$file" ]; then
    echo "kx_walk: $1: the transaction list was not saved to $admin_list_file"
    exit 1
  fi
  if ! head -n 1 "$file" | LC_ALL=C grep -q -a -P '^[^\t]*\t[^\t]*\t[^\t]*\t[^\t\r]*\r$'; then
    echo "kx_walk: $1: the first saved row is not four columns joined by TAB ending in CR LF"
    exit 1
  fi
  # Filtered by "*товар*": the goods' rows are kept, the users' rows of the first start are not.
  local text
  text=$(iconv -f CP1251 -t UTF-8 "$file")
  if ! grep -q 'Товар' <<<"$text" || grep -q '_____Users' <<<"$text"; then
    echo "kx_walk: $1: the saved list is not the one filtered by *товар*"
    exit 1
  fi
}
WALK_CHECKS+=(admin_data_check)
