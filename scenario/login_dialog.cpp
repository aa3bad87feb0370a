#include "scenario/login_dialog.h"

#include <cstring>
#include <utility>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "scenario/login_config.h"
#include "scenario/login_history.h"
#include "values/image_lookup.h"
#include "values/kx_image.h"

namespace kx {

namespace {

constexpr std::string_view kLoginDialogChannel = "login_dialog";

// Overwrites the characters before the text is dropped, so a password leaves no copy in freed memory.
void WipeLoginSecret(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

// Hides the row of a captioned control: its caption and itself (a layout hides its items only inside
// an update).
void HideLoginRow(TKxCustomPanel* control) {
  TKxLayout* row = control->Layout();
  if (!row) {
    control->SetVisible(false);
    return;
  }
  row->BeginUpdate();
  row->SetVisible(false);
  row->EndUpdate();
}

// The dialog's banner is a picture the user may put into the system images; without one the dialog
// shows none and asks for none (an absent banner is no miss worth a log line).
bool LoginPictureInstalled() {
  try {
    TImageCustomStore* sys = ImageMan().StoreAt(2);
    if (!sys) return false;
    TCellPtr cell(FindStoreImage(*sys, kLoginPicture));
    return cell != nullptr;
  } catch (const std::exception&) {
    return false;  // images not started, or a picture there that cannot be read: no banner
  }
}

}  // namespace

TLoginDialog::TLoginDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kLoginDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kLoginDialogImage);

  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 0, 0);
  picture_ = AddControl<TKxImagePanel>();
  if (LoginPictureInstalled()) picture_->Image().SetImageAddr(kLoginPicture);
  picture_->SetOptions(picture_->Options() | kpoNoFrame);
  picture_->SetFrameWidth(0);
  picture_->SetHeightSizing(kSizingContent);
  picture_->DoubleBuffered = true;
  AddSpacer(kSpacerPlain);

  NewSubLayout(lmColumn, 10, -1);
  serverCombo_ = AddComboBox(kLoginServerCaption, ckLeft, nullptr);
  serverCombo_->SetName(kLoginServerCombo);
  serverCombo_->SetEditable(true);
  nameCombo_ = AddComboBox(kLoginNameCaption, ckLeft, nullptr);
  nameCombo_->SetName(kLoginNameCombo);
  nameCombo_->SetEditable(true);
  passwordEdit_ = AddEdit(kLoginPasswordCaption, ckLeft);
  passwordEdit_->Text().SetPasswordChar(kLoginPasswordChar);
  message_ = AddLabel("", kLoginErrorImage, tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  message_->SetVisible(false);

  SetCurrentLayout(LeadingButtonLayout());
  userButton_ = AddButton(3, "", "user", [this](TObject*) { QuickLogin(kQuickUserName, true); }, "", 0);
  userButton_->SetHint(kLoginUserHint);
  designerButton_ =
      AddButton(3, "", "designer", [this](TObject*) { QuickLogin(kQuickDesignerName, false); }, "", 0);
  designerButton_->SetHint(kLoginDesignerHint);
  SetCurrentLayout(saved);

  AdjustHeight();
  // "user", an empty password and Enter log in: Enter in the fields is OK (Ctrl+Enter stays).
  SetEnterRunsOk(true);
  AssignActiveControl(passwordEdit_);
}

TLoginDialog::~TLoginDialog() { WipeLoginSecret(password_); }

void TLoginDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  for (auto [name, combo] : {std::pair{kLoginServerCombo, serverCombo_}, std::pair{kLoginNameCombo, nameCombo_}}) {
    try {
      TConfigStore store{std::string(kLoginDialogStore)};
      RestoreLoginHistory(store, name, *combo);
    } catch (const std::exception& e) {
      // A damaged history only costs its suggestions; the dialog works without them.
      TSysLog::WriteTo(kLoginDialogChannel, e.what());
    }
  }
  const TLoginConfig& config = LoginConfig();
  if (!initialServer_.empty()) serverCombo_->SetTextSilently(initialServer_);
  // A folder made for one server names it in its settings: the first dialog offers it.
  if (serverCombo_->GetText().empty()) serverCombo_->SetTextSilently(config.Server());
  if (!initialUserName_.empty()) nameCombo_->SetTextSilently(initialUserName_);
  if (!config.ShowUserButtons()) {
    userButton_->SetVisible(false);
    designerButton_->SetVisible(false);
  }
  if (!config.ShowUserLogin()) {
    HideLoginRow(nameCombo_);
    HideLoginRow(passwordEdit_);
    AssignActiveControl(serverCombo_);
  } else if (nameCombo_->GetText().empty()) {
    // A first run knows no name yet: it is typed first.
    AssignActiveControl(nameCombo_);
  }
}

void TLoginDialog::Apply() {
  TKxPropDialog::Apply();
  const TLoginConfig& config = LoginConfig();
  server_ = serverCombo_->GetText();
  WipeLoginSecret(password_);
  if (config.ShowUserLogin()) {
    userName_ = nameCombo_->GetText();
    password_ = passwordEdit_->Text().Text();
  } else {
    userName_ = config.User();
    password_ = config.Password();
  }
  // Only the two combo boxes have histories: the password is never stored.
  TConfigStore store{std::string(kLoginDialogStore)};
  StoreLoginHistory(store, kLoginServerCombo, *serverCombo_);
  StoreLoginHistory(store, kLoginNameCombo, *nameCombo_);
}

void TLoginDialog::SetInitial(std::string_view server, std::string_view userName) {
  initialServer_.assign(server);
  initialUserName_.assign(userName);
}

void TLoginDialog::SetMessage(std::string_view text) {
  const bool show = !text.empty();
  if (show == message_->Visible() && message_->Text().Text() == text) return;
  message_->Text().SetText(text);
  // A layout shows and hides its items only inside an update.
  if (TKxLayout* layout = message_->Layout()) {
    layout->BeginUpdate();
    message_->SetVisible(show);
    layout->EndUpdate();
  } else {
    message_->SetVisible(show);
  }
  AdjustHeight();
}

void TLoginDialog::QuickLogin(std::string_view userName, bool clearPassword) {
  nameCombo_->Text().SetText(userName);
  if (clearPassword) passwordEdit_->Text().SetText("");
  DialogAction(daOk)->Execute();
}

}  // namespace kx
