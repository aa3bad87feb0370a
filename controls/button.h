#pragma once
// TKxCustomButton: the push button of the library, an image panel drawn with the button skin. Pressed
// by the left mouse button, Space (clicks on release) or Enter (clicks at once); optionally a toggle,
// a member of the exclusive group of its parent panel (option 0x20000), repeating its click while held
// (first after 250 ms, then every repeat interval), flat (no frame and the plain skin unless hot), and
// setting its form's modal result when clicked. It shows an action through TKxButtonActionLink.
//
// The form side of the modal result is IKxModalResultTarget: the nearest parent that implements it
// gets the button's modal result. UI thread only.
#include <cstdint>

#include "controls/image_panel.h"

namespace kx {

// A form that takes a modal result from its buttons.
class IKxModalResultTarget {
 public:
  virtual ~IKxModalResultTarget() = default;
  virtual void SetModalResult(int32_t result) = 0;
};

class TKxCustomButton : public TKxCustomImagePanel {
  KX_CLASS(TKxCustomButton, TKxCustomImagePanel)

 public:
  explicit TKxCustomButton(platform::TComponent* owner);
  ~TKxCustomButton() override;

  // ---- virtual operations added, in slot order
  // Nothing when read-only; in an exclusive group the button becomes the group's pressed one; else a
  // toggle flips and another button goes down; with auto repeat the repeat timer starts.
  virtual void Press();
  // Skin kind 2 unless flat and not hot (then 0).
  virtual void UpdateSkin();

  bool Down() const { return down_; }
  // Nothing when unchanged; sets state bit 1 to match and fires OnDownChange.
  void SetDown(bool down);
  bool Toggle() const { return toggle_; }
  void SetToggle(bool toggle) { toggle_ = toggle; }
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);
  bool TrackDown = true;
  int32_t ModalResult = 0;
  int32_t RepeatInterval = 50;
  bool AutoRepeat = false;
  // Shows its action's image alone: a change of the action (its caption, its enabling) leaves the text
  // empty, the caption stays in the hint (a tool bar's action buttons).
  bool ImageOnly = false;
  platform::TTimer* RepeatTimer() const { return repeatTimer_; }
  TKxPanelNotify OnDownChange;

  // ---- overrides
  TRect GetContentRect() override;
  void Click(const TKxClickRecord& click) override;
  void OptionsChanged(uint32_t changed) override;
  void StateChanged(uint8_t changed) override;
  void ActionChange(TObject* sender, bool checkDefaults) override;
  void WndProc(TMessage& m) override;
  bool IsGroupButton() const override { return true; }
  bool ButtonPressed() const override { return down_; }
  void SetButtonPressed(bool pressed) override { SetDown(pressed); }
  void SetButtonToggle(bool toggle) override { toggle_ = toggle; }

 protected:
  std::unique_ptr<platform::TControlActionLink> CreateActionLink() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;

 private:
  void StopRepeat();
  void RepeatTick();
  TKxClickRecord KeyClick(TShiftState shift) { return {this, platform::mbLeft, shift, {0, 0}, {0, 0}}; }

  bool down_ = false;
  bool toggle_ = false;
  bool flat_ = false;
  platform::TTimer* repeatTimer_ = nullptr;  // owned
  TKxClickRecord repeatClick_{};
};

class TKxButton : public TKxCustomButton {
  KX_CLASS(TKxButton, TKxCustomButton)

 public:
  explicit TKxButton(platform::TComponent* owner) : TKxCustomButton(owner) {}
};

}  // namespace kx
