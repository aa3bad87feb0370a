#pragma once
// TDockToolbar: a docking panel (controls/docking.h) that lines up tool buttons, spacers and other
// small controls in its own layout: a row while it lies in a horizontal host or floats (where the row
// wraps, a flow), a column in a vertical host. Its buttons come from MakeToolButton
// (controls/kx_tool_bar.h), shared with the plain toolbar.
//
// Sizing values here follow the layout's names (controls/layout.h): the toolbar's "fixed" side takes
// the size its layout gives it (kSizingShare, 0) and a side that follows the content is
// kSizingContent (1). UI thread only.
#include <cstdint>

#include "controls/button.h"
#include "controls/docking.h"
#include "controls/kx_tool_bar.h"

namespace kx {

class TKxCustomAction;
class TKxSpacer;

inline constexpr uint8_t kToolbarHorizontal = 0, kToolbarVertical = 1;
inline constexpr int kToolbarMargin = 4, kToolbarSpacing = 4, kToolbarMinWidth = 20;

// The side of a tool button of the size kind: 1: 20, 2: 25, 3: 35, any other: 30 pixels.
int GetToolButtonSize(uint8_t sizeKind);

class TDockToolbar : public TDockingPanel {
  KX_CLASS(TDockToolbar, TDockingPanel)

 public:
  explicit TDockToolbar(platform::TComponent* owner);

  // The toolbar's own orientation: 0 its tools in a row, 1 in a column (the docking panel's
  // orientation is the host's; see TDockingPanel::Orientation).
  uint8_t ToolbarOrientation() const { return toolbarOrientation_; }
  // When changed: 0 a row of fixed width whose height follows the content; 1 a column whose width
  // follows the content, of fixed height.
  void SetOrientation(uint8_t value);
  uint8_t ButtonSize() const { return buttonSize_; }
  void SetButtonSize(uint8_t sizeKind) { buttonSize_ = sizeKind; }
  TKxLayout* ToolLayout() const { return OwnLayout(); }

  // A tool button of the toolbar's size kind bound to the action, its text cleared, at the end of the
  // tools; answers it.
  TKxButton* AddActionButton(TKxCustomAction* action);
  // Puts the control (made at the plain scale) at the end of the tools, as a child of the toolbar, grown
  // to the toolbar's scale; a floating toolbar's window widens to hold its tools in one row (up to the
  // screen's work area) and its height follows.
  void AddToolControl(TKxCustomPanel* control);
  // A spacer owned by the toolbar at the end of the tools; answers it.
  TKxSpacer* AddSpacer();

  // After the docking panel's own handling: the layout for the host it now lies in, or for floating.
  void DockChanged() override;

 private:
  void ApplyLayout(uint8_t orientation, uint8_t mode, uint8_t widthSizing, uint8_t heightSizing);
  void FitFloatingWindow();

  uint8_t toolbarOrientation_ = 0xFF;  // none until the constructor applies 0
  uint8_t buttonSize_ = 0;
};

}  // namespace kx
