# Sourced by tools/kx_walk.sh: the class browser (shots 99-99c). The user's Ctrl+B on the first run
# opens nothing (the command is the designer's); after the designer's login on the second run Ctrl+B
# opens «Браузер объектной модели» with the model's classes grouped by inheritance, a click on the
# tree's first row chooses «Стандартный класс» (its attributes beside the tree), and the header's close
# button closes it. After each run
# the stored model's classes are listed (kxstarter --list-classes): the sample's «Товар» must be there
# with its attributes.
# The browser's header close button and the class tree's first row (from the form's top left corner).
browser_close="Браузер_объектной_модели 688 11"
browser_tree_row="Браузер_объектной_модели 120 100"
STEPS+=(
  "99c-user-ctrl-b|key ctrl+b;sleep 1"
)
DESIGNER_STEPS+=(
  "99-class-browser|key ctrl+b;sleep 2"
  "99a-class-chosen|at $browser_tree_row click 1;sleep 1"
  "99b-class-browser-closed|at $browser_close click 1"
)
check_classes() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  if ! grep -q -E -x "class: Товар \|  \| Наименование \(строка\), Цена \(Число\), .*" <<<"$listed"; then
    echo "kx_walk: $1: the stored model's classes are not listed as made (kxstarter --list-classes):"
    grep "^class: " <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_classes)
