// The form commands in a designer's local session: the constructor form of a data form, the form
// import (a damaged file and a declined replacement leave the open form as it was; a sound one reloads
// it), and the form mapper while a constructor desktop shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "controls/file_open_dialog.h"
#include "controls/kx_action.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designer/form_actions.h"
#include "objmodel/om_forms.h"
#include "platform/ui/application.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_files.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

class FormCommandsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TDesignFormPlugin::StaticClass(), &TStdScenarioActionsPlugin::StaticClass()});
    ActionMapperClassList().RegisterClass(TDesignFormActionMapper::StaticClass());
    EntityClassList().RegisterClasses({&TDesignObjectForm::StaticClass(), &TDesignListForm::StaticClass(),
                                       &TDesignDesktop::StaticClass()});
    // The session's stand-in plugin leaves the data forms to the design form plugin.
    TSessTestFormPlugin::Build = [](TFormLoadParams& request) -> TCoreComponent* {
      const auto* address = dynamic_cast<const TOMFormAddr*>(request.Value());
      TOMForm* form = address ? GetOMGlobal().GetFormByAddr(*address) : nullptr;
      const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
      if (decl && decl->Type == ftClass) return nullptr;
      return new TSessTestFormEntity(nullptr);
    };
    MakeInitializedApp();
    ASSERT_EQ(StartError(Designer()), "");
    session = ClientSession();
    person = GetOMGlobal().GetType(30);
    ASSERT_NE(person, nullptr);
  }
  void TearDown() override {
    FileDialogHook() = nullptr;
    StopSteps();
    SessionFixture::TearDown();
  }
  TDesignFormPlugin* Plugin() const {
    return dynamic_cast<TDesignFormPlugin*>(app->FindPlugin(TDesignFormPlugin::StaticClass()));
  }
  TDesignForm* Open(const TOMFormAddr& address) {
    TFormLoadParams request;
    request.SetValue(std::make_unique<TOMFormAddr>(address.IDT, address.UIDF));
    TCoreComponent* entity = session->LoadForm(request);
    if (!dynamic_cast<TDesignForm*>(entity)) ADD_FAILURE() << "loaded: " << (entity ? entity->ClassName() : std::string("nothing"));
    return dynamic_cast<TDesignForm*>(entity);
  }
  TDesignForm* OpenForm(const TOMFormAddr& address) const {
    for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
      if (auto* f = dynamic_cast<TDesignForm*>(session->GetOpenForm(i)))
        if (f->GetFormAddr() && f->GetFormAddr()->IsEqualData(address) && !f->Closing()) return f;
    return nullptr;
  }
  static std::string MessageOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Runs the steps one per 10 ms tick while a modal run waits.
  void Steps(std::vector<std::function<void()>> steps) {
    backend->SetAutoAdvance(true);
    auto list = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<size_t>(0);
    timer = platform::Application->AddTimer(10, [list, next] {
      if (*next < list->size()) (*list)[(*next)++]();
    });
  }
  void StopSteps() {
    if (timer) platform::Application->RemoveTimer(timer);
    timer = 0;
  }
  TKxMessageBox* Box() const {
    platform::TWinControl* host = platform::Application->MainForm();
    for (int i = 0; host && i < host->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(host->Controls(i)); box && box->Visible()) return box;
    return nullptr;
  }
  // The import with the file dialog answering the path.
  void Import(const std::string& path) {
    FileDialogHook() = [this, path](TFileDialogOptions& options, std::string& chosen) {
      dialogTitle = options.Title;
      dialogFilter = options.Filter;
      chosen = path;
      return true;
    };
    Plugin()->FormImportAction()->Execute();
  }

  TClientSession* session = nullptr;
  TOMType* person = nullptr;
  uint32_t timer = 0;
  std::string dialogTitle, dialogFilter;
};

TEST_F(FormCommandsTest, TheConstructorFormIsFoundOnTheClassOrRefused) {
  std::unique_ptr<TOMFormAddr> card = CreateClassForm(*person, "Карточка"_cp, ftClass, fkObject);
  TDesignForm* form = Open(*card);
  ASSERT_NE(form, nullptr);
  TKxAction* action = form->ConstructorFormAction();
  EXPECT_EQ(action->Caption(), std::string(kConstructorFormCaption));
  EXPECT_FALSE(action->Visible()) << "run mode";
  session->SetDesignMode(true);
  EXPECT_TRUE(action->Visible()) << "design mode";

  EXPECT_EQ(MessageOf([&] { form->OpenConstructorForm(); }), std::string(kNoConstructorForm));

  std::unique_ptr<TOMFormAddr> constructor = CreateClassForm(*person, "Конструктор"_cp, ftConstruct, fkObject);
  std::unique_ptr<TOMFormAddr> asked;
  TKxCustomAction* anchor = nullptr;
  TSessTestFormPlugin::Build = [&](TFormLoadParams& request) -> TCoreComponent* {
    if (auto* a = dynamic_cast<const TOMFormAddr*>(request.Value())) asked = std::make_unique<TOMFormAddr>(a->IDT, a->UIDF);
    anchor = request.InvokingAction;
    return new TSessTestFormEntity(nullptr);
  };
  form->OpenConstructorForm();
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(asked->IsEqualData(*constructor));
  EXPECT_EQ(anchor, action) << "loaded at the action";
}

TEST_F(FormCommandsTest, ADamagedOrDeclinedImportLeavesTheFormAndASoundOneReloadsIt) {
  std::unique_ptr<TOMFormAddr> card = CreateClassForm(*person, "Карточка"_cp, ftClass, fkObject);
  std::unique_ptr<TOMFormAddr> list = CreateClassForm(*person, "Список"_cp, ftClass, fkList);
  TDesignForm* form = Open(*card);
  ASSERT_NE(form, nullptr);
  session->SetDesignMode(true);
  session->Selection().SetPrimary(form);
  session->UpdateDesignActions();
  ASSERT_TRUE(Plugin()->FormImportAction()->Visible()) << "offered for a selected form";

  const std::string damaged = tmp.File("damaged.kxf");
  std::ofstream(damaged, std::ios::binary) << "not a form file";
  EXPECT_NE(MessageOf([&] { Import(damaged); }), "");
  EXPECT_EQ(dialogTitle, std::string(kFormImportTitle));
  EXPECT_EQ(dialogFilter, std::string(kFormImportFilter));
  EXPECT_EQ(OpenForm(*card), form) << "a damaged file: the form stays";
  EXPECT_FALSE(form->Declined());

  // A list form's file into the object form: the question, No changes nothing.
  const std::string other = tmp.File("list.kxf");
  ExportForm(*list, other);
  bool asked = false;
  Steps({[&] { asked = Box() != nullptr; },
         [&] {
           if (TKxMessageBox* box = Box()) box->DialogAction(TKxCustomDialog::daNo)->Execute();
         }});
  EXPECT_EQ(MessageOf([&] { Import(other); }), "");
  StopSteps();
  EXPECT_TRUE(asked);
  EXPECT_EQ(OpenForm(*card), form) << "declined: the form stays";
  EXPECT_FALSE(form->Declined());

  ClearNotice();
  const std::string own = tmp.File("own.kxf");
  form->SaveResource();
  ExportForm(*card, own);
  Import(own);
  Run();
  TDesignForm* reloaded = OpenForm(*card);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, form) << "the form was loaded again";
  EXPECT_EQ(NoticeText(), std::string(kFormImportedNotice));

  FileDialogHook() = [](TFileDialogOptions&, std::string&) { return false; };
  session->Selection().SetPrimary(reloaded);
  session->UpdateDesignActions();
  Plugin()->FormImportAction()->Execute();
  Run();
  EXPECT_EQ(OpenForm(*card), reloaded) << "Cancel does nothing";
}

TEST_F(FormCommandsTest, NothingIsOfferedWhileAConstructorDesktopShows) {
  std::unique_ptr<TOMFormAddr> card = CreateClassForm(*person, "Карточка"_cp, ftClass, fkObject);
  TDesignForm* form = Open(*card);
  ASSERT_NE(form, nullptr);
  session->SetDesignMode(true);
  session->Selection().SetPrimary(form);
  session->UpdateDesignActions();
  EXPECT_TRUE(Plugin()->FormPropAction()->Visible());
  session->SetDesignDesktop(true);
  session->UpdateDesignActions();
  EXPECT_FALSE(Plugin()->FormPropAction()->Visible());
  EXPECT_FALSE(Plugin()->FormExportAction()->Visible());
}

}  // namespace
}  // namespace kx::testing
