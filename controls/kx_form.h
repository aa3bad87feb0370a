#pragma once
// Forms of the library and the form manager.
//
// A form here is no top-level window: it is a panel living inside the desktop panel of the one main
// window. TKxCustomForm holds the active control, activation, placement, the modal run (a local loop of
// HandleMessage with the sibling controls disabled), the modal result, close query and close lock,
// maximize and restore, form-wide shortcut actions and the saved "Maximized" state. TKxSimpleForm is a
// form without header; TKxForm has a header bar (icon, caption lines, minimize, maximize and close
// buttons) above a client panel that receives the form's children. TKxFormManager keeps every shown
// form in z-order (index 0 = front) with the active form.
//
// User-interface thread only. The modal loop is re-entrant: nested modal forms return in order.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/button.h"
#include "controls/containers.h"
#include "controls/custom_panel.h"
#include "controls/text_container.h"
#include "platform/ui/desktop_look.h"

namespace kx {

class TKxCustomAction;

inline constexpr std::string_view kFormCannotFocus = "Невидимое или заблокированное окно не может принять фокус"_cp;
// ShowModal of a form that has no parent: it has no siblings to block and no place to show.
inline constexpr std::string_view kFormModalNoParent = "Модальная форма должна иметь родителя"_cp;

// Form flags.
inline constexpr uint8_t kffNoBringToFront = 1, kffWantsKeys = 2, kffNoRaise = 4, kffEscapeCloses = 8;
// Form state bits.
inline constexpr uint8_t kfsModal = 1, kfsMaximized = 2, kfsFirstShown = 4;
// Modal results.
inline constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrApply = 20;
// Placement modes.
inline constexpr uint8_t kplAsIs = 0, kplScreenCenter = 1, kplParentCenter = 2, kplMouse = 3, kplCurrent = 4,
                         kplAnchor = 5;

using TKxCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TKxCustomForm : public TKxCustomPanel, public IKxModalResultTarget {
  KX_CLASS(TKxCustomForm, TKxCustomPanel)

 public:
  explicit TKxCustomForm(platform::TComponent* owner);
  ~TKxCustomForm() override;

  // ---- virtual operations of the form, in their slot order
  virtual void ActiveChanged();
  virtual void ActiveControlChanged() {}
  // Before a new modal result is stored: may change it, or refuse it by raising.
  virtual void ModalResultChanging(int32_t& newResult) { (void)newResult; }
  virtual TKxImageContainer* GetIcon() = 0;
  virtual TKxTextContainer* GetCaption() = 0;
  virtual void FirstShow() {}
  virtual void CloseQuery(bool& canClose);
  // Runs the form modally; true when the result is 1.
  virtual bool Execute();

  // ---- activation and the active control
  bool Active() const { return active_; }
  void SetActive(bool value);
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // Stores without focusing.
  void AssignActiveControl(TWinControl* control);
  void FocusActiveControl();
  void ValidateActiveControl();
  // Makes the panel the active control and focuses the form when it is not active.
  void FocusPanel(TKxCustomPanel* panel);
  bool CanFocus() override;
  void SetFocus() override;
  void SetEnabled(bool enabled) override;

  // ---- placement
  uint8_t Placement() const { return placement_; }
  void SetPlacement(uint8_t mode);
  TObject* PlacementAnchor() const { return anchor_; }
  void SetPlacementAnchor(TObject* component);
  void ApplyPlacement();

  // ---- modal run and closing
  int32_t ShowModal();
  int32_t ModalResult() const { return modalResult_; }
  // A clicked button with a modal result sets it here (IKxModalResultTarget).
  void SetModalResult(int32_t value) override;
  void Close();
  void BeginCloseLock() { ++closeLock_; }
  void EndCloseLock() { --closeLock_; }
  int CloseLock() const { return closeLock_; }
  TKxCloseQueryEvent OnCloseQuery;
  // The sibling controls disabled by the running modal run (empty otherwise).
  const std::vector<TControl*>& BlockedSiblings() const;

  // ---- flags, maximize, actions
  uint8_t FormFlags() const { return flags_; }
  void SetFormFlags(uint8_t flags) { flags_ = flags; }
  uint8_t FormState() const { return formState_; }
  bool Maximized() const { return formState_ & kfsMaximized; }
  void Maximize();
  void Restore();
  void GetNormalBounds(TRect& rect) const;
  void AddActions(std::initializer_list<TKxCustomAction*> actions);
  TKxActionList* FormActions() const { return formActions_; }
  // Keys a child panel did not consume reach the form (flag 2 or 8, or form actions).
  bool WantsKeys() const;
  // ---- scale
  // The pixels per inch the form's positions and sizes are at: the plain scale until it takes another.
  int ScalePixelsPerInch() const { return scalePpi_; }
  // Until the form takes its parent's scale it keeps its font at its own scale too, so that what is built
  // into it is measured in the plain pixels it is placed in; it takes the scale once, when it first shows
  // (or when the last scale hold ends, for a form shown while one lasts).
  bool ScalePending() const { return scalePending_; }
  // Positions, sizes and fonts grown (or shrunk) from the form's scale to its parent's, once; the font
  // follows the parent's after. Nothing when it took a scale already. True when the scale changed.
  bool TakeParentScale();
  // The scale taken when the hold the form first showed in ends. At its parent's scale already, the form
  // stays as it is.
  void TakeHeldScale();
  // The form's key handling as a child panel hands keys on to it.
  void FormKeyDown(uint16_t& key, TShiftState shift) { KeyDown(key, shift); }
  void FormKeyUp(uint16_t& key, TShiftState shift) { KeyUp(key, shift); }
  // Tab, Shift+Tab and the arrows move the focus among the form's tab-stop panels; true when consumed.
  bool DialogKey(uint16_t key, TShiftState shift);

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void ShowingChanged() override;
  // State bit 2 follows the form's activation, not the window focus moving between it and its panels.
  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void VisibleChanging() override;
  void BoundsUpdated(bool sized, bool moved) override;
  void ChangeScale(int num, int den) override;

 private:
  struct TNormalState {
    TRect Bounds;
    TFrameStyle Frame = fsSolid;
    int FrameWidth = 0;
  };
  void CleanUpModal();

  TWinControl* activeControl_ = nullptr;
  bool active_ = false;
  uint8_t placement_ = kplAsIs;
  uint8_t flags_ = 0;
  uint8_t formState_ = 0;
  int32_t modalResult_ = 0;
  TObject* anchor_ = nullptr;
  std::unique_ptr<std::vector<TControl*>> blocked_;
  TKxActionList* formActions_ = nullptr;
  int32_t closeLock_ = 0;
  std::unique_ptr<TNormalState> normal_;
  int scalePpi_ = platform::kDefaultPixelsPerInch;
  bool scalePending_ = true;
  bool movedWhileHeld_ = false;  // moved while showing and waiting to take its scale
};

// While a hold lasts, forms that first show keep their scale; when the last hold ends they take their
// parent's. A form read from its stored record shows before its children are read: they are placed in
// the record's plain pixels, and the form with them takes the scale once they are all there.
class TKxFormScaleHold {
 public:
  TKxFormScaleHold();
  ~TKxFormScaleHold();
  TKxFormScaleHold(const TKxFormScaleHold&) = delete;
  TKxFormScaleHold& operator=(const TKxFormScaleHold&) = delete;
};

// A form without header.
class TKxSimpleForm : public TKxCustomForm {
  KX_CLASS(TKxSimpleForm, TKxCustomForm)

 public:
  explicit TKxSimpleForm(platform::TComponent* owner) : TKxCustomForm(owner) {}
  ~TKxSimpleForm() override;
  TKxImageContainer* GetIcon() override;
  TKxTextContainer* GetCaption() override;
  // Its state never shows the active look.
  void SetState(uint8_t state) override { TKxCustomForm::SetState(state & ~ssActive); }

 private:
  std::unique_ptr<TKxImageContainer> icon_;
  std::unique_ptr<TKxTextContainer> caption_;
};

// A caption line of the header: a text container with a hot-track flag.
class TKxHeaderTextContainer : public TKxTextContainer {
  KX_CLASS(TKxHeaderTextContainer, TKxTextContainer)

 public:
  bool HotTrack = false;
};

// The header bar of a captioned form.
class TKxFormHeader : public TKxCustomPanel {
  KX_CLASS(TKxFormHeader, TKxCustomPanel)

 public:
  explicit TKxFormHeader(platform::TComponent* owner);
  ~TKxFormHeader() override;

  TKxHeaderTextContainer* AddCaptionLine();
  int GetCaptionLineCount() const { return static_cast<int>(lines_.size()); }
  TKxHeaderTextContainer* GetCaptionLine(int index) const { return lines_.at(index).get(); }
  TKxHeaderTextContainer* LineAtPoint(TPoint clientPoint) const;
  // An empty rectangle for a line the header does not hold.
  void GetLineRect(const TKxHeaderTextContainer* line, TRect& rect) const;
  TKxHeaderTextContainer* HotLine() const { return hotLine_; }
  // Caret editing of the first caption line: the header takes the focus until Enter or the focus leaves.
  void BeginCaptionEdit();
  void EndCaptionEdit();
  bool CaptionEditing() const { return !lines_.empty() && lines_[0]->IsEditing(); }

  // A 17 x 17 button showing the image and the hint, at the start of the button row (left of the
  // buttons already there); the header owns it.
  TKxButton* AddButton(std::string_view image, std::string_view hint);
  TKxButton* IconButton() const;
  TKxButton* CloseButton() const;
  TKxButton* MaximizeButton() const;
  TKxButton* MinimizeButton() const;
  TKxImageContainer& IconImage() { return iconButton_->Image(); }

  bool MovesParent = true;
  bool LockedPress = false;
  std::function<void(TObject* sender, TKxHeaderTextContainer* line)> OnLineClick, OnLineDblClick;

  TSize GetContentSize() override;
  void StateChanged(uint8_t changed) override;
  // Inside a form the header keeps the form's active look while caption editing moves the focus.
  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void Paint() override;
  void AlignControls(TControl* control, TRect& rect) override;
  void MouseMove(TShiftState shift, int x, int y) override;

 private:
  void LayoutLines();
  void SetHotLine(TKxHeaderTextContainer* line);
  void HandlePress(TMessage& m);

  TRect iconRect_;
  std::vector<TRect> lineRects_;
  TKxButton* iconButton_ = nullptr;
  TKxButton* closeButton_ = nullptr;
  TKxButton* maximizeButton_ = nullptr;
  TKxButton* minimizeButton_ = nullptr;
  std::vector<TKxButton*> buttonRow_;  // right to left: close, maximize, minimize, then added buttons
  std::vector<std::unique_ptr<TKxHeaderTextContainer>> lines_;
  TKxHeaderTextContainer* hotLine_ = nullptr;
};

// The panel that receives the children of a captioned form.
class TKxFormClientPanel : public TKxCustomPanel {
  KX_CLASS(TKxFormClientPanel, TKxCustomPanel)

 public:
  explicit TKxFormClientPanel(platform::TComponent* owner) : TKxCustomPanel(owner) {}
};

// The captioned form: a header above a client panel.
class TKxForm : public TKxCustomForm {
  KX_CLASS(TKxForm, TKxCustomForm)

 public:
  explicit TKxForm(platform::TComponent* owner);
  ~TKxForm() override;

  TKxImageContainer* GetIcon() override;
  TKxTextContainer* GetCaption() override;
  TWinControl* GetClientContainer() override { return clientPanel_; }
  TRect GetContentRect() override;
  TSize GetContentSize() override;
  void PaintBackground() override {}
  void CursorChanged() override;
  void ActiveChanged() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void SetColor(platform::TColor c) override;

  void ToggleMaximized();
  void CloseClick();
  TKxFormHeader* Header() const { return header_; }
  TKxFormClientPanel* ClientPanel() const { return clientPanel_; }

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  TKxFormClientPanel* clientPanel_ = nullptr;
  TRect clientRect_;
  TKxFormHeader* header_ = nullptr;
  bool headerFitted_ = false;
  TRect headerRect_;
};

// The one list of shown forms in z-order (index 0 = front) with the active form.
class TKxFormManager {
 public:
  TKxFormManager();
  ~TKxFormManager();
  int GetCount() const { return static_cast<int>(forms_.size()); }
  TKxCustomForm* GetForm(int index) const { return forms_.at(index); }
  TKxCustomForm* ActiveForm() const { return active_; }
  void BringToFront(TKxCustomForm* form);
  void SetActiveForm(TKxCustomForm* form);
  void RemoveForm(TKxCustomForm* form);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Emitted with a TKxFormChange: kind 1 brought to the front, 0 removed.
  TSignal& ChangeSignal() { return *signal_; }

 private:
  std::vector<TKxCustomForm*> forms_;
  bool enabled_ = true;
  TKxCustomForm* active_ = nullptr;
  std::unique_ptr<TSignal> signal_;
};

struct TKxFormChange {
  TKxCustomForm* Form;
  int Kind;
};

TKxFormManager& FormManager();
// Frees the form manager (the library's finalization).
void DoneFormManager();

}  // namespace kx
