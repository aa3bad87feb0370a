# Sourced by tools/kx_walk.sh: the designer's design menu editor (shots m01-m03). On the first run, after
# the user's logout, the designer logs in and opens the program's options with Ctrl+Alt+O (the dialog
# stands in the middle of the main window); the page «Настройка меню конструктора» shows the design menu
# tree with its move, line, caption and delete tools and the item's icon and text. «Отмена» leaves the
# menus as they were; the designer logs out and the user logs in again.
menu_options_page="Настройки_программы 100 48"
menu_options_cancel="Настройки_программы 848 534"
FIRST_DESIGNER_STEPS+=(
  "m01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "m02-menu-page|key ctrl+alt+o;sleep 2;at $menu_options_page click 1;sleep 2"
  "m03-user-again|at $menu_options_cancel click 1;sleep 1;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
