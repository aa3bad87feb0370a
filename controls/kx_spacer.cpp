// The spacer: its look by kind and orientation, visibility between visible items, the position as
// the neighbours' weights, and dragging the boundary.
#include "controls/kx_spacer.h"

#include <algorithm>
#include <cmath>

namespace kx {

using namespace platform;

namespace {

// A layout item holds either a panel or a nested layout. These helpers give both one face, and
// read Layout unchecked when Panel is null.
TSize CurrentSize(const TKxLayout::TItem& item) {
  if (item.Panel) return {item.Panel->Width(), item.Panel->Height()};
  return {item.Layout->GetWidth(), item.Layout->GetHeight()};
}

TSize PreferredSize(const TKxLayout::TItem& item) {
  if (item.Panel) return item.Panel->GetPreferredSize();
  TSize s;
  item.Layout->GetContentSize(s);
  return s;
}

uint8_t ItemSizing(const TKxLayout::TItem& item, bool row) {
  if (item.Panel) return row ? item.Panel->WidthSizing() : item.Panel->HeightSizing();
  return row ? item.Layout->WidthSizing() : item.Layout->HeightSizing();
}

bool ItemVisible(const TKxLayout::TItem& item) {
  return item.Panel ? item.Panel->Visible() : item.Layout->GetVisible();
}

}  // namespace

TKxSpacer::TKxSpacer(TComponent* owner) : TKxCustomPanel(owner) { SetKind(kSpacerPlain); }

void TKxSpacer::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  ApplyLook();
}

bool TKxSpacer::InRow() const { return Layout() && Layout()->Mode() == lmRow; }

void TKxSpacer::ApplyLook() {
  const bool splitter = kind_ == kSpacerSplitter;
  constexpr uint32_t kLookOptions = kpoFullRepaintOnResize | kpoHotTrack;
  SetSkinType(splitter ? 12 : 0);
  SetFrame(splitter ? fsSolid : fsSunken);
  SetFrameWidth(0);
  // Touches just these two bits, so options set elsewhere survive a change of kind.
  SetOptions(splitter ? Options() | kLookOptions : Options() & ~kLookOptions);
  // The grip is the minimum on both axes, so it holds whichever way the splitter lies.
  Constraints().SetMinWidth(splitter ? grip_ : 0);
  Constraints().SetMinHeight(splitter ? grip_ : 0);
  if (!splitter) {
    // A switch to the plain kind in the middle of a drag ends the drag.
    dragging_ = false;
    SetCursorName("arrow");
  } else if (Layout() && Layout()->Mode() == lmColumn) {
    SetCursorName("sizeh");
  } else if (InRow()) {
    SetCursorName("sizew");
  }
}

void TKxSpacer::ChangeScale(int num, int den) {
  // The floor of 1 keeps the splitter from vanishing when the scale shrinks strongly.
  grip_ = std::max(1, ScaleSize(grip_, num, den));
  TKxCustomPanel::ChangeScale(num, den);
}

// Lays the spacer across the direction of its layout: in a row it fills the height and shows its
// left and right sides, in a column the reverse. Other modes leave everything as it is.
void TKxSpacer::ApplyOrientation() {
  if (!Layout()) return;
  if (Layout()->Mode() == lmFlow) {
    // A flowing layout lines its items up in rows (a floating toolbar): a line between tools as tall as
    // the tallest of them, where its own height made a dot.
    int32_t tallest = 0;
    // The spacer leaves itself out so that it can shrink again; counting its own last height would
    // hold it at the former maximum.
    for (int i = 0; i < Layout()->GetCount(); ++i)
      if (const TKxCustomPanel* p = Layout()->GetItem(i).Panel; p && p != this) tallest = std::max(tallest, p->Height());
    SetHeightSizing(kSizingFixed);
    SetLayoutHeight(tallest);
    SetWidthSizing(kSizingContent);
    SetSides(fsLeft | fsRight);
  } else if (Layout()->Mode() == lmRow) {
    SetHeightSizing(kSizingShare);
    SetWidthSizing(kSizingContent);
    SetSides(fsLeft | fsRight);
  } else if (Layout()->Mode() == lmColumn) {
    SetHeightSizing(kSizingContent);
    SetWidthSizing(kSizingShare);
    SetSides(fsTop | fsBottom);
  } else {
    return;
  }
  ApplyLook();
}

// Visible only with at least one visible item on each side. For A, spacer, B with B hidden,
// nothing visible follows and the spacer hides too. Another visible spacer counts as an item here.
void TKxSpacer::LayoutChanged() {
  TKxCustomPanel::LayoutChanged();
  if (!Layout()) return;
  ApplyOrientation();
  const int self = Layout()->IndexOf(this);
  bool before = false, after = false;
  for (int i = 0; i < Layout()->GetCount(); ++i) {
    if (i == self || !ItemVisible(Layout()->GetItem(i))) continue;
    (i < self ? before : after) = true;
  }
  SetVisible(before && after);
}

// The adjacent entry by index, hidden ones included; null at either end of the layout. The pointer
// refers to the layout's own entry, so fetch it afresh rather than keep it.
const TKxLayout::TItem* TKxSpacer::Neighbour(int step) const {
  if (!Layout()) return nullptr;
  const int i = Layout()->IndexOf(this) + step;
  return i >= 0 && i < Layout()->GetCount() ? &Layout()->GetItem(i) : nullptr;
}

// The share of the item before, in percent of both neighbours: weights of 3000 and 7000 give 30.
// At the start of a layout it is 0, at the end 100, and 0 again when the two sizes add up to
// nothing.
float TKxSpacer::GetPosition() const {
  const TKxLayout::TItem* before = Neighbour(-1);
  if (!before) return 0;
  const TKxLayout::TItem* after = Neighbour(1);
  if (!after) return 100;
  const bool row = InRow();
  double a = row ? before->Width : before->Height, b = row ? after->Width : after->Height;
  if (!SharedNeighbours()) {
    // A fixed or content-sized neighbour registers pixels, not a weight: the position is read from the
    // sizes on screen.
    const TSize sa = CurrentSize(*before), sb = CurrentSize(*after);
    a = row ? sa.cx : sa.cy;
    b = row ? sb.cx : sb.cy;
  }
  return a + b <= 0 ? 0.0f : static_cast<float>(100.0 * a / (a + b));
}

bool TKxSpacer::SharedNeighbours() const {
  const TKxLayout::TItem *before = Neighbour(-1), *after = Neighbour(1);
  const bool row = InRow();
  return before && after && ItemSizing(*before, row) == kSizingShare && ItemSizing(*after, row) == kSizingShare;
}

void TKxSpacer::SetPosition(float percent) {
  const TKxLayout::TItem *before = Neighbour(-1), *after = Neighbour(1);
  if (!before || !after) return;
  percent = std::clamp(percent, 0.0f, 100.0f);
  if (SharedNeighbours()) {
    // Weights are hundredths of a percent, the unit of the stored position: 30 percent writes 3000
    // and 7000.
    WriteNeighbourSizes(static_cast<int32_t>(std::lround(percent * 100.0)),
                        static_cast<int32_t>(std::lround((100.0 - percent) * 100.0)));
    return;
  }
  // Beside a fixed or content-sized neighbour the percentage shares the pixels the two have now, so a
  // stored position never turns into a width of thousands of pixels.
  const bool row = InRow();
  const TSize sa = CurrentSize(*before), sb = CurrentSize(*after);
  const int32_t total = row ? sa.cx + sb.cx : sa.cy + sb.cy;
  if (total <= 0) return;
  const auto first = static_cast<int32_t>(std::lround(total * percent / 100.0));
  // The second size is the remainder, not rounded by itself, so the total stays exact: 30 percent
  // of 401 pixels gives 120 and 281.
  WriteNeighbourSizes(first, total - first);
}

// Both neighbours must exist, which the callers check first. The numbers are weights or pixels as
// the caller has them; between two sharing neighbours only their ratio counts, so the pixels of a
// drag serve as weights too. Nothing moves until Arrange.
void TKxSpacer::WriteNeighbourSizes(int32_t before, int32_t after) {
  TKxLayout* layout = Layout();
  const int self = layout->IndexOf(this);
  const bool row = InRow();
  (row ? layout->ItemAt(self - 1).Width : layout->ItemAt(self - 1).Height) = before;
  (row ? layout->ItemAt(self + 1).Width : layout->ItemAt(self + 1).Height) = after;
  layout->Arrange();
}

int32_t TKxSpacer::GetStoredPosition() const { return static_cast<int32_t>(std::lround(GetPosition() * 100.0)); }

// The clamp comes before the division, so a stored value out of range ends at 0 or 100 percent.
void TKxSpacer::SetStoredPosition(int32_t value) { SetPosition(static_cast<float>(std::clamp(value, 0, 10000)) / 100.0f); }

// ---- dragging

void TKxSpacer::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft || kind_ != kSpacerSplitter) return;
  const TKxLayout::TItem *before = Neighbour(-1), *after = Neighbour(1);
  if (!before || !after) return;
  dragging_ = true;
  // Kept in screen coordinates, because the splitter moves with the boundary and its client
  // coordinates would shift under the pointer.
  dragStart_ = ClientToScreen(TPoint{x, y});
  startBefore_ = CurrentSize(*before);
  startAfter_ = CurrentSize(*after);
}

void TKxSpacer::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseMove(shift, x, y);
  if (!dragging_) return;
  const TKxLayout::TItem *before = Neighbour(-1), *after = Neighbour(1);
  if (!before || !after) return;
  const bool row = InRow();
  const TPoint p = ClientToScreen(TPoint{x, y});
  // Measured from the start of the drag, not from the last move, so rounding and limits do not add
  // up over many moves.
  const int d = row ? p.X - dragStart_.X : p.Y - dragStart_.Y;
  const TSize prefBefore = PreferredSize(*before), prefAfter = PreferredSize(*after);
  // The preferred size is the lower limit of each side. From 200 and 200, a move of 50 to the
  // right gives 250 and 150, as long as the second item prefers no more than 150.
  const int sizeBefore = std::max(row ? prefBefore.cx : prefBefore.cy, (row ? startBefore_.cx : startBefore_.cy) + d);
  const int sizeAfter = std::max(row ? prefAfter.cx : prefAfter.cy, (row ? startAfter_.cx : startAfter_.cy) - d);
  WriteNeighbourSizes(sizeBefore, sizeAfter);
}

void TKxSpacer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Cleared before the base class runs, so whatever it sets off already finds the drag ended.
  if (button == mbLeft) dragging_ = false;
  TKxCustomPanel::MouseUp(button, shift, x, y);
}

}  // namespace kx
