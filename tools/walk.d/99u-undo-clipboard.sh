# Sourced by tools/kx_walk.sh: undo, redo and the undo list, and the entity clipboard, on the good's form
# (shots u01-u13). On the second run, after the designer's login: «Изменить» opens the good's form and F5
# in it switches to editing mode (the form stays open; the desktop behind is enabled). The price field is
# selected and dragged 60 px to the right; after a pause longer than the undo timer's 5 s (so that the
# move is a snapshot of its own) the name's label is renamed «Наименование товара» through the design
# menu's «Редактировать текст» (a text of its own: 99c names it «Название товара» before). Ctrl+Z twice
# puts the label back, then the price; Ctrl+Shift+Z moves the price again; Ctrl+U shows «Список отмены»
# with three snapshots (the second checked) and a click on the third jumps there: both changes are back. The list closed, «Дата поступления» and
# «Количество» are selected (a click, a Shift+click) and copied from the design menu; the form's design
# menu on its free right-hand space pastes them there. A Russian text put on the clipboard by another
# program (xclip) is pasted on the form as a label. F5 returns to run mode: the good's form shows the
# renamed label, the moved price, the two copied fields with the good's values and the label; Отмена
# closes it. The form stays so in the designer's forms (the users' forms are untouched).
# Points on the good's form (it opens at «Изменить», its top left corner at 520,40 on a 1280x800 screen).
good_price="Товар 89 108"
good_name_label="Товар 60 41"
good_quantity="Товар 69 154"
good_date="Товар 80 201"
good_cancel="Товар 160 436"
# «Редактировать текст» in a label's design menu, which opens at the click (92 px right, 160 down).
good_name_label_edit="Товар 152 201"
# «Копировать в буфер обмена» in a field's design menu opened on «Количество».
good_quantity_copy="Товар 179 370"
# The free space right of the fields; the form's design menu (a tall one, from the screen's top) opened
# there offers «Вставить из буфера обмена» at this screen point.
good_free="Товар 240 130"
good_free_lower="Товар 240 225"
good_form_menu_paste="870 384"
# The undo list's third radio item and its close button.
undo_list_third="Список_отмены 29 83"
undo_list_close="Список_отмены 183 11"
# xclip stays in the background owning the clipboard until a program takes it over.
undo_walk_type_label() { xdotool type "Наименование товара"; }
undo_walk_clip_text() { printf '%s' "Срок годности: 10 дней" | xclip -selection clipboard -loops 0 >/dev/null 2>&1 & sleep 0.3; }
DESIGNER_STEPS+=(
  "u01-good-form-edit-mode|mousemove $modify_button click 1;sleep 2;key F5;sleep 2"
  "u02-price-moved|at $good_price click 1;sleep 0.5;at $good_price mousedown 1;sleep 0.3;at Товар 99 108;sleep 0.3;at Товар 149 108;sleep 0.5;mouseup 1;sleep 1.9;sleep 1.9;sleep 1.5"
  "u03-label-renamed|at $good_name_label click 1;sleep 0.5;at $good_name_label click 3;sleep 1;at $good_name_label_edit click 1;sleep 0.5;key ctrl+a;sh undo_walk_type_label;key Return;sleep 1"
  "u04-rename-undone|key ctrl+z;sleep 2"
  "u05-move-undone|key ctrl+z;sleep 2"
  "u06-move-redone|key ctrl+shift+z;sleep 2"
  "u07-undo-list|key ctrl+u;sleep 2"
  "u08-list-jump|at $undo_list_third click 1;sleep 2"
  "u09-copy-menu|at $undo_list_close click 1;sleep 0.5;at $good_date click 1;sleep 0.5;keydown Shift_L;at $good_quantity click 1;keyup Shift_L;sleep 0.5;at $good_quantity click 3;sleep 1"
  "u10-fields-pasted|at $good_quantity_copy click 1;sleep 0.5;at $good_free click 3;sleep 1;mousemove $good_form_menu_paste click 1;sleep 1"
  "u11-label-pasted|sh undo_walk_clip_text;at $good_free_lower click 3;sleep 1;mousemove $good_form_menu_paste click 1;sleep 1"
  "u12-run-mode|key F5;sleep 2"
  "u13-form-closed|at $good_cancel click 1;sleep 1"
)
