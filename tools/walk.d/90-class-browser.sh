# Sourced by tools/kx_walk.sh: the class browser (shots 90-99). The user's Ctrl+B on the first run opens
# nothing (the command is the designer's). Then, logged out, the designer logs in on the same run and,
# typing in the Russian layout, makes a class as a new designer would: Ctrl+B opens «Браузер объектной
# модели», the grouping «Владение» (a class made there may get its naming attribute at once), «Добавить
# класс» opens «Создание класса»: the name «Клиент», «Создать атрибут» checked (it proposes
# «Наименование», a string), Ok; in «Обычные» «Создать атрибут» twice: «Телефон» with the proposed
# string type, «Дата рождения» with the type two steps down the short list (строка, Логика, Дата); on
# «Формы» the «+» opens «Создание формы»: «Карточка клиента», an object data form, Ok; the header's
# close button closes the browser. The designer logs out and the user logs in again (the name the
# second run's login remembers). After the restart the designer's Ctrl+B shows the browser in the
# grouping kept, a click on «Клиент» shows its attributes, the «Формы» tab its form, and it is closed.
# After each run the stored model's classes are listed (kxstarter --list-classes): the sample's «Товар»
# with its attributes and «Клиент» with its naming attribute and the two attributes must be there, and
# the designer's form «Карточка клиента» of «Клиент».
# Points on the browser (its top left corner at the form's): the grouping combo, «Добавить класс», the
# first «Создать атрибут» of «Обычные», the «Формы» tab and its «+», the tree's row of «Клиент» under
# «Суперкласс» (the third, the tree sorted by name) and the header's close button.
browser_grouping="Браузер_объектной_модели 403 70"
browser_add_class="Браузер_объектной_модели 32 70"
browser_add_attr="Браузер_объектной_модели 658 272"
browser_forms_tab="Браузер_объектной_модели 147 223"
browser_add_form="Браузер_объектной_модели 35 253"
browser_client_row="Браузер_объектной_модели 94 178"
browser_close="Браузер_объектной_модели 688 11"
# The dialogs' controls: «Создать атрибут» and Ok of «Создание класса» (Ok once the check has opened the
# attribute's group), Ok of «Создание нового атрибута» and of «Создание формы».
class_name_attr_check="Создание_класса 22 176"
class_ok="Создание_класса 258 347"
attr_ok="Создание_нового_атрибута 259 203"
form_ok="Создание_формы 259 205"
STEPS+=(
  "99c-user-ctrl-b|key ctrl+b;sleep 1"
)
# Walked on the first run after the user's logout (the login dialog shows the remembered "user" with the
# password focused); a blank inside a typed text is its own key (xdotool types its words run together).
FIRST_DESIGNER_STEPS+=(
  "90-designer-login-first-run|key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "90a-class-browser|key ctrl+b;sleep 2;at $browser_grouping click 1;sleep 1;key Down;key Return;sleep 1"
  "90b-class-create|at $browser_add_class click 1;sleep 2;key ctrl+a;type Клиент"
  "90c-naming-attribute|at $class_name_attr_check click 1;sleep 1"
  "90d-class-created|at $class_ok click 1;sleep 2"
  "90e-phone-typed|at $browser_add_attr click 1;sleep 2;key ctrl+a;type Телефон"
  "90f-phone-created|at $attr_ok click 1;sleep 2"
  "90g-birth-date-typed|at $browser_add_attr click 1;sleep 2;key shift+Tab;key Down;key Down;key Tab;key ctrl+a;type Дата;key space;type рождения"
  "90h-birth-date-created|at $attr_ok click 1;sleep 2"
  "90i-form-typed|at $browser_forms_tab click 1;sleep 1;at $browser_add_form click 1;sleep 2;type Карточка;key space;type клиента"
  "90j-form-created|at $form_ok click 1;sleep 2"
  "90k-browser-closed|at $browser_close click 1;sleep 1"
  "90l-user-again-desktop|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
DESIGNER_STEPS+=(
  "99-class-browser|key ctrl+b;sleep 2"
  "99a-class-chosen|at $browser_client_row click 1;sleep 1"
  "99d-class-forms|at $browser_forms_tab click 1;sleep 1"
  "99b-class-browser-closed|at $browser_close click 1"
)
check_classes() {
  local listed client
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-classes 2>&1 || true)
  if ! grep -q -E -x "class: Товар \|  \| Наименование \(строка\), Цена \(Число\), .*" <<<"$listed"; then
    echo "kx_walk: $1: the stored model's classes are not listed as made (kxstarter --list-classes):"
    grep "^class: " <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
  # The designer's class: its naming attribute and the three attributes with their types.
  client=$(grep -E "^class: Клиент \| Наименование \| " <<<"$listed" || true)
  local attr
  for attr in "Наименование (строка)" "Телефон (строка)" "Дата рождения (Дата)"; do
    if ! grep -q -F "$attr" <<<"$client"; then
      echo "kx_walk: $1: the designer's class «Клиент» or its attribute \"$attr\" is not stored:"
      grep "^class: " <<<"$listed" | sed 's/^/  /'
      exit 1
    fi
  done
  # Its object form, made on «Формы».
  if ! grep -q -F -x "form: Клиент | Карточка клиента" <<<"$listed"; then
    echo "kx_walk: $1: the form «Карточка клиента» of «Клиент» is not stored:"
    grep "^form: " <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_classes)
