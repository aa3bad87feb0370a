#pragma once
// TKxProgressBar: a sunken white bar filled for a position out of a maximum, horizontally or (filled
// from the bottom) vertically, with an optional text: the per cent, the position, or none; mode 3
// shows a segment swinging to and fro with the position instead, for work of unknown length. The text
// reads black on the empty part and white on the filled part. A maximum of 0 fills nothing. UI thread
// only.
#include <cstdint>
#include <string>

#include "controls/image_panel.h"

namespace kx {

// Display modes.
inline constexpr uint8_t pbBar = 0, pbPercent = 1, pbCount = 2, pbSwing = 3;
// Orientations.
inline constexpr uint8_t pbHorizontal = 0, pbVertical = 1;
// The message of an unknown display mode.
inline constexpr std::string_view kProgressBadMode = "case";

class TKxProgressBar : public TKxCustomImagePanel {
  KX_CLASS(TKxProgressBar, TKxCustomImagePanel)

 public:
  explicit TKxProgressBar(platform::TComponent* owner);

  int32_t Position() const { return position_; }
  int32_t Max() const { return max_; }
  uint8_t DisplayMode() const { return mode_; }
  uint8_t Orientation() const { return orientation_; }
  int32_t FillWidth() const { return fillWidth_; }
  platform::TColor BarColor() const { return barColor_; }
  void SetBarColor(platform::TColor c);

  // Each changes nothing when equal, otherwise stores the value and updates the bar.
  void SetPosition(int32_t position);
  void SetMax(int32_t max);
  // A mode other than 0..3 raises "case" and leaves the mode as it was.
  void SetDisplayMode(uint8_t mode);
  // Swaps width and height, the layout item's width and height and the sizing modes.
  void SetOrientation(uint8_t orientation);

  // The filled rectangle (or the swinging segment) inside the content rectangle; empty when nothing
  // is filled.
  TRect FillRect();
  void PaintFrame() override;

 private:
  void UpdateBar();
  // The text of a mode for the current values; "case" for an unknown mode.
  std::string TextFor(uint8_t mode) const;
  double Fraction() const { return max_ == 0 ? 0.0 : static_cast<double>(position_) / max_; }

  int32_t position_ = 0;
  int32_t max_ = 10;
  uint8_t mode_ = pbPercent;
  uint8_t orientation_ = pbHorizontal;
  platform::TColor barColor_ = 0xE06828;
  int32_t fillWidth_ = 0;
};

}  // namespace kx
