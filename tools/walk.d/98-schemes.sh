# Sourced by tools/kx_walk.sh: the designer's schemes dialog (shots 99s, 99s1-99s9, 99t, 99t1-99t6), walked on
# the second run after the designer's login. Ctrl+Alt+S opens «Метасхема: Новая схема» with its empty page
# at 75 %. A right click on the empty page offers «Разместить класс»: «Выбор класса» lists the classes
# under «Стандартный класс» (expanded first, then chosen with the keys), «Товар» and then «Группа товаров» are placed where the page
# was clicked. «Товар» clicked and «Группа товаров» Shift+clicked, the popup offers «Разместить
# отношение»: its attribute list opens with its first attribute chosen (a click toggles an attribute in
# that list, so «В наличии» is clicked off) and «Группа товаров_Группа» chosen: the relation's two points
# stand in the boxes with the arrow between them. «Разместить текст» on the free page puts a text box;
# its «Визуальные свойства» («Подпись») take a Russian text, and the box's right handle widens it. The
# save-as tool stores the scheme as «Заказы» (the file dialog opens in the schemes folder); Escape closes
# the dialog and Ctrl+Alt+S opens it again on «Заказы.kxs» with everything where it was. The new-scheme
# tool starts «Обзор»: «Разместить ссылку на схему» names «Заказы.kxs» in the file dialog, the scheme is
# saved as «Обзор», F3 on the selected reference goes to «Заказы» and the history combo's previous entry
# leads back. Escape closes the dialog and the desktop stands as before. After the run both scheme files
# must be in the schemes folder.
# Points on the dialog (at the screen's top left): the popup items stand right of and below the click.
scheme_class_at="250 250"
scheme_class_item="335 266"
scheme_second_class_at="560 400"
scheme_second_class_item="645 416"
scheme_first_box="320 300"
scheme_second_box="640 450"
scheme_relation_at="330 310"
scheme_relation_item="429 356"
scheme_text_at="300 520"
scheme_text_item="385 566"
scheme_text_box="313 526"
scheme_text_visual_item="408 632"
scheme_save_as_tool="93 46"
# The new-scheme tool (the toolbar's first), the reference placed on the free page and its label, the
# history combo's button.
scheme_new_tool="24 46"
scheme_ref_at="500 450"
scheme_ref_item="585 526"
scheme_ref_box="555 457"
scheme_history_button="758 45"
# «Выбор класса»: the expander and the name of «Стандартный класс», Ok. Its classes are sorted by name,
# «Суперкласс» last: End and Up reach «Товар», the last of them; Home and two Downs «Группа товаров»
# (after «_____Users»), whatever classes earlier parts made.
class_tree_expand="Выбор_класса 17 38"
class_tree_standard="Выбор_класса 88 38"
class_tree_ok="Выбор_класса 263 274"
# The relation's attribute list: «В наличии» (chosen at first), «Группа товаров_Группа», Ok.
relation_in_stock="Размещение_сущности 94 65"
relation_group="Размещение_сущности 128 89"
relation_ok="Размещение_сущности 263 274"
# The visual editor: the tab «Подпись», the text, the close button; the file dialog's name field.
visual_caption_tab="Редактор_визуальных_свойств 139 43"
visual_text="Редактор_визуальных_свойств 150 252"
visual_close="Редактор_визуальных_свойств 285 14"
save_file_name="Сохранение_файла 350 301"
open_file_name="Открытие_файла 350 301"
DESIGNER_STEPS+=(
  "99s-schemes-dialog|key ctrl+alt+s;sleep 2"
  "99s1-class-choice|mousemove $scheme_class_at click 3;sleep 1;mousemove $scheme_class_item click 1;sleep 2;at $class_tree_expand click 1;sleep 1;at $class_tree_standard click 1;key End;key Up;sleep 0.5"
  "99s2-first-class|at $class_tree_ok click 1;sleep 2"
  "99s3-second-class|mousemove $scheme_second_class_at click 3;sleep 1;mousemove $scheme_second_class_item click 1;sleep 2;at $class_tree_expand click 1;sleep 1;at $class_tree_standard click 1;key Home;key Down;key Down;sleep 0.5;at $class_tree_ok click 1;sleep 2"
  "99s4-relation-menu|mousemove $scheme_first_box click 1;sleep 0.5;keydown Shift_L;mousemove $scheme_second_box click 1;keyup Shift_L;sleep 0.5;mousemove $scheme_relation_at click 3;sleep 1"
  "99s5-relation-attribute|mousemove $scheme_relation_item click 1;sleep 2;at $relation_in_stock click 1;sleep 0.3;at $relation_group click 1;sleep 0.5"
  "99s6-relation-placed|at $relation_ok click 1;sleep 2"
  "99s7-text-caption|mousemove $scheme_text_at click 1;sleep 0.5;mousemove $scheme_text_at click 3;sleep 1;mousemove $scheme_text_item click 1;sleep 1;mousemove $scheme_text_box click 1;sleep 0.5;mousemove $scheme_text_box click 3;sleep 1;mousemove $scheme_text_visual_item click 1;sleep 2;at $visual_caption_tab click 1;sleep 1;at $visual_text click 1;key ctrl+a;type Заказы;key space;type товаров;sleep 0.5"
  "99s8-text-placed|at $visual_close click 1;sleep 1;mousemove 361 527 mousedown 1;sleep 0.3;mousemove 380 527;sleep 0.3;mousemove 430 527;sleep 0.5;mouseup 1;sleep 1"
  "99s9-save-as|mousemove $scheme_save_as_tool click 1;sleep 2;at $save_file_name click 1;type Заказы"
  "99t-schemes-closed|key Return;sleep 2;key Escape;sleep 1"
  "99t1-schemes-reopened|key ctrl+alt+s;sleep 3"
  "99t2-reference-placed|mousemove $scheme_new_tool click 1;sleep 1.5;mousemove $scheme_ref_at click 3;sleep 1;mousemove $scheme_ref_item click 1;sleep 2;at $open_file_name click 1;type Заказы.kxs;key Return;sleep 2"
  "99t3-reference-saved|mousemove $scheme_save_as_tool click 1;sleep 2;at $save_file_name click 1;type Обзор;key Return;sleep 2"
  "99t4-reference-followed|mousemove $scheme_ref_box click 1;sleep 0.5;key F3;sleep 2"
  "99t5-history-back|mousemove $scheme_history_button click 1;sleep 1;key Up;key Return;sleep 2"
  "99t6-schemes-closed-again|key Escape;sleep 1"
)
check_schemes() {
  [ "$1" = "the second run" ] || return 0
  local name found
  for name in Заказы Обзор; do
    found=$(find "$2" -name "$name.kxs" -size +0 2>/dev/null | head -n1)
    if [ -z "$found" ]; then
      echo "kx_walk: $1: the scheme «$name» was not saved (no $name.kxs under the user folder)"
      exit 1
    fi
  done
}
WALK_CHECKS+=(check_schemes)
