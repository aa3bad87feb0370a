# Sourced by tools/kx_walk.sh: the warehouse's object map as a new user meets it (shots 70-79). Starts and
# ends on the desktop with no form open.
# «Склад» in the row under the goods grid opens the warehouse's form with its map, locked. A right click on
# the map's page opens its menu under the click: locked, «Начать компоновку» first; editing, «Добавить
# элемент» first (both at the same place under the header), «Состояние» third with its submenu at its
# right (export first, import second) and «Завершить компоновку и сохранить состояние» last. New
# elements start at the page point of the last release (the right click that opened the menu), one beside
# the other. The element-kind dialog lists the scheme's three templates; «Параметры размещения» sets the
# elements' width (110 pixels, so that a good's name is readable); a double click on «Наименование
# товара» places one and opens the goods' list at the page's top left corner, over the page but clear of
# the elements' row. In the list a double click on a row, or Return on the row clicked, fills the waiting
# element and places the next; the list's close button ends the choice and drops the element still
# waiting: three goods give three elements. In the editing state an element is dragged with the mouse.
# A second placement released on the first element puts its element on the next free place of the
# grid, covering none: a fourth good, four elements at four places.
# The export writes the stored value to «Схема_склада.kxs» in the working folder (the save dialog's name
# edit, typed in the Russian layout, Ctrl+Enter), the import reads it back. Finishing asks «Сохранить
# изменения ?», «Да» stores the layout and locks the map. After the restart the map shows the kept
# layout; a click on an element opens its good's form (closed by its close button), then the map closes.
map_button="1059 403"
# The other points from the top left corner of the form or dialog they lie on (kx_walk.sh's "at": the
# program tells where each stands), «Склад» unless named.
map_page="Склад 131 161"
map_menu_first="Склад 217 204"
# The release point of the elements (the right click that opens the menu for «Добавить элемент»).
map_place="Склад 81 361"
map_place_add="Склад 171 404"
map_kind_goods_name="Выбор_элемента_для_размещения_на_схеме 105 71"
map_kind_options="Выбор_элемента_для_размещения_на_схеме 91 294"
map_options_width="Настройка_размещения_элементов 120 66"
map_options_ok="Настройка_размещения_элементов 258 274"
# The goods' list (over the map's page): its first four rows and its close button.
map_list_row1="Склад 141 102"
map_list_row2="Склад 141 122"
map_list_row3="Склад 141 142"
map_list_row4="Склад 141 162"
map_list_close="Склад 458 49"
# The elements' row: the second element's middle, and where it is dragged to.
map_element2="Склад 246 371"
map_element2_on="Склад 246 381"
map_element2_near="Склад 246 396"
map_element2_to="Склад 246 411"
# The menu opened at map_page while editing: «Состояние» with its submenu's two first items, and the last
# item; the file dialogs' name edit; «Да» of the question.
map_menu_state="Склад 221 267"
map_menu_export="Склад 521 267"
map_menu_import="Склад 521 297"
map_menu_finish="Склад 261 300"
map_export_name="Сохранение_схемы_в_файл 350 301"
map_import_name="Открытие_схемы_из_файла 350 301"
map_question_yes="Завершение_компоновки 149 98"
map_close="Склад 704 14"
map_file="Схема_склада.kxs"
STEPS+=(
  "70-map-kind-dialog|mousemove $map_button click 1;sleep 1;at $map_page click 3;sleep 0.5;at $map_menu_first click 1;sleep 0.5;at $map_place click 3;sleep 0.5;at $map_place_add click 1"
  "71-map-goods-list|at $map_kind_options click 1;sleep 0.5;at $map_options_width click 1;key ctrl+a;type 110;at $map_options_ok click 1;sleep 0.5;at $map_kind_goods_name click --repeat 2 --delay 80 1"
  "72-map-three-chosen|at $map_list_row1 click --repeat 2 --delay 80 1;sleep 1;at $map_list_row2 click 1;sleep 0.5;key Return;sleep 1;at $map_list_row4 click --repeat 2 --delay 80 1;sleep 1;at $map_list_close click 1"
  "73-map-dragged|at $map_element2 click 1;sleep 0.3;mousedown 1;at $map_element2_on;at $map_element2_near;at $map_element2_to;mouseup 1"
  "73b-map-placed-again|at $map_place click 3;sleep 0.5;at $map_place_add click 1;sleep 1;at $map_kind_goods_name click --repeat 2 --delay 80 1;sleep 1;at $map_list_row3 click --repeat 2 --delay 80 1;sleep 1;at $map_list_close click 1"
  "74-map-exported-imported|at $map_page click 3;sleep 0.5;at $map_menu_state click 1;sleep 0.5;at $map_menu_export click 1;sleep 1;at $map_export_name click 1;type $map_file;key ctrl+Return;sleep 1;at $map_page click 3;sleep 0.5;at $map_menu_state click 1;sleep 0.5;at $map_menu_import click 1;sleep 1;at $map_import_name click 1;type $map_file;key ctrl+Return"
  "75-map-finish-question|at $map_page click 3;sleep 0.5;at $map_menu_finish click 1"
  "76-map-saved|at $map_question_yes click 1"
  "77-map-closed|at $map_close click 1"
)
# After the restart: the kept layout; the first element opens its good's form, its name focused. A name
# typed over there and Tab, then Esc (the first leaves the edit, the second the form): nothing of it is
# stored. The element's form opened again is closed by its close button, then the map.
map_element1="Склад 136 371"
map_good_form_close="Товар 424 14"
map_discarded="Перемещено"
STEPS_AGAIN+=(
  "78-map-kept-good-form|mousemove $map_button click 1;sleep 1;at $map_element1 click 1"
  "78a-map-good-form-typed|key ctrl+a;type $map_discarded;key Tab"
  "78b-map-good-form-escaped|key Escape;sleep 1;key Escape"
  "79-map-closed-again|at $map_element1 click 1;sleep 1;at $map_good_form_close click 1;sleep 0.5;at $map_close click 1"
)
# The warehouse is stored with its scheme: four elements, each with its good and at a place of its own;
# the export is in the working folder under its Russian name.
map_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^map: " || true)
  echo "kx_walk: stored schemes after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! grep -q -E -x "map: Центральный склад \| 4" <<<"${listed%%$'\n'*}"; then
    echo "kx_walk: $1: the warehouse's scheme is not stored with four elements"
    exit 1
  fi
  if [ "$(printf '%s\n' "$listed" | tail -n +2 | grep -c -E '^map: \{[^|]*\} \| [^|]+ \| ')" != 4 ]; then
    echo "kx_walk: $1: the scheme's elements do not each name their good"
    exit 1
  fi
  # Each element's place (its left, top) differs from every other's: none lies on another.
  if [ "$(printf '%s\n' "$listed" | tail -n +2 | awk -F' [|] ' '{print $3}' | sort -u | wc -l)" != 4 ]; then
    echo "kx_walk: $1: two of the scheme's elements stand at the same place"
    exit 1
  fi
  # The elements took the width typed in «Параметры размещения» (110 pixels, about 275 of the scheme's
  # units; the 20-pixel default puts them 50 apart): two elements of one row stand at least 250 apart.
  if ! printf '%s\n' "$listed" | tail -n +2 | awk -F' [|] ' '{split($3, p, ", "); print p[2], p[1]}' | sort -n -k1,1 -k2,2 |
    awk '$1 == top && $2 - left < 250 { bad = 1 } { top = $1; left = $2 } END { exit bad }'; then
    echo "kx_walk: $1: the scheme's elements do not have the width typed in the placing options"
    exit 1
  fi
  if grep -q -F "goods: $map_discarded |" <<<"$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1)"; then
    echo "kx_walk: $1: the name typed in the map element's good form and left with Esc is stored"
    exit 1
  fi
  if [ ! -s "$2/$map_file" ]; then
    echo "kx_walk: $1: the exported scheme $map_file is not in the working folder"
    exit 1
  fi
}
WALK_CHECKS+=(map_check)
