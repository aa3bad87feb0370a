# Sourced by tools/kx_walk.sh: the designer's own toolbar (shots t01-t10). On the first run, after the
# user's logout, the designer logs in and opens the program's options with Ctrl+Alt+O; on the page
# «Панели инструментов» «+» makes a toolbar named «Мои» in «Свойства тулбара» (the name typed into the
# focused field, Enter), and three tools found in the available tree by typing their captions (the
# tree's quick search; Enter closes it) go on it with the right arrow: «Жирный», «Размер шрифта» and
# «Шаблон свойств». OK shows «Мои» floating. F5, two caption labels selected (a click, a Shift+click):
# the bold switch of «Мои» makes them bold and 12 chosen in its size list makes them larger. F5 back, the
# designer logs out and the user logs in again. On the second run the designer's login shows «Мои» with
# its three tools where it was (shot t10): the user's session in between has no property tools, and its
# save keeps them on the stored toolbar.
toolbar_options_page="Настройки_программы 100 72"
toolbar_new="Настройки_программы 823 115"
toolbar_tree_row="Настройки_программы 330 300"
toolbar_place="Настройки_программы 489 100"
toolbar_options_ok="Настройки_программы 763 534"
# The tools on «Мои» (from its window's top left corner): the bold switch, the size list's arrow and its
# item 12 (the list opens below the field: «Мои» stands at the desktop's top right).
toolbar_bold="Мои 21 41"
toolbar_size_arrow="Мои 79 41"
toolbar_size_12="Мои 50 209"
# Typed by functions: the quick search of the options' tree takes the captions letter by letter.
type_tool_bold() { xdotool type "Жирный"; }
type_tool_size() { xdotool type "Размер шрифта"; }
type_tool_template() { xdotool type "Шаблон свойств"; }
FIRST_DESIGNER_STEPS+=(
  "t01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "t02-options|key ctrl+alt+o;sleep 2;at $toolbar_options_page click 1;sleep 2"
  "t03-new-toolbar|at $toolbar_new click 1;sleep 2;type Мои"
  "t04-tools-placed|key Return;sleep 1;at $toolbar_tree_row click 1;sh type_tool_bold;sleep 0.5;key Return;at $toolbar_place click 1;sleep 1;at $toolbar_tree_row click 1;sh type_tool_size;sleep 0.5;key Return;at $toolbar_place click 1;sleep 1;at $toolbar_tree_row click 1;sh type_tool_template;sleep 0.5;key Return;at $toolbar_place click 1;sleep 1"
  "t05-toolbar-shown|at $toolbar_options_ok click 1;sleep 2"
  "t06-labels-selected|key F5;sleep 2;mousemove 66 112 click 1;sleep 0.5;keydown Shift_L;mousemove 42 160 click 1;keyup Shift_L;sleep 1"
  "t07-labels-bold|at $toolbar_bold click 1;sleep 1"
  "t08-labels-larger|at $toolbar_size_arrow click 1;sleep 1;at $toolbar_size_12 click 1;sleep 1"
  "t09-user-again|key F5;sleep 2;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
DESIGNER_STEPS+=(
  "t10-toolbar-after-restart|sleep 1"
)
