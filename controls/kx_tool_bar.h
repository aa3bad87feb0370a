#pragma once
// TKxToolBar: the plain button strip of dialogs and list panels. Square flat buttons bound to actions
// or to click handlers, spacers and other controls sit in the toolbar's own row (or column) layout
// with margin 4 and spacing 4. The toolbar follows its content across the strip and shares the free
// length of its parent's layout along it. UI thread only.
#include <cstdint>
#include <string_view>

#include "controls/button.h"
#include "controls/kx_spacer.h"

namespace kx {

class TKxCustomAction;

inline constexpr uint8_t kToolBarHorizontal = 0, kToolBarVertical = 1;
inline constexpr int32_t kToolBarMargin = 4, kToolBarSpacing = 4;

// The image of a tool button: border and style flags.
inline constexpr int32_t kToolButtonImageBorder = 3;
inline constexpr uint8_t kToolButtonImageStyle = isStretch | isProportional;

// The button size of a size kind (0: 30, 1: 20, 2: 25, 3: 35; any other kind 30).
int32_t ToolBarButtonSize(uint8_t sizeKind);
// A square flat button of that side, of fixed width and height in its layout, taking its parent's
// colour, not focusable, its image with border 3 and style 9. Owned by `owner`, without parent. The
// tool buttons of both toolbars (and the property editors sitting on them) are made here.
TKxButton* MakeToolButton(platform::TComponent* owner, uint8_t sizeKind);

class TKxToolBar : public TKxCustomPanel {
  KX_CLASS(TKxToolBar, TKxCustomPanel)

 public:
  explicit TKxToolBar(platform::TComponent* owner);

  uint8_t Orientation() const { return orientation_; }
  // 0 a row, 1 a column, any other value leaves the layout without a mode; the sizing follows.
  void SetOrientation(uint8_t orientation);
  uint8_t ButtonSizeKind() const { return sizeKind_; }
  // Affects the buttons added afterwards only.
  void SetButtonSizeKind(uint8_t kind);
  int32_t ButtonSize() const { return buttonSize_; }

  // A button bound to the action showing the action's image only (its text emptied).
  TKxButton* AddActionButton(TKxCustomAction* action);
  // A button with the image, the hint (shown on hover when not empty) and the click handler.
  TKxButton* AddImageButton(std::string_view imageAddr, std::string_view hint, platform::TNotifyEvent onClick);
  // Makes the toolbar the control's parent and appends the control to the toolbar's layout.
  void AddControl(TKxCustomPanel* control);
  TKxSpacer* AddSpacer();

 private:
  TKxButton* AddButton();
  void ApplyOrientation();

  uint8_t orientation_ = kToolBarHorizontal;
  uint8_t sizeKind_ = 0;
  int32_t buttonSize_ = 30;
};

// Keeps `below` under the bar, `gap` pixels apart, whatever height the bar takes (its buttons decide it,
// and they grow with the screen's scale); the bottom of `below` stays where it is.
void KeepBelow(TKxToolBar* bar, platform::TControl* below, int gap);

}  // namespace kx
