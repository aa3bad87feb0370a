#pragma once
// TLoginDialog: the dialog of the login loop that asks for the server, the user name and the password.
// Above the fields a picture ("ext\login"); the server and user-name combo boxes keep their histories in
// the configuration store "TLoginDialog" (scenario/login_history.h); the password edit is masked and has
// the focus. Enter in any of the three fields is OK, as Ctrl+Enter is anywhere. Two flat quick buttons in the button row log in as "user" (without a password) or as
// "designer" (with the password as typed). The dialog is captioned "Вход в систему"; the focus starts in the
// user name while that is empty, else in the password. The message of a failed attempt, when given,
// stands under the fields (word-wrapped, with the error image) until the dialog closes.
//
// `Login` keys read on show: `ShowUserButtons` off hides the quick buttons, `ShowUserLogin` off hides
// the user-name and password rows; then OK takes the user and password from `User` and `Password`.
//
// The password lives in this dialog's memory only: it is never put into a history, a setting, a log or
// an error message, and the dialog's own copy is wiped when the dialog ends.
//
// User-interface thread only.
#include <string>
#include <string_view>

#include "controls/dialogs.h"

namespace kx {

class TKxButton;
class TKxComboBox;
class TKxEdit;
class TKxImagePanel;

inline constexpr std::string_view kLoginDialogImage = "accessuser";
inline constexpr std::string_view kLoginDialogCaption = "Вход в систему"_cp;
inline constexpr std::string_view kLoginErrorImage = "res>error";
inline constexpr std::string_view kLoginPicture = "ext\\login";
inline constexpr std::string_view kLoginServerCaption = "Сервер"_cp;
inline constexpr std::string_view kLoginNameCaption = "Имя"_cp;
inline constexpr std::string_view kLoginPasswordCaption = "Пароль"_cp;
inline constexpr std::string_view kLoginUserHint = "Пользователь"_cp;
inline constexpr std::string_view kLoginDesignerHint = "Дизайнер"_cp;
inline constexpr std::string_view kQuickUserName = "user";
inline constexpr std::string_view kQuickDesignerName = "designer";
// What the password edit shows for each character typed.
inline constexpr char kLoginPasswordChar = '*';

class TLoginDialog : public TKxPropDialog {
  KX_CLASS(TLoginDialog, TKxPropDialog)

 public:
  explicit TLoginDialog(platform::TComponent* owner);
  ~TLoginDialog() override;

  // Restores the histories (a failure is logged and ignored) and applies `ShowUserButtons` and
  // `ShowUserLogin`.
  void FirstShow() override;
  // Takes the results and stores the histories.
  void Apply() override;
  // The server and user name to show instead of the histories' last ones (empty keeps those).
  void SetInitial(std::string_view server, std::string_view userName);
  // The message of the previous attempt, shown under the fields; empty hides it.
  void SetMessage(std::string_view text);

  // The results, set by OK.
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }
  const std::string& Server() const { return server_; }

  TKxImagePanel* Picture() const { return picture_; }
  TKxComboBox* ServerCombo() const { return serverCombo_; }
  TKxComboBox* NameCombo() const { return nameCombo_; }
  TKxEdit* PasswordEdit() const { return passwordEdit_; }
  TKxButton* UserButton() const { return userButton_; }
  TKxButton* DesignerButton() const { return designerButton_; }
  TKxImagePanel* MessageLabel() const { return message_; }

 private:
  // Sets the user name (clearing the password when asked) and presses OK.
  void QuickLogin(std::string_view userName, bool clearPassword);

  TKxImagePanel* picture_ = nullptr;
  TKxComboBox* serverCombo_ = nullptr;
  TKxComboBox* nameCombo_ = nullptr;
  TKxEdit* passwordEdit_ = nullptr;
  TKxButton* userButton_ = nullptr;
  TKxButton* designerButton_ = nullptr;
  TKxImagePanel* message_ = nullptr;
  std::string userName_, password_, server_;
  std::string initialServer_, initialUserName_;
};

}  // namespace kx
