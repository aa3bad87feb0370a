# Sourced by tools/kx_walk.sh: the data import (shots i01-i25). On the second run, before the designer
# presses Ctrl+Alt+I, the sample folder of a first import is written into the user folder (kxstarter
# --sample-import: «Образцы импорта» with «Поставщики.txt» and «Товары.tbl»). The dialog «Импорт
# данных» opens on a new task without a data folder; «Открыть данные» (the folder tool) chooses the
# sample folder (its path typed whole in the folder dialog); «Добавить таблицу» (the green plus) adds both
# files at once (their paths typed in double quotes in the file dialog); each is a table of the tree, its
# rows on a page.
# Then the designer builds the task: a right click on a table in the tree, «Назначить класс» (the menu's
# second item, chosen with the arrows after the header) and the class typed into the list's search; a
# right click on a column's header, «Ассоциировать с атрибутом» (the menu's third item) and the attribute
# typed. The
# dialog is maximised so that the goods' four columns show. «Товар» is found past «Группа товаров» with
# F3. The goods' supplier column is linked by key: in the supplier («Поставщик», expanded with Right) its
# «Наименование» (the search goes on from the selected item). «Cинхронизация» finds no stored supplier for any good (the goods' table shows the warning); the
# suppliers' table, which has no conflict, is imported alone («Импорт таблицы»), a second
# synchronisation leaves the one good whose supplier «Василёк» neither file nor store holds; its row
# header's menu skips the row («Пропустить строку», the second item) and the goods' table is imported.
# The dialog is restored and its «Ок» closes it; the goods grid, at its end, shows the imported goods
# with their suppliers; Home takes the grid back to its first good.
# The dialog's caption as it opens, its data folder tool, its add-table tool, its maximise button and its
# OK button.
import_at="Новая_схема_-_Импорт_данных_/_путь_к_данным_не_задан"
import_open_data="$import_at 95 49"
import_add_table="$import_at 27 90"
import_maximise="$import_at 764 12"
import_ok="$import_at 757 574"
# The name edit of the program's file dialog, in either title.
import_folder_name="Открытие_данных_для_импорта 348 298"
import_files_name="Добавление_таблицы 348 298"
# Maximised, the dialog fills the screen: its points from the screen's top left corner. The tree's two
# tables; the second toolbar's «Импорт таблицы» and «Cинхронизация»; the page's column headers (the row
# headers' column first, 100 wide, then 200 a column) and the third row's header; the maximise button,
# which restores the dialog.
import_max_suppliers="89 120"
import_max_goods="77 144"
import_max_apply_table="91 86"
import_max_sync="125 86"
import_max_column1="420 77"
import_max_column2="620 77"
import_max_column3="820 77"
import_max_column4="1020 77"
import_max_row3="320 138"
# The maximised dialog's restore button, 31 pixels left of the screen's right edge.
import_walk_screen=${KX_WALK_SCREEN:-1280x800}
import_max_restore="$((${import_walk_screen%x*} - 31)) 10"
make_import_samples() { "$shot_tool_dir/../app/kxstarter" --sample-import "$home" >/dev/null; }
type_import_folder() { xdotool type "$home/Образцы импорта"; }
type_import_files() {
  xdotool type "\"$home/Образцы импорта/Поставщики.txt\" \"$home/Образцы импорта/Товары.tbl\""
}
# A menu item chosen with the arrows: the first Down goes to the header, each further one an item down.
import_menu_item() { local n=$1; for _ in $(seq "$n"); do xdotool key Down; sleep 0.2; done; xdotool key Return; }
# «Назначить класс» of the table menu and «Пропустить строку» of the row menu.
import_menu_2() { import_menu_item 3; }
# «Ассоциировать с атрибутом» of a column's menu.
import_menu_3() { import_menu_item 4; }
# A name typed into a list's search, Enter ending the search and Enter choosing the item.
import_choose() { sleep 1; xdotool type "$1"; sleep 1; xdotool key Return; sleep 0.5; xdotool key Return; sleep 1; }
import_choose_supplier() { import_choose "Поставщик"; }
# «Товар»: the search finds «Группа товаров» first; Enter ends it and F3 finds the next match.
import_choose_goods() {
  sleep 1; xdotool type "Товар"; sleep 1; xdotool key Return; sleep 0.5; xdotool key F3; sleep 0.5; xdotool key Return; sleep 1
}
import_choose_name() { import_choose "Наименование"; }
import_choose_city() { import_choose "Город"; }
import_choose_price() { import_choose "Цена"; }
import_choose_quantity() { import_choose "Количество"; }
# The supplier's name through the good's supplier: «Поставщик» found and expanded, then «Наименование»
# typed (the search starts at the selected item, so it finds the supplier's name, not the good's own).
import_choose_supplier_name() {
  sleep 1; xdotool type "Поставщик"; sleep 1; xdotool key Return; sleep 0.5; xdotool key Right; sleep 1
  xdotool type "Наименование"; sleep 1
}
DESIGNER_STEPS+=(
  "i01-import-dialog|sh make_import_samples;key ctrl+alt+i;sleep 3"
  "i02-data-folder-dialog|at $import_open_data click 1;sleep 2"
  "i03-data-folder-chosen|at $import_folder_name click 1;key ctrl+a;sh type_import_folder;key ctrl+Return;sleep 2"
  "i04-add-table-dialog|at $import_add_table click 1;sleep 2;at $import_files_name click 1;key ctrl+a;sh type_import_files"
  "i05-tables-added|key ctrl+Return;sleep 3"
  "i06-maximised|at $import_maximise click 1;sleep 2"
  "i07-table-menu|mousemove $import_max_suppliers click 3;sleep 1"
  "i08-class-list|sh import_menu_2;sleep 2"
  "i09-class-assigned|sh import_choose_supplier"
  "i10-column-menu|mousemove $import_max_column1 click 3;sleep 1"
  "i11-attribute-list|sh import_menu_3;sleep 2"
  "i12-suppliers-columns|sh import_choose_name;mousemove $import_max_column2 click 3;sleep 1;sh import_menu_3;sh import_choose_city"
  "i13-goods-class|mousemove $import_max_goods click 3;sleep 1;sh import_menu_2;sh import_choose_goods;mousemove $import_max_goods click 1;sleep 1"
  "i14-goods-columns|mousemove $import_max_column1 click 3;sleep 1;sh import_menu_3;sh import_choose_name;mousemove $import_max_column2 click 3;sleep 1;sh import_menu_3;sh import_choose_price;mousemove $import_max_column3 click 3;sleep 1;sh import_menu_3;sh import_choose_quantity"
  "i15-supplier-key|mousemove $import_max_column4 click 3;sleep 1;sh import_menu_3;sh import_choose_supplier_name"
  "i16-supplier-linked|key Return;sleep 0.5;key Return;sleep 2"
  "i17-synchronised|mousemove $import_max_sync click 1;sleep 3"
  "i18-suppliers-imported|mousemove $import_max_suppliers click 1;sleep 1;mousemove $import_max_apply_table click 1;sleep 3"
  "i19-synchronised-again|mousemove $import_max_sync click 1;sleep 3;mousemove $import_max_goods click 1;sleep 2"
  "i20-row-menu|mousemove $import_max_row3 click 3;sleep 1"
  "i21-row-skipped|sh import_menu_2;sleep 2"
  "i22-goods-imported|mousemove $import_max_apply_table click 1;sleep 3"
  "i23-import-closed|mousemove $import_max_restore click 1;sleep 2;at $import_ok click 1;sleep 2"
  "i24-goods-grid|mousemove $goods_grid_row click 1;key End;sleep 2"
  "i25-grid-back|key Home;sleep 1"
)
# The goods imported with their suppliers linked by key; the good of the unknown supplier skipped.
import_check() {
  [ "$1" = "the second run" ] || return 0
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^goods: " || true)
  local good
  for good in "Чайник \| 1250 \| 4 \| .* \| Ромашка" "Утюг \| 2300 \| 2 \| .* \| Лютик"; do
    if ! grep -q -E -x "goods: $good" <<<"$listed"; then
      echo "kx_walk: $1: the imported good \"$good\" is not stored; the goods are:"
      sed 's/^/  /' <<<"$listed"
      exit 1
    fi
  done
  if grep -q -F "goods: Миксер |" <<<"$listed"; then
    echo "kx_walk: $1: the good of the skipped row (Миксер) was imported"
    exit 1
  fi
}
WALK_CHECKS+=(import_check)
