/*
 * Builds the modal boxes and runs each one for the length of a call. The Show functions get a
 * finished dialog from NewMessageBox or NewInputDialog, hold it in a TOneCall, run it modally and
 * read its answer before the holder frees it. Settings travel through public fields, so
 * AutoCloseTime and ResultText have to be set before FirstShow, which starts the countdown or
 * fills the edit from them. While a message box is open its timer drives the countdown; in the
 * input dialog the edit's changes drive the OK action.
 */
#include "controls/message_box.h"

#include "controls/desktop.h"
#include "controls/form_builder.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

using namespace platform;

// =============================================================================================
// TKxMessageBox

TKxMessageBox::TKxMessageBox(TComponent* owner) : TKxCustomDialog(owner) {
  DialogButton(daOk)->SetHint("Согласиться"_cp);
  DialogButton(daCancel)->SetHint("Не согласиться"_cp);
  if (TKxTextContainer* caption = GetCaption()) caption->SetText("");
  Header()->IconButton()->SetVisible(false);

  // The client is a row: the strip first, then a column that holds the image and text row with the
  // check box below it. SetCurrentLayout decides where the next control lands, so the order of the
  // calls is the arrangement.
  TKxLayout* client = ClientLayout();
  client->SetMode(lmRow);
  client->SetSpacing(10);
  client->SetMargin(10);
  SetCurrentLayout(client);

  strip_ = AddControl<TKxProgressBar>();
  strip_->SetOrientation(pbVertical);
  strip_->SetDisplayMode(pbBar);
  strip_->SetSkinType(0);
  strip_->SetFrame(fsSolid);
  strip_->SetFrameWidth(0);
  strip_->SetWidthSizing(kSizingFixed);
  strip_->SetLayoutWidth(8);
  strip_->SetParentColor(true);
  strip_->SetBarColor(strip_->Color());
  strip_->SetVisible(false);

  TKxLayout* column = NewSubLayout(lmColumn, 0, 0);
  NewSubLayout(lmRow, 0, 0);
  imagePanel_ = AddControl<TKxImagePanel>();
  imagePanel_->Image().SetStyle(isStretch | isProportional);
  imagePanel_->Image().SetBorder(0);
  imagePanel_->SetOptions(imagePanel_->Options() | kpoNoFrame | kpoFullRepaintOnResize);
  imagePanel_->Constraints().SetMinWidth(32);
  imagePanel_->Constraints().SetMinHeight(32);
  imagePanel_->DoubleBuffered = true;
  imagePanel_->SetLayoutWidth(20);
  textPanel_ = AddControl<TKxImagePanel>();
  textPanel_->SetOptions(textPanel_->Options() | kpoNoFrame | kpoFullRepaintOnResize);
  textPanel_->DoubleBuffered = true;
  textPanel_->SetLayoutWidth(80);
  SetCurrentLayout(column);
  dontAsk_ = AddControl<TKxCheckBox>();
  dontAsk_->Text().SetText(kDontAskAgain);
  dontAsk_->SetVisible(false);

  SetCurrentLayout(ButtonLayout());
  NewSubLayout(lmRow, 0, -1);
  SetCurrentLayout(client);

  // Owned by the box, whose `this` the handler captures. It stays off until FirstShow finds an
  // auto-close time.
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(100);
  timer_->OnTimer = [this](TObject*) { TimerTick(); };
}

TKxMessageBox::~TKxMessageBox() = default;

void TKxMessageBox::FirstShow() {
  TKxCustomDialog::FirstShow();
  if (AutoCloseTime == 0) return;
  // The reading is taken before the timer starts, so that the first tick measures from the showing
  // of the box and not from zero.
  lastTick_ = GetTickCount();
  timer_->SetEnabled(true);
  strip_->SetMax(AutoCloseTime);
  strip_->SetPosition(AutoCloseTime);
  strip_->SetVisible(true);
}

void TKxMessageBox::ModalResultChanging(int32_t& newResult) { TKxCustomDialog::ModalResultChanging(newResult); }

void TKxMessageBox::TimerTick() {
  const uint32_t now = GetTickCount();
  const uint32_t span = TickSpan(lastTick_, now);
  // Stored before the cursor test, so that a span spent over the box is dropped and not added at
  // the next tick. With a close time of 3000, 1000 ms away from the box and then 5000 ms over it
  // leave about 2000 ms to count.
  lastTick_ = now;
  if (GetScreenRect().Contains(GetCursorPos())) return;  // time over the box does not count
  elapsed_ += static_cast<int32_t>(span);
  strip_->SetPosition(strip_->Max() - elapsed_);
  // Strictly greater: at 3000 of 3000 the box stays open, and the next counted tick closes it.
  if (elapsed_ > AutoCloseTime) Close();
}

// =============================================================================================
// TKxInputDialog

TKxInputDialog::TKxInputDialog(TComponent* owner) : TKxPropDialog(owner) {
  NewLayout(ClientPanel(), lmColumn, -1, -1);
  edit_ = AddEdit("", 0);
  edit_->OnChange = [this](TObject*) { UpdateOk(); };
  SetCurrentLayout(ClientLayout());
  GetIcon()->SetImageAddr("edit");
  AdjustHeight();
  AssignActiveControl(edit_);
  // One line to type: Enter in it confirms, as Ctrl+Enter does.
  SetEnterRunsOk(true);
}

TKxInputDialog::~TKxInputDialog() = default;

void TKxInputDialog::SetOptions(uint8_t options) {
  options_ = options;
  UpdateOk();
}

void TKxInputDialog::UpdateOk() {
  // Without the option the action is left alone. Only the length counts, so a single space is
  // enough to enable OK.
  if (options_ & idoNonEmpty) DialogAction(daOk)->SetEnabled(!edit_->Text().Text().empty());
}

void TKxInputDialog::Apply() {
  TKxPropDialog::Apply();
  // ResultText works both ways: the initial text up to the first show, the typed text from here
  // on.
  ResultText = edit_->Text().Text();
}

void TKxInputDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  edit_->Text().SetText(ResultText);
  // The options may have been set while the edit was still empty, so OK is matched again to the
  // text just put in.
  UpdateOk();
}

// =============================================================================================
// The operations

namespace {

// Frees the box when the call ends, also when showing it raises.
template <class T>
struct TOneCall {
  // Owned by the holder. A copy of the holder would free the same box twice, so it is only created
  // in place.
  T* box;
  ~TOneCall() { box->Free(); }
};

TWinControl* MainFormOrNone() { return Application ? Application->MainForm() : nullptr; }

}  // namespace

TKxMessageBox* NewMessageBox(std::string_view imageAddr, std::string_view caption, std::string_view text,
                             TKxDialogButtons buttons, TObject* anchor, int32_t autoCloseMs, TWinControl* parent) {
  // Made without an owner, so freeing it is left to this function on an error and to the caller
  // afterwards.
  auto* box = new TKxMessageBox(nullptr);
  try {
    if (anchor) box->SetPlacementAnchor(anchor);
    else box->SetPlacement(kplParentCenter);
    if (!imageAddr.empty()) {
      box->ImagePanel()->Image().SetImageAddr(imageAddr);
      box->GetIcon()->SetImageAddr(imageAddr);
    } else {
      box->ImagePanel()->SetVisible(false);  // no empty room before the text
    }
    box->TextPanel()->Text().SetText(text);
    box->SetButtons(buttons);
    if (TKxTextContainer* c = box->GetCaption()) c->SetText(caption);
    box->SetParent(parent);
    // Measured last, since the image, the text, the buttons and the parent all have to be in place
    // to count in the size.
    const TSize pref = box->GetPreferredSize();
    box->SetBounds(box->Left(), box->Top(), pref.cx, pref.cy);
    box->AutoCloseTime = autoCloseMs;
  } catch (...) {
    box->Free();  // the error goes on to the caller
    throw;
  }
  return box;
}

TKxInputDialog* NewInputDialog(std::string_view caption, std::string_view initialText, TKxCustomAction* anchor,
                               uint8_t options, TWinControl* parent) {
  auto* dialog = new TKxInputDialog(nullptr);
  try {
    dialog->SetParent(parent);
    if (TKxTextContainer* c = dialog->GetCaption()) c->SetText(caption);
    dialog->SetOptions(options);
    // Without an anchor the dialog keeps the placement it was constructed with.
    if (anchor) dialog->SetPlacementAnchor(anchor);
    dialog->ResultText.assign(initialText);
  } catch (...) {
    dialog->Free();  // the error goes on to the caller
    throw;
  }
  return dialog;
}

int32_t ShowMessageBox(std::string_view imageAddr, std::string_view caption, std::string_view text,
                       TKxDialogButtons buttons, TObject* anchor, int32_t autoCloseMs) {
  TOneCall<TKxMessageBox> call{NewMessageBox(imageAddr, caption, text, buttons, anchor, autoCloseMs, MainFormOrNone())};
  // The modal result is taken before `call` goes out of scope and frees the box.
  return call.box->ShowModal();
}

void ShowErrorBox(std::string_view text, std::string_view caption) {
  ShowMessageBox("res>error", caption, text, dbOk, nullptr, 0);
}

void ShowInfoBox(std::string_view caption, std::string_view text, int32_t autoCloseMs) {
  ShowMessageBox("res>info", caption, text, dbOk, nullptr, autoCloseMs);
}

bool ShowQuestion(std::string_view caption, std::string_view text, TObject* anchor) {
  // Any other result, such as that of a box closed without a choice, counts as a no.
  return ShowMessageBox("res>help", caption, text, dbYes | dbNo, anchor, 0) == mrYes;
}

bool ShowInputDialog(std::string_view caption, std::string_view initialText, std::string& result,
                     TKxCustomAction* anchor, uint8_t options) {
  TOneCall<TKxInputDialog> call{NewInputDialog(caption, initialText, anchor, options, MainFormOrNone())};
  if (!call.box->Execute()) return false;
  result = call.box->ResultText;
  return true;
}

}  // namespace kx
