# Sourced by tools/kx_walk.sh: the script button that prints a receipt (shots s01-s12) and one that shows
# the current good's name (s13-s19, below). On the first run,
# after the user's logout, the designer logs in, F5 switches to editing mode, and the design menu of the
# desktop's free space (a right click low at its left) offers «Кнопка "Скрипт"» as its last item (Up
# from the menu's top reaches it whatever items the clipboard adds): the button stands where the menu was
# opened. Its own design menu opens «Свойства сущности» on the page «Скрипт», the script editor on the
# button's "local:\main.kxl": a click in the text, three lines typed (a one-sale receipt through the unit
# FR on the software registrar of port 1, with a Russian good's name and line), F9 checks the syntax,
# OK applies. F5 back to run mode and the designer logs out.
# Users see the designer's forms once his "ScenarioDesigner.stg" is put in place of their "Scenario.stg"
# (there is no publishing command; README): on the second run the user logs out, the file is copied
# as an administrator would, and the user logs in again and presses «Скрипт». The registrar's state file
# FR/FR1.kxfr must then hold one closed receipt of 2 × 57,50 = 115,00.
# The second button, placed in editing mode right of the first and tied to the goods' source, shows the
# current good in a notice (F5, the first good chosen, pressed); its script is then changed in editing
# mode, and the user's press on the second run runs the changed one.
script_menu_at="300 700"
script_button_at="335 711"
script_text_area="Свойства_сущности 510 200"
script_props_ok="Свойства_сущности 501 413"
# The button's design menu opens above it: «Свойства сущности».
script_button_props="410 602"
# The notice button (178): placed right of the receipt's, tied on «Общие свойства» to «Товары» (the
# second source of the desktop); its script asks the server half for the current good's Наименование
# (attribute 5 of «Товар») and shows it in a notice, which stays while the pointer rests on it (the
# screen's bottom left). The changed script names the notice otherwise; the user's run, on the grid's
# second good, shows that one.
notice_menu_at="420 700"
notice_button_at="455 711"
notice_button_props="530 602"
notice_general_page="Свойства_сущности 103 69"
notice_script_page="Свойства_сущности 59 46"
notice_ds_combo="Свойства_сущности 450 92"
notice_ds_goods="Свойства_сущности 356 150"
notice_goods_row="600 155"
notice_second_good="600 175"
notice_at="60 760"
type_notice_script() {
  xdotool type 'USE DS, DIALOGS;'
  xdotool key Return
  xdotool type 'HINTINFO(SCRIPTEXEC("USE DB; TRANSREAD(GET(%{5}))", 0), "Текущий товар")'
}
type_changed_notice_script() {
  xdotool type 'USE DS, DIALOGS;'
  xdotool key Return
  xdotool type 'HINTINFO(SCRIPTEXEC("USE DB; TRANSREAD(GET(%{5}))", 0), "Товар по скрипту после правки")'
}
type_receipt_script() {
  xdotool type "USE FR;"
  xdotool key Return
  xdotool type '$D := FR::CREATE(0, 1, 4, 100);'
  xdotool key Return
  xdotool type 'FR::FASTCHECK($D, 57.5, 2, 0, 1, "Молоко", STR2: "Спасибо за покупку")'
}
publish_designer_forms() { cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
FIRST_DESIGNER_STEPS+=(
  "s01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "s02-design-menu|key F5;sleep 2;mousemove $script_menu_at click 3;sleep 1;key Up"
  "s03-button-placed|key Return;sleep 2"
  "s04-button-menu|mousemove $script_button_at click 3;sleep 1"
  "s05-script-page|mousemove $script_button_props click 1;sleep 2"
  "s06-script-typed|at $script_text_area click 1;sleep 0.5;sh type_receipt_script;sleep 1"
  "s07-syntax-checked|key F9;sleep 0.3"
  "s08-applied|sleep 2;at $script_props_ok click 1;sleep 1"
  "s09-run-mode|key F5;sleep 2"
  "s13-notice-button|key F5;sleep 2;mousemove $notice_menu_at click 3;sleep 1;key Up;key Return;sleep 2"
  "s14-notice-sources|mousemove $notice_button_at click 3;sleep 1;mousemove $notice_button_props click 1;sleep 2;at $notice_general_page click 1;sleep 1;at $notice_ds_combo click 1;sleep 1"
  "s15-notice-script|at $notice_ds_goods click 1;sleep 0.5;at $notice_script_page click 1;sleep 1;at $script_text_area click 1;sleep 0.5;sh type_notice_script;sleep 0.5"
  "s16-notice-shown|at $script_props_ok click 1;sleep 1;key F5;sleep 2;mousemove $notice_goods_row click 1;sleep 1;mousemove $notice_button_at click 1;sleep 0.3;mousemove $notice_at;sleep 2"
  "s17-script-changed|key F5;sleep 2;mousemove $notice_button_at click 3;sleep 1;mousemove $notice_button_props click 1;sleep 2;at $script_text_area click 1;sleep 0.5;key ctrl+a;sh type_changed_notice_script;sleep 0.5"
  "s18-changed-applied|at $script_props_ok click 1;sleep 1;key F5;sleep 2"
  "s10-user-again|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
STEPS_AGAIN+=(
  "s11-published|key ctrl+l;sleep 1;sh publish_designer_forms;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 3"
  "s12-receipt-printed|mousemove $script_button_at click 1;sleep 3"
  "s19-changed-notice|mousemove $notice_second_good click 1;sleep 1;mousemove $notice_button_at click 1;sleep 0.3;mousemove $notice_at;sleep 2"
)
# The state file's fields (doc/soft_registrar_state.md): receipts closed in the shift at byte 24 (int32),
# the grand total at byte 64 (int64, 1/10000 rouble).
check_script_button() {
  [ "$1" = "the second run" ] || return 0
  local file="$2/FR/FR1.kxfr" receipts total
  if [ ! -s "$file" ]; then
    echo "kx_walk: $1: the script button printed nothing: no registrar state FR/FR1.kxfr"
    exit 1
  fi
  receipts=$(od -An -t d4 -j 24 -N 4 "$file" | tr -d ' ')
  total=$(od -An -t d8 -j 64 -N 8 "$file" | tr -d ' ')
  if [ "$receipts" != 1 ] || [ "$total" != 1150000 ]; then
    echo "kx_walk: $1: the registrar holds $receipts receipts for $total/10000 roubles, not one of 115,00"
    exit 1
  fi
}
WALK_CHECKS+=(check_script_button)
