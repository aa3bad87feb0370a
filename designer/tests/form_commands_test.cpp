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
#include "controls/kx_form.h"
#include "controls/kx_menu.h"
#include "designdialogs/class_forms.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "designer/form_actions.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_forms.h"
#include "platform/ui/application.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_files.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

// Each test runs a started application with a designer logged in. Forms are declared on a class,
// opened through the session like any other load request, and then driven by their actions.
// Questions and dialogs are answered by hooks or by timed steps.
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
    // An empty error text means that the designer's session started.
    ASSERT_EQ(StartError(Designer()), "");
    session = ClientSession();
    person = GetOMGlobal().GetType(30);
    ASSERT_NE(person, nullptr);
  }
  void TearDown() override {
    // The hook set by Import captures this fixture and would outlive it. The timer is stopped
    // while the application is still there.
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
    // Reports what was loaded instead and returns null, so callers assert on the result before
    // using it.
    if (!dynamic_cast<TDesignForm*>(entity)) ADD_FAILURE() << "loaded: " << (entity ? entity->ClassName() : std::string("nothing"));
    return dynamic_cast<TDesignForm*>(entity);
  }
  TDesignForm* OpenForm(const TOMFormAddr& address) const {
    for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
      if (auto* f = dynamic_cast<TDesignForm*>(session->GetOpenForm(i)))
        if (f->GetFormAddr() && f->GetFormAddr()->IsEqualData(address) && !f->Closing()) return f;
    return nullptr;
  }
  // An empty result means that the call raised nothing.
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
    // The steps and the position are shared with the timer's callback, which runs after this
    // function has returned. Ticks after the last step do nothing.
    auto list = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<size_t>(0);
    timer = platform::Application->AddTimer(10, [list, next] {
      // The position moves on before the step runs, so a step that itself waits in a modal run is
      // not started again by the next tick.
      if (*next < list->size()) (*list)[(*next)++]();
    });
  }
  void StopSteps() {
    // Zero means no timer, so a second call, such as the one in TearDown, does nothing.
    if (timer) platform::Application->RemoveTimer(timer);
    timer = 0;
  }
  // Message boxes are looked for among the main form's direct children. Hidden ones do not count,
  // so null means that no question is showing.
  TKxMessageBox* Box() const {
    platform::TWinControl* host = platform::Application->MainForm();
    for (int i = 0; host && i < host->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(host->Controls(i)); box && box->Visible()) return box;
    return nullptr;
  }
  // The import with the file dialog answering the path.
  void Import(const std::string& path) {
    // Returning true means a file was chosen. The path is captured by value because the hook stays
    // installed after Import returns.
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

  // The class has only the object form so far, so the command raises the message as an exception.
  EXPECT_EQ(MessageOf([&] { form->OpenConstructorForm(); }), std::string(kNoConstructorForm));

  std::unique_ptr<TOMFormAddr> constructor = CreateClassForm(*person, "Конструктор"_cp, ftConstruct, fkObject);
  std::unique_ptr<TOMFormAddr> asked;
  TKxCustomAction* anchor = nullptr;
  TSessTestFormPlugin::Build = [&](TFormLoadParams& request) -> TCoreComponent* {
    // The address is copied out of the request so that it can be compared after the load is over.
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
  // The visibility of the design actions follows the selection only after this update.
  session->UpdateDesignActions();
  ASSERT_TRUE(Plugin()->FormImportAction()->Visible()) << "offered for a selected form";

  const std::string damaged = tmp.File("damaged.kxf");
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // import reads it.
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
  // Queued before the import, because the question holds up Execute until it is answered. The
  // first tick only notes that the box is there, the second presses No.
  Steps({[&] { asked = Box() != nullptr; },
         [&] {
           if (TKxMessageBox* box = Box()) box->DialogAction(TKxCustomDialog::daNo)->Execute();
         }});
  EXPECT_EQ(MessageOf([&] { Import(other); }), "");
  StopSteps();
  EXPECT_TRUE(asked);
  EXPECT_EQ(OpenForm(*card), form) << "declined: the form stays";
  EXPECT_FALSE(form->Declined());

  // Clears any earlier notice, so the text checked below comes from this import.
  ClearNotice();
  const std::string own = tmp.File("own.kxf");
  form->SaveResource();
  ExportForm(*card, own);
  // The file was exported from this very form. No steps are queued, so nothing here would answer a
  // question.
  Import(own);
  Run();
  TDesignForm* reloaded = OpenForm(*card);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, form) << "the form was loaded again";
  EXPECT_EQ(NoticeText(), std::string(kFormImportedNotice));

  FileDialogHook() = [](TFileDialogOptions&, std::string&) { return false; };
  // The form selected before has been replaced, so the new one is selected to make the action
  // available again.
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
  // The only change: the form stays selected and design mode stays on.
  session->SetDesignDesktop(true);
  session->UpdateDesignActions();
  EXPECT_FALSE(Plugin()->FormPropAction()->Visible());
  EXPECT_FALSE(Plugin()->FormExportAction()->Visible());
}

// The header in design mode: the icon runs the one visible command of the form's menu, a right click
// opens the form's properties (a right click with Ctrl, or any in run mode, does not).
TEST_F(FormCommandsTest, TheHeaderRunsItsOnlyVisibleCommandAndARightClickOpensTheFormProperties) {
  std::unique_ptr<TOMFormAddr> card = CreateClassForm(*person, "Карточка"_cp, ftClass, fkObject);
  // Without a constructor form on the class the header's command would raise an error instead of
  // loading one.
  std::unique_ptr<TOMFormAddr> constructor = CreateClassForm(*person, "Конструктор"_cp, ftConstruct, fkObject);
  TDesignForm* first = Open(*card);
  ASSERT_NE(first, nullptr);
  // Saved, closed and opened again, so that the checks run on a form read from its stored resource
  // and not on a newly made one.
  first->SaveResource();
  first->CloseForm();
  Run();
  TDesignForm* form = Open(*card);  // loaded from its resource
  ASSERT_NE(form, nullptr);
  Run();
  const TFRConfiguration* conf = GetOMGlobal().FormsConf()->FindConfiguration(form->ConfigurationId());
  ASSERT_NE(conf, nullptr);
  std::string hint(kConfigurationHintFormat);
  hint.replace(hint.find("%s"), 2, conf->Name);
  EXPECT_EQ(form->Form()->Header()->Hint(), hint) << "a designer sees the form's configuration";
  ASSERT_NE(form->PopupMenu(), nullptr) << "the constructor form and refresh commands are in the menu";
  EXPECT_EQ(form->PopupMenu()->Items().Count(), 2);
  int loads = 0;
  // Counting starts here, so the loads that opened the form are not included.
  TSessTestFormPlugin::Build = [&](TFormLoadParams&) -> TCoreComponent* {
    ++loads;
    return new TSessTestFormEntity(nullptr);
  };
  session->SetDesignMode(true);
  // The menu has two items, but the refresh command is not visible in design mode, so the click
  // runs the remaining one at once.
  form->HeaderIconClick();
  EXPECT_EQ(loads, 1) << "design mode: the only visible item (the constructor form) runs";

  TKxFormHeader* header = form->Form()->Header();
  platform::TWinControl* parent = form->Form()->Parent();
  const auto dialogShown = [&] {
    for (int i = 0; parent && i < parent->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TOMFormPropsDialog*>(parent->Controls(i)); d && d->Visible()) return d;
    // The cast gives both returns the same type, which the lambda's deduced return type needs.
    return static_cast<TOMFormPropsDialog*>(nullptr);
  };
  const struct {
    const char* what;
    platform::TMouseButton button;
    TShiftState shift;
    bool design, opens;
  } cases[] = {
      {"design mode, plain right click", platform::mbRight, 0, true, true},
      {"with Ctrl", platform::mbRight, ssCtrl, true, false},
      {"left click", platform::mbLeft, 0, true, false},
      {"run mode", platform::mbRight, 0, false, false},
  };
  for (const auto& c : cases) {
    session->SetDesignMode(c.design);
    bool opened = false;
    // If the dialog opens, the step records it and closes it by setting a modal result, so that
    // HeaderClick can return. If none opens, the step finds nothing and the flag stays false.
    Steps({[&] {
      if (TOMFormPropsDialog* d = dialogShown()) {
        opened = true;
        d->SetModalResult(2);
      }
    }});
    form->HeaderClick({header, c.button, c.shift, {5, 5}, header->ClientToScreen(TPoint{5, 5})});
    Run();
    StopSteps();
    EXPECT_EQ(opened, c.opens) << c.what;
  }
}

// An inherited form (declared on the ancestor class) shows the marker in design mode only; No leaves
// it, Yes gives the form a declaration of its own on the class and the marker goes.
TEST_F(FormCommandsTest, AnInheritedFormShowsItsMarkerInDesignModeAndYesGivesItItsOwnDeclaration) {
  TOMType* employee = GetOMGlobal().GetType(declaration.Employee->IDT);
  ASSERT_NE(employee, nullptr);
  TOMType* ancestor = employee->GetParentType();
  ASSERT_NE(ancestor, nullptr);
  std::unique_ptr<TOMFormAddr> card = CreateClassForm(*ancestor, "Карточка"_cp, ftClass, fkObject);
  // The ancestor's form identifier together with the employee type's index: the same form,
  // addressed through the class that inherits it.
  const TOMFormAddr inherited(employee->Index, card->UIDF);
  TDesignForm* form = Open(inherited);
  ASSERT_NE(form, nullptr);
  TKxButton* marker = form->InheritedMarker();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->Hint(), std::string(kInheritedMarkerHint));
  EXPECT_FALSE(marker->Visible()) << "run mode";
  session->SetDesignMode(true);
  EXPECT_TRUE(marker->Visible()) << "design mode, no declaration of its own";

  std::vector<std::string> asked;
  // The hook reads this variable at each question, so changing it later turns the answer from No
  // to Yes without a new hook.
  int32_t answer = mrNo;
  FormQuestionHook() = [&](std::string_view caption, std::string_view text, TKxDialogButtons) {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    return answer;
  };
  form->OverrideForm();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::string(kOverrideFormCaption) + "|" + std::string(kOverrideFormQuestion));
  // The lookup on the employee class still finds the ancestor's declaration.
  EXPECT_TRUE(employee->FindForm(card->UIDF)->IsInherited()) << "No changes nothing";
  EXPECT_TRUE(marker->Visible());

  answer = mrYes;
  form->OverrideForm();
  // The hook refers to this test's local variables, so it must not stay set after them.
  FormQuestionHook() = nullptr;
  ASSERT_NE(employee->FindForm(card->UIDF), nullptr);
  EXPECT_FALSE(employee->FindForm(card->UIDF)->IsInherited()) << "its own declaration on the class";
  EXPECT_FALSE(marker->Visible());

  // The form declared on its own class never shows the marker.
  TDesignForm* own = Open(*card);
  // Opened through the ancestor, where the form is declared. Design mode is still on, so it is the
  // declaration and not the mode that hides the marker.
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->InheritedMarker()->Visible());
}

}  // namespace
}  // namespace kx::testing
