#pragma once
// TKxSpinEdit: a number field with an up and a down button. The value is a double held between a
// minimum and a maximum and shown through the number template "|n|@999 999 999 990%s|" (the suffix is
// "," and one "0" for each decimal), so 1234.5 with 2 decimals reads "1 234,50". The buttons (with auto
// repeat), Shift+Up and Shift+Down step by the increment; the mouse wheel steps by one a notch
// whatever the increment. Typed text is read back through the template when editing is accepted; text
// that is no number brings the current value back. OnChange fires only when the value changes.
//
// TIntEdit is the edit inside: it keeps Up and Down with Shift for stepping (plain Up and Down still
// move the focus). UI thread only.
#include <cstdint>
#include <string>

#include "controls/button.h"
#include "controls/kx_edit.h"

namespace kx {

class TKxSpinEdit;

// The display template of a number of decimals.
std::string SpinEditTemplate(int32_t decimals);

class TIntEdit : public TKxEdit {
  KX_CLASS(TIntEdit, TKxEdit)

 public:
  TIntEdit(platform::TComponent* owner, TKxSpinEdit* spin);
  void WndProc(TMessage& m) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;

 private:
  TKxSpinEdit* spin_;
};

class TKxSpinEdit : public TKxCustomPanel {
  KX_CLASS(TKxSpinEdit, TKxCustomPanel)

 public:
  explicit TKxSpinEdit(platform::TComponent* owner);

  double Value() const { return value_; }
  // Clamped to the minimum and maximum; nothing when equal to the stored value; otherwise stored,
  // shown, and OnChange fires.
  void SetValue(double x);
  // SetValue with OnChange detached for the call.
  void SetValueSilently(double x);
  void StepBy(double d) { SetValue(value_ + d); }
  int32_t Decimals() const { return decimals_; }
  void SetDecimals(int32_t n);
  double Increment = 1.0;
  double MinValue = 0.0;
  double MaxValue = 2147483647.0;
  platform::TNotifyEvent OnChange;

  TIntEdit& Edit() const { return *edit_; }
  TKxButton& UpButton() const { return *up_; }
  TKxButton& DownButton() const { return *down_; }

  void StateChanged(uint8_t changed) override;
  void SetEnabled(bool enabled) override;

 protected:
  void DoEnter() override;
  void DoExit() override;

 private:
  friend class TIntEdit;
  void ApplyDecimals();
  void ShowValue();
  // Accepted typing: the shown text read back through the template, then as a number.
  void TakeTypedText();

  double value_ = 0.0;
  int32_t decimals_ = 0;
  TIntEdit* edit_ = nullptr;
  TKxButton* up_ = nullptr;
  TKxButton* down_ = nullptr;
};

}  // namespace kx
