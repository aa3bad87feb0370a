# Sourced by tools/kx_walk.sh: the data export (shots ex01-ex11). On the second run the designer opens
# «Экспорт данных» from its tool on the main toolbar; the dialog opens on a new task. «Добавить класс»
# offers the designer's classes: «Товар» is typed into the tree's search (found past «Группа товаров»
# with F3) and chosen; «Автозаполнение» adds its attributes; «Добавить атрибут» adds the supplier's name
# through the good's reference («Поставщик» expanded with Right, then «Наименование»). «Поставщик» is
# added and filled the same way. The folder chooser at the end of «каталог экспорта» opens the program's
# file dialog in its folder mode; the export folder «Выгрузка» (made beforehand in the user folder, as a
# user has one) is typed whole. «Запуск процесса экспорта» writes «Товар.txt» and «Поставщик.txt»;
# «Формат» then takes ".tbl" (the combo's first entry, above the text format) and a second run writes
# «Товар.tbl» and «Поставщик.tbl». «Сохранить задание» saves the task as «Выгрузка товаров.sde» beside the
# tables; «Закрыть» ends the dialog.
# The export tool on the designer's main toolbar.
export_tool="631 19"
# The dialog's caption as it opens (its place is found by it also after the save renames it); its
# tools («Добавить класс», «Добавить атрибут», «Автозаполнение», «Запуск процесса экспорта», «Сохранить
# задание»), the format combo's button, the folder chooser and «Закрыть».
export_at="Новое_задание_-_Экспорт_данных"
export_add_class="$export_at 137 94"
export_add_attr="$export_at 169 94"
export_auto="$export_at 203 94"
export_start="$export_at 276 94"
export_save="$export_at 94 94"
export_format="$export_at 537 399"
export_folder="$export_at 537 427"
export_close="$export_at 504 496"
# The name edit of the program's file dialog: «Папка:» in its folder mode, the file name in its save mode.
export_folder_name="Папка_для_экспорта_таблиц 348 329"
export_task_name="Сохранение_схемы_экспорта_данных 348 298"
export_dir_name="Выгрузка"
make_export_folder() { mkdir -p "$home/$export_dir_name"; }
type_export_folder() { xdotool type "$home/$export_dir_name"; }
type_export_task() { xdotool type "$home/$export_dir_name/Выгрузка товаров"; }
# A name typed into the selection tree's search; Enter ends the search and Enter chooses.
export_choose() { sleep 1; xdotool type "$1"; sleep 1; xdotool key Return; sleep 0.5; xdotool key Return; sleep 1; }
# «Товар»: the search finds «Группа товаров» first; Enter ends it and F3 finds the next match.
export_choose_goods() {
  sleep 1; xdotool type "Товар"; sleep 1; xdotool key Return; sleep 0.5; xdotool key F3; sleep 0.5; xdotool key Return; sleep 1
}
export_choose_supplier() { export_choose "Поставщик"; }
# The supplier's name through the good's reference: «Поставщик» found and expanded, «Наименование» typed
# (the search starts at the selected item, so it finds the supplier's name, not the good's own).
export_choose_supplier_name() {
  sleep 1; xdotool type "Поставщик"; sleep 1; xdotool key Return; sleep 0.5; xdotool key Right; sleep 1
  xdotool type "Наименование"; sleep 1; xdotool key Return; sleep 0.5; xdotool key Return; sleep 1
}
DESIGNER_STEPS+=(
  "ex01-export-dialog|sh make_export_folder;mousemove $export_tool click 1;sleep 2"
  "ex02-class-list|at $export_add_class click 1;sleep 2"
  "ex03-goods-added|sh export_choose_goods;at $export_auto click 1;sleep 1"
  "ex04-attribute-list|at $export_add_attr click 1;sleep 2"
  "ex05-supplier-name-added|sh export_choose_supplier_name"
  "ex06-suppliers-added|at $export_add_class click 1;sleep 2;sh export_choose_supplier;at $export_auto click 1;sleep 1"
  "ex07-folder-dialog|at $export_folder click 1;sleep 2;at $export_folder_name click 1;key ctrl+a;sh type_export_folder"
  "ex08-text-exported|key ctrl+Return;sleep 2;at $export_start click 1;sleep 3"
  "ex09-tbl-exported|at $export_format click 1;sleep 1;key Up;key Return;sleep 1;at $export_start click 1;sleep 3"
  "ex10-task-saved|at $export_save click 1;sleep 2;at $export_task_name click 1;key ctrl+a;sh type_export_task;key ctrl+Return;sleep 2"
  "ex11-export-closed|at $export_close click 1;sleep 2"
)
# The tables written: one a class in both formats, one row a stored object. The ".txt" tables are read as
# Windows-1251 text, the ".tbl" ones record by record (a size word, then the record); the goods' tables
# hold the first good typed on the first run with its price and its supplier's name.
export_check() {
  [ "$1" = "the second run" ] || return 0
  local folder="$2/$export_dir_name" goods txt_rows tbl_rows line
  goods=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep -c "^goods: " || true)
  for table in "Товар" "Поставщик"; do
    for ext in txt tbl; do
      [ -s "$folder/$table.$ext" ] || { echo "kx_walk: $1: the export wrote no \"$table.$ext\""; exit 1; }
    done
  done
  [ -s "$folder/Выгрузка товаров.sde" ] || { echo "kx_walk: $1: the export task was not saved"; exit 1; }
  txt_rows=$(( $(iconv -f CP1251 -t UTF-8 "$folder/Товар.txt" | wc -l) - 1 ))
  tbl_rows=$(( $(python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
at = records = 0
while at + 4 <= len(data):
    size = int.from_bytes(data[at:at + 4], "little") & 0xFFFFFF
    if size < 12 or at + size > len(data):
        sys.exit("damaged at %d" % at)
    at += size
    records += 1
print(records)' "$folder/Товар.tbl") - 1 ))
  if [ "$txt_rows" != "$goods" ] || [ "$tbl_rows" != "$goods" ]; then
    echo "kx_walk: $1: $goods goods stored, «Товар.txt» holds $txt_rows rows, «Товар.tbl» $tbl_rows"
    exit 1
  fi
  line=$(iconv -f CP1251 -t UTF-8 "$folder/Товар.txt" | grep "	Молоко	" || true)
  echo "kx_walk: exported: $line"
  if ! grep -q "	Молоко	57,5	.*	Северный склад" <<<"$line"; then
    echo "kx_walk: $1: «Товар.txt» lacks Молоко at 57,5 with its supplier's name"
    exit 1
  fi
  if ! grep -a -q "$(iconv -f UTF-8 -t CP1251 <<<"Северный склад" | tr -d '\n')" "$folder/Товар.tbl"; then
    echo "kx_walk: $1: «Товар.tbl» lacks the supplier's name"
    exit 1
  fi
}
WALK_CHECKS+=(export_check)
