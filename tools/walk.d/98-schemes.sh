# Sourced by tools/kx_walk.sh: the designer's schemes dialog (shots 99s and 99t), walked on the second run
# after the designer's login. Ctrl+Alt+S opens «Метасхема: Новая схема» with its empty page at 75 %;
# Escape closes it and the desktop stands as before.
DESIGNER_STEPS+=(
  "99s-schemes-dialog|key ctrl+alt+s;sleep 2"
  "99t-schemes-closed|key Escape;sleep 1"
)
