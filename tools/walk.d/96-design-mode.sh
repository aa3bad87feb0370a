# Sourced by tools/kx_walk.sh: the designer shapes the users' desktop (shots e and f). On the first run,
# after the class browser's steps, the designer logs in: the designer's first session starts from the
# users' forms, so the login opens «Рабочий стол» (the desktop kestrovane.ini names). Ctrl+D shows the
# desktop list with «Рабочий стол» under «Пользовательские»; a double click keeps it. F5 switches to
# editing mode; a click selects the goods grid and a drag of its body moves it 40 pixels to the right.
# The design menu (a right click on the desktop's free space) shows «Предоставляемые источники данных»,
# where «+» adds the list source «Клиенты» of the class «Клиент» (made in the class browser's steps;
# the class chosen in «Укажите класс», the kind «Списковый»), kept with OK; the menu then exports the
# desktop into the folder «Экспорт» as «стол.kxf» (the name typed whole) and imports it back (the
# name typed, Enter): the desktop reloads from the file with the source.
# F5 goes back to run mode and Ctrl+S quick-saves as «Проба». Then F5 again, two caption labels selected
# (a click, a Shift+click) and F11 shows their common properties; Escape and F5 leave. The designer logs
# out and the user logs in again. After the first run the export file and the four files of the quick save
# must be there; on the second run the designer's login shows the grid where it was moved (shot 28; the
# users' desktop, shot 25, reads the users' forms, which the designer's work does not change).
desktop_list_user_desktop="Список_рабочих_столов 100 98"
export_ok="Экспорт_формы 261 153"
# The design menu opens above a right click low on the desktop's free space: its items stand at these
# points, with «Вставить из буфера обмена» among them (offered while the clipboard holds text: the walk
# puts a text there before it opens the menu, whatever the parts walked before left on it).
design_menu_at="300 700"
design_menu_ds="420 444"
design_menu_export="420 564"
design_menu_import="420 594"
ds_list_add="Список_предоставляемых_источников_данных 23 44"
ds_list_ok="Список_предоставляемых_источников_данных 363 274"
ds_create_class="Создание_источника_данных 274 109"
ds_create_kind="Создание_источника_данных 150 156"
ds_create_kind_list="Создание_источника_данных 70 205"
ds_create_ok="Создание_источника_данных 163 202"
# «Клиент» is the third class of the list (after «_____Users» and «Группа товаров»).
class_choice_client="Укажите_класс 31 86"
class_choice_ok="Укажите_класс 163 274"
import_name="Укажите_файл_формы_для_импорта_ресурса 338 299"
make_export_folder() { mkdir -p "$home/Экспорт"; }
# The file names typed whole: the file dialog opens in the folder it was last left in.
type_export_file() { xdotool type "$home/Экспорт/стол"; }
FIRST_DESIGNER_STEPS+=(
  "e01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "e02-desktop-list|key ctrl+d;sleep 2"
  "e03-user-desktop|at $desktop_list_user_desktop click --repeat 2 1;sleep 2"
  "e04-edit-mode|key Escape;sleep 1;key F5;sleep 2"
  "e05-grid-selected|mousemove 470 155 click 1;sleep 1"
  "e06-grid-moved|mousemove 470 200 mousedown 1;sleep 0.3;mousemove 480 200;sleep 0.3;mousemove 510 200;sleep 0.5;mouseup 1;sleep 1"
  "e07-design-menu|sh walk_clipboard_text;mousemove $design_menu_at click 3;sleep 1"
  "e08-ds-list|mousemove $design_menu_ds click 1;sleep 2"
  "e09-ds-create|at $ds_list_add click 1;sleep 2;type Клиенты;at $ds_create_class click 1;sleep 2"
  "e09a-ds-class|at $class_choice_client click 1;sleep 0.5;at $class_choice_ok click 1;sleep 1;at $ds_create_kind click 1;sleep 1"
  "e09b-ds-made|at $ds_create_kind_list click 1;sleep 0.5;at $ds_create_ok click 1;sleep 2"
  "e10-ds-closed|at $ds_list_ok click 1;sleep 1"
  "e11-export-dialog|sh make_export_folder;sh walk_clipboard_text;mousemove $design_menu_at click 3;sleep 1;mousemove $design_menu_export click 1;sleep 2;key ctrl+a;sh type_export_file"
  "e12-exported|at $export_ok click 1;sleep 2"
  "e13-import-dialog|sh walk_clipboard_text;mousemove $design_menu_at click 3;sleep 1;mousemove $design_menu_import click 1;sleep 2;at $import_name click 1;sh type_export_file;type .kxf"
  "e14-imported|key Return;sleep 3"
  "e15-run-mode|key Escape;sleep 1;key F5;sleep 2"
  "e16-quick-save-name|key ctrl+s;sleep 2;key ctrl+a;type Проба"
  "e17-quick-saved|key Return;sleep 2"
  "f01-edit-mode-again|key F5;sleep 2"
  "f02-labels-selected|mousemove 66 112 click 1;sleep 0.5;keydown Shift_L;mousemove 42 160 click 1;keyup Shift_L;sleep 1"
  "f03-prop-editor|key F11;sleep 2"
  "f04-prop-editor-closed|key Escape;sleep 1;key F5;sleep 2"
  "e18-user-again|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
check_design_mode() {
  [ "$1" = "the first run" ] || return 0
  if [ ! -s "$2/Экспорт/стол.kxf" ]; then
    echo "kx_walk: $1: the desktop was not exported to Экспорт/стол.kxf:"
    find "$2/Экспорт" 2>/dev/null | sed 's/^/  /'
    exit 1
  fi
  local saved="$2/QuickSave/Проба" file
  for file in meta/MetaLocal.xml kx.kxr Scenario.stg ScenarioDesigner.stg; do
    if [ ! -s "$saved/$file" ]; then
      echo "kx_walk: $1: the quick save «Проба» does not hold $file:"
      find "$2/QuickSave" 2>/dev/null | sed 's/^/  /'
      exit 1
    fi
  done
}
WALK_CHECKS+=(check_design_mode)
