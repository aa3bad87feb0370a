// The start-up of the script dialogs: DS and DIALOGS join the full script context and the control
// dialogs are installed; then scripts run the real notice, question box, file-open dialog and message
// run in a headless main window, driven by clicks and keys.
#include "scenario/script_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "controls/file_open_dialog.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "objmodel/attrs.h"
#include "scenario/full_script_context.h"
#include "script/ds_unit.h"
#include "script/tests/script_test_support.h"
#include "values/typed_values.h"

namespace kx::testing {

// The control fixtures bring the window layer's names into this namespace; the scenario tests built
// together with this file mean the object model's socket by TSocket.
using kx::TSocket;

namespace {

// Starts the script dialogs for a scope and ends them after it.
struct TScriptDialogsScope {
  TScriptDialogsScope() { StartScriptDialogs(); }
  ~TScriptDialogsScope() { EndScriptDialogs(); }
};

TEST(ScriptDialogsStartup, PutsDSAndDialogsIntoTheFullContextAndInstallsTheDialogs) {
  {
    TScriptDialogsScope started;
    ASSERT_NE(dynamic_cast<TScriptControlDialogs*>(ScriptDialogs()), nullptr);
    std::unique_ptr<TContext> root = CreateFullScriptContext();
    const std::vector<std::string> units = TContext::GetUnitMan(root.get())->ListUnits();
    EXPECT_EQ(units.size(), 15u);  // FR and SHTRIHMFRK come from the device units
    for (const char* name : {"DS", "DIALOGS"})
      EXPECT_EQ(std::count(units.begin(), units.end(), name), 1) << name;
  }
  EXPECT_EQ(ScriptDialogs(), nullptr);
  EXPECT_EQ(FindScriptUnitFactory("DS"), nullptr);
  EXPECT_EQ(FindScriptUnitFactory("DIALOGS"), nullptr);
}

class ScriptControlDialogsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterAtomCellClasses();
    root = CreateFullScriptContext();
  }
  void TearDown() override {
    root.reset();
    if (TKxPopupWindow* w = CurrentNoticeWindow()) w->Free();
    DialogFixture::TearDown();
  }
  template <class T>
  T* RunningDialog() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    ADD_FAILURE() << "no dialog is running";
    return nullptr;
  }
  TScriptDialogsScope started;
  TScopedConfig config;  // no configuration: the drive C is the whole disk
  std::unique_ptr<TContext> root;
};

TEST_F(ScriptControlDialogsTest, HintInfoShowsTheInformationNotice) {
  TValueRef result(RunScriptText(root.get(), Cp("USE DIALOGS; HINTINFO(\"Готово\", \"Печать\")")));
  EXPECT_EQ(result.get(), nullptr);
  TKxPopupWindow* notice = CurrentNoticeWindow();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->CaptionLabel()->Text().Text(), Cp("Печать"));
  EXPECT_EQ(notice->TextLabel()->Text().Text(), Cp("Готово"));
  EXPECT_EQ(notice->GetImage().ImageAddr(), "res>info");
}

TEST_F(ScriptControlDialogsTest, DlgQuestionShowsTheBoxAtTheFocusedControlAndIsTrueOnlyForYes) {
  TRecordingPanel* focused = Focusable(MakeForm(10, 10, 300, 200), 10, 10);
  focused->SetFocus();
  Run();
  ASSERT_EQ(Focus(), focused);
  for (bool yes : {true, false}) {
    TObject* anchor = nullptr;
    std::string caption;
    Steps({[&] {
             TKxMessageBox* box = RunningDialog<TKxMessageBox>();
             anchor = box->PlacementAnchor();
             caption = box->GetCaption()->Text();
           },
           [&] { ClickOn(RunningDialog<TKxMessageBox>()->DialogButton(yes ? TKxCustomDialog::daYes : TKxCustomDialog::daNo)); }});
    EXPECT_EQ(RunText(root.get(), Cp("USE DIALOGS; DLGQUESTION(\"Удалить?\", \"\")")), yes ? "true" : "false");
    StopSteps();
    EXPECT_EQ(caption, Cp("Вопрос"));
    EXPECT_EQ(anchor, focused);
  }
}

TEST_F(ScriptControlDialogsTest, OpenFileAndOpenFileTextRunTheFileOpenDialog) {
  std::ofstream(tmp.Path() / "Заметки.txt") << "one\ntwo";
  std::string folder = GetStartDir();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  // A file picked by a click and OK: its script path.
  Steps({[&] {
           auto* d = RunningDialog<TKxFileOpenDialog>();
           for (int32_t i = 0; i < static_cast<int32_t>(d->Entries().size()); ++i)
             if (d->Entries()[i].Name == Cp("Заметки.txt")) {
               const TRect r = d->FileList()->ItemRect(d->FileList()->Items().GetItem(i));
               backend->Click(d->FileList()->ClientPanel().ClientToScreen(TPoint{r.Left + 30, r.Top + 5}));
             }
         },
         [&] { ClickOn(RunningDialog<TKxFileOpenDialog>()->DialogButton(TKxCustomDialog::daOk)); }});
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILE(\"\")"), "file:\\C" + folder + Cp("\\Заметки.txt"));
  StopSteps();
  // A typed name: the file's lines with CR LF.
  Steps({[&] { ClickOn(RunningDialog<TKxFileOpenDialog>()->FileNameEdit()); },
         [&] { backend->TypeText("Заметки.txt"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); }});
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILETEXT(\"\")"), "one\r\ntwo\r\n");
  StopSteps();
  // Cancelled: an empty string, not nil.
  Steps({[&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; $f := OPENFILE(\"\"); NOT ISNIL($f) AND ISEMPTY($f)"), "true");
  StopSteps();
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(ScriptControlDialogsTest, AppMsgsRunsTheMessagesPendingThen) {
  int ran = 0;
  Application->QueueCall([&] { ++ran; });
  TValueRef result(RunScriptText(root.get(), "USE DIALOGS; APPMSGS()"));
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace kx::testing
