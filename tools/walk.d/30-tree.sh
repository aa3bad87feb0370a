# Sourced by tools/kx_walk.sh: the data tree of the goods by their groups, right of the photo (shots
# 50-59). Starts and ends on the desktop with no form open. The tree's rows are 24 pixels under a
# header of 20. At this point of the walk the first good is Молоко (typed over Карандаш) in
# «Письменные принадлежности» and the third sample good is deleted. The groups' list is the class's
# whole list, so the top rows are Канцелярия, Письменные принадлежности, Бумажные изделия, Продукты;
# with Канцелярия and its first sub-group open: Канцелярия, Письменные принадлежности, Молоко, Бумажные
# изделия, Письменные принадлежности, Бумажные изделия, Продукты.
tree_row() { echo "700 $((39 + 392 + 2 + 20 + 24 * $1 + 12))"; }
# The expand button of a row at the level (24 pixels of indent a level).
tree_button() { echo "$((621 + 2 + 24 * $2 + 12)) $((39 + 392 + 2 + 20 + 24 * $1 + 12))"; }
# The popup menu of a group row opens under the pointer: Create of the goods, Create of the groups,
# Edit, Delete.
tree_menu_create_group="814 $((39 + 392 + 2 + 20 + 24 * 3 + 12 + 47))"
# The group's form opens left of the chosen row's middle (it would leave the screen on the right) and
# just under it: its OK for a row at a level.
tree_form_ok() {
  local middle=$(((621 + 2 + 24 * $2 + 24 + 1152) / 2))
  echo "$((middle - 450 + 68)) $((39 + 392 + 2 + 20 + 24 * $1 + 12 + 3 + 112))"
}
STEPS+=(
  # Канцелярия chosen with the mouse and opened with the Right key: its sub-groups under it.
  "50-tree-group-expanded|mousemove $(tree_row 0) click 1;key Right"
  # Письменные принадлежности opened with the mouse on its button: its good under it.
  "51-tree-subgroup-expanded|mousemove $(tree_button 1 1) click 1"
  # The good chosen: its name and price in the tree's columns.
  "52-tree-good-chosen|mousemove $(tree_row 2) click 1"
  # Бумажные изделия, a right click: the menu of the groups and their goods.
  "53-tree-menu|mousemove $(tree_row 3) click 1;mousemove $(tree_row 3) click 3"
  # «Создать "Группа товаров"»: the group's form for a new group under Бумажные изделия; a name typed,
  # OK stores it.
  "54-tree-subgroup-form|mousemove $tree_menu_create_group click 1;sleep 2;type Тетради"
  "55-tree-subgroup-created|mousemove $(tree_form_ok 3 1) click 1"
  # Продукты renamed in its form (Enter opens it); one word: the walk splits a step's commands at blanks.
  "56-tree-rename-form|mousemove $(tree_row 6) click 1;key Return;sleep 2;key ctrl+a;type Бакалея"
  "57-tree-renamed|mousemove $(tree_form_ok 6 0) click 1"
  # Бакалея deleted: Delete asks, Enter answers Yes.
  "58-tree-delete-question|mousemove $(tree_row 6) click 1;key Delete"
  "59-tree-deleted|key Return"
)
# The new group under Бумажные изделия is stored with it as Родитель; the renamed group is deleted.
tree_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^tree: " || true)
  echo "kx_walk: the groups after $1:"
  printf '%s\n' "$listed" | sed 's/^/  /'
  if ! printf '%s\n' "$listed" | grep -q -F -x "tree: Тетради | Бумажные изделия"; then
    echo "kx_walk: $1: the group created under Бумажные изделия is not stored under it"
    exit 1
  fi
  if printf '%s\n' "$listed" | grep -q -E "^tree: (Продукты|Бакалея) \|"; then
    echo "kx_walk: $1: the deleted group is still stored"
    exit 1
  fi
}
WALK_CHECKS+=(tree_check)
