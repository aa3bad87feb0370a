# Sourced by tools/kx_walk.sh after 10-forms-photo.sh (shots 80-89): the desktop's icon «Поставщики» opens
# the suppliers' list; the photo loaded there is viewed, saved as PNG and as JPG, cleared after its
# question; with the capture on (a left click on the empty photo), the JPEG copied into the capture
# folder «Снимки» appears in the field; F3 in the grid's Фото column views it. Starts and ends on the
# desktop with no form open.
# The icon at 20, 540 of the desktop. In the list a row clicked and Enter edit its name in place, in the
# cell; Esc ends that edit (the next Esc closes the list).
suppliers_icon="41 599"
suppliers_row2="Поставщики 109 87"
# The save dialog's file-name edit, as the open dialog's.
save_dialog_name="Сохранение_изображения 350 301"
# The photo's menu (a right click on the photo): its items under the click.
photo_menu_view="540 600"
photo_menu_clear="540 630"
photo_menu_save="540 660"
# The saved pictures go beside the loaded one; the JPEG is then copied into the capture folder.
photo_saved_png="$photo_folder/Копия.png"
photo_saved_jpg="$photo_folder/Копия.jpg"
# Left from an earlier walk they would bring the overwrite question.
rm -f "$photo_saved_png" "$photo_saved_jpg"
# The capture folder is «Снимки» in the program's working folder, which the copying script finds as the
# working folder of the active window's process (the user folder is made after this file is read).
photo_capture_copy=$repo/build/walk-photos/capture-copy.sh
cat >"$photo_capture_copy" <<'SCRIPT'
#!/usr/bin/env bash
set -eu
pid=$(xdotool getactivewindow getwindowpid)
folder=$(readlink "/proc/$pid/cwd")/Снимки
mkdir -p "$folder"
cp "$1" "$folder/Новый.jpg"
SCRIPT
# The goods grid's last row (Кефир, which holds the photo): a click on a row and End; seven steps right
# reach its last column, Фото.
STEPS+=(
  "80-suppliers-list|mousemove $suppliers_icon click 1"
  "80a-supplier-cell-editor|at $suppliers_row2 click 1;key Return"
  "80b-supplier-cell-escaped|key Escape"
  "81-photo-view|key Escape;sleep 1;mousemove $photo_field click 3;mousemove $photo_menu_view click 1"
  "82-photo-save-dialog|key Escape;sleep 1;mousemove $photo_field click 3;mousemove $photo_menu_save click 1"
  "83-photo-saved-png|at $save_dialog_name click 1;type $photo_folder;key ctrl+Return;sleep 1;key ctrl+a;type Копия.png;key ctrl+Return;sleep 2;mousemove $photo_field click 3;mousemove $photo_menu_save click 1;sleep 2;at $save_dialog_name click 1;key ctrl+a;type $photo_saved_jpg;key ctrl+Return"
  "84-photo-clear-question|mousemove $photo_field click 3;mousemove $photo_menu_clear click 1"
  "85-photo-cleared|key Return"
  "86-capture-on|mousemove $photo_field click 1"
  "87-photo-captured|exec --sync bash $photo_capture_copy $photo_saved_jpg;sleep 3"
  "88-grid-photo-view|mousemove $goods_grid_row click 1;key End;sleep 1;key --repeat 7 --delay 150 Right;sleep 1;key F3"
  "89-grid-photo-view-closed|key Escape"
)
# The saved files are pictures of their formats (PNG's and JPEG's signatures).
photo_icon_check() {
  local png jpg
  png=$(head -c 8 "$photo_saved_png" 2>/dev/null | od -An -tx1 | tr -d ' \n')
  jpg=$(head -c 3 "$photo_saved_jpg" 2>/dev/null | od -An -tx1 | tr -d ' \n')
  if [ "$png" != 89504e470d0a1a0a ]; then
    echo "kx_walk: $1: the photo saved as PNG is not a PNG file ($photo_saved_png: $png)"
    exit 1
  fi
  if [ "$jpg" != ffd8ff ]; then
    echo "kx_walk: $1: the photo saved as JPG is not a JPEG file ($photo_saved_jpg: $jpg)"
    exit 1
  fi
}
WALK_CHECKS+=(photo_icon_check)
