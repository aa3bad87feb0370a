# Sourced by tools/kx_walk.sh: the warehouse's object map as a new user meets it (shots 70-79). Starts and
# ends on the desktop with no form open.
# «Склад» in the row under the goods grid opens the warehouse's form with its map, locked. A right click on
# the map's page opens its menu under the click: locked, «Начать компоновку» first; editing, «Добавить
# элемент» first (both at the same place under the header). The element-kind dialog lists the scheme's
# three templates; a double click on «Наименование товара» places one and opens the goods' list for the
# choice of its good. The form's close button closes the map and the choice with it.
map_button="1059 403"
map_page="470 200"
map_menu_first="556 243"
map_kind_goods_name="804 360"
map_close="1043 53"
STEPS+=(
  "70-map-form|mousemove $map_button click 1;sleep 2"
  "71-map-layout-menu|mousemove $map_page click 3;sleep 1;mousemove $map_menu_first click 1;sleep 1;mousemove $map_page click 3"
  "72-map-kind-dialog|mousemove $map_menu_first click 1"
  "73-map-goods-choice|mousemove $map_kind_goods_name click --repeat 2 --delay 80 1;sleep 2"
  "74-map-closed|mousemove $map_close click 1"
)
# The warehouse is stored with its scheme, which reads back (nothing placed was saved).
map_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^map: " || true)
  echo "kx_walk: stored schemes after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! printf '%s\n' "$listed" | head -n1 | grep -q -E -x "map: Центральный склад \| [0-9]+"; then
    echo "kx_walk: $1: the warehouse's scheme is not stored or cannot be read"
    exit 1
  fi
}
WALK_CHECKS+=(map_check)
