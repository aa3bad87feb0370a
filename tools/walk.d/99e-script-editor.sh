# Sourced by tools/kx_walk.sh: the script editor as a designer uses it (shots x01-x33). It builds on the
# script button that tools/walk.d/99s-script-button.sh places (walk both: KX_WALK_PARTS="99s* 99e*").
# On the second run, after the designer's login, F5 switches to editing mode; a click on the button
# selects it (in editing mode the design layer takes the press, so the click never reaches the button)
# and its design menu opens «Свойства сущности» on its page «Скрипт», the script editor. In its file tree («local:»,
# «file:», «work:») «work:», the working folder, is chosen and its menu (a right click in the tree acts
# on the selected item) makes a folder «walk» and in it a file «проба.kxl» (the name typed in the Russian
# layout), which «Открыть файл» opens. Three lines are typed, Russian and Latin, the last without its
# closing bracket, then a comment line wider than the editor: F9 marks the error line and says where;
# the bracket is added. Shift+arrows select, Ctrl+C and Ctrl+V copy and paste, Ctrl+Z and Ctrl+Y undo
# and redo; a mouse drag selects; Tab indents; Ctrl+S finds a word; Ctrl+R at the text's start replaces every occurrence of
# another (a replace runs from the caret on); Ctrl+Alt+A, Ctrl+Alt+T and Ctrl+Alt+F insert an attribute path, a class and an output
# functional, each on a line of its own; F1 on «HINTINFO» shows the function's help; F9 passes (the
# pointer rests on the notice so that it stays for the shot). OK writes the open files: the shell reads
# the file's bytes in the working folder and removes the folder; F5 returns to run mode.
editor_button_at="335 711"
editor_button_props="410 602"
editor_dialog="Свойства_сущности"
# On the dialog: the editor's file-tree tab, the tree's third row («work:»), a point in the tree, the
# text, the second line's first character and its sixth, OK.
editor_tree_tab="$editor_dialog 275 93"
editor_work_row="$editor_dialog 287 159"
editor_tree_free="$editor_dialog 357 300"
editor_text="$editor_dialog 617 260"
editor_line2_from="$editor_dialog 442 104"
editor_line2_to="$editor_dialog 483 104"
editor_ok="$editor_dialog 501 413"
# OK of the search and replace dialogs (Enter in their fields does not press it).
editor_search_ok="Поиск 261 273"
editor_replace_ok="Замена 261 273"
# Where the passing notice shows: the bottom left of the screen.
editor_notice_at="60 760"
editor_type_script() {
  xdotool type 'USE DIALOGS;'
  xdotool key Return
  xdotool type '$TEXT := "Привет, мир";'
  xdotool key Return
  xdotool type 'HINTINFO($TEXT, "Привет"'
  xdotool key Return
  xdotool type '(* Длинная строка комментария: она шире окна редактора, и окно прокручивается вбок *)'
}
editor_fix_script() {
  xdotool key ctrl+Home Down Down End
  xdotool type ')'
}
editor_type_folder_name() { xdotool type 'walk'; }
editor_type_file_name() { xdotool type 'проба.kxl'; }
editor_type_search() { xdotool type 'мир'; }
editor_type_replace() {
  xdotool type 'Привет'
  xdotool key Tab
  xdotool type 'Здравствуй'
}
# The caret after «HINTINFO» (line 3).
editor_caret_on_function() { xdotool key ctrl+Home Down Down Home Right Right Right Right Right Right Right Right; }
# Each insertion on a new line after the last, the lines ended by ";".
editor_new_line() {
  xdotool key ctrl+End
  xdotool type ';'
  xdotool key Return
}
# The file OK wrote is the working folder's walk/проба.kxl: its bytes are the typed and edited script in
# Windows-1251, lines ended by CR LF or LF. The folder goes afterwards.
editor_check_file() {
  local file="$home/walk/проба.kxl" text expected
  if [ ! -f "$file" ]; then
    echo "kx_walk: the script file made in work:\\walk is not in the working folder ($file)"
    ls -la "$home" "$home/walk" 2>&1 | head -n 40
    exit 1
  fi
  expected=$(printf 'USE DIALOGS;\n$TEXT := "Здравствуй, мир";\nHINTINFO($TEXT, "Здравствуй")\n(* Длинная строка')
  # The program writes the file once it handles the click on OK, which a loaded machine may delay.
  local tries=0
  while text=$(iconv -f CP1251 -t UTF-8 "$file" | tr -d '\r') && [[ $text != "$expected"* ]] && ((tries++ < 20)); do
    sleep 0.5
  done
  if [[ $text != "$expected"* ]]; then
    echo "kx_walk: the script file holds other text than typed:"
    od -c "$file" | head -n 20
    exit 1
  fi
  echo "kx_walk: work:\\walk\\проба.kxl holds the script as typed ($(wc -c <"$file") bytes)"
  rm -rf "$home/walk"
}
DESIGNER_STEPS+=(
  "x01-editing-mode|key F5;sleep 3"
  "x02-button-clicked|mousemove $editor_button_at click 1;sleep 1"
  "x03-script-page|mousemove $editor_button_at click 3;sleep 1;mousemove $editor_button_props click 1;sleep 2"
  "x04-file-tree|at $editor_tree_tab click 1;sleep 1;at $editor_work_row click 1;sleep 0.5;at $editor_tree_free click 3;sleep 1"
  "x05-folder-name|key Down;key Down;key Return;sleep 1;sh editor_type_folder_name"
  "x06-folder-made|key Return;sleep 1"
  "x07-file-name|at $editor_tree_free click 3;sleep 1;key Down;key Down;key Down;key Return;sleep 1;sh editor_type_file_name"
  "x08-file-made|key Return;sleep 1"
  "x09-file-opened|at $editor_tree_free click 3;sleep 1;key Down;key Return;sleep 1"
  "x10-script-typed|sh editor_type_script;sleep 0.5"
  "x11-syntax-error|key F9;mousemove $editor_notice_at;sleep 1"
  "x12-error-marked|mousemove $editor_notice_at click 1;sleep 1"
  "x13-bracket-added|sh editor_fix_script;sleep 0.5"
  "x14-shift-selection|key ctrl+Home;key shift+Right;key shift+Right;key shift+Right"
  "x15-pasted|key ctrl+c;key ctrl+End;key Return;key ctrl+v"
  "x16-undone|key ctrl+z"
  "x17-redone|key ctrl+y"
  "x18-mouse-selection|key ctrl+z;key ctrl+z;sleep 0.5;at $editor_line2_from mousedown 1;sleep 0.3;at $editor_line2_to;sleep 0.3;mouseup 1"
  "x19-tab|key Home;key Tab"
  "x20-search-dialog|key BackSpace;key ctrl+s;sleep 1;sh editor_type_search"
  "x21-found|at $editor_search_ok click 1;sleep 1"
  "x22-replace-dialog|key ctrl+Home;key ctrl+r;sleep 1;sh editor_type_replace;key Tab;key Tab;key Tab;key Tab;key space"
  "x23-replaced|at $editor_replace_ok click 1;sleep 1"
  "x24-attribute-dialog|sh editor_new_line;key ctrl+alt+a;sleep 2"
  "x25-attribute-inserted|key Down;key Down;key Return;sleep 1"
  "x26-class-dialog|sh editor_new_line;key ctrl+alt+t;sleep 2"
  "x27-class-inserted|key Down;key Return;sleep 1"
  "x28-function-dialog|sh editor_new_line;key ctrl+alt+f;sleep 2"
  "x29-function-inserted|key Return;sleep 1"
  "x30-function-help|sh editor_caret_on_function;key F1;sleep 2"
  "x31-syntax-correct|key Escape;sleep 1;at $editor_text click 1;key F9;mousemove $editor_notice_at;sleep 0.5"
  "x32-applied|at $editor_ok click 1;sleep 1;sh editor_check_file"
  "x33-run-mode|key F5;sleep 2"
)
