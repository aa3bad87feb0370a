# Sourced by tools/kx_walk.sh: the program's options, the desktop's background and the form's snapshot
# (shots o01-o15). «user» opens «Настройки программы» (Ctrl+Alt+O): its first page, the toolbars;
# «Настройка рабочих столов» with its two tabs, «Пользовательский» first: «Цвет 1» opens the colour
# dialog, where a dark green of the palette is taken; «Загрузить» opens the file dialog, where the whole
# path of a picture the walk made in a folder with a Russian name is typed. «Снимок текущей формы», where
# the snapshot is set to go to a file as well as to the clipboard, as PNG, without opening it afterwards;
# OK: the desktop repaints with the colour and the picture. «Поставки» opened under the goods grid and
# Ctrl+P take its picture to the clipboard and into the folder "temp" of the working folder (the default);
# the pointer rests on the notice at the bottom left, which keeps it up, and a click hides it. The walk
# reads the clipboard back as PNG. A right click on an empty place of the desktop offers «Настройка»,
# which shows the user's desktop settings; Escape closes them. The designer sees two pages more,
# «Настройка меню конструктора» first, so «Список системных действий» is its fourth item; a double
# click on «Калькулятор» there runs it: the calculator opens over the options; Escape closes it and
# the list has the keys again, so a second Escape closes the options.
# Starts and ends on the desktop with no form open. The dialog opens at the action that opened it;
# points are from its top left corner.
options_dialog="Настройки_программы"
options_desktop_page="$options_dialog 110 71"
options_shot_page="$options_dialog 105 95"
options_action_page="$options_dialog 105 119"
# On the snapshot page: «Сохранять снимок в файл», the PNG choice, «Показать файл после сохранения».
options_shot_file="$options_dialog 250 121"
options_shot_png="$options_dialog 262 217"
options_shot_show="$options_dialog 250 321"
options_ok="$options_dialog 761 532"
# On the desktop page's user tab: «Цвет 1» and «Загрузить»; in the colour dialog a dark green of the
# palette (its third row, last column) and «Ок»; the picture dialog's file-name edit (above its filter).
options_color1="$options_dialog 297 146"
options_load_picture="$options_dialog 581 216"
options_palette_green="Цвет 193 91"
options_color_ok="Цвет 262 293"
options_picture_name="Укажите_картинку_рабочего_стола 349 300"
# On the designer's action list: the row «Калькулятор».
options_calc_row="$options_dialog 339 344"
# An empty place of the desktop (below the fields, left of the lower grid) and the menu's «Настройка».
options_desktop_place="200 720"
options_desktop_menu_item="240 730"
# The walk's own folder: the picture for the desktop and the clipboard read back.
options_walk=$(mktemp -d)
( while kill -0 $$ 2>/dev/null; do sleep 2; done; rm -rf "$options_walk" ) &
disown $!
options_picture="$options_walk/Картинки/Пейзаж.png"
mkdir -p "$options_walk/Картинки"
# A landscape with a transparent sky, so the desktop's colours show above its hills.
python3 - "$options_picture" <<'PY'
import math, struct, sys, zlib
w, h = 480, 300
rows = []
for y in range(h):
    row = bytearray([0])
    for x in range(w):
        hill = 170 + 30 * math.sin(x / 55.0) + 15 * math.sin(x / 23.0 + 1)
        far = 140 + 25 * math.sin(x / 80.0 + 2)
        sun = (x - 360) ** 2 + (y - 80) ** 2 < 38 ** 2
        if y > hill: row += bytes((40, 110 + int(60 * (h - y) / h), 50, 255))
        elif y > far: row += bytes((70, 120, 150, 220))
        elif sun: row += bytes((250, 220, 120, 230))
        else: row += bytes((0, 0, 0, 0))
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
type_options_picture() { xdotool type "$options_picture"; }
# The notice stands at the bottom left of the screen; the pointer resting on it stops its countdown.
options_notice_point() {
  local height
  height=$(xdotool getdisplaygeometry | cut -d' ' -f2)
  echo "60 $((height - 45))"
}
rest_on_notice() { xdotool mousemove $(options_notice_point); }
click_notice() { xdotool mousemove $(options_notice_point) click 1; }
# The clipboard as PNG, read while the program that holds it runs.
read_clipboard() {
  timeout 10 xclip -selection clipboard -t image/png -o >"$options_walk/clipboard.png" 2>"$options_walk/xclip.log" || true
}
# «Поставки» under the goods grid and its form's close button.
options_gantt_button="951 403"
options_gantt_close="Поставки 845 14"
STEPS+=(
  "o01-options-dialog|key ctrl+alt+o;sleep 2"
  "o02-desktop-page|at $options_desktop_page click 1;sleep 1"
  "o09-colour-dialog|at $options_color1 click 1;sleep 1"
  "o10-colour-and-picture|at $options_palette_green click 1;at $options_color_ok click 1;sleep 1;at $options_load_picture click 1;sleep 2;at $options_picture_name click 1;sh type_options_picture;key Return;sleep 2"
  "o03-snapshot-page|at $options_shot_page click 1;sleep 1"
  "o04-snapshot-to-file|at $options_shot_file click 1;sleep 0.5;at $options_shot_png click 1;sleep 0.5;at $options_shot_show click 1;sleep 1"
  "o05-snapshot-taken|at $options_ok click 1;sleep 1;mousemove $options_gantt_button click 1;sleep 2;key ctrl+p;sleep 0.5;sh rest_on_notice;sleep 1"
  "o06-form-closed|sh read_clipboard;sh click_notice;sleep 0.5;at $options_gantt_close click 1;sleep 1"
  "o11-desktop-menu|mousemove $options_desktop_place click 3;sleep 1"
  "o12-desktop-settings|mousemove $options_desktop_menu_item click 1;sleep 2"
  "o13-desktop-settings-closed|key Escape;sleep 1"
)
DESIGNER_STEPS+=(
  "o07-designer-action-list|key ctrl+alt+o;sleep 2;at $options_action_page click 1;sleep 1"
  "o14-designer-action-run|at $options_calc_row click 1 click 1;sleep 2"
  "o15-designer-action-closed|key Escape;sleep 1"
  "o08-designer-options-closed|key Escape;sleep 1"
)
# The snapshot of «Поставки» is a PNG file in the working folder's "temp", and the clipboard held the
# same picture: a PNG of the same width and height.
png_signature() { head -c 8 "$1" | od -An -tx1 | tr -d ' \n'; }
png_size() { head -c 24 "$1" | tail -c 8 | od -An -tx1 | tr -d ' \n'; }
options_check() {
  [ "$1" = "the first run" ] || return 0
  local file="$2/temp/Поставки.png" clip="$options_walk/clipboard.png"
  if [ ! -s "$file" ] || [ "$(png_signature "$file")" != 89504e470d0a1a0a ]; then
    echo "kx_walk: $1: Ctrl+P did not save «Поставки» as a PNG file in temp; the folder holds:"
    ls -la "$2/temp" 2>&1 | sed 's/^/  /'
    exit 1
  fi
  if [ ! -s "$clip" ] || [ "$(png_signature "$clip")" != 89504e470d0a1a0a ]; then
    echo "kx_walk: $1: the clipboard held no PNG picture after Ctrl+P (xclip said:)"
    sed 's/^/  /' "$options_walk/xclip.log" 2>/dev/null || true
    exit 1
  fi
  if [ "$(png_size "$clip")" != "$(png_size "$file")" ]; then
    echo "kx_walk: $1: the clipboard's picture is not the size of the saved one"
    exit 1
  fi
}
WALK_CHECKS+=(options_check)
