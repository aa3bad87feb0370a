# Sourced by tools/kx_walk.sh: the price field's font, colour, hidden zeros and input/output template set
# through the property editor, and two caption labels made italic together (shots f21-f32). On the first
# run, after the user's logout, the designer logs in; F5, a click selects the desktop's «Цена» field and
# F11 shows «Свойства объекта» for it, maximized, with the groups «Отступ», «Рамка», «Размер» and
# «Изображение» collapsed so that every row the walk needs is in view. «Шрифт текста» takes «Liberation
# Serif» (typed into its combo, Enter), the drop-down of «Цвет» gives red, «Скрыть нули» is switched on,
# and «Шаблон ввода/вывода» gets its own number template of three decimals (its check box, then the format
# typed into its combo). Escape; the captions «Наименование» and «Цена» selected together (Shift), F11
# shows «Выделено 2 объектов» and «Наклонный» reaches both. Escape and F5 store the desktop: the price
# shows 57,500 in that font and colour. The designer logs out, his forms are given to the users as an
# administrator does (his "ScenarioDesigner.stg" copied over their "Scenario.stg": there is no publishing
# command, README) and the user logs in again: the user's price shows them too. On the second run, after
# the designer's login, the field still has them: 0 typed into the first good's price shows an empty
# field; 57,5 typed back, a click on the good's row and Escape end the edit with the price as stored
# before (kx_walk.sh checks the first good).
# The property editor maximized (its window's button) and its rows (from its top left corner).
field_props_maximize="Свойства_объекта 364 10"
field_props_collapse_margin="Свойства_объекта 19 586"
field_props_collapse_frame="Свойства_объекта 14 339"
field_props_collapse_size="Свойства_объекта 14 234"
field_props_collapse_image="Свойства_объекта 14 129"
field_props_font="Свойства_объекта 900 420"
field_props_colour_arrow="Свойства_объекта 1271 399"
# Red in the colour list, which opens above its row.
field_props_colour_red="Свойства_объекта 940 219"
field_props_hide_zeros="Свойства_объекта 653 724"
field_props_template_check="Свойства_объекта 653 747"
field_props_template_text="Свойства_объекта 960 747"
# «Наклонный» when two caption labels are selected (the groups open again).
field_props_italic="Свойства_объекта 643 730"
# The desktop's price field (the fields follow the grid's current good).
field_price="95 181"
# The first good's row in the goods grid (the grid at its top after Home).
goods_grid_first_row="470 155"
type_field_font() { xdotool type "Liberation Serif"; }
field_props_publish() { cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
FIRST_DESIGNER_STEPS+=(
  "f21-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "f22-price-properties|key F5;sleep 2;mousemove $field_price click 1;sleep 0.5;key F11;sleep 2;at $field_props_maximize click 1;sleep 1;at $field_props_collapse_margin click 1;at $field_props_collapse_frame click 1;at $field_props_collapse_size click 1;at $field_props_collapse_image click 1;sleep 1"
  "f23-font-chosen|at $field_props_font click 1;key ctrl+a;sh type_field_font;key Return;sleep 1"
  "f24-colour-list|at $field_props_colour_arrow click 1;sleep 1"
  "f25-colour-chosen|at $field_props_colour_red click 1;sleep 1"
  "f26-zeros-template|at $field_props_hide_zeros click 1;at $field_props_template_check click 1;at $field_props_template_text click 1;key ctrl+a;type @999999999990*000;key Tab;sleep 1"
  "f31-two-labels|key Escape;sleep 1;mousemove 66 112 click 1;sleep 0.5;keydown Shift_L;mousemove 42 160 click 1;keyup Shift_L;sleep 0.5;key F11;sleep 2"
  "f32-labels-italic|at $field_props_italic click 1;sleep 1"
  "f27-run-mode|key Escape;sleep 1;key F5;sleep 2"
  "f28-user-sees-it|key ctrl+l;sleep 1;sh field_props_publish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
DESIGNER_STEPS+=(
  "f29-zero-price-hidden|mousemove $goods_grid_row click 1;key Home;sleep 1;mousemove $field_price click 1;key ctrl+a;type 0;key Return;sleep 1"
  "f30-price-back|mousemove $field_price click 1;key ctrl+a;type 57,5;key Return;mousemove $goods_grid_first_row click 1;sleep 0.5;key Escape;sleep 1"
)
