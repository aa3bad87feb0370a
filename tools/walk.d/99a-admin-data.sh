# Sourced by tools/kx_walk.sh: the administrator's data tools (shots a01-a10). On the first run, after the
# user's logout, the designer logs in; Ctrl+Alt+D opens «Данные...», whose button runs the integrity check
# of the stored objects (its six lines replace the dots), and its close button ends it; Ctrl+Alt+C, the statistics' key, opens
# the calculator, which has the same key;
# the toolbar's transaction list (a roll over a field) lists the journaled transactions, «Фильтр» narrows
# them to the mask "*товар*" and «Сохранить в файл» writes them to «транзакции.txt» in the working folder
# (the name typed whole: the file dialog opens in the folder it was last left in). The designer logs out
# and the user logs in again.
admin_data_run="Данные... 21 41"
# The dialog is modal and shows no button row: its close button ends it.
admin_data_close="Данные... 363 11"
# The transaction list's tool on the designer's main toolbar.
admin_list_tool="223 19"
admin_list_filter="Список_транзакций 638 41"
admin_list_save="Список_транзакций 380 40"
admin_list_close="Список_транзакций 600 14"
admin_save_name="Сохранение_списка_транзакций_в_файл 350 301"
admin_list_file=транзакции.txt
# Typed by a function: a "*" among a step's xdotool arguments would be expanded to file names.
type_admin_mask() { xdotool type "*товар*"; }
type_admin_list_file() { xdotool type "$home/$admin_list_file"; }
FIRST_DESIGNER_STEPS+=(
  "a01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "a02-data-dialog|key ctrl+alt+d;sleep 2"
  "a03-data-checked|at $admin_data_run click 1;sleep 4"
  # Ctrl+Alt+C is the statistics' key and the calculator's: the designer gets the calculator.
  "a04-ctrl-alt-c|at $admin_data_close click 1;sleep 1;key ctrl+alt+c;sleep 3"
  "a05-transact-list|key Escape;sleep 1;mousemove $admin_list_tool click 1;sleep 4"
  "a06-filter-dialog|at $admin_list_filter click 1;sleep 1;key ctrl+a;sh type_admin_mask"
  "a07-filtered|key Return;sleep 3"
  "a08-save-dialog|at $admin_list_save click 1;sleep 2;at $admin_save_name click 1;key ctrl+a;sh type_admin_list_file"
  "a09-saved|key ctrl+Return;sleep 2"
  "a10-user-again|at $admin_list_close click 1;sleep 1;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
# The saved list: rows of four columns joined by TAB, each row's columns naming a good («товар» in some
# case), and none without.
admin_data_check() {
  [ "$1" = "the first run" ] || return 0
  local file="$2/$admin_list_file" text
  if [ ! -s "$file" ]; then
    echo "kx_walk: $1: the filtered transaction list was not saved to $admin_list_file"
    exit 1
  fi
  text=$(iconv -f CP1251 -t UTF-8 -c "$file" | tr -d '\r')
  if grep -q -v -E "[тТ][оО][вВ][аА][рР]" <<<"$text"; then
    echo "kx_walk: $1: the saved list holds rows the mask \"*товар*\" does not match:"
    grep -v -E "[тТ][оО][вВ][аА][рР]" <<<"$text" | head -n 3 | sed 's/^/  /'
    exit 1
  fi
  if grep -q -v -P '^[^\t]*\t[^\t]*\t[^\t]*\t[^\t]*$' <<<"$text"; then
    echo "kx_walk: $1: a saved row is not four columns joined by TAB"
    exit 1
  fi
}
WALK_CHECKS+=(admin_data_check)
