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
map_page="470 200"
map_menu_first="556 243"
# The release point of the elements (the right click that opens the menu for «Добавить элемент»).
map_place="420 400"
map_place_add="510 443"
map_kind_goods_name="804 360"
map_kind_options="790 583"
map_options_width="560 325"
map_options_ok="698 524"
# The goods' list: its first four rows and its close button.
map_list_row1="480 141"
map_list_row2="480 161"
map_list_row3="480 181"
map_list_row4="480 201"
map_list_close="797 88"
# The elements' row: the second element's middle, and where it is dragged to.
map_element2="585 410"
map_element2_to="585 450"
# The menu opened at map_page while editing: «Состояние» with its submenu's two first items, and the last
# item; the file dialogs' name edit; «Да» of the question.
map_menu_state="560 306"
map_menu_export="860 306"
map_menu_import="860 336"
map_menu_finish="600 339"
map_file_name="710 501"
map_question_yes="640 436"
map_close="1043 53"
map_file="Схема_склада.kxs"
STEPS+=(
  "70-map-kind-dialog|mousemove $map_button click 1;sleep 1;mousemove $map_page click 3;sleep 0.5;mousemove $map_menu_first click 1;sleep 0.5;mousemove $map_place click 3;sleep 0.5;mousemove $map_place_add click 1"
  "71-map-goods-list|mousemove $map_kind_options click 1;sleep 0.5;mousemove $map_options_width click 1;key ctrl+a;type 110;mousemove $map_options_ok click 1;sleep 0.5;mousemove $map_kind_goods_name click --repeat 2 --delay 80 1"
  "72-map-three-chosen|mousemove $map_list_row1 click --repeat 2 --delay 80 1;sleep 1;mousemove $map_list_row2 click 1;sleep 0.5;key Return;sleep 1;mousemove $map_list_row4 click --repeat 2 --delay 80 1;sleep 1;mousemove $map_list_close click 1"
  "73-map-dragged|mousemove $map_element2 click 1;sleep 0.3;mousedown 1;mousemove 585 420;mousemove 585 435;mousemove $map_element2_to;mouseup 1"
  "73b-map-placed-again|mousemove $map_place click 3;sleep 0.5;mousemove $map_place_add click 1;sleep 1;mousemove $map_kind_goods_name click --repeat 2 --delay 80 1;sleep 1;mousemove $map_list_row3 click --repeat 2 --delay 80 1;sleep 1;mousemove $map_list_close click 1"
  "74-map-exported-imported|mousemove $map_page click 3;sleep 0.5;mousemove $map_menu_state click 1;sleep 0.5;mousemove $map_menu_export click 1;sleep 1;mousemove $map_file_name click 1;type $map_file;key ctrl+Return;sleep 1;mousemove $map_page click 3;sleep 0.5;mousemove $map_menu_state click 1;sleep 0.5;mousemove $map_menu_import click 1;sleep 1;mousemove $map_file_name click 1;type $map_file;key ctrl+Return"
  "75-map-finish-question|mousemove $map_page click 3;sleep 0.5;mousemove $map_menu_finish click 1"
  "76-map-saved|mousemove $map_question_yes click 1"
  "77-map-closed|mousemove $map_close click 1"
)
# After the restart: the kept layout; the first element opens its good's form.
map_element1="475 410"
map_good_form_close="1123 303"
STEPS_AGAIN+=(
  "78-map-kept-good-form|mousemove $map_button click 1;sleep 1;mousemove $map_element1 click 1"
  "79-map-closed-again|mousemove $map_good_form_close click 1;sleep 0.5;mousemove $map_close click 1"
)
# The warehouse is stored with its scheme: four elements, each with its good and at a place of its own;
# the export is in the working folder under its Russian name.
map_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^map: " || true)
  echo "kx_walk: stored schemes after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! printf '%s\n' "$listed" | head -n1 | grep -q -E -x "map: Центральный склад \| 4"; then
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
  if [ ! -s "$2/$map_file" ]; then
    echo "kx_walk: $1: the exported scheme $map_file is not in the working folder"
    exit 1
  fi
}
WALK_CHECKS+=(map_check)
