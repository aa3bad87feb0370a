# Sourced by tools/kx_walk.sh: a folder carried over from an older program, whose designer's forms are
# kept the older way (shots g01-g07). On the first run, while the user's desktop stands, a second folder
# is made with `kxstarter --old-scenario` (the designer's forms as resources of their classes in the
# registry store's key "Scenario", "Scenario.kxr" beside: doc/old_form_store.md) and the program is
# started there in a window of its own (a runtime folder of its own: one instance per runtime folder).
# `designer` logs in: the session converts the old forms into "ScenarioDesigner.stg" and the desktop
# opens from them; «Создать» under the goods grid opens the good's form (its address was an old one and
# is converted), a name and a price are typed, OK: the grid moves to the new good. The program is ended
# and started again: the designer's login converts nothing (the converted file keeps its bytes) and the
# good is there. The check after each run of the walk: the converted forms of the designer
# (kxstarter --list-classes) and the good typed in the old folder (kxstarter --list-goods).
old_scenario_home() { printf '%s' "$work/old-scenario"; }
# The second program: the folder made on its first start, then the program started there; its pid joins
# the walk's watched ones until it ends.
old_scenario_start() {
  local home_dir runtime
  home_dir=$(old_scenario_home)
  runtime=$work/old-scenario-runtime
  if [ ! -d "$home_dir" ]; then
    mkdir -p -m 700 "$home_dir"
    if ! "$shot_tool_dir/../app/kxstarter" --dir "$home_dir" --old-scenario >"$work/old-scenario-starter.log" 2>&1; then
      echo "kx_walk: kxstarter --old-scenario failed:"
      cat "$work/old-scenario-starter.log"
      exit 1
    fi
    if ! grep -q -x "made: old designer scenario (Scenario.kxr)" "$work/old-scenario-starter.log"; then
      echo "kx_walk: kxstarter --old-scenario made no old scenario:"
      cat "$work/old-scenario-starter.log"
      exit 1
    fi
  fi
  mkdir -p -m 700 "$runtime"
  (cd "$home_dir" && XDG_RUNTIME_DIR=$runtime exec "$shot_tool_dir/../app/kestrovane") >>"$work/old-scenario-run.log" 2>&1 &
  old_program=$!
  pids+=("$old_program")
  old_wid=
  for _ in $(seq 300); do
    old_wid=$(xdotool search --onlyvisible --pid "$old_program" 2>/dev/null | head -n1 || true)
    [ -n "$old_wid" ] && break
    kill -0 "$old_program" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$old_wid" ]; then
    echo "kx_walk: the program in the old scenario's folder showed no window"
    tail -n 20 "$work/old-scenario-run.log"
    exit 1
  fi
  xdotool windowactivate --sync "$old_wid" 2>/dev/null || true
  sleep 1
}
# The exit question answered Yes; the program must end with code 0; the walk's window takes the focus back.
old_scenario_end() {
  local rc=0 kept=() p
  xdotool key ctrl+q
  sleep 1
  xdotool key Return
  for _ in $(seq 100); do kill -0 "$old_program" 2>/dev/null || break; sleep 0.1; done
  wait "$old_program" || rc=$?
  for p in "${pids[@]}"; do [ "$p" = "$old_program" ] || kept+=("$p"); done
  pids=("${kept[@]}")
  if [ "$rc" -ne 0 ]; then
    echo "kx_walk: the program in the old scenario's folder ended with code $rc"
    tail -n 20 "$work/old-scenario-run.log"
    exit 1
  fi
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
}
# The converted file's bytes after the first start; the second start must leave them.
old_scenario_keep_bytes() { md5sum <"$(old_scenario_home)/ScenarioDesigner.stg" >"$work/old-scenario.md5"; }
old_scenario_same_bytes() {
  if ! md5sum <"$(old_scenario_home)/ScenarioDesigner.stg" | cmp -s - "$work/old-scenario.md5"; then
    echo "kx_walk: the second start in the old scenario's folder converted again (ScenarioDesigner.stg changed)"
    exit 1
  fi
}
STEPS+=(
  "g01-old-scenario-login|sh old_scenario_start"
  "g02-converted-desktop|key ctrl+a;type designer;key Tab;type 830517;key Return;sleep 3"
  "g03-converted-form|mousemove $create_button click 1;sleep 2"
  "g04-form-typed|type Сметана;key Return;key Home;key Delete;type 75;key Return"
  "g05-good-created|mousemove $create_form_ok click 1;sleep 2"
  "g06-second-start|sh old_scenario_end;sh old_scenario_keep_bytes;sh old_scenario_start;type 830517;key Return;sleep 3"
  "g07-back-to-the-walk|sh old_scenario_same_bytes;sh old_scenario_end"
)
check_old_scenario() {
  local home_dir listed
  home_dir=$(old_scenario_home)
  listed=$("$shot_tool_dir/../app/kxstarter" --dir "$home_dir" --list-goods --list-classes 2>&1 || true)
  if ! grep -q -E -x "goods: Сметана \| 75 \| .*" <<<"$listed"; then
    echo "kx_walk: $1: the good typed in the converted form of the old scenario is not stored"
    exit 1
  fi
  if ! grep -q -F -x "form: Товар | Товар" <<<"$listed"; then
    echo "kx_walk: $1: the designer's forms of the old scenario were not converted:"
    grep "^form: " <<<"$listed" | sed 's/^/  /'
    exit 1
  fi
}
WALK_CHECKS+=(check_old_scenario)
