// The reports plugin in a designer's local session: report forms built only for kind-2 forms, the
// report button wizard (its pages by the number of data sources), the placing of bands, labels, frames
// and tables on a report page with the table wizard confirmed or cancelled, the errors of a placing on
// the wrong class, the mapper's rules, and "Создать отчет" in the form page's popup menu.
#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/kx_menu.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "platform/scope_exit.h"
#include "platform/tests/error_text.h"
#include "reports/report_button.h"
#include "reports/report_dialogs.h"
#include "reports/reports_plugin.h"
#include "reports/tests/report_generation_fixture.h"
#include "scenario/client_application.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_common.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/tests/scripted_design_dialogs.h"

namespace kx::testing {
namespace {

// An ordinary data form: kind 2, a container, a panel on the desktop, data sources of persons.
class TRPDataForm : public TScenarioEntity {
  KX_CLASS(TRPDataForm, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // Kind and container are answered from the public fields, so the mapper test can turn the same
  // class into a text report or a plain entity without more subclasses.
  int32_t EntityKind() const override { return Kind; }
  int32_t IsContainer() const override { return Container; }
  TCustomDataSource* CreateDataSource() override { return new TCustomDataSource(nullptr); }
  // The panel is handed over with SetControl before the base method runs, so the base works with a
  // control that already has its parent and bounds.
  void CreateControl() override {
    auto* panel = new TKxPanel(this);
    panel->SetParent(ClientApplication()->GetDesktop());
    panel->SetBounds(0, 0, 600, 400);
    SetControl(panel);
    TScenarioEntity::CreateControl();
  }
  // Sources keep the order in which they are added, and the tests rely on it when they take
  // front() or back() of OwnDataSources. The returned pointer is borrowed from the form.
  TCustomDataSource* AddSource(std::string_view name, int32_t idt) {
    TCustomDataSource* ds = CreateOwnDataSource(true);
    ds->SetName(name);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    return ds;
  }
  int32_t Kind = 2, Container = 2;
};

// Each test works with the plugin that the application itself created from the registered class.
// Wizards run without a user: a test installs a runner that drives the dialog and answers its
// modal result.
class ReportsPluginTest : public ReportGenerationFixture {
 protected:
  // Replaces the test form plugin of the session fixture, so the report forms loaded in these
  // tests are built by TReportsPlugin itself.
  std::vector<const TClassInfo*> ReportPluginClasses() override { return {&TReportsPlugin::StaticClass()}; }

  void SetUp() override {
    ReportGenerationFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // code below would go on to use an application that may not have started.
    if (HasFatalFailure()) return;
    plugin = dynamic_cast<TReportsPlugin*>(ClientApplication()->FindPlugin(TReportsPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
  }
  void TearDown() override {
    // The runner captures the fixture and, through the test's lambda, references to the test's
    // locals, so it must not outlive the test. The data form is then freed while the session it
    // was given still exists.
    SetReportWizardRunner(nullptr);
    if (dataForm) dataForm->Free();
    ReportGenerationFixture::TearDown();
  }
  // Session and directory are set before BuildControl. TearDown frees the one form held in
  // dataForm, so a test calls this once.
  TRPDataForm* MakeDataForm() {
    dataForm = new TRPDataForm(nullptr);
    dataForm->SetSession(session);
    dataForm->SetDirectory(std::make_unique<TDSDirectory>());
    dataForm->BuildControl();
    // A new button takes the focus: the desktop is shown as in the designer.
    ClientApplication()->MainForm()->Show();
    Run();
    return dataForm;
  }
  // The wizard is driven by `drive`, which answers its modal result.
  template <class W>
  void DriveWizard(std::function<int32_t(W&)> drive) {
    // The runner takes the place of the modal loop: it shows the wizard, lets pending work run and
    // then calls the test. A wizard of another class is reported and cancelled instead of being
    // passed on as a null pointer. The lambda is copied, but whatever it captures by reference
    // must live until the wizard has run.
    SetReportWizardRunner([drive, this](TKxMasterDialog& wizard) {
      auto* typed = dynamic_cast<W*>(&wizard);
      EXPECT_NE(typed, nullptr);
      if (!typed) return static_cast<int32_t>(mrCancel);
      wizard.FirstShow();
      Run();
      return drive(*typed);
    });
  }
  static std::string ItemText(TKxCustomTree* tree, size_t i) {
    const auto& items = tree->GetAllItems();
    return i < items.size() ? static_cast<TKxTreeItem*>(items[i])->Text() : "<none>";
  }
  // A report form with one page and a main band on it.
  TReportPanel* ReportBand() {
    // NewReport also replaces the fixture's address, and the new page is kept in the page member,
    // which the tests below use as a target.
    TReportForm* form = NewReport();
    page = NewPage(form);
    return AddBand(page, rptMain, 400);
  }

  TReportsPlugin* plugin = nullptr;
  TRPDataForm* dataForm = nullptr;
  TReportPage* page = nullptr;
};

TEST_F(ReportsPluginTest, BuildsReportFormsOnlyForKindTwoFormsOwnedByTheRequestsOwner) {
  std::unique_ptr<TOMFormAddr> report = NewReportDecl();
  TFormLoadParams request;
  TScenarioEntity owner(nullptr);
  request.Owner = &owner;
  request.SetValue(std::make_unique<TOMFormAddr>(*report));
  auto* form = dynamic_cast<TReportForm*>(session->LoadForm(request));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Owner(), &owner);
  // The form is freed while its owner, a local of this test, is still alive.
  form->Free();
  TOMType* person = GetOMGlobal().GetTypeByAddr(TOMTypeAddr(declaration.Person->IDT));
  std::unique_ptr<TOMFormAddr> dataDecl = CreateClassForm(*person, "Карточка"_cp, ftClass, fkObject);
  TFormLoadParams data;
  data.SetValue(std::make_unique<TOMFormAddr>(*dataDecl));
  // The plugin passes over a form of type ftClass and nothing else in this session builds it, so
  // the load ends in the general error and not in an error of the plugin.
  EXPECT_EQ(MessageOf([&] { session->LoadForm(data); }), std::string(kFormNotLoaded)) << "left to other plugins";
}

TEST_F(ReportsPluginTest, TheButtonWizardSkipsTheSourcePageWithOneSourceAndPlacesTheChosenForm) {
  // The report declaration must exist before the wizard opens, because the form page lists the
  // report forms of the chosen class.
  address = NewReportDecl();
  MakeDataForm()->AddSource("Персоны"_cp, declaration.Person->IDT);
  session->Selection().SetPrimary(dataForm);
  std::string firstPage, classItem, formItem;
  // Starts with the value that fails the check below, so a wizard that never ran can't pass for
  // one with OK disabled.
  bool okBeforeChoice = true;
  DriveWizard<TPlaceReportMaster>([&](TPlaceReportMaster& w) {
    firstPage = w.HeaderLabel()->Text().Text();
    classItem = ItemText(w.ClassTree(), 0);
    // With a single source the wizard opens on the class page, so one Next is enough to reach the
    // forms.
    w.NextAction()->Execute();
    formItem = ItemText(w.FormTree(), 0);
    okBeforeChoice = w.DialogAction(TKxCustomDialog::daOk)->Enabled();
    w.FormTree()->SelectItem(w.FormTree()->GetAllItems().front());
    EXPECT_TRUE(w.DialogAction(TKxCustomDialog::daOk)->Enabled());
    // The runner returns mrOk directly and no OK button is pressed, so the choice has to be
    // applied by hand first.
    w.Apply();
    return static_cast<int32_t>(mrOk);
  });
  TDReportButton* button = plugin->PlaceReportButton(*session);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(firstPage, std::string(kReportClassPageCaption));
  EXPECT_EQ(classItem, " " + GetEntityCaption(GetOMGlobal().GetTypeByAddr(TOMTypeAddr(declaration.Person->IDT))));
  EXPECT_EQ(formItem, std::string("Отчет по персонам"_cp));
  EXPECT_FALSE(okBeforeChoice);
  EXPECT_EQ(button->GetParentEntity(), dataForm);
  EXPECT_EQ(button->GetDataSource(), dataForm->OwnDataSources().front());
  ASSERT_NE(button->GetFormAddr(), nullptr);
  EXPECT_TRUE(button->GetFormAddr()->IsEqualData(*address));
  EXPECT_EQ(button->GetAttrAddr(), nullptr) << "the class itself was chosen";
  // The new button takes its caption from the name of the chosen report form.
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Отчет по персонам"_cp));
}

TEST_F(ReportsPluginTest, TheButtonWizardAsksForTheSourceWithTwoAndSaysWhyWithNone) {
  MakeDataForm();
  session->Selection().SetPrimary(dataForm);
  // None: no wizard, a notice, nothing placed.
  bool shown = false;
  // The flag only records whether a wizard was opened: without data sources the plugin must give
  // its notice before it gets that far.
  DriveWizard<TPlaceReportMaster>([&](TPlaceReportMaster&) {
    shown = true;
    return static_cast<int32_t>(mrCancel);
  });
  EXPECT_EQ(plugin->PlaceReportButton(*session), nullptr);
  EXPECT_FALSE(shown);
  EXPECT_EQ(NoticeText(), std::string(kReportButtonNoSources));
  ClearNotice();
  // Two: the source page first, Next only with a choice; cancelled, nothing placed.
  dataForm->AddSource("Первый"_cp, declaration.Person->IDT);
  dataForm->AddSource("Второй"_cp, declaration.Person->IDT);
  // Hides the fixture's page member within this test: here it is the caption of the page the
  // wizard opens on.
  std::string page;
  bool nextWithout = true, nextWith = false;
  DriveWizard<TPlaceReportMaster>([&](TPlaceReportMaster& w) {
    page = w.HeaderLabel()->Text().Text();
    // Clearing the selection and refreshing the actions shows Next without a source, whatever the
    // wizard may have selected on opening. The later SelectItem needs no such call, as it
    // refreshes the actions itself.
    w.SourceTree()->ClearSelection();
    w.UpdateState();
    nextWithout = w.NextAction()->Enabled();
    w.SourceTree()->SelectItem(w.SourceTree()->GetAllItems().back());
    nextWith = w.NextAction()->Enabled();
    w.NextAction()->Execute();
    // The tree lists the sources in the order of the form, so its last item stands for the last
    // source added.
    EXPECT_EQ(w.ChosenSource(), dataForm->OwnDataSources().back());
    return static_cast<int32_t>(mrCancel);
  });
  EXPECT_EQ(plugin->PlaceReportButton(*session), nullptr);
  EXPECT_EQ(page, std::string(kReportSourcePageCaption));
  EXPECT_FALSE(nextWithout);
  EXPECT_TRUE(nextWith);
  EXPECT_EQ(dataForm->GetChildCount(), 0);
}

// The form page's popup menu offers "Создать отчет": the form dialog is asked for a report form of the
// page's class with the type fixed, as a list view for a list source and an object view for one object;
// a form made there joins the tree selected (OK enabled), a cancelled dialog changes nothing.
TEST_F(ReportsPluginTest, TheFormPagesPopupMenuCreatesAReportFormThroughTheFormDialog) {
  address = NewReportDecl();
  TCustomDataSource* persons = MakeDataForm()->AddSource("Персоны"_cp, declaration.Person->IDT);
  session->Selection().SetPrimary(dataForm);
  TOMType* personType = GetOMGlobal().GetTypeByAddr(TOMTypeAddr(declaration.Person->IDT));
  ASSERT_NE(personType, nullptr);
  // Takes the place of the form dialog: it hands out the forms queued in CreatedForms and records
  // the requests. With nothing queued it acts as a cancelled dialog, which the third case uses.
  test::TScriptedDesignDialogs dialogs;
  struct TCase {
    const char* What;
    bool List, Made;
    uint8_t View;
  } cases[] = {
      {"a list source, a form made", true, true, 2},
      {"a source of one object, a form made", false, true, 1},
      {"the dialog cancelled", true, false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    persons->SetIsList(c.List);
    std::unique_ptr<TOMFormAddr> made;
    if (c.Made) {
      made = CreateClassForm(*personType, "Новый отчет"_cp, ftReport, fkList);
      dialogs.CreatedForms.push_back(std::make_unique<TOMFormAddr>(*made));
    }
    // Requests pile up over the cases, so the count is taken anew in each: the second case starts
    // at 1 and must end at 2.
    const size_t asked = dialogs.FormRequests.size();
    std::string caption, selected;
    size_t formsBefore = 0, formsAfter = 0;
    bool offeredBefore = true, ok = false;
    const TKxButton* createButton = nullptr;  // compared only: the wizard is gone after the drive
    DriveWizard<TPlaceReportMaster>([&](TPlaceReportMaster& w) {
      offeredBefore = w.CreateReportAction()->Enabled();
      w.NextAction()->Execute();
      formsBefore = w.FormTree()->GetAllItems().size();
      // Gives the item only if the popup has a single enabled command, so this also checks that
      // nothing else is offered there.
      auto* item = dynamic_cast<TKxMenuItem*>(w.FormTreePopup()->SingleCommandItem());
      EXPECT_NE(item, nullptr) << "one enabled command in the popup";
      if (!item) return static_cast<int32_t>(mrCancel);
      caption = item->CaptionContainer().Text();
      createButton = w.CreateReportButton();
      item->Click();
      formsAfter = w.FormTree()->GetAllItems().size();
      if (TKxCustomTreeItem* chosen = w.FormTree()->GetSelectedItem()) selected = static_cast<TKxTreeItem*>(chosen)->Text();
      ok = w.DialogAction(TKxCustomDialog::daOk)->Enabled();
      // The wizard is cancelled in all three cases, since what matters is its state after the
      // popup command. PlaceReportButton therefore returns null even when a form was made.
      return static_cast<int32_t>(mrCancel);
    });
    EXPECT_EQ(plugin->PlaceReportButton(*session), nullptr);
    EXPECT_FALSE(offeredBefore) << "not on the class page";
    EXPECT_EQ(caption, std::string(kCreateReportCaption));
    ASSERT_EQ(dialogs.FormRequests.size(), asked + 1);
    const TFormCreateRequest& request = dialogs.FormRequests.back();
    EXPECT_EQ(dialogs.FormRequestClasses.back(), declaration.Person->IDT);
    EXPECT_EQ(request.FormType, 2);
    EXPECT_FALSE(request.TypeChangeable);
    EXPECT_EQ(request.View, c.View);
    ASSERT_NE(createButton, nullptr);
    EXPECT_EQ(request.Anchor, createButton) << "the dialog opens at the wizard's button";
    // Compared as a difference because the cases share one session. A cancelled form dialog must
    // leave the tree at the same size, with nothing selected and OK disabled.
    EXPECT_EQ(formsAfter, formsBefore + (c.Made ? 1 : 0));
    EXPECT_EQ(selected, c.Made ? std::string("Новый отчет"_cp) : std::string());
    EXPECT_EQ(ok, c.Made);
  }
}

TEST_F(ReportsPluginTest, TheTableWizardMakesTheBandsAskedForOrLeavesNoTable) {
  TReportPanel* band = ReportBand();
  struct TCase {
    const char* What;
    int32_t Result;
    bool Header, Footer;
    // Bands are listed in the order of the table's children, with the data line first and the
    // header after it, which is not their order from top to bottom.
    std::vector<TReportPanelType> Bands;
  } cases[] = {
      {"cancelled", mrCancel, true, false, {}},
      {"as offered", mrOk, true, false, {rptLine, rptHeader}},
      {"both boxes", mrOk, true, true, {rptLine, rptHeader, rptFooter}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The starting values are the opposite of what is expected, so the checks fail if the wizard
    // is never driven.
    bool headerTicked = false, footerTicked = true, nextWithout = true;
    size_t offered = 0;
    DriveWizard<TReportPlaceTableDialog>([&](TReportPlaceTableDialog& w) {
      offered = w.SourceTree()->GetAllItems().size();
      nextWithout = w.NextAction()->Enabled();
      // Leaves before front() is called on an empty list; the check of the offered count below
      // then reports the failure.
      if (offered == 0) return static_cast<int32_t>(mrCancel);
      w.SourceTree()->SelectItem(w.SourceTree()->GetAllItems().front());
      w.NextAction()->Execute();
      EXPECT_EQ(w.CurrentPage(), w.SetupPage());
      headerTicked = w.HeaderCheck()->Checked();
      footerTicked = w.FooterCheck()->Checked();
      // The boxes are set in the cancelled case too, so it shows that choices made in the wizard
      // have no effect without Apply.
      w.HeaderCheck()->SetChecked(c.Header);
      w.FooterCheck()->SetChecked(c.Footer);
      if (c.Result == mrOk) w.Apply();
      return c.Result;
    });
    // Tables made by earlier cases stay on the band, so the count is taken just before each
    // placing.
    const int32_t before = band->GetChildCount();
    session->Selection().SetPrimary(band);
    TReportTable* table = plugin->PlaceTable(*session);
    Run();
    EXPECT_EQ(offered, 1u) << "the report form's list source";
    EXPECT_FALSE(nextWithout);
    EXPECT_TRUE(headerTicked);
    EXPECT_FALSE(footerTicked);
    if (c.Bands.empty()) {
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(band->GetChildCount(), before) << "no table is left behind";
      continue;
    }
    ASSERT_NE(table, nullptr);
    std::vector<TReportPanelType> bands;
    for (int32_t i = 0; i < table->GetChildCount(); ++i)
      bands.push_back(dynamic_cast<TReportPanel*>(table->GetChild(i))->GetPanelType());
    EXPECT_EQ(bands, c.Bands);
    // Each band made by the wizard is 50 high and the table is exactly their sum: 100 for a line
    // and a header, 150 with a footer.
    EXPECT_EQ(table->Table()->BoundsRect().Height(), static_cast<int32_t>(c.Bands.size()) * 50);
    EXPECT_NE(table->GetDataSource(), nullptr);
  }
}

TEST_F(ReportsPluginTest, BandsLabelsAndFramesArePlacedOnTheirTargetsAndAWrongTargetIsAClearError) {
  TReportPanel* band = ReportBand();
  // A main panel is placed on the selected page, next to the band that ReportBand has already put
  // there. Labels and frames need a band selected instead.
  session->Selection().SetPrimary(page);
  TReportPanel* main = plugin->PlaceMainPanel(*session);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetParentEntity(), page);
  EXPECT_EQ(main->GetPanelType(), rptMain);
  session->Selection().SetPrimary(band);
  TReportDecor* label = plugin->PlaceDecor(*session, true);
  TReportDecor* frame = plugin->PlaceDecor(*session, false);
  ASSERT_NE(label, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(label->GetDecorType(), dtText);
  EXPECT_EQ(frame->GetDecorType(), dtFrame);
  EXPECT_EQ(label->GetParentEntity(), band);
  // Wrong targets: a band for the main panel, the page for a label or a table.
  const int32_t pageChildren = page->GetChildCount(), bandChildren = band->GetChildCount();
  session->Selection().SetPrimary(band);
  // The message names the class of the selected entity first and the required one second. The page
  // fails for labels and tables because it is not a TReportItem, while a band is one.
  EXPECT_EQ(MessageOf([&] { plugin->PlaceMainPanel(*session); }),
            std::string("Неверный класс сущности: TReportPanel вместо TReportPage"_cp));
  session->Selection().SetPrimary(page);
  EXPECT_EQ(MessageOf([&] { plugin->PlaceDecor(*session, true); }),
            std::string("Неверный класс сущности: TReportPage вместо TReportItem"_cp));
  EXPECT_EQ(MessageOf([&] { plugin->PlaceTable(*session); }),
            std::string("Неверный класс сущности: TReportPage вместо TReportItem"_cp));
  // A refused placing must leave no half-made entity behind, so the target is checked before
  // anything is added to it.
  EXPECT_EQ(page->GetChildCount(), pageChildren);
  EXPECT_EQ(band->GetChildCount(), bandChildren);
}

TEST_F(ReportsPluginTest, TheMapperOffersEachActionOnlyWhereItFits) {
  const auto named = [&](std::string_view name) {
    TKxCustomAction* action = session->DesignActions().FindByName(name);
    if (!action) {
      action = TDesignAction::CreateNamed(plugin, 0xFF, name, name, "", "", nullptr, 0);
      session->AddAction(action);
    }
    return action;
  };
  TKxCustomAction* del = named(kDeleteActionName);
  TKxCustomAction* visual = named(kVisualPropsActionName);
  TKxCustomAction* decorPanel = named(kCreatePanelActionName);
  TKxCustomAction* dsProps = named("ShowDSProps");
  TKxCustomAction* place = named("PlaceAction");

  TReportPanel* mainBand = ReportBand();
  // The type is set in the callback, which Place runs before it attaches the entity to its parent
  // and builds the control.
  auto* line = Place<TReportPanel>(mainBand, [](TReportPanel* p) { p->SetPanelType(rptLine); });
  auto* header = Place<TReportPanel>(mainBand, [](TReportPanel* p) { p->SetPanelType(rptHeader); });
  auto* title = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptBottomRunTitle); });
  auto* decor = Place<TReportDecor>(mainBand, [](TReportDecor* d) { d->SetDecorType(dtText); });
  auto* table = Place<TReportTable>(mainBand);
  MakeDataForm();
  // These two get a session but no control, as the mapper is asked only about their kind and
  // container. They are locals, so the selection must let go of them before the test ends.
  TRPDataForm plainEntity(nullptr), textReport(nullptr);
  plainEntity.Container = 0;
  textReport.Kind = 4;
  textReport.Container = 0;
  for (TRPDataForm* e : {&plainEntity, &textReport}) e->SetSession(session);

  TRepActionMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(session, &context);
  // Apart from the entity and its label, the columns are the visibility expected after mapping.
  // VisualAndPanel covers two actions that follow the same rule.
  struct TCase {
    TScenarioEntity* Selected;
    const char* What;
    bool Button, MainPanel, Elements, Delete, VisualAndPanel, DSProps, Place;
  } cases[] = {
      {dataForm, "data form", true, false, false, true, true, false, true},
      {&plainEntity, "kind 2, no container", false, false, false, true, true, false, true},
      {&textReport, "text report", false, false, false, true, false, false, true},
      {page, "page", false, true, false, false, true, true, true},
      {mainBand, "main band", false, false, true, true, true, true, true},
      {line, "data line", false, false, true, false, true, false, true},
      {header, "table header", false, false, true, true, true, false, true},
      {title, "bottom running title", false, false, true, true, true, true, true},
      {decor, "label", false, false, true, true, true, false, true},
      {table, "table", false, false, false, true, true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    session->Selection().SetPrimary(c.Selected);
    // The order matters: the context is emptied, filled with what others would allow, and only
    // then mapped. Delete stays hidden for the page and the data line although it was allowed, so
    // the mapper also takes actions away.
    context.Clear();
    // What the other mappers offer everywhere; the placing action only on some.
    for (TKxCustomAction* a : {del, visual, decorPanel}) context.Allow(a);
    // Placing is allowed beforehand for the table, where the mapper must remove it, but not for
    // bands and labels, where the mapper must add it. ShowDSProps is not allowed for any entity
    // here, so its visibility comes from the mapper alone.
    if (c.Selected == table || c.Selected == dataForm || c.Selected == page || c.Selected == &plainEntity ||
        c.Selected == &textReport)
      context.Allow(place);
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin->Action(0)), c.Button);
    EXPECT_EQ(context.IsVisible(plugin->Action(1)), c.MainPanel);
    // Action 0 places the report button and action 1 the main panel; the remaining ones share a
    // single rule and are checked together, with the index naming the one that differs.
    for (size_t i = 2; i < kReportsActionCount; ++i) EXPECT_EQ(context.IsVisible(plugin->Action(i)), c.Elements) << i;
    EXPECT_EQ(context.IsVisible(del), c.Delete);
    EXPECT_EQ(context.IsVisible(visual), c.VisualAndPanel);
    EXPECT_EQ(context.IsVisible(decorPanel), c.VisualAndPanel);
    EXPECT_EQ(context.IsVisible(dsProps), c.DSProps);
    EXPECT_EQ(context.IsVisible(place), c.Place);
  }
  // The selection is cleared while the local entities still exist, so the session isn't left
  // pointing at destroyed objects during TearDown.
  session->Selection().SetPrimary(nullptr);
}

}  // namespace
}  // namespace kx::testing
