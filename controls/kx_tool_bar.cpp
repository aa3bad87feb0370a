// The toolbar: its layout and sizing by orientation, and the buttons, controls and spacers it holds.
#include "controls/kx_tool_bar.h"

#include <algorithm>

#include "controls/kx_action.h"
#include "controls/layout.h"

namespace kx {

using namespace platform;

// Builds a strip whose children sit in the bar's own layout, created by the constructor. The
// orientation sets that layout's mode and decides which axis is sized by content and which by
// share. Buttons are made without a parent, then parented, shown and appended; their side comes
// from the size kind at that moment. A separate helper hangs another control under the bar by
// listening to its resizing.
int32_t ToolBarButtonSize(uint8_t sizeKind) {
  switch (sizeKind) {
    case 1: return 20;
    case 2: return 25;
    case 3: return 35;
    default: return 30;
  }
}

TKxToolBar::TKxToolBar(TComponent* owner) : TKxCustomPanel(owner) {
  SetFrameWidth(0);
  SetOptions(Options() | kpoNoFrame);
  TKxLayout* layout = TKxLayout::CreateIn(this, true, lmRow);
  layout->SetMargin(kToolBarMargin);
  layout->SetSpacing(kToolBarSpacing);
  layout->EndUpdate(1);
  // SetOrientation would return early here, since the field already holds the horizontal value.
  ApplyOrientation();
}

void TKxToolBar::ApplyOrientation() {
  const uint8_t mode = orientation_ == kToolBarHorizontal ? lmRow : orientation_ == kToolBarVertical ? lmColumn : lmNone;
  OwnLayout()->SetMode(mode);
  const bool vertical = orientation_ == kToolBarVertical;
  SetWidthSizing(vertical ? kSizingContent : kSizingShare);
  SetHeightSizing(vertical ? kSizingShare : kSizingContent);
  // Two layouts are in play: OwnLayout arranges the buttons, Layout places the bar itself. Without
  // the latter the bar sizes itself.
  if (Layout()) Layout()->Arrange();
  else ApplySizing();
}

void TKxToolBar::SetOrientation(uint8_t orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  ApplyOrientation();
}

void TKxToolBar::SetButtonSizeKind(uint8_t kind) {
  if (kind == sizeKind_) return;
  sizeKind_ = kind;
  buttonSize_ = ToolBarButtonSize(kind);
}

TKxButton* MakeToolButton(TComponent* owner, uint8_t sizeKind) {
  const int32_t side = ToolBarButtonSize(sizeKind);
  auto* b = new TKxButton(owner);
  b->SetBounds(0, 0, side, side);
  b->SetWidthSizing(kSizingFixed);
  b->SetHeightSizing(kSizingFixed);
  b->SetFlat(true);
  b->SetParentColor(true);
  b->SetOptions(b->Options() & ~kpoFocusable);
  b->SetTabStop(false);
  b->Image().SetBorder(kToolButtonImageBorder);
  b->Image().SetStyle(kToolButtonImageStyle);
  b->Image().SetSizesComposedIcons(true);
  return b;
}

TKxButton* TKxToolBar::AddButton() {
  TKxButton* b = MakeToolButton(this, sizeKind_);
  b->SetParent(this);
  b->SetVisible(true);
  OwnLayout()->AddItem(b);
  return b;
}

TKxButton* TKxToolBar::AddActionButton(TKxCustomAction* action) {
  TKxButton* b = AddButton();
  b->ImageOnly = true;
  b->SetAction(action);
  return b;
}

TKxButton* TKxToolBar::AddImageButton(std::string_view imageAddr, std::string_view hint, TNotifyEvent onClick) {
  TKxButton* b = AddButton();
  b->Image().SetImageAddr(imageAddr);
  b->SetHint(hint);
  b->SetShowHint(!hint.empty());
  b->OnClick = std::move(onClick);
  return b;
}

void TKxToolBar::AddControl(TKxCustomPanel* control) {
  control->SetParent(this);
  OwnLayout()->AddItem(control);
}

TKxSpacer* TKxToolBar::AddSpacer() {
  auto* s = new TKxSpacer(this);
  s->SetParent(this);
  OwnLayout()->AddItem(s);
  return s;
}

void KeepBelow(TKxToolBar* bar, platform::TControl* below, int gap) {
  auto place = [bar, below, gap] {
    // With a bar at 0, 38 high, a gap of 4 and a control spanning 30 to 230, the new top is 42 and
    // the height 188.
    const int top = bar->Top() + bar->Height() + gap;
    const int bottom = below->Top() + below->Height();
    if (below->Top() != top) below->SetBounds(below->Left(), top, below->Width(), std::max(0, bottom - top));
  };
  // This takes the bar's single OnResize slot. The handler keeps both pointers, so `below` must
  // stay alive while the bar can still resize.
  bar->OnResize = [place](TObject*) { place(); };
  place();
}

}  // namespace kx
