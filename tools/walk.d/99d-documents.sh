# Sourced by tools/kx_walk.sh: documents in the database through the good's «Паспорт» (shots d01-d18,
# l01-l11). First «user», on the first run: the grid's second good chosen, «Изменить» opens its form; the
# drop-down button of its field «Паспорт» shows the document actions. «Поместить новый документ» opens the
# program's file dialog (in the working folder, which its folder tree shows), where the whole path of a
# text file the walk made in a folder with a Russian name is typed; the field shows the document's name.
# «Просмотр документа» opens the shared local copy with the desktop's application for text files: a small
# recording program made the default for text/plain (a desktop entry and xdg-mime's default in a
# configuration folder of the walk's own, or the one an earlier part made), which keeps the path it got
# and whether the file was writable. «Редакция документа» asks, Enter answers Yes and the user's own
# writable copy opens; the walk appends a line to it; «Применить редакцию» asks, Enter stores it as the
# second version; «Информация» shows the card with two versions in «История документа»; «Ок» stores the
# good with its passport. The user logs out; on the second run «user» logs in again and finds the
# passport on the good and takes it for «Редакция» once more, so that the designer sees it held.
# Then the designer, after the login: «Изменить» opens the good's form of the grid's good (the first);
# the same actions on a document of the designer's own, put through the file dialog (the folder's whole
# path typed into the file-name edit and Ctrl+Enter open the folder, the file's name and Ctrl+Enter choose
# it). «Выбрать существующий документ из каталога» opens the catalogue in its choose mode; the button
# of «Пользователем» opens the user list, where «user» (the list's fourth user) is chosen: the catalogue
# lists only what «user» holds; «Отмена» leaves the passport as it was. Ctrl+Alt+U («Текущий
# пользователь») shows what the designer holds; Escape closes it.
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
# The user's document: another file of the same folder, its whole path typed.
documents_user_file="Инструкция.txt"
printf 'Инструкция: первая редакция.\n' >"$documents_folder/$documents_user_file"
type_documents_user_path() { xdotool type "$documents_folder/$documents_user_file"; }
# The edit made in the session user's own copy: the newest path the recorder got outside the shared area
# after the mark (the desktop's opener may take some seconds to start it).
documents_mark() { documents_seen=$(cat "$documents_opened" 2>/dev/null | wc -l); }
documents_edit_with() {
  local path=
  for _ in $(seq 100); do
    path=$(tail -n +"$((${documents_seen:-0} + 1))" "$documents_opened" 2>/dev/null | cut -d'|' -f1 | grep -v -F "/0000000000/" | tail -n 1 || true)
    [ -n "$path" ] && break
    sleep 0.2
  done
  if [ -z "$path" ]; then
    echo "kx_walk: «Редакция документа» opened no copy of the session user's (the recorder got:)" >&2
    sed 's/^/  /' "$documents_opened" >&2 2>/dev/null || true
    return 1
  fi
  printf '%s\n' "$1" >>"$path"
}
documents_edit() { documents_edit_with "Вторая редакция."; }
documents_user_edit() { documents_edit_with "Правка пользователя."; }
# The good's form (it opens at «Изменить»): the drop-down button of «Паспорт», the menu's items under it
# (one row each), «Ок»; from the form's top left corner.
documents_menu_button="Товар 369 384"
documents_menu_item() { echo "Товар 430 $((384 + 26 + 30 * ($1 - 1)))"; }
documents_form_ok="Товар 68 436"
documents_form_cancel="Товар 178 436"
# The file dialog's name edit, the card's «Закрыть», the catalogue's (captioned «Выбор документа» in
# its choose mode) «Показать только модифицируемые», button of «Пользователем» and «Отмена», the user
# list's fourth user («user») and «Ок» (from each dialog's corner).
documents_file_name="Открытие_файла 349 332"
documents_card_close="Информация_о_документе 396 474"
documents_held_only="Выбор_документа 17 403"
documents_user_button="Выбор_документа 476 433"
documents_catalogue_cancel="Выбор_документа 447 474"
documents_user_user="Выбор_пользователя 60 130"
documents_user_ok="Выбор_пользователя 180 374"
# The menu's items: with no document 1 «Поместить новый документ», 2 «Выбрать существующий...»; with a
# free document 1 new, 2 «Просмотр», 3 «Редакция», 4 «Выбрать существующий...», 5 «Информация»; while
# the designer holds it all seven: 4 «Применить редакцию», 5 «Отменить редакцию», 6 «Выбрать
# существующий...», 7 «Информация».
# The user's steps: the grid's second good (a click in the grid, Home, one down) and its form.
STEPS+=(
  "l01-passport-menu|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;at $documents_menu_button click 1;sleep 1"
  "l02-file-dialog|at $(documents_menu_item 1) click 1;sleep 2"
  "l03-document-put|at $documents_file_name click 1;sh type_documents_user_path;key Return;sleep 2"
  "l04-viewed|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 2) click 1;sleep 2"
  "l05-modify-question|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 3) click 1;sleep 1;sh documents_mark"
  "l06-modify-opened|key Return;sleep 3;sh documents_user_edit"
  "l07-applied|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 4) click 1;sleep 1;key Return;sleep 2"
  "l08-card-history|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 5) click 1;sleep 2"
  "l09-good-stored|at $documents_card_close click 1;sleep 1;at $documents_form_ok click 1;sleep 2"
)
# After the logout and the second login: the passport is still there; taken for «Редакция» again.
STEPS_AGAIN+=(
  "l10-passport-kept|mousemove $goods_grid_row click 1;key Home;sleep 1;key Down;sleep 1;mousemove $modify_button click 1;sleep 2;at $documents_menu_button click 1;sleep 1"
  "l11-taken-again|at $(documents_menu_item 3) click 1;sleep 1;key Return;sleep 3;at $documents_form_ok click 1;sleep 2"
)
DESIGNER_STEPS+=(
  "d01-passport-menu|mousemove $modify_button click 1;sleep 2;at $documents_menu_button click 1;sleep 1"
  "d02-file-dialog|at $(documents_menu_item 1) click 1;sleep 2"
  "d03-document-put|at $documents_file_name click 1;sh type_documents_folder;key ctrl+Return;sleep 1;key ctrl+a;sh type_documents_file;key ctrl+Return;sleep 2"
  "d04-menu-with-document|at $documents_menu_button click 1;sleep 1"
  "d05-viewed|at $(documents_menu_item 2) click 1;sleep 3"
  "d06-modify-question|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 3) click 1;sleep 1;sh documents_mark"
  "d07-modify-opened|key Return;sleep 3;sh documents_edit"
  "d08-apply-question|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 4) click 1;sleep 1"
  "d09-applied|key Return;sleep 2"
  "d10-card-history|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 5) click 1;sleep 2"
  # Taken for modification again, so that the designer holds it for the filter and Ctrl+Alt+U.
  "d11-modified-again|at $documents_card_close click 1;sleep 1;at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 3) click 1;sleep 1;key Return;sleep 3"
  "d12-catalogue|at $documents_menu_button click 1;sleep 1;at $(documents_menu_item 6) click 1;sleep 2"
  "d13-user-list|at $documents_held_only click 1;sleep 1;at $documents_user_button click 1;sleep 2"
  "d14-catalogue-filtered|at $documents_user_user click 1;at $documents_user_ok click 1;sleep 2"
  "d15-catalogue-cancelled|at $documents_catalogue_cancel click 1;sleep 1"
  "d16-good-stored|at $documents_form_ok click 1;sleep 2"
  "d17-current-user|key ctrl+alt+u;sleep 2"
  "d18-current-user-closed|key Escape;sleep 1"
)
# Every shared copy the recorder got was read-only and every session user's copy writable, all real
# files under the user folder's local documents; «user» and the designer each had a copy of their own.
# Both applied edits are the second versions of their documents in the store.
documents_check() {
  [ "$1" = "the second run" ] || return 0
  local local_root="$2/blobs/Local" line path bits rel own=()
  while IFS= read -r line; do
    path=${line%|*}
    bits=${line##*|}
    rel=${path#"$local_root/"}
    case $path in
      "$local_root/0000000000/"*)
        case $bits in [0-4][0-4][0-4]) ;; *) echo "kx_walk: $1: a shared copy was writable ($line)"; exit 1 ;; esac ;;
      "$local_root/"*)
        case $bits in [67]??) own+=("${rel%%/*}") ;; *) echo "kx_walk: $1: a user's copy was not writable ($line)"; exit 1 ;; esac ;;
      *) echo "kx_walk: $1: the recorder got a file outside $local_root ($line)"; exit 1 ;;
    esac
  done <"$documents_opened"
  if [ "${#own[@]}" -lt 2 ] || [ "${own[0]}" = "${own[-1]}" ]; then
    echo "kx_walk: $1: «Редакция» did not open a copy of the user's and another of the designer's:"
    sed 's/^/  /' "$documents_opened"
    exit 1
  fi
  local text
  for text in "Правка пользователя" "Вторая редакция"; do
    if ! grep -q -s "$text" "$2"/blobs/blobs/*/*/*/002; then
      echo "kx_walk: $1: the applied edit \"$text\" is not its document's second version in the store"
      exit 1
    fi
  done
}
WALK_CHECKS+=(documents_check)
