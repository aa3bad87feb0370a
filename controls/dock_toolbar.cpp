#include "controls/dock_toolbar.h"

#include "controls/kx_action.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tool_bar.h"
#include "controls/layout.h"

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
  OwnLayout()->AddItem(control);
}

TKxButton* TDockToolbar::AddActionButton(TKxCustomAction* action) {
  TKxButton* b = MakeToolButton(this, buttonSize_);
  b->SetAction(action);
  b->Text().SetText("");
  AddToolControl(b);
  return b;
}

TKxSpacer* TDockToolbar::AddSpacer() {
  auto* spacer = new TKxSpacer(this);
  AddToolControl(spacer);
  return spacer;
}

}  // namespace kx
