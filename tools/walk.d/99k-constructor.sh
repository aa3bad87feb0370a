# Sourced by tools/kx_walk.sh: the designer builds a class on the constructor desktop (shots k01-k18),
# walked on the second run after the designer's login and the other designer parts (the relation gives
# «Клиент», which 90-class-browser makes, an attribute that the place wizard's list of the first run must
# not show). Ctrl+D's list switches to «Рабочий стол конструктора» (under «Конструкторские»). The
# desktop's menu «Создать класс» opens «Создание класса»: «Заказ» with its naming attribute (the dialog
# keeps «Создать атрибут» checked from the class browser's steps); Ok puts the class's icon with its
# label where the menu was opened. A click selects the icon, a second click opens the class's
# constructor form, whose header shows the place button (the naming attribute is not on the form yet).
# The form's menu «Создать атрибут»: a number (the type list's fourth: строка, Логика, Дата, Число) named
# «Сумма»; «Создание унитарного отношения» to «Клиент» (typed: the combo finds the class). The
# attribute's field is clicked twice (select, then its text) and renamed in place to «Сумма заказа» (Tab
# commits). The place button offers «Наименование»; Ok places it. The form is closed, the designer logs
# out and in again (the login opens «Рабочий стол», the desktop kestrovane.ini names) and Ctrl+D
# switches to the constructor desktop: the icon is there, and the form with its three fields. Then the
# schemes dialog (Ctrl+Alt+S, a new scheme): «Заказ» placed from «Выбор класса» and F3 opens its
# constructor form in front of the dialog; «Клиент» (no constructor form) placed and F3 shows the error
# notice, held by the pointer resting on it. Escape closes the dialog and Ctrl+D goes back to «Рабочий
# стол». After the run the stored model must hold «Заказ» with its attributes and its form (kxstarter
# --list-classes).
# The desktop list's entries; the desktop's menu (opened at 300, 300; «Создать класс» its fourth item,
# after «Вставить из буфера обмена»: the menus offer it while the clipboard holds text, so a text is put
# there before each menu opens, whatever the parts walked before left on it).
desktop_list_constructor="Список_рабочих_столов 100 148"
desktop_list_users="Список_рабочих_столов 100 98"
constructor_menu_at="300 300"
constructor_create_class="376 431"
# «Создание класса» keeps «Создать атрибут» as the class browser's steps left it, checked: its Ok stands
# below the attribute's group.
constructor_class_ok="Создание_класса 258 347"
# The class's icon stands at the menu point; its form opens at the icon (its top left at 321, 319). The
# form's menu opens at 421, 400 (attribute) and 421, 460 (relation): taller than the room above it, it
# stands at the screen's top, so its items keep these points.
constructor_icon="320 318"
constructor_form_menu_attr="421 400"
constructor_form_menu_rel="421 460"
constructor_create_attr="503 131"
constructor_create_rel="544 251"
constructor_place_button="Заказ 365 14"
constructor_form_close="Заказ 385 14"
constructor_sum_field="460 409"
# «Создание нового атрибута»: the type combo's button, the name, Ok; the relation dialog's Ok;
# «Размещение сущности»'s Ok.
constructor_attr_type="Создание_нового_атрибута 375 47"
constructor_attr_name="Создание_нового_атрибута 249 76"
constructor_attr_ok="Создание_нового_атрибута 263 200"
constructor_rel_ok="Создание_унитарного_отношения 163 110"
constructor_place_ok="Размещение_сущности 262 274"
# The schemes dialog: the page's menu «Разместить класс», «Выбор класса» (its classes sorted by name
# under «Стандартный класс»: «_____Users», «Группа товаров», «Заказ», «Клиент»), the two boxes.
constructor_scheme_new_tool="24 46"
constructor_scheme_at="250 250"
constructor_scheme_item="335 266"
constructor_scheme_second_at="560 400"
constructor_scheme_second_item="645 416"
constructor_scheme_box="320 300"
constructor_scheme_second_box="640 450"
constructor_tree_expand="Выбор_класса 17 38"
constructor_tree_standard="Выбор_класса 88 38"
constructor_tree_ok="Выбор_класса 263 274"
# The error notice stands at the screen's bottom left.
constructor_notice="200 745"
DESIGNER_STEPS+=(
  "k01-desktop-list|key ctrl+d;sleep 2"
  "k02-constructor-desktop-menu|at $desktop_list_constructor click --repeat 2 1;sleep 2;key Escape;sleep 1;sh walk_clipboard_text;mousemove $constructor_menu_at click 3;sleep 1"
  "k03-class-typed|mousemove $constructor_create_class click 1;sleep 2;key ctrl+a;type Заказ;sleep 0.5"
  "k04-class-created|at $constructor_class_ok click 1;sleep 2"
  "k05-class-form|mousemove $constructor_icon click 1;sleep 1;mousemove $constructor_icon click 1;sleep 2"
  "k06-attribute-typed|sh walk_clipboard_text;mousemove $constructor_form_menu_attr click 3;sleep 1;mousemove $constructor_create_attr click 1;sleep 2;at $constructor_attr_type click 1;sleep 1;key Home;key Down;key Down;key Down;key Return;sleep 0.5;at $constructor_attr_name click 1;key ctrl+a;type Сумма"
  "k07-attribute-created|at $constructor_attr_ok click 1;sleep 2"
  "k08-relation-typed|sh walk_clipboard_text;mousemove $constructor_form_menu_rel click 3;sleep 1;mousemove $constructor_create_rel click 1;sleep 2;type Клиент;sleep 0.5;key Return;sleep 0.5"
  "k09-relation-created|at $constructor_rel_ok click 1;sleep 2"
  "k10-renamed-in-place|mousemove $constructor_sum_field click 1;sleep 1;mousemove $constructor_sum_field click 1;sleep 1;key ctrl+a;type Сумма;key space;type заказа;key Tab;sleep 1"
  "k11-place-dialog|at $constructor_place_button click 1;sleep 2"
  "k12-placed|at $constructor_place_ok click 1;sleep 2"
  "k13-designer-again|at $constructor_form_close click 1;sleep 1;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2;key ctrl+d;sleep 2;at $desktop_list_constructor click --repeat 2 1;sleep 2;key Escape;sleep 1"
  "k14-class-form-again|mousemove $constructor_icon click 1;sleep 1;mousemove $constructor_icon click 1;sleep 2"
  "k15-scheme-class|at $constructor_form_close click 1;sleep 1;key ctrl+alt+s;sleep 2;mousemove $constructor_scheme_new_tool click 1;sleep 1;mousemove $constructor_scheme_at click 3;sleep 1;mousemove $constructor_scheme_item click 1;sleep 2;at $constructor_tree_expand click 1;sleep 1;at $constructor_tree_standard click 1;key Home;key Down;key Down;key Down;sleep 0.5;at $constructor_tree_ok click 1;sleep 2"
  "k16-scheme-f3-form|mousemove $constructor_scheme_box click 1;sleep 0.5;key F3;sleep 2"
  "k17-scheme-f3-no-form|at $constructor_form_close click 1;sleep 1;mousemove $constructor_scheme_second_at click 3;sleep 1;mousemove $constructor_scheme_second_item click 1;sleep 2;at $constructor_tree_expand click 1;sleep 1;at $constructor_tree_standard click 1;key Home;key Down;key Down;key Down;key Down;sleep 0.5;at $constructor_tree_ok click 1;sleep 2;mousemove $constructor_scheme_second_box click 1;sleep 0.5;key F3;sleep 0.5;mousemove $constructor_notice;sleep 1"
  "k18-users-desktop-again|mousemove $constructor_scheme_at click 1;key Escape;sleep 1;key ctrl+d;sleep 2;at $desktop_list_users click --repeat 2 1;sleep 2;key Escape;sleep 1"
)
check_constructor() {
  [ "$1" = "the second run" ] || return 0
  local listed order
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  order=$(grep -E "^class: Заказ \| Наименование \| " <<<"$listed" || true)
  local attr
  for attr in "Наименование (строка)" "Сумма заказа (Число)" "(Клиент)"; do
    if ! grep -q -F "$attr" <<<"$order"; then
      echo "kx_walk: $1: the class «Заказ» made on the constructor desktop or its \"$attr\" is not stored:"
      grep "^class: " <<<"$listed" | sed 's/^/  /'
      exit 1
    fi
  done
  if ! grep -q -E "^form: Заказ \|" <<<"$listed"; then
    echo "kx_walk: $1: the constructor form of «Заказ» is not stored:"
    grep "^form: " <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_constructor)
