# Sourced by tools/kx_walk.sh: property templates (shots p01-p12), on the second run after the
# designer's login, with the template tool that tools/walk.d/99t-toolbar.sh put on the toolbar «Мои» on the
# first run (walked alone, this part finds no «Мои»). F5, the caption label «Наименование» (made bold
# and larger on the first run) selected; the tool's edit button offers «Добавить шаблон»: «Редакция
# шаблона» takes the name «Заголовок» and, found in «Доступные свойства» by typing, «Жирный» and
# «Размер шрифта» moved to «Выбранные свойства»; OK. Then the labels «Количество» and «Сумма» selected
# and «Заголовок» chosen in the tool's list make them bold and larger too; «Редактировать список
# шаблонов» shows the list, Escape leaves it unchanged, F5 back to run mode. The designer logs out, his
# forms are given to the users as an administrator does (the copy of tools/walk.d/99f-field-props.sh),
# and `user` sees the labels so; the designer logs in again for the parts after this one: his new session
# has kept «Заголовок» in the tool's list.
template_edit="Мои 260 41"
template_arrow="Мои 282 41"
template_menu_add="Мои 112 68"
template_menu_list="Мои 142 98"
# «Заголовок», the list's second item under «[ Не по шаблону ]».
template_item_first="Мои 192 85"
template_name="Редакция_шаблона 199 62"
template_available="Редакция_шаблона 83 109"
template_choose="Редакция_шаблона 204 96"
template_ok="Редакция_шаблона 262 274"
template_publish() { cp "$home/ScenarioDesigner.stg" "$home/Scenario.stg"; }
type_template_bold() { xdotool type "Жирный"; }
type_template_size() { xdotool type "Размер шрифта"; }
DESIGNER_STEPS+=(
  "p01-caption-selected|key F5;sleep 2;mousemove 66 112 click 1;sleep 1"
  "p02-template-dialog|at $template_edit click 1;sleep 1;at $template_menu_add click 1;sleep 2;at $template_name click 1;type Заголовок"
  "p03-template-values|at $template_available click 1;sh type_template_bold;sleep 0.5;key Return;at $template_choose click 1;sleep 1;at $template_available click 1;sh type_template_size;sleep 0.5;key Return;at $template_choose click 1;sleep 1"
  "p04-template-made|at $template_ok click 1;sleep 1"
  "p05-template-list-open|mousemove 58 208 click 1;sleep 0.5;keydown Shift_L;mousemove 94 400 click 1;keyup Shift_L;sleep 1;at $template_arrow click 1;sleep 1"
  "p06-template-applied|at $template_item_first click 1;sleep 1"
  "p07-template-list|at $template_edit click 1;sleep 1;at $template_menu_list click 1;sleep 2"
  "p08-run-mode|key Escape;sleep 1;key F5;sleep 2"
  "p09-user-sees-templates|key ctrl+l;sleep 1;sh template_publish;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
  "p10-designer-again|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "p11-templates-kept|key F5;sleep 2;mousemove 66 112 click 1;sleep 1;at $template_arrow click 1;sleep 1"
  "p12-run-mode-again|key Escape;sleep 0.5;key F5;sleep 2"
)
