// The report button in a designer's local session with the reports plugin building the report forms: its
// enabling in run mode, the question during an edit, design mode opening the form without generating,
// generation with and without quick print (the viewer replaced by a recording program), the clean end
// of a failed generation and the errors of a button whose form is missing or no report.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/button.h"
#include "controls/desktop_panel.h"
#include "platform/tests/error_text.h"
#include "reports/quick_print.h"
#include "reports/report_button.h"
#include "reports/reports_plugin.h"
#include "reports/tests/report_generation_fixture.h"
#include "scenario/client_application.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_plugin.h"

namespace kx::testing {
namespace {

class ReportButtonTest : public ReportGenerationFixture {
 protected:
  std::vector<const TClassInfo*> ReportPluginClasses() override {
    return {&TReportsPlugin::StaticClass(), &TDPQuickPrint::StaticClass()};
  }

  void SetUp() override {
    ReportGenerationFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterReportsPlugin();
    // A stored report of persons: one page whose main band holds a title.
    TReportForm* design = NewReport();
    ASSERT_NE(design, nullptr);
    AddText(AddBand(NewPage(design), rptMain, 100), {0, 0, 800, 50}, "Persons");
    design->SaveResource();
    design->Free();
    Run();
    // The data form's side: a host owning a data source of persons.
    host = new TScenarioEntity(nullptr);
    host->SetSession(session);
    ds = dynamic_cast<TClDataSource*>(host->CreateOwnDataSource(true));
    ASSERT_NE(ds, nullptr);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(declaration.Person->IDT));
  }
  void TearDown() override {
    if (button) button->Free();
    if (host) host->Free();
    ReportGenerationFixture::TearDown();
  }

  void SetRunMode(bool run) {
    session->SetDesignMode(!run);
    session->SetDesignDesktop(false);
    Run();
  }
  TDReportButton* MakeButton(TOMFormAddr* form, bool quickPrint = false) {
    button = new TDReportButton(nullptr);
    button->SetSession(session);
    button->SetDataSource(ds);
    button->SetFormAddr(form);
    button->SetQuickPrint(quickPrint);
    button->BuildControl();
    button->Button()->SetParent(ClientApplication()->GetDesktop());
    return button;
  }
  TDReportButton* MakeButton(bool quickPrint = false) {
    return MakeButton(new TOMFormAddr(address->IDT, address->UIDF), quickPrint);
  }
  // A selection of one person arrives (`modifying`: with a modification open).
  void SelectPerson(bool modifying = false) {
    TDSSelection& selection = ds->Selection();
    selection.SetRowCount(1);
    selection.GetRow(0).Main().SetAddr(TOMDObjAddr::Create(1));
    selection.CurrentRow = 0;
    selection.ModifyMode = modifying ? 1 : 0;
    ds->SelectionArrived();
    Run();
  }
  int32_t ReportFormsOpen() const {
    int32_t count = 0;
    for (int32_t i = 0; i < session->GetOpenFormCount(); ++i)
      if (dynamic_cast<TReportForm*>(session->GetOpenForm(i))) ++count;
    return count;
  }

  // Whether this test wrote a report listing (LastReportListing is the process's, so an earlier test's
  // generation would still show there).
  bool ListingWritten() const {
    std::error_code ec;
    const std::filesystem::path folder = tmp.Path() / "reports";
    return std::filesystem::is_directory(folder, ec) && !std::filesystem::is_empty(folder, ec);
  }

  TScenarioEntity* host = nullptr;
  TClDataSource* ds = nullptr;
  TDReportButton* button = nullptr;
};

TEST_F(ReportButtonTest, ShowsThePrinterAndTheFormsNameAndInRunModeNeedsACurrentObject) {
  SetRunMode(true);
  MakeButton();
  EXPECT_EQ(button->Button()->Image().ImageAddr(), "printer");
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Отчет по персонам"_cp));
  EXPECT_TRUE(button->GetBehaviorFlags() & kEntityFollowsSelection);
  button->UpdateHint();
  EXPECT_FALSE(button->Button()->Enabled()) << "no current object yet";
  SelectPerson();
  EXPECT_TRUE(button->Button()->Enabled()) << "the arriving selection enables it";
  SetRunMode(false);
  button->SetDataSource(nullptr);
  button->UpdateHint();
  EXPECT_TRUE(button->Button()->Enabled()) << "design mode: always";
}

TEST_F(ReportButtonTest, DuringAnEditNoLeavesTheModificationOpenAndRunsNothing) {
  SetRunMode(true);
  MakeButton();
  SelectPerson(true);
  ASSERT_TRUE(ds->IsModifying());
  answer = mrNo;
  // The question stands at the button: the hook sees the button's control as its anchor.
  TObject* anchor = nullptr;
  FormQuestionHook() = [&, fixtureHook = FormQuestionHook()](std::string_view caption, std::string_view text,
                                                             TKxDialogButtons buttons) {
    anchor = FormQuestionAnchor();
    return fixtureHook(caption, text, buttons);
  };
  button->Execute();
  EXPECT_EQ(questions, (std::vector<std::string>{std::string("Печать отчета|Необходимо применение изменений.\nПродолжить?"_cp)}));
  EXPECT_EQ(anchor, button->Button());
  EXPECT_EQ(FormQuestionAnchor(), nullptr) << "the anchor lasts only while the question is asked";
  EXPECT_TRUE(ds->IsModifying());
  EXPECT_EQ(ReportFormsOpen(), 0);
  EXPECT_FALSE(ListingWritten());
}

TEST_F(ReportButtonTest, InDesignModeThePressOpensTheFormWithoutGeneratingAndASecondBringsItForward) {
  SetRunMode(false);
  ClientApplication()->MainForm()->Show();  // the report form comes forward on the shown desktop
  Run();
  MakeButton();
  button->Execute();
  TCustomFormEntity* open = FindOpenForm(*address);
  ASSERT_NE(dynamic_cast<TReportForm*>(open), nullptr);
  EXPECT_EQ(open->Owner(), button) << "the load request's owner owns the form";
  EXPECT_FALSE(ListingWritten());
  EXPECT_EQ(session->CurrentLoadRequest(), nullptr);
  button->Execute();
  EXPECT_EQ(ReportFormsOpen(), 1) << "the open form comes forward, no second one";
  EXPECT_EQ(FindOpenForm(*address), open);
}

TEST_F(ReportButtonTest, InRunModeThePressGeneratesWithQuickPrintAsSetAndFreesTheForm) {
  SetRunMode(true);
  TDPQuickPrint* quick = FindQuickPrint();
  ASSERT_NE(quick, nullptr);
  for (bool quickPrint : {false, true}) {
    SCOPED_TRACE(quickPrint ? "quick print" : "viewer shown");
    MakeButton(quickPrint);
    SelectPerson();
    button->Execute();
    const std::string listing = platform::Cp1251ToUtf8(LastReportListing());
    ASSERT_FALSE(listing.empty());
    std::vector<std::string> expected{listing};
    if (quickPrint) expected.insert(expected.begin(), "-q");
    EXPECT_EQ(ViewerArguments(), expected);
    EXPECT_EQ(ReportFormsOpen(), 0) << "the report form goes after the run";
    EXPECT_EQ(session->CurrentLoadRequest(), nullptr);
    EXPECT_FALSE(quick->QuickPrinting()) << "the setting is back";
    EXPECT_EQ(quick->SavedStateCount(), 0u);
    button->Free();
    button = nullptr;
  }
}

TEST_F(ReportButtonTest, AFailedGenerationRestoresQuickPrintAndFreesTheForm) {
  SetRunMode(true);
  TDPQuickPrint* quick = FindQuickPrint();
  ASSERT_NE(quick, nullptr);
  UseViewer("absent_viewer");
  MakeButton(true);
  SelectPerson();
  const std::string error = MessageOf([&] { button->Execute(); });
  EXPECT_EQ(error, std::string("Отсутствует утилита просмотра отчётов absent_viewer"_cp));
  EXPECT_FALSE(quick->QuickPrinting());
  EXPECT_EQ(quick->SavedStateCount(), 0u);
  EXPECT_EQ(ReportFormsOpen(), 0);
  EXPECT_EQ(session->CurrentLoadRequest(), nullptr);
}

TEST_F(ReportButtonTest, AMissingOrWrongFormIsAClearErrorNamingIt) {
  TOMType* person = GetOMGlobal().GetTypeByAddr(TOMTypeAddr(declaration.Person->IDT));
  ASSERT_NE(person, nullptr);
  std::unique_ptr<TOMFormAddr> dataForm = CreateClassForm(*person, "Карточка персоны"_cp, ftClass, fkObject);
  const TGUID unknown = NewGUID();
  TSessTestFormPlugin::Refuse = false;  // a data form plugin answers for the data form
  struct TCase {
    const char* What;
    TOMFormAddr* Form;
    std::string Error;
  } cases[] = {
      {"no form", nullptr, std::string("Отчётная форма не назначена"_cp)},
      {"an unknown form", new TOMFormAddr(address->IDT, unknown),
       std::string("Отчётная форма не найдена: "_cp) + TOMFormAddr(address->IDT, unknown).GetText()},
      {"a data form", new TOMFormAddr(*dataForm), std::string("Форма \"Карточка персоны\" не является отчётной"_cp)},
  };
  SetRunMode(false);
  const int32_t openBefore = session->GetOpenFormCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MakeButton(c.Form);
    EXPECT_EQ(MessageOf([&] { button->Execute(); }), c.Error);
    EXPECT_EQ(session->GetOpenFormCount(), openBefore) << "nothing is left open";
    button->Free();
    button = nullptr;
  }
}

}  // namespace
}  // namespace kx::testing
