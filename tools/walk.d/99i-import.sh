# Sourced by tools/kx_walk.sh: the data import (shots i01-i05). On the second run, before the designer
# presses Ctrl+Alt+I, the sample folder of a first import is written into the user folder (kxstarter
# --sample-import: «Образцы импорта» with «Поставщики.txt» and «Товары.tbl»). The dialog «Импорт
# данных» opens on a new task without a data folder; «Открыть данные» (the folder tool) chooses the
# sample folder (its path typed whole in the folder dialog); «Добавить таблицу» (the green plus) adds both
# files at once (their paths typed in double quotes in the file dialog); each is a table of the tree, its
# rows on a page. The dialog is modal: its «Ок» closes it.
# The dialog's caption as it opens, its data folder tool, its add-table tool and its OK button.
import_at="Новая_схема_-_Импорт_данных_/_путь_к_данным_не_задан"
import_open_data="$import_at 95 49"
import_add_table="$import_at 27 90"
import_ok="$import_at 757 574"
# The name edit of the program's file dialog, in either title.
import_folder_name="Открытие_данных_для_импорта 348 298"
import_files_name="Добавление_таблицы 348 298"
make_import_samples() { "$shot_tool_dir/../app/kxstarter" --sample-import "$home" >/dev/null; }
type_import_folder() { xdotool type "$home/Образцы импорта"; }
type_import_files() {
  xdotool type "\"$home/Образцы импорта/Поставщики.txt\" \"$home/Образцы импорта/Товары.tbl\""
}
DESIGNER_STEPS+=(
  "i01-import-dialog|sh make_import_samples;key ctrl+alt+i;sleep 3"
  "i02-data-folder-dialog|at $import_open_data click 1;sleep 2"
  "i03-data-folder-chosen|at $import_folder_name click 1;key ctrl+a;sh type_import_folder;key ctrl+Return;sleep 2"
  "i04-add-table-dialog|at $import_add_table click 1;sleep 2;at $import_files_name click 1;key ctrl+a;sh type_import_files"
  "i05-tables-added|key ctrl+Return;sleep 3"
  "i06-import-closed|at $import_ok click 1;sleep 2"
)
