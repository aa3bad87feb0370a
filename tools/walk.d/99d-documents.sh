# Sourced by tools/kx_walk.sh: documents in the database through the good's «Паспорт» (shots d01-d14).
# On the second run, after the designer's login: «Изменить» opens the good's form of the grid's good;
# the drop-down button of its field «Паспорт» shows the document actions. «Поместить новый документ»
# opens the program's file dialog, where a text file the walk made in a folder with a Russian name is
# chosen (the folder's whole path typed into the file-name edit and Ctrl+Enter open the folder, the
# file's name and Ctrl+Enter choose it); the field shows the document's name. «Просмотр документа» opens
# the shared local copy with the desktop's application for text files: a small recording program made
# the default for text/plain (a desktop entry and xdg-mime's default in a configuration folder of the
# walk's own, or the one an earlier part made), which keeps the path it got and whether the file was
# writable. «Редакция документа» asks, Enter answers Yes and the designer's own writable copy opens; the
# walk appends a line to it; «Применить редакцию» asks and stores it as the second version; «Информация»
# shows the card with two versions in «История документа»; its close button ends it. «Ок» stores the
# good with its passport. «Выбрать существующий документ из каталога» opens the catalogue in its choose
# mode; the button of «Пользователем» opens the user list, where the designer (the list's third user)
# is chosen: the catalogue lists only the designer's documents; «Отмена» leaves the passport as it was.
# Ctrl+Alt+U («Текущий пользователь») shows what the designer holds; Escape closes it.
documents_walk=$(mktemp -d)
( while kill -0 $$ 2>/dev/null; do sleep 2; done; rm -rf "$documents_walk" ) &
disown $!
if [ -z "${reports_walk:-}" ] || [ "${XDG_CONFIG_HOME:-}" != "$reports_walk/config" ]; then
  export XDG_CONFIG_HOME=$documents_walk/config XDG_DATA_HOME=$documents_walk/data
fi
documents_opened=$documents_walk/opened
if command -v xdg-mime >/dev/null 2>&1; then
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
  # One line a file opened: its path and its permission bits (the walk may run as root, for whom every
  # file is writable, so the bits are read rather than tried).
  printf '#!/bin/sh\nfor f in "$@"; do printf "%%s|%%s\\n" "$f" "$(stat -c %%a "$f" 2>/dev/null)" >>"%s"; done\n' \
    "$documents_opened" >"$documents_walk/recorder"
  chmod +x "$documents_walk/recorder"
  printf '[Desktop Entry]\nType=Application\nName=Text recorder\nExec=%s %%f\nMimeType=text/plain;\n' \
    "$documents_walk/recorder" >"$XDG_DATA_HOME/applications/kxwalk-text-recorder.desktop"
  xdg-mime default kxwalk-text-recorder.desktop text/plain
fi
# The document to put: a small text file in a folder with a Russian name.
documents_folder=$documents_walk/Документы
documents_file="Паспорт товара.txt"
mkdir -p "$documents_folder"
printf 'Паспорт товара: первая редакция.\n' >"$documents_folder/$documents_file"
type_documents_folder() { xdotool type "$documents_folder"; }
type_documents_file() { xdotool type "$documents_file"; }
# The edit made in the designer's own copy: the first path the recorder got outside the shared area
# (the desktop's opener may take some seconds to start it).
documents_edit() {
  local path=
  for _ in $(seq 100); do
    path=$(cut -d'|' -f1 "$documents_opened" 2>/dev/null | grep -v -F "/0000000000/" | head -n 1 || true)
    [ -n "$path" ] && break
    sleep 0.2
  done
  if [ -z "$path" ]; then
    echo "kx_walk: «Редакция документа» opened no copy of the designer's (the recorder got:)" >&2
    sed 's/^/  /' "$documents_opened" >&2 2>/dev/null || true
    return 1
  fi
  printf 'Вторая редакция.\n' >>"$path"
}
# The good's form (it opens at «Изменить»): the drop-down button of «Паспорт», the menu's items under it
# (one row each), «Ок»; from the form's top left corner.
documents_menu_button="Товар 369 384"
documents_menu_item() { echo "Товар 430 $((384 + 26 + 30 * ($1 - 1)))"; }
documents_form_ok="Товар 68 436"
documents_form_cancel="Товар 178 436"
# The file dialog's name edit, the card's «Закрыть», the catalogue's (captioned «Выбор документа» in
# its choose mode) «Показать только модифицируемые», button of «Пользователем» and «Отмена», the user
# list's third user (designer) and «Ок» (from each dialog's corner).
documents_file_name="Открытие_файла 349 332"
documents_card_close="Информация_о_документе 396 474"
documents_held_only="Выбор_документа 17 403"
documents_user_button="Выбор_документа 476 433"
documents_catalogue_cancel="Выбор_документа 447 474"
documents_user_designer="Выбор_пользователя 60 106"
documents_user_ok="Выбор_пользователя 180 374"
# The menu's items: with no document 1 «Поместить новый документ», 2 «Выбрать существующий...»; with a
# free document 1 new, 2 «Просмотр», 3 «Редакция», 4 «Выбрать существующий...», 5 «Информация»; while
# the designer holds it all seven: 4 «Применить редакцию», 5 «Отменить редакцию», 6 «Выбрать
# существующий...», 7 «Информация».
DESIGNER_STEPS+=(
  "d01-passport-menu|mousemove $modify_button click 1;sleep 2;at $documents_menu_button click 1;sleep 1"
  "d02-file-dialog|at $(documents_menu_item 1) click 1;sleep 2"
  "d03-document-put|at $documents_file_name click 1;sh type_documents_folder;key ctrl+Return;sleep 1;key ctrl+a;sh type_documents_file;key ctrl+Return;sleep 2"
  "d04-menu-with-document|at $documents_menu_button click 1;sleep 1"
  "d05-viewed|at $(documents_menu_item 2) click 1;sleep 3"
  "d06-modify-question|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 3) click 1;sleep 1"
  "d07-modify-opened|key Return;sleep 3;sh documents_edit"
  "d08-apply-question|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 4) click 1;sleep 1"
  "d09-applied|key Return;sleep 2"
  "d10-card-history|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 5) click 1;sleep 2"
  # Taken for modification again, so that the designer holds it for the filter and Ctrl+Alt+U.
  "d11-modified-again|at $documents_card_close click 1;sleep 1;at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 3) click 1;sleep 1;key Return;sleep 3"
  "d12-catalogue|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 6) click 1;sleep 2"
  "d13-user-list|at $documents_held_only click 1;sleep 1;at $documents_user_button click 1;sleep 2"
  "d14-catalogue-filtered|at $documents_user_designer click 1;at $documents_user_ok click 1;sleep 2"
  "d15-catalogue-cancelled|at $documents_catalogue_cancel click 1;sleep 1"
  "d16-good-stored|at $documents_form_ok click 1;sleep 2"
  "d17-current-user|key ctrl+alt+u;sleep 2"
  "d18-current-user-closed|key Escape;sleep 1"
)
# The recorder got the shared copy read-only, then the designer's own copy writable, both real files
# under the user folder's local documents; the designer's copy holds the edit.
documents_check() {
  [ "$1" = "the second run" ] || return 0
  local view modify
  view=$(sed -n 1p "$documents_opened" 2>/dev/null)
  modify=$(sed -n 2p "$documents_opened" 2>/dev/null)
  local local_root="$2/blobs/Local"
  case $view in
    "$local_root/0000000000/"*"/$documents_file|"[0-4][0-4][0-4]) ;;
    *) echo "kx_walk: $1: viewing did not open the shared read-only copy under $local_root (the recorder got \"$view\")"; exit 1 ;;
  esac
  case $modify in
    "$local_root/"*"/$documents_file|"[67]??) ;;
    *) echo "kx_walk: $1: «Редакция» did not open a writable copy under $local_root (the recorder got \"$modify\")"; exit 1 ;;
  esac
  if [ "${modify%%/0000000000/*}" != "$modify" ]; then
    echo "kx_walk: $1: «Редакция» opened the shared copy"
    exit 1
  fi
  # The applied edit is the document's second version in the store.
  if ! grep -q -s "Вторая редакция" "$2"/blobs/blobs/*/*/*/002; then
    echo "kx_walk: $1: the applied edit is not the document's second version in the store"
    exit 1
  fi
}
WALK_CHECKS+=(documents_check)
