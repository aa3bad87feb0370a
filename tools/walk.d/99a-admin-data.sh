# Sourced by tools/kx_walk.sh: the administrator's data tools (shots a01-a08). On the first run, after the
# user's logout, the designer logs in; Ctrl+Alt+D opens «Данные...» (modal, no button row), whose button
# runs the integrity check of the stored objects: its six lines replace the dots; its close button ends
# it. Ctrl+Alt+C, the statistics' key, opens the calculator, which has the same key (Escape closes it).
# The main toolbar's transaction list (a roll over a field) lists the journaled transactions; its second
# toolbar button, «Фильтр» (drawn blank: its picture is no system image), asks for the mask "*товар*".
# «Сохранить в файл» stands past the window's right edge and is not walked. The designer logs out and
# the user logs in again.
admin_data_run="Данные... 21 41"
# The dialog is modal and shows no button row: its close button ends it.
admin_data_close="Данные... 363 11"
# The transaction list's tool on the designer's main toolbar.
admin_list_tool="223 19"
admin_list_filter="Список_транзакций 932 41"
admin_list_close="Список_транзакций 941 11"
# Typed by a function: a "*" among a step's xdotool arguments would be expanded to file names.
type_admin_mask() { xdotool type "*товар*"; }
FIRST_DESIGNER_STEPS+=(
  "a01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "a02-data-dialog|key ctrl+alt+d;sleep 2"
  "a03-data-checked|at $admin_data_run click 1;sleep 4"
  # Ctrl+Alt+C is the statistics' key and the calculator's: the designer gets the calculator.
  "a04-ctrl-alt-c|at $admin_data_close click 1;sleep 1;key ctrl+alt+c;sleep 3"
  "a05-transact-list|key Escape;sleep 1;mousemove $admin_list_tool click 1;sleep 4"
  "a06-filter-dialog|at $admin_list_filter click 1;sleep 1;key ctrl+a;sh type_admin_mask"
  "a07-filtered|key Return;sleep 3"
  "a08-user-again|at $admin_list_close click 1;sleep 1;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
