# Sourced by tools/kx_walk.sh: the form configurations (shots c01-c16). On the first run, after the user's
# logout, the designer logs in. The configurations editor is a tool of the designer's session but no
# button of the main toolbar: the options dialog (the toolbar's gear) on «Панели инструментов» adds
# «Редактор конфигураций форм» to «Главная панель», and OK shows its button at the toolbar's end.
# The button opens «Конфигурации форм» with the base configuration current; «Создать конфигурацию» asks
# for the new one's name: «Проба», Ok makes it a child of the base. With the base selected,
# «Групповое копирование форм» lists the forms by class; the good's form «Товар» chosen and «Пометить
# формы, которые используются этой формой» marks what it reaches (the rows of a class
# are not in a fixed order, so the row clicked may be another form of «Товар»); «Вперед», «Проба»
# as the destination and Ok copy them. «Проба» is made current (the desktop reloads after the question).
# There «Изменить» opens the good's form from «Проба»; F5 in it, the label «Наименование» renamed
# «Название товара» through its design menu's «Редактировать текст», F5 again saves the form into «Проба»
# (shown in run mode), Отмена closes it. With «Проба» selected, «Синхронизировать с другой конфигурацией»
# asks for the destination: the base configuration (selected first), Enter; the synchronisation window
# shows the good's form newer in «Проба» and marked, the others equal; Ok copies it. The base is made
# current again. The designer closes the window and logs out; his forms are given to the users as an
# administrator does (the copy 99f makes) and the user logs in: «Изменить» shows «Название товара».
# Отмена, a logout, the users' own forms put back, and the user logs in again. After the first run the
# designer's forms file must hold the configuration «Проба» and the users' forms must be back.
# Points on the options dialog: the page «Панели инструментов», the editor among the available tools,
# the arrow that adds it to the shown toolbar, OK.
opt_toolbars="Настройки_программы 100 72"
opt_conf_tool="Настройки_программы 360 162"
opt_add_tool="Настройки_программы 489 100"
opt_ok="Настройки_программы 763 534"
# The editor's button, the last of the main toolbar once added (it shows no picture: "form::::classes"
# has no base picture "form" among the default pictures).
conf_tool="699 19"
conf_create="Конфигурации_форм 20 43"
conf_group_copy="Конфигурации_форм 122 43"
conf_set_current="Конфигурации_форм 202 43"
new_conf_ok="Новая_конфигурация 321 454"
gc_goods_form="Групповое_копирование_форм 71 305"
gc_depends="Групповое_копирование_форм 90 85"
gc_next="Групповое_копирование_форм 117 573"
gc_ok="Групповое_копирование_форм 662 573"
gc_trial="Групповое_копирование_форм 73 103"
conf_trial="Конфигурации_форм 71 99"
conf_close="Конфигурации_форм 402 13"
conf_base_again="Конфигурации_форм 51 75"
conf_base="Конфигурации_форм 74 75"
conf_sync="Конфигурации_форм 87 43"
# On the good's form (it opens at «Изменить»): the label «Наименование», «Редактировать текст» in the
# label's design menu (which opens at the click), Отмена; OK of the synchronisation window.
trial_name_label="Товар 60 41"
trial_name_label_edit="Товар 152 201"
trial_cancel="Товар 160 436"
sync_ok="Синхронизация_конфигураций 262 272"
conf_walk_type_label() { xdotool type "Название товара"; }
# The designer's forms given to the users as an administrator does (there is no publishing command,
# README), and the users' own forms put back afterwards for the parts that follow.
conf_walk_publish() { cp "$home/Scenario.stg" "$home/Scenario.stg.walk"; cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
conf_walk_unpublish() { mv "$home/Scenario.stg.walk" "$home/Scenario.stg"; }
FIRST_DESIGNER_STEPS+=(
  "c01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "c02-options|mousemove 121 19 click 1;sleep 2;at $opt_toolbars click 1;sleep 1"
  "c03-tool-added|at $opt_conf_tool click 1;sleep 0.5;at $opt_add_tool click 1;sleep 1"
  "c04-options-closed|at $opt_ok click 1;sleep 2"
  "c05-conf-window|mousemove $conf_tool click 1;sleep 2"
  "c06-new-conf|at $conf_create click 1;sleep 2;key ctrl+a;type Проба"
  "c07-conf-made|at $new_conf_ok click 1;sleep 2"
  "c08-group-copy|at $conf_base click 1;sleep 1;at $conf_group_copy click 1;sleep 3"
  "c09-dependencies-marked|at $gc_goods_form click 1;sleep 1;at $gc_depends click 1;sleep 3"
  "c10-destination-page|at $gc_next click 1;sleep 2"
  "c11-copied|at $gc_trial click 1;sleep 1;at $gc_ok click 1;sleep 3"
  "c12-set-current-question|key Return;sleep 1;at $conf_trial click 1;sleep 1;at $conf_set_current click 1;sleep 2"
  "c13-trial-current|key Return;sleep 3"
  "c17-trial-label-renamed|mousemove $modify_button click 1;sleep 2;key F5;sleep 2;at $trial_name_label click 1;sleep 0.5;at $trial_name_label click 3;sleep 1;at $trial_name_label_edit click 1;sleep 0.5;key ctrl+a;sh conf_walk_type_label;key Return;sleep 1"
  "c18-trial-form-saved|key F5;sleep 2"
  "c19-sync-choice|at $trial_cancel click 1;sleep 1;at $conf_trial click 1;sleep 0.5;at $conf_sync click 1;sleep 2"
  "c20-sync-window|key Return;sleep 3"
  "c21-synchronised|at $sync_ok click 1;sleep 2"
  "c14-base-current-question|at $conf_base_again click 1;sleep 1;at $conf_set_current click 1;sleep 2"
  "c15-base-current|key Return;sleep 3"
  "c16-user-again|at $conf_close click 1;sleep 1;key ctrl+l;sleep 1;sh conf_walk_publish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
  "c22-user-sees-label|mousemove $modify_button click 1;sleep 2"
  "c23-users-forms-back|at $trial_cancel click 1;sleep 1;key ctrl+l;sleep 1;sh conf_walk_unpublish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
check_form_configs() {
  [ "$1" = "the first run" ] || return 0
  # «Проба» in Windows-1251, as the configuration's name is stored.
  if ! LC_ALL=C grep -q -a "$(printf '\xcf\xf0\xee\xe1\xe0')" "$2/ScenarioDesigner.stg" 2>/dev/null; then
    echo "kx_walk: $1: the designer's forms file holds no configuration «Проба»"
    exit 1
  fi
  # The users' own forms back after the user saw the synchronised form (shot c22).
  if [ -e "$2/Scenario.stg.walk" ]; then
    echo "kx_walk: $1: the users' forms were not put back (Scenario.stg.walk is left)"
    exit 1
  fi
}
WALK_CHECKS+=(check_form_configs)
