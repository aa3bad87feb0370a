// Placing a grid in design mode: the wizard offers only list data sources and finishes only with one, the
// placed grid is bound, placed and focused; columns move one place and stay at the grid's ends; the
// mapper offers each command where it fits.
#include "dataparts/grid_placing.h"

#include <gtest/gtest.h>

#include "dataparts/tests/design_dialogs_world.h"
#include "dataparts/tests/grid_world.h"
#include "controls/kx_panel.h"
#include "scenario/decor_entities.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/std_scenario_actions.h"

namespace kx::test {
namespace {

// An entity that owns data sources: plain ones, named by the test.
class TGPSourcesOwner : public TScenarioEntity {
  KX_CLASS(TGPSourcesOwner, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  TCustomDataSource* CreateDataSource() override { return new TCustomDataSource(nullptr); }
  // A plain panel on the host as its control, so that entities can be placed inside it.
  void CreateControl() override {
    auto* panel = new TKxPanel(this);
    panel->SetParent(Host);
    panel->SetBounds(0, 0, 600, 400);
    SetControl(panel);
    TScenarioEntity::CreateControl();
  }
  platform::TWinControl* Host = nullptr;
  TCustomDataSource* AddSource(std::string_view name, bool list) {
    TCustomDataSource* ds = CreateOwnDataSource(false);
    ds->SetName(name);
    ds->SetIsList(list);
    return ds;
  }
};

// Answers the place command with a fixed data source, as if the wizard had finished with it.
class TGPAnsweringPlugin : public TGridPlugin {
  KX_CLASS(TGPAnsweringPlugin, TGridPlugin)
 public:
  using TGridPlugin::TGridPlugin;
  // Grows with each AskDataSource call and is not cleared, so the test compares it after the first
  // placing.
  std::vector<std::string> Offered;
  TCustomDataSource* Answer = nullptr;

 protected:
  // Replaces just the modal question. Collecting the sources and creating, binding and placing the
  // grid still run through TGridPlugin::PlaceGrid.
  TCustomDataSource* AskDataSource(TDSList& list, TPoint) override {
    for (int32_t i = 0; i < list.GetCount(); ++i) Offered.push_back(list.GetItem(i)->GetName());
    return Answer;
  }
};

class GridPlacingTest : public GridFixture {
 protected:
  // The owner goes before the fixture is torn down, because the control of its child panel sits on
  // the fixture's desktop. The child is not freed separately, as it was created with owner as its
  // owner.
  void TearDown() override {
    if (owner) owner->Free();
    owner = nullptr;
    GridFixture::TearDown();
  }
  // Looks for the wizard among the form's child controls, so the dialog must have the form as
  // parent. Returns null while no wizard is open.
  TGridPlaceDialog* OpenWizard() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TGridPlaceDialog*>(form->Controls(i))) return d;
    return nullptr;
  }
  // An owner of three data sources, the second no list, with a child panel below it that is selected.
  void MakeOwner() {
    // Only the child panel gets a host and a control. It can own data sources too but is given
    // none, so a search that starts at the selected panel has to climb to owner to find them.
    owner = new TGPSourcesOwner(nullptr);
    owner->SetSession(&entities);
    first = owner->AddSource("Заказы"_cp, true);
    owner->AddSource("Клиент"_cp, false);
    third = owner->AddSource("Товары"_cp, true);
    panel = new TGPSourcesOwner(owner);
    panel->SetSession(&entities);
    panel->SetParentEntity(owner);
    panel->Host = desktop;
    panel->BuildControl();
    entities.Selection().SetPrimary(panel);
  }

  TDataPartDesignDialogs dialogs;
  TGPSourcesOwner* owner = nullptr;
  TGPSourcesOwner* panel = nullptr;
  TCustomDataSource* first = nullptr;
  TCustomDataSource* third = nullptr;
};

TEST_F(GridPlacingTest, TheWizardListsOnlyListSourcesSelectsTheFirstAndFinishesOnlyWithOne) {
  MakeOwner();
  auto list = CollectListDataSources(panel);
  ASSERT_EQ(list->GetCount(), 2) << "the nearest owner's list sources only";
  EXPECT_EQ(list->GetItem(0), first);
  EXPECT_EQ(list->GetItem(1), third);

  std::vector<std::string> listed, header;
  // Both flags start as the opposite of what is expected, so a step that never ran cannot pass
  // unnoticed.
  bool finishWithFirst = false, finishWithout = true;
  TGridPlaceDialog* wizard = nullptr;
  TCustomDataSource* chosen = nullptr;
  auto* dialog = new TGridPlaceDialog(nullptr);
  dialog->SetParent(form);
  // The dialog gets a plain pointer and the test keeps the list, which therefore has to live until
  // the dialog is freed at the end.
  dialog->SetDSList(list.get());
  // The steps run while ShowModal blocks below, which is why they leave their findings in
  // variables that are checked after it returns.
  Steps({[&] {
           wizard = OpenWizard();
           if (!wizard) return;
           for (TKxCustomTreeItem* item : dialogs.LastTree->Tree().GetAllItems())
             listed.push_back(static_cast<TKxTreeItem*>(item)->Text());
           header.push_back(wizard->GetCaption()->Text());
           header.push_back(wizard->HeaderLabel()->Text().Text());
           finishWithFirst = wizard->DialogAction(TKxCustomDialog::daOk)->Enabled();
           // Read before the selection is cleared, to catch what the wizard selected by itself.
           // Choosing the third source afterwards enables the finish again, which the next step
           // needs, and makes the result differ from the preselected one.
           chosen = wizard->Tree().GetSelected();
           wizard->Tree().SelectDataSource(nullptr);
           finishWithout = wizard->DialogAction(TKxCustomDialog::daOk)->Enabled();
           wizard->Tree().SelectDataSource(third);
         },
         [&] { dialog->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  const int32_t result = dialog->ShowModal();
  StopSteps();
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(listed, (std::vector<std::string>{std::string("Заказы"_cp), std::string("Товары"_cp)}));
  EXPECT_EQ(header, (std::vector<std::string>{std::string("Размещение сетки"_cp), std::string("Укажите источник данных"_cp)}));
  EXPECT_EQ(chosen, first) << "the first source is selected on entering the page";
  EXPECT_TRUE(finishWithFirst);
  EXPECT_FALSE(finishWithout) << "no finish without a data source";
  EXPECT_EQ(dialog->Result(), third);
  EXPECT_FALSE(dialog->NextAction()->Enabled()) << "there is no page after it";
  dialog->Free();
}

TEST_F(GridPlacingTest, WithoutListSourcesTheWizardCannotFinishAndCancelPlacesNothing) {
  owner = new TGPSourcesOwner(nullptr);
  owner->SetSession(&entities);
  owner->AddSource("Клиент"_cp, false);
  entities.Selection().SetPrimary(owner);
  // The real plugin is used here, so PlaceGrid opens the actual wizard and blocks until it closes.
  TGridPlugin plugin(nullptr);
  bool finish = true;
  // The first step reads the state of the finish action, Enter then tries to finish although it is
  // disabled, and Escape closes the wizard. Without the Escape PlaceGrid would not return.
  Steps({[&] {
           if (TGridPlaceDialog* wizard = OpenWizard()) finish = wizard->DialogAction(TKxCustomDialog::daOk)->Enabled();
         },
         [&] { backend->PressKey(VK_RETURN); }, [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(plugin.PlaceGrid(entities), nullptr);
  StopSteps();
  EXPECT_FALSE(finish);
  // The owner is the selection, so a grid placed by mistake would appear among its children.
  EXPECT_EQ(owner->GetChildCount(), 0);
}

TEST_F(GridPlacingTest, APlacedGridIsBoundPlacedUnderTheSelectionAndFocused) {
  MakeOwner();
  TGPAnsweringPlugin plugin(nullptr);
  plugin.Answer = third;
  // The control point is where the grid is to go. The checks below ask for multiples of
  // kDesignGridStep and not for exact coordinates, so they hold without naming the snapped
  // position.
  entities.Selection().ControlPoint = TPoint{37, 22};
  // Hides the fixture's grid of the same name, which is not made in this test.
  TDGrid* grid = plugin.PlaceGrid(entities);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(plugin.Offered, (std::vector<std::string>{std::string("Заказы"_cp), std::string("Товары"_cp)}));
  EXPECT_EQ(grid->GetParentEntity(), panel);
  EXPECT_EQ(grid->GetDataSource(), third);
  ASSERT_NE(grid->Ctrl(), nullptr);
  EXPECT_TRUE(grid->Ctrl()->Visible());
  EXPECT_EQ(grid->Ctrl()->Left() % kDesignGridStep, 0) << "placed on the grid step";
  EXPECT_EQ(grid->Ctrl()->Top() % kDesignGridStep, 0);
  EXPECT_NE(grid->Ctrl()->Left(), 0);
  // The focus is checked after the pending messages have run.
  Run();
  EXPECT_TRUE(grid->Ctrl()->Focused()) << "the new grid has the focus";

  plugin.Answer = nullptr;
  // The selection is put back on the panel, so a second grid would be placed there and raise its
  // child count above 1.
  entities.Selection().SetPrimary(panel);
  EXPECT_EQ(plugin.PlaceGrid(entities), nullptr) << "a cancelled wizard";
  EXPECT_EQ(panel->GetChildCount(), 1);
}

TEST_F(GridPlacingTest, AColumnMovesOnePlaceAndStaysAtTheGridsEnds) {
  MakeGrid(3);
  // Hides the fixture's data source of the same name; here it is the third column, after names and
  // stock.
  auto* third = AddColumn<TDGridEdit, TGridTestNamePart>();
  TGridPlugin plugin(nullptr);
  const auto order = [&] {
    std::vector<TDGridColumn*> out;
    for (int32_t i = 0; i < grid->GetColumnCount(); ++i) out.push_back(grid->GetColumn(i));
    return out;
  };
  // Columns can be moved in design mode only, and switching run mode off is what enters it.
  entities.SetRunMode(false);
  // The cases build on each other, each starting from the order the one before it left. The first
  // two leave names, stock, third; moving names right gives stock, names, third; moving third left
  // gives stock, third, names.
  struct TCase {
    const char* What;
    TDGridColumn* Column;
    int32_t Delta;
    std::vector<TDGridColumn*> After;
  } cases[] = {
      {"first left stays", names, -1, {names, stock, third}},
      {"last right stays", third, 1, {names, stock, third}},
      {"first right", names, 1, {stock, names, third}},
      {"last left", third, -1, {stock, third, names}},
  };
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Column);
    plugin.MoveColumn(entities, c.Delta);
    EXPECT_EQ(order(), c.After) << c.What;
    // The grid's child entities must follow the same order as its columns, so a move has to update
    // both lists.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(grid->GetChild(i), c.After[static_cast<size_t>(i)]) << c.What;
  }
  entities.SetRunMode(true);
  entities.Selection().SetPrimary(names);
  // names is now last, so a step to the left would be possible. The unchanged order is therefore
  // due to run mode and not to the end of the grid.
  plugin.MoveColumn(entities, -1);
  EXPECT_EQ(order(), (std::vector<TDGridColumn*>{stock, third, names})) << "nothing moves in run mode";
}

TEST_F(GridPlacingTest, TheMapperOffersEachCommandWhereItFits) {
  MakeGrid(2);
  TGridPlugin plugin(nullptr);
  // The mapper has to find these two commands by name among the design actions, so plain actions
  // with the right names are enough. The place and move commands come from the plugin itself.
  std::vector<TKxCustomAction*> added;
  for (std::string_view name : {kEditTextActionName, kCreateLabelActionName}) {
    auto* action = new TDesignAction(nullptr);
    action->SetName(name);
    added.push_back(action);
  }
  for (TKxCustomAction* a : {static_cast<TKxCustomAction*>(plugin.PlaceAction()), static_cast<TKxCustomAction*>(plugin.MoveLeftAction()),
                             static_cast<TKxCustomAction*>(plugin.MoveRightAction()), added[0], added[1]})
    entities.DesignActions().Add(a);
  TDecorPanel* decor = new TDecorPanel(nullptr);
  TGridActionMapper mapper(nullptr);
  TContextActions context;
  // The mapper reads the selection and the design actions from the first argument and shows the
  // fitting ones in the second, so it must be bound before MapActions.
  mapper.Bind(&entities, &context);
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    bool Place, Move, EditText, Label;
  } cases[] = {
      {"decoration panel", decor, true, false, false, false},
      {"grid", grid, false, false, false, true},
      {"column", names, false, true, true, false},
  };
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Selected);
    // Emptied on each pass, or a command shown for the previous selection would still count as
    // visible.
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin.PlaceAction()), c.Place) << c.What;
    EXPECT_EQ(context.IsVisible(plugin.MoveLeftAction()), c.Move) << c.What;
    EXPECT_EQ(context.IsVisible(plugin.MoveRightAction()), c.Move) << c.What;
    EXPECT_EQ(context.IsVisible(added[0]), c.EditText) << c.What;
    EXPECT_EQ(context.IsVisible(added[1]), c.Label) << c.What;
  }
  // The decoration panel has been a selected entity, so the selection is cleared before it is
  // freed and cannot point to a dead object.
  entities.Selection().SetPrimary(nullptr);
  decor->Free();
  EXPECT_EQ(plugin.MoveLeftAction()->GetShortCut(0), platform::scCtrl | platform::VK_LEFT);
  EXPECT_EQ(plugin.MoveRightAction()->GetShortCut(0), platform::scCtrl | platform::VK_RIGHT);
  // Just the two actions made by the test are freed here; the others belong to the plugin.
  for (TKxCustomAction* a : added) a->Free();
}

}  // namespace
}  // namespace kx::test
