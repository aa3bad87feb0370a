# Sourced by tools/kx_walk.sh: the values the engine derives follow a price typed in a good's form (shots
# d0-d9). Starts and ends on the desktop with no form open.
# «Изменить» on the second good (Тетрадь в клетку, Home and one step down in the grid): Enter moves from
# its name to its price, which is typed over (50) and confirmed with «Ок». The suppliers' list (the
# desktop's icon «Поставщики») shows each supplier's «Сумма остатков», the deliveries' chart (the button
# «Поставки») each delivery's Сумма in its second column. The second run, after the restart and the
# login, shows both again. kxstarter --list-goods then prints the same values: each supplier's sum is the
# sum of price × quantity over its goods, each delivery's total its quantity × its good's price, and the
# good's price is the typed one.
derived_good="Тетрадь в клетку"
derived_price=50
STEPS+=(
  "d0-derived-price-typed|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;key Return;key Home;key Delete;key Delete;type $derived_price;key Return"
  "d1-derived-price-confirmed|mousemove $modify_form_ok click 1"
  "d2-derived-suppliers|mousemove $suppliers_icon click 1;sleep 2"
  "d3-derived-suppliers-closed|key Escape"
  "d4-derived-deliveries|mousemove $gantt_button click 1;sleep 2"
  "d5-derived-deliveries-closed|at $gantt_close click 1"
)
STEPS_AGAIN+=(
  "d6-derived-suppliers-again|mousemove $suppliers_icon click 1;sleep 2"
  "d7-derived-suppliers-again-closed|key Escape"
  "d8-derived-deliveries-again|mousemove $gantt_button click 1;sleep 2"
  "d9-derived-deliveries-again-closed|at $gantt_close click 1"
)
derived_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 || true)
  echo "kx_walk: derived values after $1:"
  printf '%s\n' "$listed" | grep -E "^(supplier|delivery-total): " | sed 's/^/  /'
  if ! grep -q -E "^goods: $derived_good \| $derived_price \|" <<<"$listed"; then
    echo "kx_walk: $1: the price typed in the form of \"$derived_good\" is not stored"
    exit 1
  fi
  # The sums recomputed from the goods' lines (name | price | quantity | ... | supplier; prices with a
  # decimal comma) must be the ones the engine stored.
  local problem
  problem=$(printf '%s\n' "$listed" | awk -F' [|] ' '
    function num(text) { gsub(/ /, "", text); sub(/,/, ".", text); return text + 0 }
    function near(a, b) { return (a - b) < 0.005 && (b - a) < 0.005 }
    /^goods: / { name = substr($1, 8); price[name] = num($2); sum[$NF] += num($2) * num($3) }
    /^supplier: / { stored[substr($1, 11)] = num($2); suppliers++ }
    /^delivery-total: / {
      good = substr($1, 17)
      if (!(good in price) || !near(num($3), num($2) * price[good])) print "delivery of " good ": " $3
      deliveries++
    }
    END {
      for (s in stored) if (!near(stored[s], sum[s])) print "supplier " s ": " stored[s] " instead of " sum[s]
      if (suppliers == 0) print "no supplier listed"
      if (deliveries == 0) print "no delivery listed"
    }')
  if [ -n "$problem" ]; then
    echo "kx_walk: $1: derived values differ from the ones recomputed from the goods:"
    printf '%s\n' "$problem" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(derived_check)
