// The spin edit: the value between its bounds, the number template, stepping by buttons, keys and the
// wheel, and reading typed text back.
#include "controls/spin_edit.h"

#include <algorithm>

#include "controls/layout.h"
#include "controls/template_text.h"
#include "foundation/errors.h"
#include "platform/ui/control_host.h"
#include "values/atoms.h"

namespace kx {

using namespace platform;

namespace {
constexpr int kWheelDelta = 120;
constexpr int kSpinButtonWidth = 20;

// A step button: it asks for no height of its own, the two share the edit's height, and its arrow
// shrinks (smoothly, in proportion) to the half it gets.
class TSpinButton : public TKxButton {
 public:
  explicit TSpinButton(TComponent* owner) : TKxButton(owner) {}
  TSize GetContentSize() override { return {kSpinButtonWidth, 0}; }
};
}  // namespace

std::string SpinEditTemplate(int32_t decimals) {
  std::string suffix;
  if (decimals > 0) suffix = "," + std::string(static_cast<size_t>(decimals), '0');
  return "|n|@999 999 999 990" + suffix + "|";
}

// =============================================================================================
// TIntEdit

TIntEdit::TIntEdit(TComponent* owner, TKxSpinEdit* spin) : TKxEdit(owner), spin_(spin) {
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetSkinType(0);
  Constraints().SetMinHeight(0);
}

void TIntEdit::WndProc(TMessage& m) {
  const auto key = static_cast<uint16_t>(m.WParam);
  if ((m.Msg == CM_CHILDKEY || m.Msg == CM_WANTSPECIALKEY) && (key == VK_UP || key == VK_DOWN) &&
      (ControlHost().ShiftState() & ssShift)) {
    // Shift+Up and Shift+Down step the value instead of moving the focus.
    m.Result = m.Msg == CM_WANTSPECIALKEY ? 1 : 0;
    return;
  }
  if (m.Msg == WM_KEYDOWN && (key == VK_UP || key == VK_DOWN)) {
    // Up and Down go straight to KeyDown, ahead of the caret editing, which would move the caret.
    uint16_t k = key;
    KeyDown(k, ControlHost().ShiftState());
    m.Result = 0;
    return;
  }
  TKxEdit::WndProc(m);
}

void TIntEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if ((key == VK_UP || key == VK_DOWN) && (shift & ssShift)) {
    spin_->StepBy(key == VK_UP ? spin_->Increment : -spin_->Increment);
    key = 0;
    return;
  }
  TKxEdit::KeyDown(key, shift);
}

bool TIntEdit::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  (void)shift;
  (void)mousePos;
  spin_->StepBy(wheelDelta / kWheelDelta);  // one step a notch, truncated towards zero
  return true;
}

// =============================================================================================
// TKxSpinEdit

TKxSpinEdit::TKxSpinEdit(TComponent* owner) : TKxCustomPanel(owner) {
  SetSkinType(1);
  SetFrame(fsSunken);
  SetOptions(Options() | kpoActiveOnEnter);
  SetColor(clWhite);
  Constraints().SetMinHeight(21);
  // As high as it is placed (one edit line): the buttons share that height instead of stacking to their
  // own, which made the control taller than the row it stands in.
  SetHeightSizing(kSizingFixed);
  SetHeight(22);
  value_ = MinValue;

  TKxLayout* row = TKxLayout::CreateIn(this, true, lmRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  edit_ = new TIntEdit(this, this);
  edit_->SetParent(this);
  row->AddItem(edit_);
  TKxLayout* column = TKxLayout::CreateIn(row, false, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  column->SetWidthSizing(kSizingContent);
  auto makeButton = [&](const char* image, double direction) {
    auto* b = new TSpinButton(this);
    b->Image().SetImageAddr(image);
    b->Image().SetBorder(0);
    b->Image().SetStyle(b->Image().Style() | isShrink | isProportional);
    b->SetBounds(0, 0, kSpinButtonWidth, b->Height());
    b->SetWidthSizing(kSizingFixed);
    b->SetHeightSizing(kSizingShare);  // the two share the control's height
    b->Constraints().SetMinHeight(0);
    b->SetSides(fsLeft);
    b->SetOptions(b->Options() & ~kpoFocusable);
    b->AutoRepeat = true;
    b->OnClick = [this, direction](TObject*) { StepBy(direction * Increment); };
    b->OnDblClick = b->OnClick;
    b->SetParent(this);
    column->AddItem(b);
    return b;
  };
  up_ = makeButton("res>ctl_scroll_up", 1);
  down_ = makeButton("res>ctl_scroll_down", -1);
  edit_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if (flags & efAccept) TakeTypedText();
  };
  ApplyDecimals();
  row->EndUpdate(1);
}

void TKxSpinEdit::SetValue(double x) {
  x = std::clamp(x, MinValue, std::max(MinValue, MaxValue));
  if (x == value_) return;
  value_ = x;
  ShowValue();
  if (OnChange) OnChange(this);
}

void TKxSpinEdit::SetValueSilently(double x) {
  auto handler = std::move(OnChange);
  OnChange = nullptr;
  struct TRestore {
    TKxSpinEdit* s;
    TNotifyEvent& h;
    ~TRestore() { s->OnChange = std::move(h); }
  } restore{this, handler};
  SetValue(x);
}

void TKxSpinEdit::SetDecimals(int32_t n) {
  if (n == decimals_) return;
  decimals_ = n;
  ApplyDecimals();
}

void TKxSpinEdit::ApplyDecimals() {
  edit_->Text().SetInputTemplate(SpinEditTemplate(decimals_));
  ShowValue();
}

void TKxSpinEdit::ShowValue() { edit_->SetValueSilently(FloatToAtomText(value_)); }

void TKxSpinEdit::TakeTypedText() {
  TKxTextContainer& text = edit_->Text();
  try {
    // The shown text carries the template's group blanks ("1 235"): read it back through the
    // template first, so that numbers of four digits and more are taken as typed.
    std::string plain;
    TemplateTextToValue(text.Text(), text.InputTemplate(), plain);
    SetValue(static_cast<double>(AtomTextToFloat(plain)));
  } catch (const Exception&) {
    ShowValue();  // not a number: the current value comes back
    return;
  }
  ShowValue();  // the accepted value as the template shows it (clamped, rounded)
}

void TKxSpinEdit::StateChanged(uint8_t changed) {
  TKxCustomPanel::StateChanged(changed);
  if (!(changed & ssDisabled)) return;
  for (TKxButton* b : {up_, down_})
    if (b) b->SetState((State() & ssDisabled) ? b->State() | ssDisabled : b->State() & ~ssDisabled);
}

void TKxSpinEdit::SetEnabled(bool enabled) {
  TKxCustomPanel::SetEnabled(enabled);
  if (!edit_) return;
  edit_->SetEnabled(enabled);
  // Disabled, the edit lets the control's disabled look through: its own white made a strip across it.
  edit_->SetTransparent(!enabled);
}

void TKxSpinEdit::DoEnter() {
  TKxCustomPanel::DoEnter();
  for (TKxButton* b : {up_, down_}) b->SetState(b->State() | ssActive);
}

void TKxSpinEdit::DoExit() {
  TKxCustomPanel::DoExit();
  for (TKxButton* b : {up_, down_}) b->SetState(b->State() & ~ssActive);
}

}  // namespace kx
