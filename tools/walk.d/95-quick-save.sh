# Sourced by tools/kx_walk.sh: quick save (shots 95). On the second run the designer's Ctrl+S asks
# «Сохранение сценария»; the name «Проба» typed over the offered one and Enter save the design. After the
# second run "QuickSave/Проба" in the user folder must hold the local metadata, the registry store and,
# when the folder has one, the scenario store, under their relative paths.
DESIGNER_STEPS+=(
  "95-quick-save-name|key ctrl+s;sleep 2;key ctrl+a;type Проба"
  "95a-quick-saved|key Return;sleep 2"
)
check_quick_save() {
  [ "$1" = "the second run" ] || return 0
  local saved="$2/QuickSave/Проба" file
  for file in meta/MetaLocal.xml kx.kxr Scenario.stg; do
    [ -e "$2/$file" ] || [ "$file" != Scenario.stg ] || continue
    if [ ! -s "$saved/$file" ]; then
      echo "kx_walk: $1: the quick save «Проба» does not hold $file:"
      find "$2/QuickSave" 2>/dev/null | sed 's/^/  /'
      exit 1
    fi
  done
}
WALK_CHECKS+=(check_quick_save)
