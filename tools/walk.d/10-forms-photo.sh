# Sourced by tools/kx_walk.sh: the good's supplier opened from its form as a new user meets it (shots
# 30-39). Starts and ends on the desktop with no form open.
# The good's form «Изменить» opens, with the reference button right of its Поставщик field.
supplier_ref_button="918 379"
modify_form_cancel="698 476"
# The supplier field's drop-down button and the menu's «Перейти».
supplier_menu_button="889 378"
supplier_menu_perejti="930 435"
# The supplier's form opens at the button (left of it where the screen's right edge is near), its
# «Отмена» here, from the form's top left corner (kx_walk.sh's "at": the program tells where it stands).
supplier_form_cancel="Поставщик 180 161"
STEPS+=(
  # The good's form of the last good (Кефир, made by the goods' steps: End in the grid reaches it), then
  # its supplier in the supplier's form from the button beside the field; each form closed with its
  # «Отмена». The photo below goes to this good too.
  "32-supplier-form|mousemove $goods_grid_row click 1;key End;sleep 1;mousemove $modify_button click 1;sleep 2;mousemove $supplier_ref_button click 1"
  "33-supplier-form-closed|at $supplier_form_cancel click 1"
  "34-goods-form-closed|mousemove $modify_form_cancel click 1"
  # «Перейти» of the supplier field's drop-down (its second item, under the field's button) opens the
  # supplier's form too; Esc twice closes it (the first leaves its name's edit), «Отмена» the good's.
  "35-supplier-menu|mousemove $modify_button click 1;sleep 2;mousemove $supplier_menu_button click 1"
  "36-supplier-by-perejti|mousemove $supplier_menu_perejti click 1"
  "37-forms-closed|key Escape;sleep 1;key Escape;sleep 1;mousemove $modify_form_cancel click 1"
)
# The photo: a picture in a folder with a Russian name, loaded through the field's menu (a right click on
# the photo under the grid; its second item «Загрузить из файла») and the open dialog, where the folder's
# whole path typed into the file-name edit and Ctrl+Enter (OK) open the folder, the file's name and Ctrl+Enter
# choose it.
photo_folder=$repo/build/walk-photos/Фотографии
mkdir -p "$photo_folder"
cp doc/screenshots/02-starter-desktop.png "$photo_folder/Снимок.png"
photo_field="480 520"
photo_menu_load="530 566"
# The open dialog's file-name edit (the list has the focus when it opens), from the dialog's corner: the
# dialog stands in the middle of the screen.
open_dialog_name="Загрузка_изображения_из_файла 350 301"
STEPS+=(
  "30-photo-menu|mousemove $photo_field click 3"
  "31-photo-open-dialog|mousemove $photo_menu_load click 1"
  "38-photo-loaded|at $open_dialog_name click 1;type $photo_folder;key ctrl+Return;sleep 1;key ctrl+a;type Снимок.png;key ctrl+Return"
)
# The left-open good's form of the logout below: its name typed but never confirmed.
abandoned_goods="Брошенный"
forms_photo_check() {
  local listed
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$2" --list-goods 2>&1 | grep "^goods: " || true)
  if grep -q -F "goods: $abandoned_goods" <<<"$listed"; then
    echo "kx_walk: $1: the good left unconfirmed in its form at the logout is stored"
    exit 1
  fi
  if grep -q -E "^goods:  \|" <<<"$listed"; then
    echo "kx_walk: $1: an empty good is stored"
    exit 1
  fi
}
WALK_CHECKS+=(forms_photo_check)
