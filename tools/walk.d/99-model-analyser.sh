# Sourced by tools/kx_walk.sh: the model analyser (shots 99m, 99n). On the second run the designer, on the
# desktop, presses Ctrl+Alt+W: the dialog «Метаданные...» shows the metadata's statistics, the sample's
# findings and the data statistics grouped in its tree; Escape closes it.
DESIGNER_STEPS+=(
  "99m-model-analyser|key ctrl+alt+w;sleep 2"
  "99n-model-analyser-closed|key Escape;sleep 1"
)
