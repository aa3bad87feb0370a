#pragma once
// Check boxes and radio buttons: buttons of the library that show a check image (frame 0 unchecked,
// frame 1 checked) beside their text, on the parent's colour, with a frame drawn in the background
// colour (invisible). A click with the left button (or Space) toggles a check box, after asking
// TKxCheckBox::OnChanging; a radio button becomes checked and unchecks the other radio buttons of the
// same parent (the group is the set of radio buttons sharing one parent). A read-only box (option
// 0x10000) changes nothing; its click still reaches OnClick. UI thread only.
#include <functional>

#include "controls/button.h"

namespace kx {

class TKxCustomCheckBox : public TKxCustomButton {
  KX_CLASS(TKxCustomCheckBox, TKxCustomButton)

 public:
  explicit TKxCustomCheckBox(platform::TComponent* owner);

  bool Checked() const { return checked_; }
  // Nothing when equal; otherwise stores it, shows image frame 1 or 0 and fires OnChange.
  virtual void SetChecked(bool checked);
  TKxPanelNotify OnChange;

  // The button skin stays as it is whatever the hot or flat state.
  void UpdateSkin() override {}
  void Click(const TKxClickRecord& click) override;
  void PaintFrame() override;

 protected:
  // Asked before a click toggles the box; false keeps it and drops the click.
  virtual bool AllowChange() { return true; }

 private:
  bool checked_ = false;
};

class TKxCheckBox : public TKxCustomCheckBox {
  KX_CLASS(TKxCheckBox, TKxCustomCheckBox)

 public:
  explicit TKxCheckBox(platform::TComponent* owner);
  // Asked before a click toggles the box; `allow` starts true.
  std::function<void(TObject* sender, bool& allow)> OnChanging;

 protected:
  bool AllowChange() override;
};

class TKxRadioButton : public TKxCustomCheckBox {
  KX_CLASS(TKxRadioButton, TKxCustomCheckBox)

 public:
  explicit TKxRadioButton(platform::TComponent* owner);
  // Checking first unchecks every other radio button of the same parent.
  void SetChecked(bool checked) override;
  void Click(const TKxClickRecord& click) override;
};

}  // namespace kx
