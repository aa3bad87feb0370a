// Check boxes and radio buttons: checking, the click, the radio group of one parent.
#include "controls/check_box.h"

namespace kx {

using namespace platform;

// Turns clicks into a checked state and shows that state as an image frame. Click asks
// AllowChange, SetChecked stores the state and fires OnChange, and the base Click runs last, so
// its handlers meet the new state. A radio button replaces both steps: its Click can only check,
// and it calls TKxCustomButton's Click directly, since going through the check box's would toggle
// it.
TKxCustomCheckBox::TKxCustomCheckBox(TComponent* owner) : TKxCustomButton(owner) {
  Text().SetTextStyle(tsVertAlignCenter);
  SetOptions(Options() | kpoFocusable | kpoFullRepaintOnResize | kpoHotTrack);
  Image().SetImageAddr("res>ctl_checkbox#0");
  SetSkinType(0);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetParentColor(true);
  SetTabStop(true);
  DoubleBuffered = true;
  SetBounds(Left(), Top(), 100, 21);
}

void TKxCustomCheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Image().SetFrameIndex(checked ? 1 : 0);
  if (OnChange) OnChange(this);
}

void TKxCustomCheckBox::Click(const TKxClickRecord& click) {
  if (!(Options() & kpoReadOnly) && click.Button == mbLeft) {
    if (!AllowChange()) return;
    SetChecked(!checked_);
  }
  TKxCustomButton::Click(click);
}

void TKxCustomCheckBox::PaintFrame() {
  // Set at each paint, so the frame follows later changes of the colour.
  SetFrameColor1(Color());
  TKxCustomButton::PaintFrame();
}

TKxCheckBox::TKxCheckBox(TComponent* owner) : TKxCustomCheckBox(owner) {
  Image().SetStyle(isStretch | isProportional);
  Text().SetBorders({4, Text().Borders().Top, 4, Text().Borders().Bottom});
}

bool TKxCheckBox::AllowChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

TKxRadioButton::TKxRadioButton(TComponent* owner) : TKxCustomCheckBox(owner) { Image().SetImageAddr("radio"); }

// The nested calls pass false and so skip this loop; buttons already unchecked return without
// firing OnChange. The others therefore report their change before this one does.
void TKxRadioButton::SetChecked(bool checked) {
  if (checked && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TKxRadioButton*>(Parent()->Controls(i)); other && other != this)
        other->SetChecked(false);
  TKxCustomCheckBox::SetChecked(checked);
}

void TKxRadioButton::Click(const TKxClickRecord& click) {
  if (!(Options() & kpoReadOnly)) SetChecked(true);
  TKxCustomButton::Click(click);
}

}  // namespace kx
