// The variable part over the shop's goods list, both data-source halves in one process: typing writes the
// variable, tells the list and posts a refresh that carries it to the server; the cached value holds
// until the change signal; a global variable is read from the session's list and not heard; the same
// address object set again changes nothing; the saved form; the placing dialog offers only the field
// kinds that accept the variable's value; the page lists the data source's variables.
#include "dataparts/dp_var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "controls/combo_box.h"
#include "controls/kx_tree.h"
#include "controls/prop_panel.h"
#include "controls/data_edit.h"
#include "controls/kx_panel.h"
#include "dataparts/data_fields.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/tests/calc_world.h"
#include "platform/tests/error_text.h"
#include "platform/ui/form.h"
#include "scenario/loop_back_transport.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_common.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// Field kinds for the placing dialog: one shows numbers, one texts; both may go anywhere.
class TVarNumberField : public TEditableDataFieldCustom {
  KX_CLASS(TVarNumberField, TEditableDataFieldCustom)
 public:
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  bool AcceptsValue(const TValueDescriptor& d) const override {
    return d.Type && GetTypeAtomClass(d.Type) == &TAtomFloat::Class;
  }
  bool CanPlaceOn(const TCustomScenarioEntity*) const override { return true; }
  void KindCaption(std::string& text) const override { text = "Число"_cp; }
};

class TVarTextField : public TVarNumberField {
  KX_CLASS(TVarTextField, TVarNumberField)
 public:
  using TVarNumberField::TVarNumberField;
  bool AcceptsValue(const TValueDescriptor& d) const override {
    return d.Type && GetTypeAtomClass(d.Type) == &TAtomString::Class;
  }
  void KindCaption(std::string& text) const override { text = "Текст"_cp; }
};

// The design dialogs' data-source combo: remembers the list it shows and the source chosen.
class TVarTestDSCombo : public IDSSelectCombo {
 public:
  explicit TVarTestDSCombo(platform::TComponent* owner) : control(new TKxPropPanelCustom(owner)) {}
  platform::TWinControl& Control() override { return *control; }
  void SetDSList(TDSList* shown) override { list = shown; }
  void SelectDataSource(TCustomDataSource* source) override { selected = source; }
  TCustomDataSource* GetDataSource() const override { return selected; }
  TKxPropPanelCustom* control;
  TDSList* list = nullptr;
  TCustomDataSource* selected = nullptr;
};

class TVarTestDesignDialogs : public test::TScriptedDesignDialogs {
 public:
  std::unique_ptr<IDSSelectCombo> CreateDSSelectCombo(platform::TComponent* owner) override {
    auto combo = std::make_unique<TVarTestDSCombo>(owner);
    Last = combo.get();
    return combo;
  }
  TVarTestDSCombo* Last = nullptr;
};

// A container entity for the designer's selection.
class TVarTestContainer : public test::TTreeTestEntity {
  KX_CLASS(TVarTestContainer, test::TTreeTestEntity)
 public:
  using test::TTreeTestEntity::TTreeTestEntity;
  int32_t IsContainer() const override { return 1; }
};

// A form-kind container whose control is a real panel on the desktop, for placing fields in.
class TVarTestPanelContainer : public TScenarioEntity {
  KX_CLASS(TVarTestPanelContainer, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return 2; }
  int32_t IsContainer() const override { return 1; }
  void CreateControl() override {
    panel = new TKxPanel(this);
    panel->SetBounds(0, 0, 300, 200);
    if (platform::Application && platform::Application->MainForm()) panel->SetParent(platform::Application->MainForm());
    SetControl(panel);
    TScenarioEntity::CreateControl();
  }
  TKxPanel* panel = nullptr;
};

// A session whose data sources are the shop's client goods lists with the discount variable, as a
// client session's CreateDataSource gives an entity its own.
class TVarTestShopSession : public test::TTestEntitySession {
 public:
  std::function<TCustomDataSource*()> MakeSource;
  TCustomDataSource* CreateDataSource(TScenarioEntity&) override { return MakeSource(); }
};

class VarPartTest : public ::testing::Test, protected ShopFixture {
 protected:
  void SetUp() override {
    StartClientClassLists();  // placing a field looks the field's class up there
    goods = GoodsList();
    goods->SetLoopBack(&loopBack);
    session.RunMode = true;
    part = TDPVar::CreateForVar(TOMVarAddr(DiscountVar));
    part->SetSession(&session);
    part->SetDataSource(goods);
    part->OnValueChanged = [this](TCustomDataPart&) { ++valueChanges; };
    part->OnChanged = [this](TCustomDataPart&) { ++changes; };
  }
  void TearDown() override {
    part.reset();
    goods->SetLoopBack(nullptr);
  }
  // As a field reads: the value made once, then read.
  std::string Text(TDPVar& p) {
    p.EnsureValue();
    p.GetValue();
    std::string text;
    p.GetText(text);
    return text;
  }
  static std::string VarText(TCustomDataSource& ds, int32_t var) {
    return ds.GetVarValue(TOMVarAddr(var)).GetValue().GetText();
  }

  TLoobBackTransport loopBack{nullptr};
  test::TTestEntitySession session;
  TClDataSource* goods = nullptr;
  std::unique_ptr<TDPVar> part;
  int valueChanges = 0;
  int changes = 0;
};

TEST_F(VarPartTest, TypingChangesTheVariablePostsARefreshAndReachesTheServer) {
  EXPECT_TRUE(part->CanModify());
  part->SetText("5");
  EXPECT_EQ(VarText(*goods, DiscountVar), "5");
  EXPECT_GE(valueChanges, 1);  // the list's change signal
  EXPECT_TRUE(goods->DeferredRefreshPending());
  const int32_t before = goods->SelectionsReceived();
  platform::Application->ProcessMessages();
  EXPECT_GT(goods->SelectionsReceived(), before);
  EXPECT_FALSE(goods->DeferredRefreshPending());
  // The variable travelled to the twin with the state the refresh flushed.
  EXPECT_EQ(VarText(*Twin(goods), DiscountVar), "5");
  EXPECT_EQ(Text(*part), "5");
  // Outside run mode typing is refused and the variable stays.
  session.RunMode = false;
  EXPECT_EQ(MessageOf([&] { part->SetText("6"); }), std::string(kModificationNotAllowed));
  EXPECT_EQ(VarText(*goods, DiscountVar), "5");
}

TEST_F(VarPartTest, TheReadValueHoldsUntilTheVariableChangedSignal) {
  SetNumberVar(*goods, DiscountVar, 2);
  ASSERT_EQ(Text(*part), "2");
  // Changed in place without a signal: the part keeps what it read.
  TOMValue& held = goods->GetVarValue(TOMVarAddr(DiscountVar));
  held.SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(9), nullptr));
  EXPECT_EQ(Text(*part), "2");
  const int before = valueChanges;
  goods->Vars().Changed(TOMVarAddr(DiscountVar));
  EXPECT_EQ(valueChanges, before + 1);
  EXPECT_EQ(Text(*part), "9");
  // Another variable's change is not this part's.
  goods->Vars().Add(std::make_unique<TOMVarAddr>(RateVar));
  goods->Vars().Changed(TOMVarAddr(RateVar));
  EXPECT_EQ(valueChanges, before + 1);
}

TEST_F(VarPartTest, AGlobalVariableIsReadFromTheGlobalListAndNotHeard) {
  auto rate = TDPVar::CreateForVar(TOMVarAddr(RateVar));
  int heard = 0;
  rate->OnValueChanged = [&](TCustomDataPart&) { ++heard; };
  rate->SetDataSource(goods);
  heard = 0;
  SetNumberVar(*goods, RateVar, 70);  // lands in the global list
  EXPECT_EQ(globals.GetValue(TOMVarAddr(RateVar)).GetValue().GetText(), "70");
  EXPECT_EQ(Text(*rate), "70");
  SetNumberVar(*goods, RateVar, 80);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(Text(*rate), "70");  // nothing told it
}

TEST_F(VarPartTest, TheSameAddressObjectChangesNothingAnotherOneResetsThePart) {
  SetNumberVar(*goods, DiscountVar, 2);
  ASSERT_EQ(Text(*part), "2");
  ASSERT_TRUE(part->IsCurrent());
  const int before = changes;
  part->SetVarAddr(part->GetVarAddr());
  EXPECT_EQ(changes, before);
  EXPECT_TRUE(part->IsCurrent());
  part->SetVarAddr(new TOMVarAddr(DiscountVar));
  EXPECT_EQ(changes, before + 1);
  EXPECT_FALSE(part->IsCurrent());
  EXPECT_EQ(Text(*part), "2");
  // No address: no value, not editable.
  part->SetVarAddr(nullptr);
  EXPECT_EQ(part->GetValue(), nullptr);
  EXPECT_FALSE(part->CanModify());
}

TEST_F(VarPartTest, TheFirstSelectionAndTheRunModeTellTheField) {
  const int before = valueChanges;
  goods->RequestRefresh();
  goods->RequestRefresh();
  EXPECT_EQ(valueChanges, before + 1);  // the selection connection is one-shot
  part->Activate();
  session.SetRunMode(false);
  EXPECT_EQ(valueChanges, before + 1);
  session.SetRunMode(true);
  EXPECT_EQ(valueChanges, before + 2);
}

TEST_F(VarPartTest, TheSavedPartLoadsBackWithItsVariable) {
  TCellPtr saved(part->SaveToRecord());
  TDPVar loaded(nullptr);
  loaded.LoadFromRecord(saved.get());
  ASSERT_NE(loaded.GetVarAddr(), nullptr);
  EXPECT_EQ(loaded.GetVarAddr()->VarID, DiscountVar);
  EXPECT_EQ(loaded.ValueType(), m.d.Types().GetNumberType());
  std::string caption;
  loaded.GetSourceCaption(caption);
  EXPECT_NE(caption.find("Скидка"_cp), std::string::npos);
}

TEST_F(VarPartTest, PlacingOffersOnlyTheFieldKindsThatAcceptTheVariable) {
  for (const TClassInfo* cls : {&TVarNumberField::StaticClass(), &TVarTextField::StaticClass()})
    if (!DataFieldClasses().FindClassOrNil(cls->Name())) DataFieldClasses().RegisterClass(*cls);
  TVarPlaceDialog dialog(nullptr);
  TClDataSource* store = client->GetDataSource(1) ? dynamic_cast<TClDataSource*>(client->GetDataSource(1)) : nullptr;
  ASSERT_NE(store, nullptr);
  dialog.Setup({store, goods}, goods, nullptr);
  EXPECT_EQ(dialog.SelectedSource(), goods);
  ASSERT_NE(dialog.SelectedVar(), nullptr);
  EXPECT_EQ(dialog.SelectedVar()->VarID, DiscountVar);
  std::vector<std::string> kinds;
  for (int32_t i = 0; i < dialog.KindTree()->Items().Count(); ++i)
    kinds.push_back(static_cast<TKxTreeItem*>(dialog.KindTree()->Items().GetItem(i))->Text());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Число"_cp), kinds.end());
  EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "Текст"_cp), kinds.end());
  EXPECT_NE(dialog.SelectedFieldClass(), nullptr);
  EXPECT_TRUE(dialog.DialogAction(TKxCustomDialog::daOk)->Enabled());
  // A source without variables leaves nothing to place: OK is off.
  dialog.ChooseSource(0);
  EXPECT_EQ(dialog.SelectedVar(), nullptr);
  EXPECT_EQ(dialog.SelectedFieldClass(), nullptr);
  EXPECT_FALSE(dialog.DialogAction(TKxCustomDialog::daOk)->Enabled());
}

TEST_F(VarPartTest, ThePageListsTheVariablesAndAppliesTheChosenOne) {
  goods->Vars().Add(std::make_unique<TOMVarAddr>(RateVar));
  TDPVarPropPanel page(nullptr);
  page.SetDataPart(part.get());
  ASSERT_EQ(page.VarCombo()->GetCount(), 2);
  EXPECT_EQ(page.VarCombo()->GetItemIndex(), 0);
  page.VarCombo()->SetItemIndex(1);
  page.ApplyChanges();
  EXPECT_EQ(part->GetVarAddr()->VarID, RateVar);
}

TEST_F(VarPartTest, PlacingNeedsADataSourceAndTheMapperAllowsItOnAContainerWithOne) {
  test::RegisterTreeTestClasses();
  if (!ActionMapperClassList().FindClassOrNil(TVarsActionMapper::StaticClass().Name()))
    ActionMapperClassList().RegisterClass(TVarsActionMapper::StaticClass());
  TVarsPlugin plugin(nullptr);
  session.DesignActions().Add(plugin.PlaceAction());
  TDesignActionMappers mappers;
  mappers.CreateActionMappers(session);
  auto* entity = new TVarTestContainer(session.SessionComponent());
  session.Selection().SetPrimary(entity);

  // A container whose form has no data source: placing fails, the action is hidden.
  EXPECT_EQ(MessageOf([&] { plugin.PlaceVar(session); }), std::string(kNoDataSource));
  mappers.UpdateDesignActions(&session);
  EXPECT_FALSE(plugin.PlaceAction()->Visible());

  // With a data source in the form's directory the action is offered and the dialog lists it.
  entity->SetDirectory(std::make_unique<TDSDirectory>());
  entity->GetDirectory()->Put(1, goods);
  mappers.UpdateDesignActions(&session);
  EXPECT_TRUE(plugin.PlaceAction()->Visible());
  entity->GetDirectory()->Release(1);
  session.DesignActions().Remove(plugin.PlaceAction());
  mappers.FreeMappers();
}

TEST_F(VarPartTest, TheValueTakesTheVariablesOptionsAnIntervalVariableHoldsARange) {
  auto period = std::make_unique<TOMLocalVar>();
  period->Name = "Период"_cp;
  period->VarType = GetOMGlobal().GetType(m.d.Types().GetNumberType()->IDT);
  period->ValPhys = PhysInterval;
  GetOMGlobal().AddVar(std::move(period));
  std::unique_ptr<TDPVar> ranged = TDPVar::CreateForVar(TOMVarAddr(GetOMGlobal().GetVarCount()));
  std::unique_ptr<TAtomVal> range = ranged->CreateValue();
  ASSERT_NE(range, nullptr);
  EXPECT_NE(dynamic_cast<const TAtomRange*>(range->GetValue()), nullptr);
  std::unique_ptr<TAtomVal> single = part->CreateValue();
  ASSERT_NE(single, nullptr);
  EXPECT_NE(dynamic_cast<const TAtomFloat*>(single->GetValue()), nullptr);
}

TEST_F(VarPartTest, WithTheDesignDialogsTheSourceStepIsTheirDataSourceCombo) {
  for (const TClassInfo* cls : {&TVarNumberField::StaticClass(), &TVarTextField::StaticClass()})
    if (!DataFieldClasses().FindClassOrNil(cls->Name())) DataFieldClasses().RegisterClass(*cls);
  TVarTestDesignDialogs dialogs;
  TVarPlaceDialog dialog(nullptr);
  ASSERT_NE(dialogs.Last, nullptr);
  EXPECT_EQ(dialog.DesignSourceCombo(), dialogs.Last);
  EXPECT_EQ(dialog.SourceCombo(), nullptr);
  TClDataSource* store = dynamic_cast<TClDataSource*>(client->GetDataSource(1));
  ASSERT_NE(store, nullptr);
  dialog.Setup({store, goods}, goods, nullptr);
  ASSERT_NE(dialogs.Last->list, nullptr);
  EXPECT_EQ(dialogs.Last->list->GetCount(), 2);
  EXPECT_EQ(dialog.SelectedSource(), goods);
  ASSERT_NE(dialog.SelectedVar(), nullptr);
  EXPECT_EQ(dialog.SelectedVar()->VarID, DiscountVar);
  // The user picks the store, which has no variables: nothing to place.
  dialogs.Last->selected = store;
  dialogs.Last->OnChange();
  EXPECT_EQ(dialog.SelectedVar(), nullptr);
  EXPECT_FALSE(dialog.DialogAction(TKxCustomDialog::daOk)->Enabled());
}

// The whole placing road: the entity's own data source (made by the session), the dialog answered with
// the text field kind, and the new field on the entity, bound to a part for the chosen variable, shown
// and focused.
TEST_F(VarPartTest, PlacingAVariableMakesAFocusedFieldForItOnTheSelectedEntity) {
  RegisterDataFields();
  TVarTestShopSession shop;
  shop.RunMode = false;
  shop.MakeSource = [this] {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Goods->IDT));
    ds->SetIsList(true);
    ds->Vars().Add(std::make_unique<TOMVarAddr>(DiscountVar));
    return ds;
  };
  platform::TForm* main = new platform::TForm(nullptr);
  main->SetBounds(0, 0, 400, 300);
  platform::Application->SetMainForm(main);
  main->Show();
  auto* entity = new TVarTestPanelContainer(shop.SessionComponent());
  entity->SetSession(&shop);
  entity->BuildControl();
  TCustomDataSource* own = entity->CreateOwnDataSource(true);
  ASSERT_NE(own, nullptr);
  shop.Selection().SetPrimary(entity);
  shop.Selection().ControlPoint = {40, 30};
  shop.Selection().ScreenPoint = main->ClientToScreen(TPoint{60, 50});

  TVarsPlugin plugin(nullptr);
  std::vector<std::string> offered;
  plugin.RunDialog = [&](TVarPlaceDialog& dialog) {
    // Opened within the desktop at the designer's click point, so that its modal run has a parent.
    EXPECT_EQ(dialog.Parent(), main);
    EXPECT_EQ(dialog.Placement(), kplCurrent);
    EXPECT_EQ(dialog.PlacementAnchor(), plugin.PlaceAction());
    dialog.ApplyPlacement();
    const TRect client = main->ClientRect();
    EXPECT_EQ(dialog.Left(), std::min(60, client.Right - dialog.Width()));
    EXPECT_EQ(dialog.Top(), std::min(50, client.Bottom - dialog.Height()));
    EXPECT_EQ(dialog.SelectedSource(), own);
    for (int32_t i = 0; i < dialog.KindTree()->Items().Count(); ++i) {
      auto* item = static_cast<TKxTreeItem*>(dialog.KindTree()->Items().GetItem(i));
      offered.push_back(item->Text());
      if (item->Text() == kEditFieldKindCaption) dialog.KindTree()->SelectItem(item);
    }
    return static_cast<int32_t>(mrOk);
  };
  TCustomScenarioEntity* placed = plugin.PlaceVar(shop);
  ASSERT_NE(placed, nullptr);
  EXPECT_NE(std::find(offered.begin(), offered.end(), std::string(kEditFieldKindCaption)), offered.end());
  auto* field = dynamic_cast<TDEditField*>(placed);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetParentEntity(), entity);
  EXPECT_EQ(field->Owner(), entity);
  EXPECT_EQ(field->GetDataSource(), own);
  auto* var = dynamic_cast<TDPVar*>(field->GetDataPart());
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->GetVarAddr()->VarID, DiscountVar);
  EXPECT_EQ(var->GetDataSource(), own);
  ASSERT_NE(field->Edit(), nullptr);
  EXPECT_EQ(field->Edit()->Parent(), entity->panel->GetClientContainer());
  EXPECT_TRUE(field->Edit()->Visible());
  EXPECT_GE(field->Edit()->Left(), 40 - kDesignGridStep);
  EXPECT_GE(field->Edit()->Top(), 30 - kDesignGridStep);
  EXPECT_TRUE(field->Edit()->Focused());
  // Cancelled: nothing is placed.
  plugin.RunDialog = [](TVarPlaceDialog&) { return static_cast<int32_t>(mrCancel); };
  const int32_t children = entity->GetChildCount();
  EXPECT_EQ(plugin.PlaceVar(shop), nullptr);
  EXPECT_EQ(entity->GetChildCount(), children);
  entity->Free();
  platform::Application->SetMainForm(nullptr);
  main->Free();
}

}  // namespace
}  // namespace kx::testing
