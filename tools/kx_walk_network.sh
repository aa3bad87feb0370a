# The network mode of the walk, read by tools/kx_walk.sh when KX_WALK_NETWORK=1 (not run alone):
#
#   KX_WALK_NETWORK=1 KX_RUN_BUILT=1 bash tools/kx_walk.sh [SHOT_FOLDER]
#
# The test application server makes its application in a folder of its own (kxtestserver --init),
# publishes the client's files signed with a publisher's key of the walk (--update-key) and listens on a
# free port of 127.0.0.1; its --client-dir makes the client folder, which holds nothing but a
# kestrovane.ini with LocalLogin=0, the server's address, the desktop's name and the publisher's public
# key; the built program starts in it. The steps type the user "clerk" and his password into the login
# dialog (the server is the one the folder names) and press Enter; the program asks to bring its files up
# to date (the forms "Scenario.stg" and the client metadata "meta/MetaClient.xml"), Enter answers yes and
# the session opens on what was fetched; then the desktop, a logout, a second login that asks nothing,
# and the server killed while a field is being edited.
# Screenshots are named "net-...". The server ends with the walk (its process is among the walk's).
#
# Uses from kx_walk.sh: $repo, $work, $home, $pids, $wid; sets STEPS, start_program and after_step.

net_build=${KX_BUILD_DIR:-build}
case $net_build in /*) ;; *) net_build=$repo/$net_build ;; esac
net_server_dir=$work/server
if [ ! -x "$net_build/tools/kxtestserver" ] || [ ! -x "$net_build/app/kestrovane" ]; then
  echo "kx_walk: network mode needs the built kxtestserver and kestrovane in $net_build (bash scripts/test.sh)"
  exit 1
fi

# The server makes the client folder ($home) for its port once it listens (--client-dir: a kestrovane.ini
# naming the server and the publisher's public key), as doc/network.md tells a user to start it.
# Its first line of output is "listening on 127.0.0.1:PORT".
mkdir -p "$home"
chmod 700 "$home"
"$net_build/tools/kxtestserver" --dir "$net_server_dir" --init --update-key "$work/publisher.key" \
  --client-dir "$home" >"$work/server.out" \
  2>"$work/server.err" &
net_server_pid=$!
pids+=($net_server_pid)
net_port=
for _ in $(seq 600); do
  # The folder is ready once the command that starts the program is printed.
  if grep -q '^start the client: ' "$work/server.out" 2>/dev/null; then
    net_port=$(sed -n '1s/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
    break
  fi
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if ! [[ $net_port =~ ^[0-9]+$ ]] || [ ! -f "$home/kestrovane.ini" ]; then
  echo "kx_walk: the application server did not start or made no client folder"
  cat "$work/server.out" 2>/dev/null || true
  tail -n 20 "$work/server.err"
  exit 1
fi
echo "kx_walk: the application server listens on 127.0.0.1:$net_port"

start_program() {
  cd "$home"
  exec "$net_build/app/kestrovane"
}

# The server goes as a crash would take it.
net_kill_server() { kill -9 "$net_server_pid" 2>/dev/null || true; }

# name | xdotool commands, ";" between two. On the first run the user name has the focus and the server
# field already shows the address the client folder's kestrovane.ini names; after the logout the name is
# remembered and the password edit has it.
# On the desktop: a price with two decimals typed into the first good's Цена (the grid shows 123,45); the
# second good's form opened by «Изменить» (its Цена focused), a price typed, Tab, and the form left with
# Esc (the first leaves the field's edit): nothing of it is stored. After a logout the same user logs in
# again and the grid shows what the server stored: 123,45 and the second good's price as it was.
# After a second logout the designer logs in with the built-in password (the remembered name replaced)
# and stands on the design desktop «Рабочий стол конструктора»; a logout and "clerk" again.
# Then the first field is clicked and typed into (its edit begins) and the server is killed: the program
# tells the lost connection in its box, and Enter there brings the login dialog back with the program
# alive. Escape at that dialog ends the program.
STEPS=(
  "net-01-login-dialog|"
  "net-02-login-filled|type clerk;key Tab;type clerk-pass"
  "net-02a-update-question|key Return;sleep 2"
  "net-03-desktop|key Return;sleep 3"
  "net-10-price-typed|mousemove 95 133 click 1;key ctrl+a;type 123,45;key Return"
  "net-11-modify-typed|mousemove 470 175 click 1;sleep 1;mousemove 519 403 click 1;sleep 2;key ctrl+a;type 77;key Tab"
  "net-12-modify-escaped|key Escape;sleep 1;key Escape"
  "net-04-logged-out|key ctrl+l"
  "net-05-desktop-again|type clerk-pass;key Return"
  "net-08-designer-login|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type designer;key Tab;type 830517"
  "net-09-designer-desktop|key Return;sleep 5"
  "net-09a-clerk-again|key ctrl+l;sleep 1;key shift+Tab;key ctrl+a;type clerk;key Tab;type clerk-pass;key Return"
  "net-06-server-gone|mousemove 95 133 click 1;type 5;sh net_kill_server;sleep 2"
  "net-07-login-after-loss|key Return"
)
walk_end_key=Escape

# After Enter the main window carries the desktop form's name as its title: the login went through. After
# the lost connection the program still runs (its shot shows the login dialog back).
after_step() {
  local title
  case $1 in
    net-02a-update-question)
      # Only the key and the settings in the folder: the forms and the metadata come at the login.
      if [ -e "$home/Scenario.stg" ] || [ -e "$home/meta/MetaClient.xml" ]; then
        echo "kx_walk: the client folder held the files before the login"
        exit 1
      fi
      ;;
    net-03-desktop)
      if [ ! -f "$home/Scenario.stg" ] || [ ! -f "$home/meta/MetaClient.xml" ] || [ ! -f "$home/files.lst" ]; then
        echo "kx_walk: the login did not fetch the client's files"
        ls -la "$home"
        exit 1
      fi
      ;;&
    net-03-desktop | net-05-desktop-again | net-09a-clerk-again | net-09-designer-desktop)
      local expected="Рабочий стол"
      [ "$1" = net-09-designer-desktop ] && expected="Рабочий стол конструктора"
      title=$(xdotool getwindowname "$wid" 2>/dev/null || true)
      if [ "$title" != "$expected" ]; then
        echo "kx_walk: the network login did not open the desktop (window title \"$title\")"
        grep -a -v "Stack:" "$home/kestrovane.log" | iconv -f CP1251 -t UTF-8 -c | tail -n 5 || true
        exit 1
      fi
      ;;
    net-07-login-after-loss)
      if ! kill -0 "$program" 2>/dev/null; then
        echo "kx_walk: the program ended when the server went"
        tail -n 20 "$work/run.log"
        exit 1
      fi
      ;;
  esac
}
