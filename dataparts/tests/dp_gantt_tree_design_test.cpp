// Placing a Gantt tree in design mode: where the mapper offers the command, what the placing makes and
// where it puts it; and the write of a moved band's date through an attribute part, which takes the
// row's object as an address and refuses any other value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "controls/template_field.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "foundation/errors.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/om_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/data_part_world.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

// An entity of a kind and container answer chosen by the test; with a host, a plain panel on it as its
// control, so that a tree can be placed inside it.
class TGanttHostEntity : public TScenarioEntity {
  KX_CLASS(TGanttHostEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return Kind; }
  int32_t IsContainer() const override { return Container; }
  void CreateControl() override {
    auto* panel = new TKxPanel(this);
    panel->SetParent(Host);
    panel->SetBounds(0, 0, 600, 400);
    SetControl(panel);
    TScenarioEntity::CreateControl();
  }
  int32_t Kind = 2;
  int32_t Container = 2;
  platform::TWinControl* Host = nullptr;
};

class GanttTreeDesign : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    StartClientClassLists();
    RegisterGanttTreeClasses();
  }
  TGanttHostEntity* Host(int32_t kind, int32_t container, TGanttHostEntity* parent = nullptr) {
    auto* entity = new TGanttHostEntity(parent);
    entity->Kind = kind;
    entity->Container = container;
    entity->SetSession(&entities);
    if (parent) entity->SetParentEntity(parent);
    return entity;
  }
};

TEST_F(GanttTreeDesign, ThePlaceCommandIsOfferedOnContainersOfAFormOnly) {
  TGanttTreePlugin plugin(nullptr);
  entities.DesignActions().Add(plugin.PlaceAction());
  EXPECT_EQ(plugin.PlaceAction()->Name(), "PlaceGantTreeAction");
  EXPECT_EQ(plugin.PlaceAction()->Caption(), "Разместить диаграмму Ганнта"_cp);
  TActionGanttTreeMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&entities, &context);
  TGanttHostEntity* form = Host(2, 2);
  TGanttHostEntity* panel = Host(0, 1, form);  // takes its kind from the form it is in
  TGanttHostEntity* field = Host(0, 0, form);
  TGanttHostEntity* otherKind = Host(1, 2);
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    bool Offered;
  } cases[] = {{"a form", form, true},
               {"a panel in a form", panel, true},
               {"a field in a form", field, false},
               {"a container of another kind", otherKind, false},
               {"nothing selected", nullptr, false}};
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Selected);
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin.PlaceAction()), c.Offered) << c.What;
  }
  entities.Selection().SetPrimary(nullptr);
  otherKind->Free();
  form->Free();
}

TEST_F(GanttTreeDesign, PlacingPutsANewTreeInTheSelectionAtTheClickedPoint) {
  TGanttTreePlugin plugin(nullptr);
  EXPECT_EQ(plugin.PlaceGanttTree(entities), nullptr) << "nothing selected";
  TGanttHostEntity* form = Host(2, 2);
  form->Host = desktop;
  form->BuildControl();
  entities.Selection().SetPrimary(form);
  entities.Selection().ControlPoint = TPoint{37, 22};
  TDPGanttTree* tree = plugin.PlaceGanttTree(entities);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetParentEntity(), form);
  TKxGanttTreeCtrl* ctrl = tree->GanttControl();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->Parent(), form->GetControl());
  EXPECT_TRUE(ctrl->Visible());
  // At the click, on the design grid.
  EXPECT_EQ(ctrl->Left() % kDesignGridStep, 0);
  EXPECT_EQ(ctrl->Top() % kDesignGridStep, 0);
  EXPECT_LE(std::abs(ctrl->Left() - 37), kDesignGridStep);
  EXPECT_LE(std::abs(ctrl->Top() - 22), kDesignGridStep);
  EXPECT_EQ(ctrl->Width(), 150);
  EXPECT_EQ(ctrl->Height(), 100);
  // A new tree's current date is an attribute part, and its header names its one column at once.
  EXPECT_NE(dynamic_cast<TDPAttr*>(tree->CurrentDP()), nullptr);
  ASSERT_EQ(ctrl->Tree().GetColumnCount(), 1);
  EXPECT_EQ(ctrl->Tree().GetColumn(0)->Caption().Text(), "Колонка 1"_cp);
  EXPECT_EQ(form->GetChildCount(), 1);
  entities.Selection().SetPrimary(nullptr);
  form->Free();
}

class GanttRowWrite : public test::DataPartFixture {};

TEST_F(GanttRowWrite, AnAttributePartWritesForARowObjectAndRefusesAnyOtherValue) {
  TDPAttr attr(nullptr);
  attr.SetSession(&entities);
  attr.SetDataSource(ds);
  attr.SetAttrAddr(std::make_unique<TOMAttrAddr>(8, 4, 0));
  TAtomVal value(Date(14, 12, 2026), nullptr);
  Run();
  twinCommands.clear();
  std::unique_ptr<TCustomVal> row = MakeGanttRowObject(*TOMDObjAddr::Create(200));
  attr.SetValueOf(row.get(), &value);
  Run();
  EXPECT_EQ(std::count(twinCommands.begin(), twinCommands.end(), 28), 1) << "the set-attribute command";

  // A value view that is no object address, and none at all: a clear error, nothing sent.
  twinCommands.clear();
  TAtomVal notAnObject(std::make_unique<TAtomDate>(), nullptr);
  for (const TCustomVal* object : {static_cast<const TCustomVal*>(&notAnObject), static_cast<const TCustomVal*>(nullptr)}) {
    try {
      attr.SetValueOf(object, &value);
      ADD_FAILURE() << "a value that is no object address was taken";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), kValueOfNotAnObject);
    }
  }
  Run();
  EXPECT_EQ(std::count(twinCommands.begin(), twinCommands.end(), 28), 0);
}

// A label part of a value type the test gives, with a display template of its own.
class TGanttLabelTestPart : public TCustomDataPart {
  KX_CLASS(TGanttLabelTestPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void Arm(const TType* type) { SetValueType(type); }
  void GetTemplate(std::string& text) const override { text = Template; }
  std::string Template;
};

TEST(GanttBandTemplateEntry, TheLabelTemplateCarriesTheLabelPartsValueKindAndDisplayTemplate) {
  TDeclaration declaration;
  testing::AddStandardTestTypes(declaration);
  const TDPGanttBandPropAdapter adapter;
  auto templateEntry = [&](TGanttBand& band) {
    for (const TComPropCustom& entry : adapter.EntriesFor(band))
      if (entry.Id == kGanttLabelTemplateId) return entry;
    ADD_FAILURE() << "no template entry";
    return TComPropCustom{};
  };
  TGanttBand band;
  EXPECT_EQ(templateEntry(band).ValueKind, 0) << "no label part";
  EXPECT_EQ(templateEntry(band).DefaultTemplate, "");
  const struct {
    int32_t Idt;
    uint8_t Kind;
  } cases[] = {{kIdtDate, tvkDate}, {kIdtNumber, tvkNumber}, {kIdtString, tvkString}, {kIdtLogic, 0}};
  for (const auto& c : cases) {
    auto part = std::make_unique<TGanttLabelTestPart>(nullptr);
    part->Arm(declaration.GetType(c.Idt));
    part->Template = "|d||dd.mm.yyyy|";
    band.SetPart(gbpLabel, std::move(part));
    const TComPropCustom entry = templateEntry(band);
    EXPECT_EQ(entry.Kind, cpkText);
    EXPECT_EQ(entry.ValueKind, c.Kind) << c.Idt;
    EXPECT_EQ(entry.DefaultTemplate, "|d||dd.mm.yyyy|");
  }
}

}  // namespace
}  // namespace kx
