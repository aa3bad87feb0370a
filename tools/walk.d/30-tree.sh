# Sourced by tools/kx_walk.sh: the data tree of the goods by their groups, right of the photo (shots
# 50-59). Starts and ends on the desktop with no form open. The tree's rows are 24 pixels under a
# header of 20. At this point of the walk the first good is Молоко (typed over Карандаш) in
# «Письменные принадлежности» and the third sample good is deleted. The top rows are the top groups,
# Канцелярия and Продукты; with Канцелярия and its first sub-group open: Канцелярия, Письменные
# принадлежности, Молоко, Бумажные изделия, Продукты.
tree_row() { echo "700 $((39 + 392 + 2 + 20 + 24 * $1 + 12))"; }
# The expand button of a row at the level (24 pixels of indent a level).
tree_button() { echo "$((621 + 2 + 24 * $2 + 12)) $((39 + 392 + 2 + 20 + 24 * $1 + 12))"; }
# The popup menu of a group row opens under the pointer, the goods' Create first: «Создать "Товар"»,
# «Создать "Группа товаров"», Edit, Delete.
tree_menu_create_good="814 $((39 + 392 + 2 + 20 + 24 * 3 + 12 + 23))"
# A form opens at the chosen row (the group's form under it, the good's form above it where the room
# under the row is too small), where the screen lets it: their OK buttons from the forms' top left
# corners (kx_walk.sh's "at").
tree_form_ok="Группа_товаров 69 115"
tree_goods_form_ok="Товар 69 437"
STEPS+=(
  # Канцелярия chosen with the mouse and opened with the Right key: its sub-groups under it.
  "50-tree-group-expanded|mousemove $(tree_row 0) click 1;key Right"
  # Письменные принадлежности opened with the mouse on its button: its good under it.
  "51-tree-subgroup-expanded|mousemove $(tree_button 1 1) click 1"
  # The good chosen: its name and price in the tree's columns.
  "52-tree-good-chosen|mousemove $(tree_row 2) click 1"
  # Бумажные изделия, not opened yet, a right click: the goods' Create first, then the groups'.
  "53-tree-menu|mousemove $(tree_row 3) click 1;mousemove $(tree_row 3) click 3"
  # «Создать "Товар"»: the good's form for a new good in Бумажные изделия; a name typed, OK stores it.
  "54-tree-good-form|mousemove $tree_menu_create_good click 1;sleep 2;type Ластик;key Return"
  "55-tree-good-created|at $tree_goods_form_ok click 1"
  # Insert on Письменные принадлежности, whose goods show under it (the groups' Create is hidden
  # there): the good's form; a name typed.
  "56-tree-insert-form|mousemove $(tree_row 1) click 1;key Insert;sleep 2;type Резинка;key Return"
  # OK: the new good under Письменные принадлежности. Then Продукты renamed in its form (Enter opens
  # it); one word: the walk splits a step's commands at blanks.
  "57-tree-rename-form|at $tree_goods_form_ok click 1;sleep 1;mousemove $(tree_row 5) click 1;key Return;sleep 2;key ctrl+a;type Бакалея"
  # OK renames it; Delete on it asks.
  "58-tree-delete-question|at $tree_form_ok click 1;sleep 1;mousemove $(tree_row 5) click 1;key Delete"
  # Enter answers Yes: the group is deleted.
  "59-tree-deleted|key Return"
)
# The goods made in the tree are stored in the groups they were made under; the renamed group is
# deleted.
tree_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^tree: " || true)
  echo "kx_walk: the groups and goods after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  local line
  for line in "tree: Ластик > Бумажные изделия" "tree: Резинка > Письменные принадлежности"; do
    if ! grep -q -F -x "$line" <<<"$listed"; then
      echo "kx_walk: $1: not stored: ${line#tree: }"
      exit 1
    fi
  done
  if grep -q -E "^tree: (Продукты|Бакалея) \|" <<<"$listed"; then
    echo "kx_walk: $1: the deleted group is still stored"
    exit 1
  fi
}
WALK_CHECKS+=(tree_check)
