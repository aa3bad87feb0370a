// The designer's login on the starter application, through the login plugin as the login dialog gives
// it: the session opens on the constructor desktop («Рабочий стол конструктора», made on the first
// login), out of run mode, when the folder names no desktop; a folder's `Desktop` opens from the designer's
// copy of the users' forms; the desktop choice is enabled. With the good's form open, F5 edits that form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_old_scenario.h"
#include "app/tests/starter_session.h"
#include "controls/desktop_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/notices.h"
#include "controls/size_editor.h"
#include "dataparts/data_fields.h"
#include "dataparts/std_buttons.h"
#include "designer/construct_desktop.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designer/entity_clipboard.h"
#include "designer/old_form_store.h"
#include "designer/scenario_control.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/file_io.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/messages.h"
#include "scenario/app_login_plugin.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/form_files.h"
#include "scenario/tests/login_script.h"

namespace kx {
namespace {

class DesignerLogin : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    previousPrompts_ = SetLoginPrompts(std::make_unique<testing::TScriptedLoginPrompts>(script_));
    previousMessages_ = SetLoginMessages(std::make_unique<testing::TScriptedLoginMessages>(script_));
  }
  void TearDown() override {
    StarterSessionTest::TearDown();
    SetLoginPrompts(std::move(previousPrompts_));
    SetLoginMessages(std::move(previousMessages_));
    FreeAppConfig();
  }
  // The login dialog answered with the designer's built-in password; the session that opened.
  void LogInAsDesigner() {
    FreeAppConfig();
    script_.logins.push_back({"designer", "830517", "", ""});
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Initialize();
    app_->Start();
    backend_->RunUntilIdle();
    session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
  }
  // The main window shown and the desktop's «Изменить» clicked: the good's form it opened; none without
  // the button or the form.
  TDesignObjectForm* OpenGoodsFormByModify();
  std::string Notices() const {
    std::string text;
    for (const std::string& line : script_.notices) text += line + "\n";
    for (const std::string& line : script_.errorsShown) text += line + "\n";
    return text;
  }
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(app_->FindPlugin(T::StaticClass()));
  }

  testing::TLoginScript script_;
  std::unique_ptr<TLoginPrompts> previousPrompts_;
  std::unique_ptr<TLoginMessages> previousMessages_;
};

TEST_F(DesignerLogin, WithoutADesktopSettingTheConstructorDesktopOpens) {
  std::ofstream(tmp_.Path() / kStarterIniFile, std::ios::binary | std::ios::trunc) << "[Login]\r\nLocalLogin=1\r\n";
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  EXPECT_TRUE(script_.notices.empty()) << Notices();
  EXPECT_EQ(script_.loginsShown.size(), 1u) << "no second login dialog";
  auto* desktop = dynamic_cast<TConstructDesktop*>(session_->DesktopEntity());
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->FormName(), kDesignerDesktopCaption);
  ASSERT_NE(desktop->Panel(), nullptr);
  EXPECT_TRUE(desktop->Panel()->Visible());
  EXPECT_EQ(desktop->Panel()->Parent(), session_->DesktopPanel());
  EXPECT_FALSE(session_->RunMode()) << "the constructor desktop is a design desktop";
  EXPECT_EQ(app_->Title(), kDesignerDesktopCaption);
  // The form is the superclass's constructor desktop, kept for the next login.
  TOMForm* form = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftConstructDesktop, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetFormDecl()->Name, kDesignerDesktopCaption);
}

// At a screen scale of 2 the constructor desktop's panel, sized to the session's desktop when it is made,
// fills that desktop once it has taken the scale: it is not grown past its right and bottom edges.
TEST_F(DesignerLogin, AtAScreenScaleOfTwoTheConstructorDesktopFillsTheSessionsDesktop) {
  platform::SetScreenPixelsPerInch(192);
  struct TPlain {
    ~TPlain() { platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch); }
  } plain;
  std::ofstream(tmp_.Path() / kStarterIniFile, std::ios::binary | std::ios::trunc) << "[Login]\r\nLocalLogin=1\r\n";
  // As the program runs: the main window shows first, taking the screen's scale, and its first activation
  // starts the application.
  FreeAppConfig();
  script_.logins.push_back({"designer", "830517", "", ""});
  app_ = std::make_unique<TClientApplication>(nullptr);
  app_->Initialize();
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
  ASSERT_NE(session_, nullptr) << Notices();
  auto* desktop = dynamic_cast<TConstructDesktop*>(session_->DesktopEntity());
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->Panel(), nullptr);
  platform::TWinControl* sessionDesktop = session_->DesktopPanel();
  ASSERT_EQ(sessionDesktop->Font().PixelsPerInch(), 192);
  EXPECT_EQ(desktop->Panel()->Font().PixelsPerInch(), 192);
  EXPECT_EQ(desktop->Panel()->BoundsRect(), sessionDesktop->ClientRect());
}

// The starter's folder names its user desktop. The designer's first session starts from a copy of the
// users' forms, so the designer opens that desktop, in run mode, with no error; the desktop choice (the
// constructor desktop among its items) is at hand.
TEST_F(DesignerLogin, AFolderDesktopOpensFromTheDesignersCopyOfTheUsersForms) {
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  EXPECT_TRUE(script_.notices.empty() && script_.errorsShown.empty()) << Notices();
  EXPECT_EQ(script_.loginsShown.size(), 1u) << "no second login dialog";
  ASSERT_NE(session_->DesktopEntity(), nullptr);
  EXPECT_EQ(dynamic_cast<TConstructDesktop*>(session_->DesktopEntity()), nullptr);
  EXPECT_TRUE(session_->RunMode());
  auto* control = Plugin<TScenarioControlPlugin>();
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->DesktopAction()->Enabled());
}

// The session's end saves the design desktop's layout into the model while the model is still there: no
// error about the form's address, and the desktop's resource is stored for the next login.
TEST_F(DesignerLogin, TheSessionsEndSavesTheDesignDesktopWithoutAnError) {
  std::ofstream(tmp_.Path() / kStarterIniFile, std::ios::binary | std::ios::trunc) << "[Login]\r\nLocalLogin=1\r\n";
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  ASSERT_NE(dynamic_cast<TConstructDesktop*>(session_->DesktopEntity()), nullptr);
  testing::TLogCapture log;
  app_->StopSession();
  backend_->RunUntilIdle();
  session_ = nullptr;
  for (const std::string& line : log.Get()) {
    EXPECT_EQ(line.find("Неверный адрес формы"), std::string::npos) << line;
    EXPECT_EQ(line.find("Stack:"), std::string::npos) << line;
  }
}

// The users' desktop, with a list source added in editing mode, exported and imported back into the same
// application: the stored resource is the one exported (the discount variable the calculator «К оплате»
// reads among it), and the desktop reloads with the source.
TEST_F(DesignerLogin, TheDesktopExportedAndImportedBackKeepsItsResource) {
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  Plugin<TScenarioControlPlugin>()->ToggleMode();  // F5: editing mode
  backend_->RunUntilIdle();
  ASSERT_FALSE(session_->RunMode());
  auto* desktop = dynamic_cast<TDesignCustomForm*>(session_->DesktopEntity());
  ASSERT_NE(desktop, nullptr);
  TType* goods = GetOMGlobal().Declaration()->Types().FindByName("Товар"_cp);
  ASSERT_NE(goods, nullptr);
  TCustomDataSource* made = desktop->CreateOwnDataSource(true);
  ASSERT_NE(made, nullptr);
  made->State().BeginUpdate();
  made->SetClassAddr(std::make_unique<TOMTypeAddr>(goods->IDT));
  made->SetName("Все товары"_cp);
  made->SetIsList(true);
  made->State().EndUpdate();
  backend_->RunUntilIdle();

  const TOMFormAddr address(desktop->GetFormAddr()->IDT, desktop->GetFormAddr()->UIDF);
  desktop->SaveResource();
  auto storedBytes = [&] {
    TCellPtr stored = GetOMGlobal().GetFormByAddr(address)->GetFormResource();
    if (stored && GetCellType(stored.get()) == CELL_ZIPPED) stored.reset(UnzipCell(stored.get()));
    return stored ? std::string(reinterpret_cast<const char*>(stored.get()), GetCellSize(stored.get())) : std::string();
  };
  const std::string before = storedBytes();
  ASSERT_FALSE(before.empty());
  const std::string file = (tmp_.Path() / "desk.kxf").string();
  ExportForm(address, file);
  ImportForm(TOMTypeAddr(address.IDT), file, &address);
  EXPECT_EQ(storedBytes(), before);

  desktop->DeclineSave();
  session_->OpenDesktop();
  backend_->RunUntilIdle();
  auto* reloaded = dynamic_cast<TDesignCustomForm*>(session_->DesktopEntity());
  ASSERT_NE(reloaded, nullptr);
  bool found = false;
  for (TCustomDataSource* ds : reloaded->OwnDataSources()) found = found || ds->GetName() == "Все товары"_cp;
  EXPECT_TRUE(found);
  EXPECT_TRUE(script_.errorsShown.empty()) << Notices();
}

// The starter's button of the class on the designer's desktop; none.
template <class B>
B* DesktopButton(TClientSession& session) {
  auto* desktop = dynamic_cast<TDesignDesktop*>(session.DesktopEntity());
  for (int32_t i = 0; desktop && i < desktop->GetChildCount(); ++i)
    if (auto* button = dynamic_cast<B*>(desktop->GetChild(i))) return button;
  return nullptr;
}

TDesignObjectForm* NewestObjectForm(TClientSession& session) {
  for (int32_t i = session.GetOpenFormCount() - 1; i >= 0; --i)
    if (auto* form = dynamic_cast<TDesignObjectForm*>(session.GetOpenForm(i))) return form;
  return nullptr;
}

TDesignObjectForm* DesignerLogin::OpenGoodsFormByModify() {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  auto* modify = DesktopButton<TDModifyButton>(*session_);
  if (!modify) return nullptr;
  ClickMiddle(*modify->Button());
  return NewestObjectForm(*session_);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(platform::ToOsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TPoint MiddleOf(platform::TControl& control) {
  return control.ClientToScreen(TPoint{control.Width() / 2, control.Height() / 2});
}

// The good's form opened by «Изменить» focuses its first field, which opens a modification of the good at
// once. F5 there (the key, in the form) ends that untouched modification, stores nothing and puts the
// form into editing mode: a click selects its field, a drag moves it, the field's design actions are
// offered, Ctrl+Z and Ctrl+Shift+Z undo and redo the move; F5 again returns to run mode with the field
// where it was moved. The desktop behind, disabled while the form is open in run mode, is enabled in
// editing mode (a click there selects its field) and disabled again back in run mode until the form
// closes.
TEST_F(DesignerLogin, F5InTheGoodsFormOpenedByModifyEditsThatForm) {
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  TDesignObjectForm* form = OpenGoodsFormByModify();
  ASSERT_NE(form, nullptr);
  auto& desktopEntity = dynamic_cast<TDesignDesktop&>(*session_->DesktopEntity());
  auto* desktop = dynamic_cast<platform::TControl*>(desktopEntity.GetControl());
  ASSERT_NE(desktop, nullptr);
  EXPECT_FALSE(desktop->Enabled()) << "the desktop waits for the good's form";
  auto* good = dynamic_cast<TClDataSource*>(form->GetDataSource());
  ASSERT_NE(good, nullptr);
  TDEditField* name = ChildOf<TDEditField>(*form);
  ASSERT_NE(name, nullptr);
  const std::string stored = name->Edit()->Text().Text();
  ASSERT_TRUE(good->IsModifying()) << "the focused field opened the good's modification";
  ASSERT_EQ(platform::Application->FocusedControl(), name->Edit());

  backend_->PressKey(platform::VK_F5);
  backend_->RunUntilIdle();
  ASSERT_FALSE(session_->RunMode()) << "F5 in the form switched to editing mode";
  EXPECT_FALSE(good->IsModifying());
  EXPECT_FALSE(name->Edit()->TextBeingEdited());
  EXPECT_EQ(NewestObjectForm(*session_), form) << "the form stays open";
  EXPECT_TRUE(desktop->Enabled()) << "in editing mode the desktop is there to work on";

  ClickMiddle(*name->Edit());
  ASSERT_EQ(SizeEditors().GetCount(), 1);
  EXPECT_EQ(SizeEditors().GetEditor(0)->Control(), name->Edit());
  EXPECT_EQ(session_->Selection().GetPrimary(), name);
  session_->UpdateDesignActions();
  TKxCustomAction* copy = session_->DesignActions().FindByName(kCopyActionName);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Visible() && copy->Enabled()) << "the field's design menu offers the copy";

  const int32_t left = name->Edit()->Left();
  const TPoint from = MiddleOf(*name->Edit());
  backend_->MouseDown(from);
  backend_->MouseMove({from.X + 10, from.Y});
  backend_->MouseMove({from.X + 30, from.Y});
  backend_->MouseUp({from.X + 30, from.Y});
  backend_->RunUntilIdle();
  const int32_t moved = name->Edit()->Left();
  EXPECT_GE(moved, left + 25) << "the drag moved the field";
  // Undo and redo act on this form (its entities are made anew from the snapshot).
  backend_->PressKey('Z', ssCtrl);
  backend_->RunUntilIdle();
  name = ChildOf<TDEditField>(*form);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Edit()->Left(), left) << "Ctrl+Z put the field back";
  EXPECT_EQ(form->GetDataSource(), good) << "the form keeps its data source, linked to the good";
  backend_->PressKey('Z', ssCtrl | ssShift);
  backend_->RunUntilIdle();
  name = ChildOf<TDEditField>(*form);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Edit()->Left(), moved) << "Ctrl+Shift+Z moved it again";
  // The desktop's name field, left of the form.
  TDEditField* desktopName = ChildOf<TDEditField>(desktopEntity);
  ASSERT_NE(desktopName, nullptr);
  ClickMiddle(*desktopName->Edit());
  EXPECT_EQ(session_->Selection().GetPrimary(), desktopName) << "a click on the desktop selects its field";

  ClickMiddle(*name->Edit());
  backend_->PressKey(platform::VK_F5);
  backend_->RunUntilIdle();
  EXPECT_TRUE(session_->RunMode());
  EXPECT_EQ(name->Edit()->Left(), moved);
  EXPECT_EQ(name->Edit()->Text().Text(), stored) << "the good's name was not touched";
  EXPECT_FALSE(desktop->Enabled()) << "back in run mode the desktop waits for the form again";
  TDCancelButton* cancel = ChildOf<TDCancelButton>(*form);
  ASSERT_NE(cancel, nullptr);
  ClickMiddle(*cancel->Button());
  EXPECT_EQ(NewestObjectForm(*session_), nullptr);
  EXPECT_TRUE(desktop->Enabled());
}

// F5 refuses (the warning notice, run mode kept, the modification and what was typed kept) while a form's
// modification holds something: text typed in the focused field, a value entered, a new good being made.
TEST_F(DesignerLogin, F5KeepsRunModeWhileAFormsModificationHoldsSomething) {
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  enum TCase { kTyped, kEntered, kCreating };
  for (TCase c : {kTyped, kEntered, kCreating}) {
    SCOPED_TRACE(c == kTyped ? "typed" : c == kEntered ? "entered" : "creating");
    if (c == kCreating)
      ClickMiddle(*DesktopButton<TDCreateButton>(*session_)->Button());
    else
      ClickMiddle(*DesktopButton<TDModifyButton>(*session_)->Button());
    TDesignObjectForm* form = NewestObjectForm(*session_);
    ASSERT_NE(form, nullptr);
    auto* good = dynamic_cast<TClDataSource*>(form->GetDataSource());
    TDEditField* name = ChildOf<TDEditField>(*form);
    ASSERT_TRUE(good && name);
    if (c != kCreating) {
      backend_->TypeText("Новое имя");
      if (c == kEntered) backend_->PressKey(platform::VK_RETURN);
      backend_->RunUntilIdle();
    }
    const std::string shown = name->Edit()->Text().Text();
    backend_->PressKey(platform::VK_F5, 0);
    backend_->RunUntilIdle();
    EXPECT_TRUE(session_->RunMode());
    EXPECT_TRUE(good->IsModifying());
    EXPECT_EQ(name->Edit()->Text().Text(), shown);
    TKxPopupWindow* notice = CurrentNoticeWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->CaptionLabel()->Text().Text(), kModeSwitchRefused);
    notice->HideNotice();
    TDCancelButton* cancel = ChildOf<TDCancelButton>(*form);
    ASSERT_NE(cancel, nullptr);
    ClickMiddle(*cancel->Button());
    ASSERT_EQ(NewestObjectForm(*session_), nullptr);
  }
}

// A folder whose designer's forms are kept the older way (kxstarter --old-scenario): each form a resource
// of its class in the registry store, its addresses of forms older ones. The designer's login converts
// them: the desktop opens from the converted forms with no error, and «Изменить» opens the good's form
// through its converted address. The second login converts nothing: the converted file keeps its bytes.
TEST_F(DesignerLogin, AnOldScenarioIsConvertedAtTheFirstLoginAndItsFormsOpen) {
  ASSERT_TRUE(MakeStarterOldScenario());
  EXPECT_FALSE(MakeStarterOldScenario()) << "made once";
  const std::string converted = JoinPath(GetGlobalInfo().ScenarioPath(), "ScenarioDesigner.stg");
  ASSERT_FALSE(FileExists(converted));
  {
    TFROldStoreReg old{std::string(kOldScenarioRoot)};
    std::vector<std::string> none;
    old.ListConfigurations(none);
    EXPECT_TRUE(none.empty()) << "the base configuration only";
  }
  LogInAsDesigner();
  ASSERT_NE(session_, nullptr) << Notices();
  EXPECT_TRUE(script_.notices.empty() && script_.errorsShown.empty()) << Notices();
  ASSERT_TRUE(FileExists(converted));
  ASSERT_NE(session_->DesktopEntity(), nullptr);
  EXPECT_EQ(dynamic_cast<TConstructDesktop*>(session_->DesktopEntity()), nullptr);
  TDesignObjectForm* form = OpenGoodsFormByModify();
  ASSERT_NE(form, nullptr) << "the good's form opens through the converted address";
  EXPECT_NE(ChildOf<TDEditField>(*form), nullptr);
  const int32_t typeCount = GetOMGlobal().Declaration()->Types().GetCount();
  app_->StopSession();
  backend_->RunUntilIdle();
  session_ = nullptr;
  // Every form address the converted forms hold names a converted form (the map's element opens its
  // good's form through one).
  {
    TFRStoreGPSS store(converted);
    std::vector<std::pair<int32_t, TGUID>> forms;
    for (int32_t idt = 1; idt <= typeCount; ++idt) {
      std::vector<TGUID> guids;
      store.ListFormsStore(fdDecl, idt, guids, kBaseConfGUID);
      for (const TGUID& guid : guids) forms.emplace_back(idt, guid);
    }
    int32_t addresses = 0;
    for (const auto& [idt, guid] : forms) {
      TCellPtr record = store.LoadFormDataStore(fdRes, {idt, guid}, kBaseConfGUID);
      ASSERT_NE(record, nullptr);
      ProcessValueCells(record.get(), nullptr, [&](TCustomValue& value, TObject*, std::unique_ptr<TCustomValue>&) {
        EXPECT_EQ(dynamic_cast<TOMFormAddrOld*>(&value), nullptr) << "an old address left";
        const auto* address = dynamic_cast<const TOMFormAddr*>(&value);
        if (!address || IsNullGUID(address->UIDF)) return;
        ++addresses;
        EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [&](const auto& f) { return f.second == address->UIDF; }))
            << "an address names a form the designer has not";
      });
    }
    EXPECT_GT(addresses, 0);
  }
  const std::string bytes = FileBytes(converted);
  app_->StartSession(true, {"designer", "830517", 2});
  backend_->RunUntilIdle();
  session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
  ASSERT_NE(session_, nullptr) << Notices();
  EXPECT_EQ(FileBytes(converted), bytes) << "the second login converted again";
}

}  // namespace
}  // namespace kx
