# Sourced by tools/kx_walk.sh: the recalculation button, the search box and execution info (shots
# r01-r15). Starts and ends on the desktop with no form open.
# Over the goods grid stand «Товаров у поставщика» (the current good's supplier's goods count, which
# follows its goods only when recalculated), «Пересчет» and «Поиск по "Наименование"». As «user»: the
# first good (Молоко of Северный склад) chosen; a new good Сахар, 30 of them, of Северный склад made in
# the good's form (the supplier found by a part of its name), the count still the old one; «Пересчет»
# brings it up to date (the check reads it from the store: the quantities of Северный склад's goods
# added up); "степ*" typed into the search box and Enter move the grid to Степлер; Ctrl+F1 and a click
# on the price field show «Информация о сущности», closed by its button. As the designer (second run):
# Ctrl+F1 on «Пересчет» describes the button (its data source, no actions of its own); Ctrl+F1 on the
# count field lists the field's actions; «Пересчет» among them, which the field does not offer, is run
# with «Исполнить» (a double click): a designer is asked «Действие заблокировано,исполнить насильно?»,
# Enter answers Yes; the window closed. In editing mode the designer places a second search box from the
# desktop's design menu («Разместить поиск») where the menu opened; it is bound to the desktop's first data
# source and has no attribute yet («Поиск по ""»); F5 returns to run mode.
# Typed by a function: a "*" among a step's xdotool arguments would be expanded to file names.
type_search_text() { xdotool type "степ*"; }
# The count field, «Пересчет» and the search box over the grid (desktop 400,56 / 530,51 / 660,56).
recalc_count_field="461 105"
recalc_button="586 102"
recalc_search_field="771 105"
# The good's form «Создать» opens: its supplier field (left of the one «Изменить» opens by the buttons'
# distance); the desktop's price field, which Ctrl+F1 then describes.
recalc_create_supplier="600 378"
recalc_price_field="95 181"
# The info window's close button, from its top left corner; the row of the field's action «Пересчет»
# (the fourth under «Список действий»).
recalc_info_close="Информация_о_сущности 443 11"
recalc_info_action="Информация_о_сущности 190 203"
# The design menu opens on the desktop's free space low at its left; the clipboard holds a text, so the
# menu offers «Вставить из буфера обмена» whatever an earlier part left there (xclip owns the clipboard
# in the background until a program takes it over).
recalc_menu_at="300 700"
# «Разместить поиск» in that menu (the screen's height moves it to the top; the items above it are fixed).
recalc_menu_search="385 264"
recalc_clipboard_text() { printf '%s' "Поиск" | xclip -selection clipboard -loops 0 >/dev/null 2>&1 & sleep 0.3; }
STEPS+=(
  "r01-count-shown|mousemove $goods_grid_row click 1;key Home;sleep 1"
  "r02-good-created|mousemove $create_button click 1;sleep 2;type Сахар;key Return;key Home;key Delete;type 80;key Return;key ctrl+a;type 30;mousemove $recalc_create_supplier click 1;key ctrl+a;type Север;key Return;sleep 1;mousemove $create_form_ok click 1;sleep 2"
  "r03-recalculated|mousemove $recalc_button click 1;sleep 2"
  "r04-search-typed|mousemove $recalc_search_field click 1;key ctrl+a;sh type_search_text"
  "r05-search-found|key Return;sleep 2"
  "r06-info-shown|key ctrl+F1;sleep 1;mousemove $recalc_price_field click 1;sleep 2"
  "r07-info-closed|at $recalc_info_close click 1;sleep 1;mousemove $goods_grid_row click 1;key Home;sleep 1"
)
DESIGNER_STEPS+=(
  "r08-designer-info|key ctrl+F1;sleep 1;mousemove $recalc_button click 1;sleep 2"
  "r09-designer-field-info|at $recalc_info_close click 1;sleep 1;key ctrl+F1;sleep 1;mousemove $recalc_count_field click 1;sleep 2"
  "r10-designer-run|at $recalc_info_action click --repeat 2 --delay 120 1;sleep 2"
  "r11-designer-forced|key Return;sleep 2"
  "r12-designer-closed|at $recalc_info_close click 1;sleep 1"
  "r13-design-menu|key F5;sleep 2;sh recalc_clipboard_text;mousemove $recalc_menu_at click 3;sleep 1"
  "r14-search-placed|mousemove $recalc_menu_search click 1;sleep 2"
  "r15-run-mode|key F5;sleep 2"
)
# After the first run: Северный склад's stored goods count is the quantities of its goods added up
# (Сахар's 30 among them).
recalc_count_check() {
  [ "$1" = "the first run" ] || return 0
  local listed counted summed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 || true)
  if ! grep -q -E "^goods: Сахар \| 80 \| 30 \| .* \| Северный склад$" <<<"$listed"; then
    echo "kx_walk: $1: the good Сахар of Северный склад is not stored"
    exit 1
  fi
  counted=$(awk -F' [|] ' '/^goods-count: Северный склад [|] / { print $2 }' <<<"$listed")
  summed=$(awk -F' [|] ' '/^goods: / && $7 == "Северный склад" { s += $3 } END { print s + 0 }' <<<"$listed")
  if [ -z "$counted" ] || [ "$counted" != "$summed" ]; then
    echo "kx_walk: $1: Северный склад's goods count is \"$counted\", its goods hold $summed"
    exit 1
  fi
}
WALK_CHECKS+=(recalc_count_check)
