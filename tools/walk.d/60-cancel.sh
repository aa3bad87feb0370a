# Sourced by tools/kx_walk.sh: what the good's form keeps when it is left without «Ок» (shots 90-99).
# Starts and ends on the desktop with no form open.
# «Изменить» on the second good (Home and one step down in the grid): its name typed over, Tab, then
# «Отмена»: nothing of it is stored. «Изменить» on the third good: its name typed over, Tab, «Ок»: the
# new name is stored. A quantity finer than its two decimals typed into the first good's Количество on
# the desktop is refused with a message and the stored 12 stays (kx_walk.sh checks the first good).
cancel_discarded="Отменено"
cancel_kept="Тетрадь в клетку"
cancel_confirmed="Блокнот"
# The desktop's Количество (no input template: Цена's takes no third decimal at all).
cancel_quantity_field="100 229"
STEPS+=(
  "90-cancel-typed|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;key ctrl+a;type $cancel_discarded;key Tab"
  "91-cancel-closed|mousemove $modify_form_cancel click 1"
  "92-ok-typed|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;key ctrl+a;type $cancel_confirmed;key Tab"
  "93-ok-closed|mousemove $modify_form_ok click 1"
  "94-number-too-fine|mousemove $goods_grid_row click 1;key Home;sleep 1;mousemove $cancel_quantity_field click 1;key ctrl+a;type 12,345;key Return"
)
cancel_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^goods: " || true)
  if grep -q -F "goods: $cancel_discarded |" <<<"$listed"; then
    echo "kx_walk: $1: a name typed in the good's form and left without «Ок» is stored"
    exit 1
  fi
  if ! grep -q -F "goods: $cancel_kept |" <<<"$listed"; then
    echo "kx_walk: $1: the good whose form was left with «Отмена» lost its name \"$cancel_kept\""
    exit 1
  fi
  if ! grep -q -F "goods: $cancel_confirmed |" <<<"$listed"; then
    echo "kx_walk: $1: the name confirmed with «Ок» (\"$cancel_confirmed\") is not stored"
    exit 1
  fi
}
WALK_CHECKS+=(cancel_check)
