#pragma once
// TKxSpacer: an item of a row or column layout that separates the item before it from the item after
// it. Kind 0 only separates (a sunken line, the arrow cursor); kind 1 is a splitter the user drags to
// move the boundary between its two neighbours. The spacer turns with its layout (a vertical strip in a
// row, a horizontal one in a column) and shows itself only between visible items.
//
// The position is the share of the item before in the two neighbours' sizes, as a per cent; setting
// it writes p × 100 and (100 − p) × 100 as the neighbours' registered sizes, which the layout then
// uses as weights. Stored forms keep it in hundredths of a per cent (GetStoredPosition).
// UI thread only.
#include <cstdint>

#include "controls/custom_panel.h"
#include "controls/layout.h"

namespace kx {

inline constexpr uint8_t kSpacerPlain = 0, kSpacerSplitter = 1;

class TKxSpacer : public TKxCustomPanel {
  KX_CLASS(TKxSpacer, TKxCustomPanel)

 public:
  explicit TKxSpacer(platform::TComponent* owner);

  uint8_t Kind() const { return kind_; }
  // Nothing when equal; otherwise stores the kind and applies its look.
  void SetKind(uint8_t kind);
  bool Dragging() const { return dragging_; }

  // 0 when the spacer is the first item of its layout (or in none), 100 when it is the last,
  // otherwise 100 × before / (before + after) of the neighbours' registered sizes along the layout (their
  // sizes on screen when either is not share-sized: its registered size is then pixels).
  float GetPosition() const;
  // Nothing when the spacer is first or last; otherwise, between two share-sized neighbours, their
  // registered sizes become round(p × 100) and round((100 − p) × 100); beside a fixed or content-sized
  // one, the pixels the two have now are split by p. The layout is arranged again.
  void SetPosition(float percent);
  // The position in hundredths of a per cent, rounded, as stored forms keep it.
  int32_t GetStoredPosition() const;
  // A stored value is read back clamped to 0..10000, the range a position can take.
  void SetStoredPosition(int32_t value);

  void LayoutChanged() override;
  // A splitter's least thickness takes the scale with the bounds and keeps it when its look is applied
  // again (a layout that gains or loses items tells its spacers).
  void ChangeScale(int num, int den) override;
  int32_t GripSize() const { return grip_; }

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  void ApplyLook();
  void ApplyOrientation();
  bool InRow() const;
  // The items on either side of the spacer in its layout (null when there is none).
  const TKxLayout::TItem* Neighbour(int step) const;
  // Both neighbours share the layout's room along it (their registered sizes are weights).
  bool SharedNeighbours() const;
  // Registers the sizes of the item before and the item after along the layout, then arranges it.
  void WriteNeighbourSizes(int32_t before, int32_t after);

  uint8_t kind_ = 0xFF;  // none until the constructor applies kind 0
  int32_t grip_ = 6;     // a splitter's least thickness
  bool dragging_ = false;
  TPoint dragStart_;
  TSize startBefore_, startAfter_;
};

}  // namespace kx
