#pragma once
// Top-level windows of the program: TCustomForm is a window with a caption, border style, placement,
// window state, an active control (the control that holds or gets the focus inside it), key preview,
// dialog-key navigation (Tab, Shift+Tab, arrows) and closing. The program normally shows one main form;
// other top-level windows are popups drawn over it.
#include <memory>

#include "platform/ui/control.h"

namespace kx::platform {

class TBitmap;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using enum TFormBorderStyle;
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                       poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
using enum TPosition;
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
using enum TWindowState;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using enum TCloseAction;

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TCustomForm : public TCustomControl {
  KX_CLASS(TCustomForm, TCustomControl)

 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  void BeforeDestruction() override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s) { borderStyle_ = s; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  bool KeyPreview = false;
  bool Active() const { return active_; }
  // The window's icon (what the desktop shows in the title bar and the task list); an empty bitmap
  // before one is set. The back end is told of every change.
  void SetIcon(const TBitmap& icon);
  const TBitmap* Icon() const { return icon_.get(); }

  // The control that has or will get the focus inside the form (null: the form itself).
  TWinControl* ActiveControl() const { return activeControl_; }
  // Raises EUiError when the control cannot take the focus.
  void SetActiveControl(TWinControl* control);
  void FocusControl(TWinControl* control);
  // Called when a control of the form receives the focus: enter and exit notices; false refuses.
  virtual bool SetFocusedControl(TWinControl* control);
  TWinControl* FocusedControl() const { return focusedControl_; }
  // Takes the focus from a control that is hidden, disabled or leaving (the form keeps it).
  void DefocusControl(TWinControl* control, bool removing);

  void SetVisible(bool visible) override;
  void Close();
  virtual bool CloseQuery();
  // Frees the form later, from the message loop.
  void Release();
  void SetFocus() override;
  bool CanFocus() override;

  TNotifyEvent OnActivate, OnDeactivate, OnShow, OnHide, OnCreate, OnDestroy;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  void WndProc(TMessage& m) override;

 protected:
  void CreateParams(TCreateParams& params) override;
  virtual void Activate();
  virtual void Deactivate();
  virtual void DoShow();
  virtual void DoHide();
  // Tab and Shift+Tab move through the tab stops, arrows through all focusable controls.
  virtual bool DialogKey(uint16_t key, TShiftState shift);
  void ApplyPosition();
  // A window of its own takes the screen's scale once, when it first shows. A form that sets its bounds
  // in screen pixels before then (fitted to the work area, or put where it was stored) takes it first, so
  // that those bounds are not grown again.
  void TakeScreenScale();

 private:
  friend class TApplication;
  void SetActive(bool active);
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TWindowState windowState_ = wsNormal;
  TRect normalBounds_;
  bool active_ = false;
  bool shownOnce_ = false;
  bool screenScaleTaken_ = false;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
  std::unique_ptr<TBitmap> icon_;
};

class TForm : public TCustomForm {
  KX_CLASS(TForm, TCustomForm)

 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

}  // namespace kx::platform
