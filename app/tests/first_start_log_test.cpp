// What the program's log holds after a first start on a new folder: the default system images installed
// into the new store, the login dialog with its pictures, the user's session on the starter's desktop.
// Nothing on that way is a fault, so no exception is logged (each would bring its stack); a picture
// nobody installed is one line of the image manager; on this way only the form buttons' are missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/starter_session.h"
#include "controls/controls_init.h"
#include "foundation/tests/log_capture.h"
#include "scenario/login_dialog.h"

namespace kx {
namespace {

class FirstStartLog : public testing::StarterSessionTest {};

// The exceptions the captured lines report: the quoted message after each "Exception at addr" line.
std::vector<std::string> LoggedExceptions(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Debug: Exception at addr", 0) == 0)
      messages.push_back(i + 1 < lines.size() ? lines[i + 1] : std::string("?"));
  return messages;
}

TEST_F(FirstStartLog, TheFirstStartAndTheLoginLogNoException) {
  MakeStarter();
  testing::TLogCapture log;
  app_ = std::make_unique<TClientApplication>(nullptr);
  app_->Initialize();
  InstallDefaultSysImages();  // as the program's start does: the new store has none of them yet
  auto* dialog = new TLoginDialog(nullptr);
  dialog->SetParent(app_->GetDesktop());
  dialog->Free();
  app_->StartSession(true, {"user", "", 3});
  session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
  ASSERT_NE(session_, nullptr);
  TOMForm* form = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftDesktop, 0);
  ASSERT_NE(form, nullptr);
  session_->SetDesktopForm(std::make_unique<TOMFormAddr>(GetOMGlobal().GetSuperclass()->Index, form->FormGUID));
  backend_->RunUntilIdle();
  ASSERT_NE(session_->DesktopEntity(), nullptr);

  const std::vector<std::string> lines = log.Get();
  std::string all;
  for (const std::string& line : LoggedExceptions(lines)) all += line + "\n";
  EXPECT_TRUE(all.empty()) << all;
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("Stack:", 0), std::string::npos) << line;
  // The pictures this way asks for are installed, or (the login's banner) not asked for while absent;
  // only the form buttons' pictures, left out on purpose, may be a miss of one line.
  for (const std::string& line : lines) {
    if (line.find("Не удалось загрузить изображение") == std::string::npos) continue;
    const bool buttonPicture = line.find(": cancel\"") != std::string::npos || line.find(": ok\"") != std::string::npos ||
                               line.find(": apply\"") != std::string::npos;
    EXPECT_TRUE(buttonPicture) << line;
  }
}

}  // namespace
}  // namespace kx
