/*
 * Keeps at most one current notice window and takes it from creation to release. ShowPopupNotice
 * creates the window or reuses the current one, fills in its texts and image, and lets ShowNotice
 * measure, place and show it. From then on the timer counts down through TimerTick until
 * HideNotice, which a mouse press also reaches directly. gNoticeWindow ties this together: it is
 * cleared on hiding and on destruction, so that the next notice never meets a released window.
 */
#include "controls/notices.h"

#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "foundation/utilities.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

using namespace platform;

namespace {

TKxPopupWindow* gNoticeWindow = nullptr;

}  // namespace

TKxPopupWindow* CurrentNoticeWindow() { return gNoticeWindow; }

TKxPopupWindow::TKxPopupWindow(TComponent* owner) : TKxCustomPanel(owner) {
  SetVisible(false);
  SetFrameWidth(2);
  SetFrameColor1(clBlack);
  SetColor(ColorToRGB(clInfoBk));
  Constraints().SetMinHeight(80);

  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(100);
  timer_->OnTimer = [this](TObject*) { TimerTick(); };

  PushLayout();
  NewLayout(this, lmRow, 4, 4);
  strip_ = AddControl<TKxProgressBar>();
  strip_->SetOrientation(pbVertical);
  strip_->SetDisplayMode(pbBar);
  strip_->SetBarColor(ShiftColor(ColorToRGB(clInfoBk), -30));
  strip_->SetFrame(fsSolid);
  strip_->SetFrameWidth(0);
  strip_->SetSkinType(0);
  strip_->SetWidthSizing(kSizingFixed);
  strip_->SetLayoutWidth(10);
  strip_->SetColor(Color());

  imageLabel_ = AddLabel("", "", tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
  imageLabel_->Image().SetStyle(isStretch | isProportional);
  imageLabel_->Image().SetBorder(0);
  imageLabel_->Constraints().SetMinWidth(40);

  TKxLayout* outer = NewSubLayout(lmColumn, 0, 20);
  NewFixedWidthLayout();
  NewSubLayout(lmColumn, 0, -1);
  captionLabel_ = AddLabel("", "", tsVertAlignTop | tsHorizAlignLeft);
  // The caption gets a font of its own, copied from the panel's, so that bold stays with the
  // caption. ShowNotice also relies on this font to tell the scale the window stands at.
  captionLabel_->Text().SetOwnedFont(std::make_unique<TFont>());
  captionLabel_->Text().Font()->Assign(Font());
  captionLabel_->Text().Font()->SetStyle(fsBold);
  captionLabel_->Text().SetBorders(TRect{10, 0, 20, 0});
  textLabel_ = AddLabel("", "", tsVertAlignTop | tsHorizAlignLeft);
  textLabel_->Text().SetBorders(TRect{10, 0, 20, 0});
  textLabel_->SetHeightSizing(kSizingContent);
  SetCurrentLayout(outer);
  NewFixedWidthLayout();
  PopLayout();

  // A press on a child goes to that child and not to the window's MouseDown, so each one gets its
  // own handler for hiding the notice.
  for (TKxCustomPanel* child : {static_cast<TKxCustomPanel*>(strip_), static_cast<TKxCustomPanel*>(imageLabel_),
                                static_cast<TKxCustomPanel*>(captionLabel_), static_cast<TKxCustomPanel*>(textLabel_)})
    child->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { HideNotice(); };
}

TKxPopupWindow::~TKxPopupWindow() {
  // The main form owns the window and can destroy it without HideNotice having run; the pointer
  // must not outlive it.
  if (gNoticeWindow == this) gNoticeWindow = nullptr;
}

void TKxPopupWindow::CreateParams(TCreateParams& params) {
  TKxCustomPanel::CreateParams(params);
  // Assigned and not added: this drops the child style the base may have set, so that the window
  // can stand on the screen outside its parent.
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOPMOST;
  params.WindowClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
}

void TKxPopupWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseDown(button, shift, x, y);
  HideNotice();
}

void TKxPopupWindow::SetCaption(std::string_view caption) { captionLabel_->Text().SetText(caption); }

void TKxPopupWindow::SetText(std::string_view text) { textLabel_->Text().SetText(text); }

void TKxPopupWindow::ShowNotice() {
  if (PaintLockCount() > 0) LockPaint(false, false);
  // Made at the plain scale under a window at a larger one (the screen's scale), the notice takes its
  // font's resolution before it measures itself: its sizes, margins and strip grow once, and the
  // caption's own bold font with them (its resolution tells the scale the notice stands at).
  if (TFont* captionFont = captionLabel_->Text().Font()) {
    const int ppi = Font().PixelsPerInch(), at = captionFont->PixelsPerInch();
    if (ppi != at) {
      ScaleBy(ppi, at);
      captionFont->SetPixelsPerInch(ppi);
    }
  }
  const TSize pref = GetPreferredSize();
  const TRect work = Screen().WorkAreaRect();
  // Ten pixels in from the left and bottom edges: with a work area ending at 1040 and a height of
  // 80, the top is 1040 - 80 - 10 = 950.
  SetBounds(work.Left + 10, work.Bottom - pref.cy - 10, pref.cx, pref.cy);
  BringToFront();

  tickCount_ = 0;
  timer_->SetEnabled(false);
  // GetTickCount here is the class's own method, the number of ticks to show (2000 / 100 = 20),
  // and not the system's clock reading.
  strip_->SetMax(GetTickCount());
  strip_->SetPosition(strip_->Max());
  captionLabel_->SetVisible(!captionLabel_->Text().Text().empty());

  // Forgotten from an earlier showing; until the first tick records a window, HideNotice leaves
  // the focus alone.
  focusWindow_ = 0;
  Show();
  SetStatus(Status() & ~kpsFocused);
  timer_->SetEnabled(true);
}

void TKxPopupWindow::TimerTick() {
  TWinControl* focused = Application->FocusedControl();
  // Recorded before the cursor test, so it stays current while the countdown rests. A handle is
  // kept and not a pointer, because the control may be gone by the time HideNotice looks it up.
  focusWindow_ = focused ? focused->Handle() : 0;
  if (GetScreenRect().Contains(GetCursorPos())) return;
  ++tickCount_;
  strip_->SetPosition(strip_->Position() - 1);
  // The strip reaches zero at the 20th counted tick, and the 21st hides the notice.
  if (tickCount_ > GetTickCount()) HideNotice();
}

void TKxPopupWindow::HideNotice() {
  timer_->SetEnabled(false);
  Hide();
  // The next notice makes a new window: this one is freed from the message loop.
  if (gNoticeWindow == this) gNoticeWindow = nullptr;
  // Release defers the freeing, which lets this be called from the window's own timer and mouse
  // handlers and lets the lines below still read focusWindow_.
  Release();
  if (!focusWindow_) return;
  TWinControl* previous = TWinControl::FindControl(focusWindow_);
  if (previous && Application->FocusedControl() != previous && previous->CanFocus()) previous->SetFocus();
}

void ShowPopupNotice(std::string_view text, std::string_view caption, std::string_view imageAddr) {
  if (!gNoticeWindow) {
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    gNoticeWindow = new TKxPopupWindow(main);
    gNoticeWindow->SetParent(main);
    gNoticeWindow->SetLeft(100);
    gNoticeWindow->SetTop(100);
  }
  gNoticeWindow->SetCaption(caption);
  gNoticeWindow->SetText(text);
  gNoticeWindow->GetImage().SetImageAddr(imageAddr);
  gNoticeWindow->ShowNotice();
}

void ShowErrorNotice(std::string_view text, std::string_view caption) { ShowPopupNotice(text, caption, "res>error"); }

void ShowWarningNotice(std::string_view text, std::string_view caption) {
  ShowPopupNotice(text, caption, "res>warning");
}

void ShowInfoNotice(std::string_view text, std::string_view caption) { ShowPopupNotice(text, caption, "res>info"); }

// A plain assignment: it replaces whatever hook was set before, and a second call changes nothing.
void RegisterDialogs() { NoticeHook = &ShowInfoNotice; }

}  // namespace kx
