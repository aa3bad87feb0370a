# Sourced by tools/kx_walk.sh: the designer's class used end to end through the placement wizard (shots
# w01-w15). Needs the class «Клиент» (90-class-browser: Наименование, Телефон, Дата рождения) and the
# desktop's list source «Клиенты» of it (96-design-mode). On the first run, after the user's logout,
# the designer logs in and F5 switches to editing mode; the design menu of the desktop's free space
# under the left fields offers «Разместить сетку»: «Клиенты» chosen, an empty grid stands where the menu
# was opened. The grid's own design menu offers «Разместить сущность»: the wizard opens on the grid's
# source, the three attributes are chosen (a click, two Ctrl+clicks: several attributes skip «Тип
# поля»), Ok makes them the grid's columns; the grid's right handle widens it. F5 goes back to run
# mode; in the grid Insert starts a new client: a Russian name, Enter, a phone, Enter, a birth date,
# Enter stores it. Back in editing mode the grid's «Свойства сущности», page «Создание/Модификация»:
# creation and modification «Через объектную форму», both naming «Карточка клиента» (the class's form
# made by 90-class-browser, still empty); the desktop's «Свойства сущности», page «Свойства формы»: the
# refresh interval 60. In run mode a double click on the client opens the card; F5 there edits it: its
# design menu's «Разместить сущность» places the three attributes in a row (the date with its calendar
# button), «Кнопка "Ок"» its OK; F5 shows the client in it, OK closes it. The designer logs out and the
# user logs in again.
# On the second run the designer's forms are given to the users as 99s-script-button does (the copy an
# administrator makes), the user logs in and sees the client in the grid; Insert in the grid opens the
# card: a Russian name, a click in the phone field (99y-edit-chain reorders the chain) and a phone, the
# birth date picked in the calendar of the field's button (the day after the one it opens on), OK; the
# grid shows the new client.
# After each run the stored clients are checked (kxstarter --list-classes: "object:" lines).
# The design menu's items stand where the menu opens (its top at the screen's top, its left at the
# click): «Разместить сетку» and, on the grid's menu (opened above the click, with «Вставить из буфера
# обмена» among its items: a text is put on the clipboard first), «Разместить сущность».
place_grid_at="90 545"
place_grid_item="180 294"
place_grid_menu_at="190 605"
place_entity_item="286 467"
# The grid's first row (its Наименование cell) and its right handle while selected.
place_grid_name_cell="150 576"
place_grid_handle="291 594"
place_grid_widened="355 594"
# The dialog «Свойства сущности» of the grid: its page «Создание/Модификация» and there the combos of
# creation and modification and the form each names, and Ok; of the desktop (it opens at the screen's top
# right): its page «Свойства формы», the interval, Ok. The desktop's design menu opened low on the free
# space (its item «Свойства сущности»), the card's opened in it (its «Разместить сущность», «Кнопка "Ок"»).
props_forms_page="Свойства_сущности 103 93"
props_create_mode="Свойства_сущности 291 117"
props_create_form="Свойства_сущности 370 241"
props_modify_mode="Свойства_сущности 489 117"
props_modify_form="Свойства_сущности 370 286"
props_grid_ok="Свойства_сущности 501 411"
props_form_page="Свойства_сущности 62 46"
props_interval="Свойства_сущности 238 135"
props_desktop_ok="Свойства_сущности 500 411"
grid_entity_props_item="280 497"
desktop_menu_at="150 770"
desktop_entity_props_item="241 504"
card_menu_at="200 330"
card_place_entity_item="296 474"
card_free_at="400 540"
card_ok_item="470 654"
# «Создать» placed under the clients' grid (the design menu's fourth item from its end), its design menu's
# «Свойства сущности», there the page «Общие свойства», its data-source combo and «Клиенты» (the fifth
# source of the desktop), OK.
create_place_at="100 660"
create_button_at="130 667"
create_props_item="205 558"
props_general_page="Свойства_сущности 103 69"
props_ds_combo="Свойства_сущности 474 92"
props_ds_clients="Свойства_сущности 383 222"
props_create_ok="Свойства_сущности 524 412"
# «Карточка клиента» opened by «Создать» (it opens at the button): its name and phone fields and OK.
create_card_name="Карточка_клиента 107 62"
create_card_phone="Карточка_клиента 212 62"
create_card_ok="Карточка_клиента 291 274"
# The card (it opens over the grid): its name and phone fields, the date's calendar button and its OK.
card_name="252 342"
card_phone="357 342"
card_calendar="502 342"
card_ok="436 554"
# «Размещение сетки»: the source «Клиенты» (the fourth) and Ok; «Размещение сущности»: the tree's
# attributes (sorted: Дата рождения, Наименование, Телефон) and Ok.
grid_source_clients="Размещение_сетки 55 152"
grid_source_ok="Размещение_сетки 263 274"
wizard_birth_date="Размещение_сущности 105 155"
wizard_name="Размещение_сущности 105 179"
wizard_phone="Размещение_сущности 90 203"
wizard_ok="Размещение_сущности 343 534"
place_publish() { cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
FIRST_DESIGNER_STEPS+=(
  "w01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "w02-grid-source|key F5;sleep 2;mousemove $place_grid_at click 3;sleep 1;mousemove $place_grid_item click 1;sleep 2"
  "w03-grid-placed|at $grid_source_clients click 1;sleep 0.5;at $grid_source_ok click 1;sleep 2"
  "w04-grid-menu|sh walk_clipboard_text;mousemove $place_grid_menu_at click 3;sleep 1"
  "w05-place-wizard|mousemove $place_entity_item click 1;sleep 2"
  "w06-attributes-chosen|at $wizard_name click 1;sleep 0.3;keydown Control_L;at $wizard_phone click 1;at $wizard_birth_date click 1;keyup Control_L;sleep 1"
  "w07-columns-placed|at $wizard_ok click 1;sleep 2"
  "w08-grid-widened|mousemove $place_grid_handle mousedown 1;sleep 0.3;mousemove 310 594;sleep 0.3;mousemove $place_grid_widened;sleep 0.5;mouseup 1;sleep 1"
  "w09-run-mode|key F5;sleep 2"
  "w10-client-typed|mousemove $place_grid_name_cell click 1;sleep 1;key Insert;sleep 1;type Иванов;key Return;sleep 0.5;type 8-495-123-45-67;key Return;sleep 0.7;type 15.03.1985"
  "w11-client-stored|key Return;sleep 2"
  "w16-creation-through-card|key F5;sleep 2;mousemove $place_grid_menu_at click 3;sleep 1;mousemove $grid_entity_props_item click 1;sleep 2;at $props_forms_page click 1;sleep 1;at $props_create_mode click 1;sleep 1;key Down;key Return;sleep 0.5;at $props_create_form click 1;sleep 1;key Down;key Return;sleep 0.5;at $props_modify_mode click 1;sleep 1;key Down;key Return;sleep 0.5;at $props_modify_form click 1;sleep 1;key Down;key Return;sleep 0.5"
  "w17-refresh-interval|at $props_grid_ok click 1;sleep 1;mousemove $desktop_menu_at click 3;sleep 1;mousemove $desktop_entity_props_item click 1;sleep 2;at $props_form_page click 1;sleep 1;at $props_interval click 1;key ctrl+a;type 60000"
  "w18-card-opened|at $props_desktop_ok click 1;sleep 1;key F5;sleep 2;mousemove $place_grid_name_cell click --repeat 2 --delay 100 1;sleep 2"
  "w19-card-wizard|key F5;sleep 2;mousemove $card_menu_at click 3;sleep 1;mousemove $card_place_entity_item click 1;sleep 2"
  "w20-card-fields|at $wizard_name click 1;sleep 0.3;keydown Control_L;at $wizard_phone click 1;at $wizard_birth_date click 1;keyup Control_L;sleep 0.5;at $wizard_ok click 1;sleep 2"
  "w21-card-ok-placed|mousemove $card_free_at click 3;sleep 1;mousemove $card_ok_item click 1;sleep 2"
  "w22-card-shows-client|key F5;sleep 2"
  "w23-card-closed|mousemove $card_ok click 1;sleep 2"
  "w28-create-placed|key F5;sleep 2;sh walk_clipboard_text;mousemove $create_place_at click 3;sleep 1;key Up Up Up Up;sleep 0.3;key Return;sleep 2"
  "w29-create-sources|mousemove $create_button_at click 3;sleep 1;mousemove $create_props_item click 1;sleep 2;at $props_general_page click 1;sleep 1;at $props_ds_combo click 1;sleep 1"
  "w30-create-bound|at $props_ds_clients click 1;sleep 0.5;at $props_create_ok click 1;sleep 1;mousemove $create_button_at click 3;sleep 1"
  "w12-user-again|key Escape;sleep 0.5;key F5;sleep 2;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
STEPS_AGAIN+=(
  "w13-user-sees-client|key ctrl+l;sleep 1;sh place_publish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 3"
  "w24-user-card|mousemove $place_grid_name_cell click 1;sleep 1;key Insert;sleep 2"
  "w25-card-typed|mousemove $card_name click 1;type Петрова;mousemove $card_phone click 1;sleep 0.5;type 8-495-765-43-21;sleep 0.5;mousemove $card_calendar click 1;sleep 2"
  "w26-date-picked|key Right;key Return;sleep 1"
  "w27-client-created|mousemove $card_ok click 1;sleep 2"
  "w34-create-card|mousemove $create_button_at click 1;sleep 2"
  "w35-create-typed|at $create_card_name click 1;type Кузнецов;at $create_card_phone click 1;sleep 0.5;type 8-495-111-22-33"
  "w36-create-stored|at $create_card_ok click 1;sleep 2"
)
# The designer's login at the second run's end: the desktop's «Свойства сущности» opens over the desktop
# on its page «Свойства формы», the interval set on the first run read back.
DESIGNER_STEPS+=(
  "w37-interval-read-back|key F5;sleep 2;sh walk_clipboard_text;mousemove $desktop_menu_at click 3;sleep 1;mousemove $desktop_entity_props_item click 1;sleep 2"
  "w38-interval-closed|key Escape;sleep 0.5;key F5;sleep 2"
)
check_place_wizard() {
  local listed wanted
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  wanted="object: Клиент | Иванов | 8-495-123-45-67 | 15.3.1985"
  # Later parts may give «Клиент» more attributes (the constructor's relation): their values follow.
  local line found=0
  while IFS= read -r line; do
    [[ $line == "$wanted" || $line == "$wanted | "* ]] && found=1
  done <<<"$listed"
  if [ "$found" != 1 ]; then
    echo "kx_walk: $1: the client typed into the placed grid is not stored (expected \"$wanted\"):"
    grep "^object: Клиент" <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
  # The client made through «Создать», bound to «Клиенты» on the first run.
  if [ "$1" != "the first run" ] &&
    ! grep -q -E -x "object: Клиент \| Кузнецов \| 8-495-111-22-33( \|.*)?" <<<"$listed"; then
    echo "kx_walk: $1: the client created through the button «Создать» is not stored:"
    grep "^object: Клиент" <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
  # The user's client made through the card, its birth date picked in the calendar.
  if [ "$1" != "the first run" ] &&
    ! grep -q -E -x "object: Клиент \| Петрова \| 8-495-765-43-21 \| [0-9]+\.[0-9]+\.[0-9]{4}( \| .*)?" <<<"$listed"; then
    echo "kx_walk: $1: the client created through «Карточка клиента» is not stored with a date:"
    grep "^object: Клиент" <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_place_wizard)
