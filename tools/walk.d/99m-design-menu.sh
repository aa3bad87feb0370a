# Sourced by tools/kx_walk.sh: the designer's design menu editor (shots m01-m06). On the first run, after
# the user's logout, the designer logs in and opens the program's options with Ctrl+Alt+O (the dialog
# stands in the middle of the main window); the page «Настройка меню конструктора» shows one tab a kind
# of entity, each a tree of its design menu with the move, line, caption and delete tools and the item's
# icon and text. On the tab «Исполнение» the quick search of the tree finds «Разместить диаграмму
# Ганнта» and «Вложить» (Ctrl+Right) puts it into a new «Подменю» at its place; Ok applies. In editing
# mode the desktop's design menu then shows «Подменю» where the item stood, and the pointer resting on
# it opens the item. Escape closes the menu, F5 goes back to run mode, the designer logs out and the
# user logs in again.
# The submenu takes the item's place and shows exactly when the item would (a submenu is visible when
# one of its items is), so every other item of every design menu stays where it was for the later parts
# (the menu only widens by the submenu's arrow, about 12 pixels a column).
menu_options_page="Настройки_программы 100 48"
menu_execution_tab="Настройки_программы 359 94"
menu_tree_row="Настройки_программы 331 117"
menu_options_ok="Настройки_программы 763 534"
# The desktop's design menu opens at the screen's top (a tall one) from a right click low on the free
# space, with «Вставить из буфера обмена» among its items (a text is put on the clipboard first): the
# place of «Разместить диаграмму Ганнта», now «Подменю».
menu_desktop_at="300 700"
menu_submenu_item="420 324"
FIRST_DESIGNER_STEPS+=(
  "m01-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 2"
  "m02-menu-page|key ctrl+alt+o;sleep 2;at $menu_options_page click 1;sleep 2"
  "m03-execution-item|at $menu_execution_tab click 1;sleep 1;at $menu_tree_row click 1;type диаграмму;sleep 0.5;key Return;sleep 0.5"
  "m04-into-submenu|key ctrl+Right;sleep 1"
  "m05-design-popup|at $menu_options_ok click 1;sleep 1;key F5;sleep 2;sh walk_clipboard_text;mousemove $menu_desktop_at click 3;sleep 1;mousemove $menu_submenu_item;sleep 1"
  "m06-user-again|key Escape;key Escape;sleep 0.5;key F5;sleep 2;key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type user;key Tab;key Return;sleep 2"
)
