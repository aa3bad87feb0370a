#include "controls/dock_toolbar.h"

#include <algorithm>

#include "controls/kx_action.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tool_bar.h"
#include "controls/layout.h"
#include "platform/ui/application.h"

namespace kx {

int GetToolButtonSize(uint8_t sizeKind) { return ToolBarButtonSize(sizeKind); }

TDockToolbar::TDockToolbar(platform::TComponent* owner) : TDockingPanel(owner) {
  TKxLayout* layout = TKxLayout::CreateIn(this, false, lmRow);
  layout->SetMargin(kToolbarMargin);
  layout->SetSpacing(kToolbarSpacing);
  Constraints().SetMinWidth(kToolbarMinWidth);
  SetOrientation(kToolbarHorizontal);
}

void TDockToolbar::ApplyLayout(uint8_t orientation, uint8_t mode, uint8_t widthSizing, uint8_t heightSizing) {
  TKxLayout* layout = OwnLayout();
  layout->BeginUpdate();
  toolbarOrientation_ = orientation;
  layout->SetMode(mode);
  SetWidthSizing(widthSizing);
  SetHeightSizing(heightSizing);
  layout->EndUpdate();
  ApplySizing();
}

void TDockToolbar::SetOrientation(uint8_t value) {
  if (value == toolbarOrientation_) return;
  if (value == kToolbarHorizontal) ApplyLayout(value, lmRow, kSizingShare, kSizingContent);
  else ApplyLayout(value, lmColumn, kSizingContent, kSizingShare);
}

void TDockToolbar::DockChanged() {
  TDockingPanel::DockChanged();
  if (TDockHostPanel* host = GetHost()) {
    if (host->Orientation() == 0) ApplyLayout(kToolbarHorizontal, lmRow, kSizingContent, kSizingShare);
    else ApplyLayout(kToolbarVertical, lmColumn, kSizingShare, kSizingContent);
  } else {
    ApplyLayout(kToolbarHorizontal, lmFlow, kSizingShare, kSizingShare);
    if (TDockWindow* window = Window()) {
      window->SetHeightSizing(kSizingContent);
      window->ApplySizing();
    }
  }
}

void TDockToolbar::AddToolControl(TKxCustomPanel* control) {
  control->SetParent(this);
  // Made at the plain scale: it grows to the toolbar's before the layout takes its size (a tool button's
  // fixed side).
  if (ScalePixelsPerInch() != platform::kDefaultPixelsPerInch)
    control->ScaleBy(ScalePixelsPerInch(), platform::kDefaultPixelsPerInch);
  OwnLayout()->AddItem(control);
  FitFloatingWindow();
}

// A new floating toolbar's window is as small as its empty panel: tools placed on it later would stand
// one under another in a window that shows only the first.
void TDockToolbar::FitFloatingWindow() {
  TDockWindow* window = Window();
  if (!window || IsDocked()) return;
  // The margins and the frame at the toolbar's and the window's scale (the plain lengths at the plain one).
  const auto scaled = [](int length, int ppi) {
    return platform::ScaleSize(length, ppi, platform::kDefaultPixelsPerInch);
  };
  const int ppi = ScalePixelsPerInch();
  const int margin = scaled(kToolbarMargin, ppi), spacing = scaled(kToolbarSpacing, ppi);
  int row = 2 * margin;
  int tallest = 0;
  int tools = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    platform::TControl* control = Controls(i);
    if (!control->Visible()) continue;
    row += control->Width();
    tallest = std::max(tallest, control->Height());
    ++tools;
  }
  if (tools > 1) row += (tools - 1) * spacing;
  // The window's title and frame around the panel (fixed sizes: the panel's own place may not be laid out
  // yet while its tools are being added).
  const int windowPpi = window->ScalePixelsPerInch();
  const int frameWidth = 2 * scaled(kDockWindowLeftMargin, windowPpi);
  const int frameHeight = scaled(kDockWindowTopMargin, windowPpi) + scaled(kDockWindowLeftMargin, windowPpi);
  if (row + frameWidth <= window->Width()) return;  // the row fits: the window stays as it is
  const int minWidth = scaled(kToolbarMinWidth, ppi);
  const int width =
      std::max(std::min(std::max(row, minWidth) + frameWidth, Screen().WorkAreaRect().Width()), window->Width());
  // One row when it fits the width: the window as high as its title and frame around the tallest tool.
  const int height = width - frameWidth >= row ? frameHeight + tallest + 2 * margin : window->Height();
  // A window that would grow past the desktop's right edge grows to the left instead (a new toolbar opens
  // at the desktop's top right corner).
  int left = window->Left();
  if (platform::TWinControl* desktop = window->Parent()) {
    const TRect area = DockFreeArea(desktop);
    left = std::max(area.Left, std::min(left, area.Right - scaled(kDockNewWindowMargin, windowPpi) - width));
  }
  window->SetBounds(left, window->Top(), width, std::max(height, window->Height()));
}

TKxButton* TDockToolbar::AddActionButton(TKxCustomAction* action) {
  TKxButton* b = MakeToolButton(this, buttonSize_);
  b->ImageOnly = true;  // the action's later changes leave the caption out too
  b->SetAction(action);
  AddToolControl(b);
  return b;
}

TKxSpacer* TDockToolbar::AddSpacer() {
  auto* spacer = new TKxSpacer(this);
  AddToolControl(spacer);
  return spacer;
}

}  // namespace kx
