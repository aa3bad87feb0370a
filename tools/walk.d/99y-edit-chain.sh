# Sourced by tools/kx_walk.sh: the editing chain of «Карточка клиента» (shots y01-y08). Needs the card
# with its three fields and OK as 99w-place-wizard leaves it (and what that part needs). On the first run,
# after the user's logout, the designer logs in, a double click on the client in the desktop's grid opens
# the card, F5 edits it, and its design menu opens «Цепочка редакции»: the three fields in the order they
# were placed. «Телефон» selected, Ctrl+Up moves it up until it comes first (a press moves it one place
# among all the card's entities, the caption labels too, which the chain skips; at the top it stays).
# Ok, F5 stores the card, its OK closes it; the designer logs out and the user logs in again.
# On the second run, after 99w has given the designer's forms to the users, the user's Insert in the grid
# opens the card with the caret in «Телефон»: a phone typed, Enter goes to «Наименование», a name typed,
# Enter goes to «Дата рождения», a date typed, OK. The check requires the client stored with each value
# in its own attribute, which holds only when the keys followed the new order.
# The client grid's first row and the card's points (it opens over the grid): its design menu opened on
# its free space below the fields (a tall one, from the screen's top, with «Вставить из буфера обмена»
# among its items: a text is put on the clipboard first), the menu's «Изменить цепочку редакции», and the
# card's OK.
chain_grid_row="150 576"
chain_card_free="300 450"
chain_menu_item="412 414"
chain_card_ok="436 554"
# «Цепочка редакции»: the row of «Телефон» (the second field) and OK.
chain_phone_row="Цепочка_редакции 100 118"
chain_dialog_ok="Цепочка_редакции 486 392"
FIRST_DESIGNER_STEPS+=(
  "y01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "y02-card-menu|mousemove $chain_grid_row click --repeat 2 --delay 100 1;sleep 2;key F5;sleep 2;sh walk_clipboard_text;mousemove $chain_card_free click 3;sleep 1"
  "y03-chain-dialog|mousemove $chain_menu_item click 1;sleep 2"
  "y04-phone-first|at $chain_phone_row click 1;sleep 0.5;key ctrl+Up;key ctrl+Up;key ctrl+Up;key ctrl+Up;key ctrl+Up;key ctrl+Up;sleep 1"
  "y05-user-again|at $chain_dialog_ok click 1;sleep 1;key F5;sleep 2;mousemove $chain_card_ok click 1;sleep 2;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
STEPS_AGAIN+=(
  "y06-caret-in-phone|mousemove $chain_grid_row click 1;sleep 1;key Insert;sleep 2;type 8-495-555-01-02;sleep 0.5"
  "y07-enter-to-name|key Return;sleep 0.5;type Сидоров;sleep 0.5"
  "y08-enter-to-date|key Return;sleep 0.5;type 01.02.1990;sleep 0.5"
  "y09-client-created|mousemove $chain_card_ok click 1;sleep 2"
)
check_edit_chain() {
  [ "$1" = "the first run" ] && return 0
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  if ! grep -q -E -x "object: Клиент \| Сидоров \| 8-495-555-01-02 \| 1\.2\.1990( \| .*)?" <<<"$listed"; then
    echo "kx_walk: $1: the client typed along the reordered chain is not stored as typed:"
    grep "^object: Клиент" <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_edit_chain)
