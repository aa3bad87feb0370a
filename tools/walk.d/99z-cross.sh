# Sourced by tools/kx_walk.sh: the designer's services as the data forms and reports reach them (shots
# z01-z15). On the second run, after the designer's login, on «Рабочий стол» in run mode:
# - «Поставки» opens the deliveries' chart and F5 switches to editing mode; the design menu of the Gantt
#   tree's list (a text on the clipboard keeps the menu's items where they stand whatever earlier parts
#   left there) opens «Свойства сущности»; on «Свойства диаграммы Гантта» a double click on the list opens
#   «Свойства списка объектов», whose «Диапазоны» lists «План» and «Факт»; a double click on «Факт» opens
#   «Свойства диапазона», and on «Визуальные свойства» the designer's property grid (the label's group
#   collapsed) changes «Цвет полоски» from the drop-down list to green. OK three times and F5: the
#   chart draws the actual bands green; the chart's form is closed.
# - F5 again; a click selects «Товары» under the goods grid and a second click opens its report form in
#   design. The design menu of the sheet's free margin (the report page) offers «Предоставляемые
#   источники данных» and «Разместить сущность»; two clicks on the data line's name field select the
#   line (a second click climbs to the parent), whose menu offers the placing but not the data sources.
#   The form is closed.
# - The design menu of «К оплате» opens «Свойства сущности»; on «Метод получения данных» «Тип
#   получателя» becomes «Расширенный вычислитель» (the question answered Yes): the script editor shows
#   "local:\main.kxl"; a script is typed, OK and F5: the field shows what the script computes.
# The part walks last on the designer's forms: the desktop keeps the computed field and the green bands.
# «Поставки» under the goods grid; the chart's form and the dialogs opened from it (points from their top
# left corners).
cross_gantt_button="951 403"
cross_gantt_list="Поставки 89 88"
cross_gantt_list_props="Поставки 179 292"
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
# The report form «Товары» opens in design at the main window's top left.
cross_report_button="724 403"
cross_report_margin="Товары 114 156"
cross_report_field="Товары 249 261"
cross_report_close="Товары 385 14"
# «К оплате» and its design menu (it opens above the field): «Свойства сущности».
cross_pay_field="95 517"
cross_pay_props="185 409"
cross_calc_page="Свойства_сущности 100 72"
cross_calc_kind="Свойства_сущности 604 103"
cross_calc_text="Свойства_сущности 520 170"
cross_calc_ok="Свойства_сущности 502 414"
cross_type_script() { xdotool type '6 * 7'; }
DESIGNER_STEPS+=(
  "z01-gantt-edit-mode|mousemove $cross_gantt_button click 1;sleep 2;key F5;sleep 2"
  "z02-gantt-props|sh walk_clipboard_text;at $cross_gantt_list click 3;sleep 1;at $cross_gantt_list_props click 1;sleep 2;at $cross_props_gantt_page click 1;sleep 1"
  "z03-gantt-bands|at $cross_props_gantt_list click --repeat 2 1;sleep 2;at $cross_list_bands click 1;sleep 1"
  "z04-band-grid|at $cross_list_actual click --repeat 2 1;sleep 2;at $cross_band_visual click 1;sleep 1;at $cross_band_label_group click 1;sleep 1"
  "z05-band-colour-list|at $cross_band_colour click 1;sleep 1"
  "z06-band-colour-chosen|at $cross_band_green click 1;sleep 1"
  "z07-gantt-green-bands|at $cross_band_ok click 1;sleep 1;at $cross_list_ok click 1;sleep 1;at $cross_props_ok click 1;sleep 1;key F5;sleep 2"
  "z08-report-design|at $cross_gantt_close click 1;sleep 1;key F5;sleep 2;mousemove $cross_report_button click 1;sleep 1;mousemove $cross_report_button click 1;sleep 2"
  "z09-report-page-menu|at $cross_report_margin click 3;sleep 1"
  "z10-report-line-menu|key Escape;sleep 0.5;at $cross_report_field click 1;sleep 0.5;at $cross_report_field click 1;sleep 0.5;at $cross_report_field click 3;sleep 1"
  "z11-calc-props|key Escape;sleep 0.5;at $cross_report_close click 1;sleep 1;sh walk_clipboard_text;mousemove $cross_pay_field click 3;sleep 1;mousemove $cross_pay_props click 1;sleep 2;at $cross_calc_page click 1;sleep 1"
  "z12-calc-kind-question|at $cross_calc_kind click 1;sleep 1;key Down;key Return;sleep 1"
  "z13-calc-script-page|key Return;sleep 2"
  "z14-calc-script-typed|at $cross_calc_text click 1;sleep 0.5;sh cross_type_script;sleep 0.5"
  "z15-calc-computed|at $cross_calc_ok click 1;sleep 1;key F5;sleep 2"
)
