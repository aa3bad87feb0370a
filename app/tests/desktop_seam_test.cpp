// The foundation's desktop questions are answered by the window layer once the application starts,
// and by the headless services again after it ends.
#include <gtest/gtest.h>

#include "controls/desktop.h"
#include "foundation/utilities.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui_services.h"

namespace kx {
namespace {

using namespace kx::platform;

class TCharForm : public TForm {
 public:
  using TForm::TForm;
  std::string chars;

 protected:
  void KeyPress(char& key) override {
    chars += key;
    TForm::KeyPress(key);
  }
};

TEST(DesktopSeam, TheWindowLayerAnswersTheFoundation) {
  THeadlessBackend* backend = InitHeadlessApplication(1280, 800);
  auto* form = new TCharForm(Application);
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  backend->MouseMove({300, 200});
  backend->RunUntilIdle();

  EXPECT_EQ(GetScreenRect(false), (TRect{0, 0, 1280, 800}));
  EXPECT_EQ(GetScreenRect(true), (TRect{0, 0, 1280, 800}));
  EXPECT_EQ(GetCursorPosSafe(), (TPoint{300, 200}));
  backend->KeyDown(VK_SHIFT);
  backend->RunUntilIdle();
  EXPECT_EQ(GetKeyboardShiftState(), ssShift);
  backend->KeyUp(VK_SHIFT);
  backend->RunUntilIdle();

  // Text put on the clipboard through the foundation is the window layer's clipboard text, and back.
  CopyTextToClipboard("Привет, мир"_cp);
  EXPECT_EQ(Clipboard().AsText(), "Привет, мир"_cp);
  EXPECT_EQ(backend->ClipboardText(), "Привет, мир"_cp);
  Clipboard().SetAsText(std::string("Ответ"_cp));
  EXPECT_EQ(GetClipboardText(), "Ответ"_cp);
  // Formats other than text are kept too, and emptying drops everything.
  CopyTextToClipboard("x");
  EXPECT_EQ(UiServices().GetClipboardData(kClipboardLocale), std::string("\x19\x04\0\0", 4));
  UiServices().EmptyClipboard();
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_EQ(UiServices().GetClipboardData(kClipboardLocale), std::nullopt);

  // Characters posted through the foundation reach the window when pending messages run.
  PostTextAsChars(reinterpret_cast<TWindowHandle>(static_cast<uintptr_t>(form->Handle())), "ab");
  EXPECT_EQ(form->chars, "");
  UiServices().ProcessMessages();
  EXPECT_EQ(form->chars, "ab");

  // A message box in a headless run is answered by the test's script.
  HeadlessUiServices().ResetScript();
  HeadlessUiServices().ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(UiServices().MessageBox(std::string("Сохранить?"_cp), std::string("Вопрос"_cp), MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(UiServices().MessageBox(std::string("Готово"_cp), std::string("Сообщение"_cp), MB_OK), IDOK);  // script used up
  const auto asked = HeadlessUiServices().AskedMessageBoxes();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Text, "Сохранить?"_cp);
  EXPECT_EQ(asked[0].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(asked[1].Answer, IDOK);

  DestroyApplication();
  // Back to the headless answers.
  EXPECT_EQ(&UiServices(), &HeadlessUiServices());
  EXPECT_EQ(GetScreenRect(false), (TRect{0, 0, 1024, 768}));
  EXPECT_EQ(GetCursorPosSafe(), (TPoint{-1, -1}));
  HeadlessUiServices().ResetScript();
}

TEST(DesktopSeam, HeadlessServicesFollowTheirScript) {
  auto& ui = HeadlessUiServices();
  ui.ResetScript();
  ui.ScriptMessageBoxAnswer(IDCANCEL);
  ui.ScriptMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(ui.MessageBox("a", "b", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(ui.MessageBox("a", "b", MB_RETRYCANCEL), IDRETRY);
  // Without a script the first button answers, as Enter would.
  EXPECT_EQ(ui.MessageBox("a", "b", MB_YESNO), IDYES);
  EXPECT_EQ(ui.MessageBox("a", "b", MB_ABORTRETRYIGNORE), IDABORT);
  EXPECT_EQ(ui.MessageBox("a", "b", MB_OKCANCEL | MB_ICONWARNING), IDOK);
  ui.ProcessMessages();
  ui.ProcessMessages();
  EXPECT_EQ(ui.ProcessMessagesCalls(), 2);
  ui.ResetScript();
  EXPECT_TRUE(ui.AskedMessageBoxes().empty());
}

}  // namespace
}  // namespace kx
