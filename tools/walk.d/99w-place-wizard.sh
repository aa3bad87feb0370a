# Sourced by tools/kx_walk.sh: the designer's class used end to end through the placement wizard (shots
# w01-w15). Needs the class «Клиент» (90-class-browser: Наименование, Телефон, Дата рождения) and the
# desktop's list source «Клиенты» of it (96-design-mode). On the first run, after the user's logout,
# the designer logs in and F5 switches to editing mode; the design menu of the desktop's free space
# under the left fields offers «Разместить сетку»: «Клиенты» chosen, an empty grid stands where the menu
# was opened. The grid's own design menu offers «Разместить сущность»: the wizard opens on the grid's
# source, the three attributes are chosen (a click, two Ctrl+clicks: several attributes skip «Тип
# поля»), Ok makes them the grid's columns; the grid's right handle widens it. F5 goes back to run
# mode; in the grid Insert starts a new client: a Russian name, Enter, a phone, Enter, a birth date,
# Enter stores it. The designer logs out and the user logs in again.
# On the second run the designer's forms are given to the users as 99s-script-button does (the copy an
# administrator makes), the user logs in, sees the client in the grid and changes the phone: a click on
# its cell, Enter edits it, Enter twice moves on and stores the row.
# After each run the stored client is checked (kxstarter --list-classes: "object:" lines).
# The design menu's items stand where the menu opens (its top at the screen's top, its left at the
# click): «Разместить сетку» and, on the grid's menu (opened above the click, with «Вставить из буфера
# обмена» among its items: a text is put on the clipboard first), «Разместить сущность».
place_grid_at="90 545"
place_grid_item="180 294"
place_grid_menu_at="190 605"
place_entity_item="286 467"
# The grid's first row (its Наименование and Телефон cells) and its right handle while selected.
place_grid_name_cell="150 576"
place_grid_phone_cell="250 576"
place_grid_handle="291 594"
place_grid_widened="355 594"
# «Размещение сетки»: the source «Клиенты» (the fourth) and Ok; «Размещение сущности»: the tree's
# attributes (sorted: Дата рождения, Наименование, Телефон) and Ok.
grid_source_clients="Размещение_сетки 55 152"
grid_source_ok="Размещение_сетки 263 274"
wizard_birth_date="Размещение_сущности 105 155"
wizard_name="Размещение_сущности 105 179"
wizard_phone="Размещение_сущности 90 203"
wizard_ok="Размещение_сущности 343 534"
place_clipboard_text() { printf '%s' "Склад" | xclip -selection clipboard -loops 0 >/dev/null 2>&1 & sleep 0.3; }
place_publish() { cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
FIRST_DESIGNER_STEPS+=(
  "w01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "w02-grid-source|key F5;sleep 2;mousemove $place_grid_at click 3;sleep 1;mousemove $place_grid_item click 1;sleep 2"
  "w03-grid-placed|at $grid_source_clients click 1;sleep 0.5;at $grid_source_ok click 1;sleep 2"
  "w04-grid-menu|sh place_clipboard_text;mousemove $place_grid_menu_at click 3;sleep 1"
  "w05-place-wizard|mousemove $place_entity_item click 1;sleep 2"
  "w06-attributes-chosen|at $wizard_name click 1;sleep 0.3;keydown Control_L;at $wizard_phone click 1;at $wizard_birth_date click 1;keyup Control_L;sleep 1"
  "w07-columns-placed|at $wizard_ok click 1;sleep 2"
  "w08-grid-widened|mousemove $place_grid_handle mousedown 1;sleep 0.3;mousemove 310 594;sleep 0.3;mousemove $place_grid_widened;sleep 0.5;mouseup 1;sleep 1"
  "w09-run-mode|key F5;sleep 2"
  "w10-client-typed|mousemove $place_grid_name_cell click 1;sleep 1;key Insert;sleep 1;type Иванов;key Return;sleep 0.5;type 8-495-123-45-67;key Return;sleep 0.7;type 15.03.1985"
  "w11-client-stored|key Return;sleep 2"
  "w12-user-again|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
STEPS_AGAIN+=(
  "w13-user-sees-client|key ctrl+l;sleep 1;sh place_publish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 3"
  "w14-phone-editing|mousemove $place_grid_phone_cell click 1;sleep 1;key Return;sleep 0.5;key ctrl+a;type 8-495-765-43-21"
  "w15-phone-stored|key Return;sleep 0.7;key Return;sleep 2"
)
check_place_wizard() {
  local listed wanted
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  if [ "$1" = "the first run" ]; then
    wanted="object: Клиент | Иванов | 8-495-123-45-67 | 15.3.1985"
  else
    wanted="object: Клиент | Иванов | 8-495-765-43-21 | 15.3.1985"
  fi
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
}
WALK_CHECKS+=(check_place_wizard)
