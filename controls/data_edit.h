#pragma once
// TKxCustomData: the one-line edit with square buttons inside its frame, on the left and on the
// right (the usual case: one button on the right that opens a drop-down, a selector or a dialog).
// Each side keeps a list of buttons made on first use; an entry may be empty. Visible buttons are
// squares of the content height placed from the content's edges inwards, and the text's content
// rectangle is narrowed by them, so the text never runs under a button.
//
// A click of a side button with the left mouse button and no modifier key, or Enter in an editable
// field, runs DoButtonClick (OnButtonClick); the key then goes on to the edit. The active and disabled
// look of the edit is passed to its buttons. TKxData is the plain white, sunken form. UI thread only.
#include <cstdint>
#include <vector>

#include "controls/button.h"
#include "controls/kx_edit.h"

namespace kx {

inline constexpr uint8_t kSideLeft = 0, kSideRight = 1;

class TKxCustomData : public TKxEdit {
  KX_CLASS(TKxCustomData, TKxEdit)

 public:
  explicit TKxCustomData(platform::TComponent* owner);
  ~TKxCustomData() override;

  // The first button of the current side (null when none).
  TKxButton* GetButton() const;
  // The button at the index of a side (null for an empty or missing entry).
  TKxButton* GetSideButton(uint8_t side, int index) const;
  int SideButtonCount(uint8_t side) const { return static_cast<int>(List(side).size()); }
  uint8_t ButtonSide() const { return buttonSide_; }
  // With the button shown, the button moves: the other side's first button is freed and one made here.
  void SetButtonSide(uint8_t side);
  bool ButtonShown() const { return buttonShown_; }
  void SetButtonShown(bool shown);
  // A side button at the index of that side's list (which grows as needed); an entry's old button is
  // freed.
  TKxButton* AddButton(uint8_t side, int index);
  // 0 frees the right list; otherwise it gets exactly n entries (the ones beyond are freed).
  void SetRightButtonCount(int n);
  virtual void DoButtonClick();
  platform::TNotifyEvent OnButtonClick;

  TRect GetContentRect() override;
  void StateChanged(uint8_t changed) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  std::vector<TKxButton*>& List(uint8_t side) { return side == kSideLeft ? left_ : right_; }
  const std::vector<TKxButton*>& List(uint8_t side) const { return side == kSideLeft ? left_ : right_; }
  TKxButton* MakeSideButton(uint8_t side);
  // Frees the button of an entry and empties it.
  void EmptyEntry(uint8_t side, int index);
  void ApplyButtonShown();
  int VisibleButtons(uint8_t side) const;

  std::vector<TKxButton*> left_, right_;  // owned; null entries are empty
  uint8_t buttonSide_ = kSideRight;
  bool buttonShown_ = false;
};

class TKxData : public TKxCustomData {
  KX_CLASS(TKxData, TKxCustomData)

 public:
  explicit TKxData(platform::TComponent* owner);

 protected:
  void DoEnter() override;
  void DoExit() override;
};

}  // namespace kx
