# Sourced by tools/kx_walk.sh: the designer's services as the data forms and reports reach them (shots
# z01-z15). On the second run, after the designer's login, on «Рабочий стол» in run mode:
# - «Поставки» opens the deliveries' chart and F5 switches to editing mode; the design menu of the Gantt
#   tree's list opens «Свойства сущности» (menu items are found by their captions, wherever earlier parts
#   moved them); on «Свойства диаграммы Гантта» a double click on the list opens
#   «Свойства списка объектов», whose «Диапазоны» lists «План» and «Факт»; a double click on «Факт» opens
#   «Свойства диапазона», and on «Визуальные свойства» the designer's property grid (the label's group
#   collapsed) changes «Цвет полоски» from the drop-down list to green. OK three times and F5: the
#   chart draws the actual bands green; the chart's form is closed.
# - F5 again; a click selects «Товары» under the goods grid and a second click opens its report form in
#   design. The design menu of the sheet's free margin (the report page) offers «Предоставляемые
#   источники данных» and «Разместить сущность»; two clicks on the data line's name field select the
#   line (a second click climbs to the parent), whose menu offers the placing but not the data sources
#   (both menus checked from the items the program says it shows). The form is closed.
# - The design menu of «К оплате» opens «Свойства сущности»; on «Метод получения данных» «Тип
#   получателя» becomes «Расширенный вычислитель» (the question answered Yes): the script editor shows
#   "local:\main.kxl"; a script is typed, OK and F5: the field shows what the script computes.
# The part walks last on the designer's forms: the desktop keeps the computed field and the green bands.
# A step that finds no form or menu item it aims at, or a menu that does not offer what it should, fails
# the walk after the run (cross_check).
# «Поставки» under the goods grid; the chart's form and the dialogs opened from it (points from their top
# left corners).
cross_gantt_button="951 403"
cross_gantt_list="Поставки 89 88"
cross_gantt_close="Поставки 844 14"
cross_props_gantt_page="Свойства_сущности 90 96"
cross_props_gantt_list="Свойства_сущности 300 144"
cross_props_ok="Свойства_сущности 512 414"
cross_list_bands="Свойства_списка_объектов 45 96"
cross_list_actual="Свойства_списка_объектов 240 178"
cross_list_ok="Свойства_списка_объектов 482 394"
cross_band_visual="Свойства_диапазона 100 72"
cross_band_label_group="Свойства_диапазона 225 215"
cross_band_colour="Свойства_диапазона 587 271"
cross_band_green="Свойства_диапазона 483 114"
cross_band_ok="Свойства_диапазона 482 394"
# The report form «Товары» opens in design at the main window's top left, 760 by 520.
cross_report_button="724 403"
cross_report_margin="Товары 114 156"
cross_report_field="Товары 249 261"
cross_report_close="Товары 745 14"
# «К оплате», whose design menu opens above the field; the menu item «Свойства сущности» (this and the
# Gantt list's design menu).
cross_pay_field="95 517"
cross_entity_props="menu>Свойства_сущности 40 10"
cross_calc_page="Свойства_сущности 100 72"
cross_calc_kind="Свойства_сущности 604 103"
cross_calc_text="Свойства_сущности 520 170"
cross_calc_ok="Свойства_сущности 502 414"
cross_type_script() { xdotool type '6 * 7'; }
# Whether the menu open now shows the item of the caption (yes) or not (no); a mismatch is written down as
# the step's miss.
cross_menu_offers() {
  local shown=no
  if iconv -f CP1251 -t UTF-8 -c "$KX_FORM_PLACES" | awk -F'\t' -v c="menu>$1" '
      $1 == "menu>" { found = 0 } $1 == c { found = 1 } END { exit !found }'; then
    shown=yes
  fi
  if [ "$shown" != "$2" ]; then
    echo "kx_walk: $name: the menu shows \"$1\": $shown, expected $2" >&2
    printf '%s\tmenu item "%s" shown: %s\n' "$name" "$1" "$shown" >>"$form_misses"
  fi
}
cross_report_page_offers() {
  cross_menu_offers "Предоставляемые источники данных" yes
  cross_menu_offers "Разместить сущность" yes
}
cross_report_line_offers() {
  cross_menu_offers "Разместить сущность" yes
  cross_menu_offers "Предоставляемые источники данных" no
}
# After each run: no step of this part missed its form, menu item or menu offer.
cross_check() {
  local misses
  misses=$(grep -a '^z[0-9]' "$form_misses" 2>/dev/null || true)
  if [ -n "$misses" ]; then
    echo "kx_walk: $1: the designer services' steps missed what they aim at:"
    sed 's/^/  /' <<<"$misses"
    exit 1
  fi
}
WALK_CHECKS+=(cross_check)
DESIGNER_STEPS+=(
  "z01-gantt-edit-mode|mousemove $cross_gantt_button click 1;sleep 2;key F5;sleep 2"
  "z02-gantt-props|at $cross_gantt_list click 3;sleep 1;at $cross_entity_props click 1;sleep 2;at $cross_props_gantt_page click 1;sleep 1"
  "z03-gantt-bands|at $cross_props_gantt_list click --repeat 2 1;sleep 2;at $cross_list_bands click 1;sleep 1"
  "z04-band-grid|at $cross_list_actual click --repeat 2 1;sleep 2;at $cross_band_visual click 1;sleep 1;at $cross_band_label_group click 1;sleep 1"
  "z05-band-colour-list|at $cross_band_colour click 1;sleep 1"
  "z06-band-colour-chosen|at $cross_band_green click 1;sleep 1"
  "z07-gantt-green-bands|at $cross_band_ok click 1;sleep 1;at $cross_list_ok click 1;sleep 1;at $cross_props_ok click 1;sleep 1;key F5;sleep 2"
  "z08-report-design|at $cross_gantt_close click 1;sleep 1;key F5;sleep 2;mousemove $cross_report_button click 1;sleep 1;mousemove $cross_report_button click 1;sleep 2"
  "z09-report-page-menu|at $cross_report_margin click 3;sleep 1;sh cross_report_page_offers"
  "z10-report-line-menu|key Escape;sleep 0.5;at $cross_report_field click 1;sleep 0.5;at $cross_report_field click 1;sleep 0.5;at $cross_report_field click 3;sleep 1;sh cross_report_line_offers"
  "z11-calc-props|key Escape;sleep 0.5;at $cross_report_close click 1;sleep 1;mousemove $cross_pay_field click 3;sleep 1;at $cross_entity_props click 1;sleep 2;at $cross_calc_page click 1;sleep 1"
  "z12-calc-kind-question|at $cross_calc_kind click 1;sleep 1;key Down;key Return;sleep 1"
  "z13-calc-script-page|key Return;sleep 2"
  "z14-calc-script-typed|at $cross_calc_text click 1;sleep 0.5;sh cross_type_script;sleep 0.5"
  "z15-calc-computed|at $cross_calc_ok click 1;sleep 1;key F5;sleep 2"
)
