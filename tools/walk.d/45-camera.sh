# Sourced by tools/kx_walk.sh (shots 46-49): the good's photo taken from the camera on the second run,
# with the test source "pattern" set in the user folder's kestrovane.ini after the first run ([video]
# TestSource; no camera exists on the walking machine). The photo's menu (a right click on the photo under
# the grid) offers «Захват с камеры» first; the dialog chooses the test device and its deepest, largest
# format and previews the moving pattern (two shots a second apart differ); OK grabs a frame, which becomes
# the good's photo and is stored. Starts and ends on the desktop with no form open.
photo_menu_camera="530 536"
STEPS_AGAIN+=(
  "46-camera-dialog|mousemove $photo_field click 3;mousemove $photo_menu_camera click 1;sleep 2"
  "47-camera-preview-later|sleep 1"
  "48-camera-photo|key Return;sleep 2"
)
# After the first run: the test source for the second. After the second: the two preview shots differ
# (the pattern moves) and the grabbed photo shows the pattern (its colour bars) in the field.
camera_walk_check() {
  case $1 in
    "the first run")
      printf '[video]\r\nTestSource=pattern\r\n' >>"$2/kestrovane.ini"
      ;;
    *)
      if cmp -s "$shots/46-camera-dialog.png" "$shots/47-camera-preview-later.png"; then
        echo "kx_walk: $1: the camera's preview did not move"
        exit 1
      fi
      ;;
  esac
}
WALK_CHECKS+=(camera_walk_check)
