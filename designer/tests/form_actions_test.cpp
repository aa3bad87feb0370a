// The form's property page through the entity property dialog, and which design actions the form
// mapper offers for a selection.
#include "designer/form_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "controls/check_box.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/spin_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "dataparts/dp_grid.h"
#include "designdialogs/entity_prop_dialog.h"
#include "designer/data_forms.h"
#include "foundation/utilities.h"
#include "objmodel/om_addresses.h"
#include "scenario/app_signals.h"
#include "scenario/data_source.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// The page tests follow one path: values set on a form, OpenPage to load them into the dialog's
// page, edits in the page's controls, Apply, and then the form's getters. The mapper test needs no
// dialog and works on the session's selection and design actions.
class FormActionsTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    // The class list is global and may already be started by an earlier test in the same process.
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
  }
  void TearDown() override {
    // The dialog goes before the forms, since it was given one of them as its entity.
    if (dialog) dialog->Free();
    for (TDesignCustomForm* f : forms) f->Free();
    forms.clear();
    DoneAppSignals();
    DialogFixture::TearDown();
  }
  template <class F>
  F* MakeForm() {
    // Made without an owner, so the fixture remembers the form and frees it in TearDown.
    auto* f = new F(nullptr);
    forms.push_back(f);
    f->SetSession(&entities);
    return f;
  }
  // Returns null when the dialog has no form page for the entity. The dialog is kept for Apply and
  // TearDown, so a test opens one page at most.
  TFormPropPanel* OpenPage(TScenarioEntity* entity) {
    dialog = new TSEPropDialog(nullptr);
    dialog->SetParent(desktop);
    dialog->SetEntity(entity);
    dialog->Show();
    for (TSEPropPanel* page : dialog->Pages())
      if (auto* p = dynamic_cast<TFormPropPanel*>(page)) return p;
    return nullptr;
  }
  void Apply() { dialog->DialogAction(TKxCustomDialog::daApply)->Execute(); }

  TTestEntitySession entities;
  std::vector<TDesignCustomForm*> forms;
  TSEPropDialog* dialog = nullptr;
};

TEST_F(FormActionsTest, TheDataFormPageLoadsAndAppliesBothValuesTheIntervalTruncatedAndClamped) {
  TDesignObjectForm* form = MakeForm<TDesignObjectForm>();
  form->SetCanResize(true);
  form->SetAutoUpdateInterval(300);
  TFormPropPanel* page = OpenPage(form);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption, std::string(kFormPropCaption));
  EXPECT_TRUE(page->ResizeCheck()->Visible());
  EXPECT_TRUE(page->ResizeCheck()->Checked());
  EXPECT_EQ(page->IntervalEdit()->Value(), 300);

  page->ResizeCheck()->SetChecked(false);
  // Rounding would give 2501, so the fraction .9 tells the two apart.
  page->IntervalEdit()->SetValue(2500.9);
  Apply();
  EXPECT_FALSE(form->GetCanResize());
  EXPECT_EQ(form->AutoUpdateInterval(), 2500) << "truncated, not rounded";

  // Far above the largest 32-bit signed integer, 2147483647, which is what the form must end up
  // with. The negative value below is held at the other end, 0.
  page->IntervalEdit()->SetValue(1e13);
  Apply();
  EXPECT_EQ(form->AutoUpdateInterval(), 2147483647) << "beyond the range: clamped";
  page->IntervalEdit()->SetValue(-40);
  Apply();
  EXPECT_EQ(form->AutoUpdateInterval(), 0);
}

TEST_F(FormActionsTest, TheDesktopPageHidesTheResizeBoxAndAppliesTheInterval) {
  TDesignDesktop* desktopForm = MakeForm<TDesignDesktop>();
  desktopForm->SetAutoUpdateInterval(70);
  TFormPropPanel* page = OpenPage(desktopForm);
  ASSERT_NE(page, nullptr);
  // The box exists on the desktop's page too and is only hidden, so it can be asked for its
  // visibility.
  EXPECT_FALSE(page->ResizeCheck()->Visible());
  EXPECT_EQ(page->IntervalEdit()->Value(), 70);
  page->IntervalEdit()->SetValue(15.5);
  Apply();
  EXPECT_EQ(desktopForm->AutoUpdateInterval(), 15);
}

TEST_F(FormActionsTest, TheMapperOffersTheFormActionsInsideAFormAndNoDeleteForAForm) {
  TKxActionList& actions = entities.DesignActions();
  std::map<std::string_view, TKxAction*> named;
  for (std::string_view name : {kVisualPropsActionName, kDeleteActionName, kFormPropActionName, kFormExportActionName,
                                kFormImportActionName}) {
    // Five actions with the expected names stand in the session's design list. The map keeps them
    // by name so that the context can be asked about each.
    auto* action = new TKxAction(entities.SessionComponent());
    action->SetName(std::string(name));
    actions.Add(action);
    named[name] = action;
  }
  TDesignListForm* form = MakeForm<TDesignListForm>();
  form->BuildControl();
  form->Form()->SetParent(desktop);
  ASSERT_EQ(form->TCustomScenarioEntity::GetChildCount(), 1);
  auto* grid = dynamic_cast<TScenarioEntity*>(form->TCustomScenarioEntity::GetChild(0));
  ASSERT_NE(grid, nullptr);
  // It has the session but was never put into a form, which is the only difference that matters
  // from the grid above.
  auto* loose = new TDGrid(entities.SessionComponent());
  loose->SetSession(&entities);

  auto* mapper = new TDesignFormActionMapper(entities.SessionComponent());
  TContextActions context;
  mapper->Bind(&entities, &context);
  // The context is cleared before each mapping, so nothing offered earlier remains. The names come
  // out in the order of the list here, not in the order the mapper added them.
  auto offered = [&] {
    context.Clear();
    mapper->MapActions();
    std::string shown;
    for (std::string_view name : {kVisualPropsActionName, kDeleteActionName, kFormPropActionName,
                                  kFormExportActionName, kFormImportActionName})
      if (context.IsVisible(named[name])) shown += std::string(shown.empty() ? "" : " ") + std::string(name);
    return shown;
  };
  EXPECT_EQ(offered(), "") << "nothing selected";
  entities.Selection().SetPrimary(grid);
  EXPECT_EQ(offered(), "VisualProps DeleteAction FormProp FormExportAction FormImportAction") << "inside a form";
  // The grid stays selected. One form among the selected entities is enough to take the delete
  // action away, while the form actions remain.
  entities.Selection().Add(form);
  EXPECT_EQ(offered(), "VisualProps FormProp FormExportAction FormImportAction") << "the form among the selected";
  // Both are removed so that the loose grid is the whole selection.
  entities.Selection().Remove(form);
  entities.Selection().Remove(grid);
  entities.Selection().SetPrimary(loose);
  EXPECT_EQ(offered(), "VisualProps DeleteAction") << "outside any form";
}

}  // namespace
}  // namespace kx::test
