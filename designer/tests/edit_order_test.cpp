// The editing chain: the plugin's design action and its mapper, the dialog's tree (fields, and panels
// holding fields, ordered by EditOrder), moving within the siblings' range and switching EditStop, and
// the modal run on the selected entity's form.
#include "designer/edit_order.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/data_source.h"
#include "scenario/sc_common.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// A form of entity kind 2: it owns a data-source directory.
class TEOForm : public TScenarioEntity {
  KX_CLASS(TEOForm, TScenarioEntity)
 public:
  explicit TEOForm(platform::TComponent* owner) : TScenarioEntity(owner) {
    SetDirectory(std::make_unique<TDSDirectory>());
  }
  int32_t EntityKind() const override { return Kind; }
  // A test may change the kind after the form is built, for instance to 3 to see the action
  // withdrawn.
  int32_t Kind = 2;
};
// A field: it takes part in the chain.
class TEOField : public TScenarioEntity {
  KX_CLASS(TEOField, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // This answer alone sets a field apart from TEOPlain, and the dialog's tree and the form's chain
  // are checked against it.
  bool InEditChain() const override { return true; }
};
// A panel or a label: not editable itself.
class TEOPlain : public TScenarioEntity {
  KX_CLASS(TEOPlain, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
};

class EditOrderTest : public kx::testing::DialogFixture {
 protected:
  template <class T>
  T* Add(TScenarioEntity* parent, const char* name) {
    // The parent serves both as component owner and as parent entity, so freeing the form frees
    // everything below it. An entity added without a parent has to be freed by its creator.
    auto* entity = new T(parent ? static_cast<platform::TComponent*>(parent) : nullptr);
    entity->SetName(name);
    if (parent) entity->SetParentEntity(parent);
    return entity;
  }
  // Form: Name (EditOrder 2), Address (a panel of City and Street; 0), Empty (a panel of a label; 1), Caption (a label).
  void MakeForm() {
    form = Add<TEOForm>(nullptr, "Form");
    name = Add<TEOField>(form, "Name");
    address = Add<TEOPlain>(form, "Address");
    city = Add<TEOField>(address, "City");
    street = Add<TEOField>(address, "Street");
    empty = Add<TEOPlain>(form, "Empty");
    Add<TEOPlain>(empty, "Inner");
    Add<TEOPlain>(form, "Caption");
    // Numbers the children in order of creation: Name 0, Address 1, Empty 2, Caption 3. The calls
    // below rely on these starting values.
    form->RenumberChildren();
    address->RenumberChildren();
    name->SetEditOrder(2);  // Имя after Адрес: the sibling with 2 takes 0
    // Address goes from 1 to 0 and swaps with Empty, which took 0 in the step before. The result
    // is Address 0, Empty 1, Name 2, Caption 3.
    address->SetEditOrder(0);
    // The stops are switched on explicitly, so the toggling tests start from a known state.
    for (TScenarioEntity* field : {name, city, street}) field->SetEditStop(true);
  }
  void TearDown() override {
    // The form stays null when a test never calls MakeForm. It goes before the base class takes
    // down what the fixture runs on.
    if (form) form->Free();
    DialogFixture::TearDown();
  }
  // The dialog has no owner, so the caller frees it, and does so before TearDown frees the
  // entities its nodes refer to.
  TEditOrderDialog* OpenDialog() {
    auto* dialog = new TEditOrderDialog(nullptr);
    dialog->SetParent(platform::Application->MainForm());
    dialog->FormEntity = form;
    // FormEntity must be set before this, since the tree is filled from that form.
    dialog->FillTree();
    return dialog;
  }
  // The tree as "entity name" lists, children in brackets.
  static std::string Shape(TKxTreeItemList& list) {
    // Recurses into each node that has children, so Address holding City and Street gives
    // "Address(City Street)". The names come from the entities, because a node's own text shows
    // something else.
    std::string text;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (!text.empty()) text += ' ';
      text += TEditOrderDialog::NodeEntity(list.GetItem(i))->Name();
      if (list.GetItem(i)->GetCount() > 0) text += "(" + Shape(list.GetItem(i)->Items()) + ")";
    }
    return text;
  }

  TTestEntitySession entities;
  TEOForm* form = nullptr;
  TScenarioEntity *name = nullptr, *address = nullptr, *city = nullptr, *street = nullptr, *empty = nullptr;
};

TEST_F(EditOrderTest, ThePluginOffersItsActionForEntitiesOfKindTwoInsideAForm) {
  TEditOrderPlugin plugin(nullptr);
  EXPECT_EQ(plugin.Caption, std::string(kEditOrderCaption));
  EXPECT_EQ(plugin.Group, std::string("Дизайн"_cp));
  TDesignAction* action = plugin.EditOrderAction();
  EXPECT_EQ(action->Name(), "EditOrder");
  EXPECT_EQ(action->Caption(), std::string("Изменить цепочку редакции"_cp));
  EXPECT_EQ(action->ImageName(), "internal_ref");
  EXPECT_EQ(action->Hint(), "");
  // One bit for kind 2, so the mask is 4.
  EXPECT_EQ(action->Kinds(), 1 << 2);
  entities.DesignActions().Add(action);
  MakeForm();
  auto* loose = new TEOField(nullptr);  // in no form
  TEditOrderActionMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&entities, &context);
  // Selects the entity, maps afresh and tells whether the action came out visible. Clearing the
  // context first keeps an earlier offer from counting.
  const auto offered = [&](TScenarioEntity* selected) {
    entities.Selection().SetPrimary(selected);
    context.Clear();
    mapper.MapActions();
    return context.IsVisible(action);
  };
  EXPECT_FALSE(offered(nullptr));
  EXPECT_TRUE(offered(city)) << "a field of a panel of the form";
  EXPECT_TRUE(offered(form));
  EXPECT_FALSE(offered(loose)) << "outside a form";
  // Nothing about the field itself changes. The form's kind alone turns the offer for the same
  // city from true to false.
  form->Kind = 3;
  EXPECT_FALSE(offered(city)) << "a report's entity";
  // The selection and the session's action list let go before the loose entity is freed and the
  // local plugin ends.
  entities.Selection().SetPrimary(nullptr);
  entities.DesignActions().Remove(action);
  loose->Free();
}

TEST_F(EditOrderTest, TheTreeShowsFieldsAndPanelsHoldingFieldsInEditOrder) {
  MakeForm();
  TEditOrderDialog* dialog = OpenDialog();
  TKxTree* tree = dialog->Tree();
  EXPECT_EQ(Shape(tree->Items()), "Address(City Street) Name")
      << "a panel holding fields is a node, one without is not, nor a label";
  ASSERT_EQ(tree->GetColumnCount(), 2);
  EXPECT_EQ(tree->GetColumn(0)->Caption().Text(), std::string("Компонент"_cp));
  EXPECT_EQ(tree->GetColumn(0)->Width(), 300);
  EXPECT_EQ(tree->GetColumn(1)->Caption().Text(), std::string("Участвует в цепочке редакции"_cp));
  auto* nameNode = dynamic_cast<TKxTreeItem*>(dialog->FindNode(name));
  auto* addressNode = dynamic_cast<TKxTreeItem*>(dialog->FindNode(address));
  // Column 1 shows the EditStop state as a checkbox picture. Name has its stop on; Address is a
  // panel that was never given one, so it shows the other picture.
  EXPECT_EQ(nameNode->GetItemValue(1).Image(0).ImageAddr(), "checkbox#1");
  EXPECT_EQ(addressNode->GetItemValue(1).Image(0).ImageAddr(), "res>ctl_checkbox#0");
  EXPECT_EQ(nameNode->Text(), "« TEOField »"_cp);
  EXPECT_FALSE(dialog->ToolBar()->Visible());
  dialog->Free();
}

TEST_F(EditOrderTest, MovesStayWithinTheSiblingsAndReorderTheLevel) {
  MakeForm();
  TEditOrderDialog* dialog = OpenDialog();
  TKxTree* tree = dialog->Tree();
  struct Case {
    // The table points to the fixture's members and names the action by its accessor, so one loop
    // can run moves on different entities in both directions.
    TScenarioEntity** Entity;
    TKxAction* (TEditOrderDialog::*Action)() const;
    const char* After;
  } cases[] = {
      {&address, &TEditOrderDialog::UpAction, "Address(City Street) Name"},    // the first: EditOrder 0
      {&city, &TEditOrderDialog::DownAction, "Address(Street City) Name"},     // swaps with Street
      {&city, &TEditOrderDialog::DownAction, "Address(Street City) Name"},     // now the last of two
      {&name, &TEditOrderDialog::UpAction, "Address(Street City) Name"},      // 2 -> 1: the hidden Empty had 1
      {&name, &TEditOrderDialog::UpAction, "Name Address(Street City)"},      // 1 -> 0: Address takes 1
  };
  // The cases build on each other: each starts from the order the previous one left, so they
  // cannot be reordered or run singly.
  for (const Case& c : cases) {
    tree->SelectItem(dialog->FindNode(*c.Entity));
    // The action stays enabled at the end of the range as well. There it simply changes nothing,
    // as the first and the third case show.
    ASSERT_TRUE((dialog->*c.Action)()->Enabled());
    (dialog->*c.Action)()->Execute();
    EXPECT_EQ(Shape(tree->Items()), c.After) << (*c.Entity)->Name();
    // The node is looked up again by its entity, so the check does not depend on whether the move
    // kept the same node object.
    EXPECT_EQ(tree->GetSelectedItem(), dialog->FindNode(*c.Entity)) << "the moved node stays selected";
  }
  // Name went from 2 to 1, swapping with the hidden Empty, and then to 0, swapping with Address.
  // That is why its first move left the visible tree unchanged.
  EXPECT_EQ(name->GetEditOrder(), 0);
  EXPECT_EQ(address->GetEditOrder(), 1);
  // The chain follows the tree depth first but lists only the fields: Address adds Street and City
  // in their new order and is not listed itself.
  EXPECT_EQ(form->GetEditChain(), (std::vector<TCustomScenarioEntity*>{name, street, city})) << "the live chain";
  dialog->Free();
}

// The three shortcuts pressed in the focused tree: the tree's own moves with Ctrl and the arrows, and its
// Space, must not take them first.
TEST_F(EditOrderTest, TheShortcutsWorkInTheFocusedTree) {
  MakeForm();
  TEditOrderDialog* dialog = OpenDialog();
  dialog->Show();
  TKxTree* tree = dialog->Tree();
  tree->SelectItem(dialog->FindNode(city));
  // The keys go to whichever control has the focus, so the dialog is shown, the tree focused and
  // the pending messages run before the first key is pressed.
  tree->SetFocus();
  Run();
  ASSERT_TRUE(tree->Focused());
  // Running the messages after each key lets its effect arrive before the next check.
  const auto press = [&](uint16_t key, bool ctrl) {
    backend->PressKey(key, ctrl ? ssCtrl : TShiftState{});
    Run();
  };
  press(platform::VK_DOWN, true);
  EXPECT_EQ(Shape(tree->Items()), "Address(Street City) Name") << "Ctrl+Down";
  press(platform::VK_UP, true);
  EXPECT_EQ(Shape(tree->Items()), "Address(City Street) Name") << "Ctrl+Up";
  // City's stop was on after MakeForm and the node is still selected after both moves, so one
  // press switches it off.
  press(platform::VK_SPACE, false);
  EXPECT_FALSE(city->GetEditStop()) << "Space";
  dialog->Free();
}

TEST_F(EditOrderTest, SwitchingEditStopOffEverywhereLeavesTheFormNoFirstStop) {
  MakeForm();
  // City comes first because Address has EditOrder 0 and City leads inside it; Name follows with
  // 2.
  EXPECT_EQ(form->FirstEditStop(), city);
  TEditOrderDialog* dialog = OpenDialog();
  // The action flips the state of the selected node, so one run per field switches all three off.
  for (TScenarioEntity* field : {name, city, street}) {
    dialog->Tree()->SelectItem(dialog->FindNode(field));
    dialog->ToggleAction()->Execute();
    EXPECT_FALSE(field->GetEditStop());
    EXPECT_EQ(dynamic_cast<TKxTreeItem*>(dialog->FindNode(field))->GetItemValue(1).Image(0).ImageAddr(),
              "res>ctl_checkbox#0");
  }
  EXPECT_EQ(form->FirstEditStop(), nullptr) << "no field takes the focus when the form opens";
  dialog->Tree()->SelectItem(dialog->FindNode(name));
  dialog->ToggleAction()->Execute();
  // Name is last in the chain, yet it is now the one field with its stop on, so the search passes
  // City and Street and ends there.
  EXPECT_EQ(form->FirstEditStop(), name);
  // The action needs a selected node to work on, so it is disabled once the selection is empty.
  dialog->Tree()->ClearSelection();
  EXPECT_FALSE(dialog->ToggleAction()->Enabled());
  dialog->Free();
}

TEST_F(EditOrderTest, TheActionOpensTheDialogModallyForTheSelectedEntitysForm) {
  MakeForm();
  TEditOrderPlugin plugin(nullptr);
  plugin.ShowEditOrder(entities);
  EXPECT_EQ(plugin.Dialog(), nullptr) << "nothing without a selected entity";
  entities.Selection().SetPrimary(static_cast<TScenarioEntity*>(city));
  TCustomScenarioEntity* shown = nullptr;
  std::string shape;
  // Queued before the modal call, which does not return until this step closes the dialog. It does
  // nothing while the dialog is absent or not yet visible.
  Steps({[&] {
    TEditOrderDialog* dialog = plugin.Dialog();
    if (!dialog || !dialog->Visible()) return;
    shown = dialog->FormEntity;
    // The shape is copied to a string here, because the tree no longer exists once the modal run
    // has ended.
    shape = Shape(dialog->Tree()->Items());
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  plugin.ShowEditOrder(entities);
  StopSteps();
  EXPECT_EQ(shown, form);
  EXPECT_EQ(shape, "Address(City Street) Name") << "filled when first shown";
  EXPECT_EQ(plugin.Dialog(), nullptr);
  entities.Selection().SetPrimary(nullptr);
}

}  // namespace
}  // namespace kx::test
