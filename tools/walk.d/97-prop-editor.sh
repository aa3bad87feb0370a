# Sourced by tools/kx_walk.sh: the property editor (shots 97p, 97q). On the second run the designer, standing on
# «Рабочий стол» in run mode with nothing selected, presses F11: the dialog «Свойства объекта» shows
# "Ничего не выделено"; Escape closes it.
DESIGNER_STEPS+=(
  "97p-prop-editor|key F11;sleep 2"
  "97q-prop-editor-closed|key Escape;sleep 1"
)
