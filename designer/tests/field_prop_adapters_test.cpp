// The data field and entity property adapters: which fields get which adapter, the mapping of the two
// allowances onto EditMode and EditMethod, and the shared "Скрыть нули" of different field kinds.
#include "designer/field_prop_adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/grid_columns.h"
#include "reports/rep_text_fields.h"
#include "reports/report_fields.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::testing {
namespace field_props_test {

using namespace ::kx::props;
using props::TComPropAdapter;
using props::TComPropCustom;

// The tests work on property lists that the manager builds for an entity, the way an editor would,
// and then compare the entity's own getters with what the list shows. Only the last test handles
// adapters directly, without an entity.
class FieldPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.RegisterAdapters<TScenarioPropAdapter, TDataFieldPropAdapter, TDPPropAdapter, TDPAttrPropAdapter,
                         THideZeroPropAdapter>();
  }
  // The lists and selections go first, while the manager and the session's entities they were
  // built from still exist.
  void TearDown() override {
    lists.clear();
    selections.clear();
  }
  template <class T>
  T* Make() {
    return new T(session.SessionComponent());
  }
  // An edit field with an attribute part in the given modes.
  TDEditField* AttrField(TDPEditMode mode, TDPAEditMethod method) {
    auto* field = Make<TDEditField>();
    // The raw pointer is taken before the move: the field receives the part itself, not a copy, so
    // the pointer stays good for setting the mode and method.
    auto part = std::make_unique<TDPAttr>(nullptr);
    TDPAttr* attr = part.get();
    field->SetDataPart(std::move(part));
    attr->SetEditMode(mode);
    attr->SetEditMethod(method);
    return field;
  }
  // Looks the part up anew on each call. The field must hold a TDPAttr at that moment, so this is
  // not for a field whose part was taken away.
  static TDPAttr& AttrOf(TEditableDataFieldCustom* field) { return *dynamic_cast<TDPAttr*>(field->GetDataPart()); }
  TPropList& PropsOf(TObject* entity) {
    // The fixture keeps every list until TearDown. The returned reference survives later calls,
    // because a growing vector moves the unique_ptrs and not the lists they point to.
    lists.emplace_back(man.GetProperties(entity));
    return *lists.back();
  }
  static TCPropBoolean& Bool(TPropList& list, std::string_view id) {
    auto* prop = dynamic_cast<TCPropBoolean*>(FindProp(list, id));
    EXPECT_NE(prop, nullptr) << id;
    return *prop;
  }
  static bool ReadBool(TPropList& list, std::string_view id) {
    TCPropBoolean& prop = Bool(list, id);
    prop.Value = !prop.Value;  // so that a missing read shows
    prop.RequestRead();
    return prop.Value;
  }
  // Changed is what carries the value to the entity. Assigning Value alone does not: ReadBool
  // flips Value and still expects the entity's own setting back.
  static void WriteBool(TPropList& list, std::string_view id, bool value) {
    TCPropBoolean& prop = Bool(list, id);
    prop.Value = value;
    prop.Changed();
  }
  // A set, so the comparisons ignore the order in which the adapters add their properties.
  static std::set<std::string> Ids(const TPropList& list) {
    std::set<std::string> ids;
    for (int32_t i = 0; i < list.GetCount(); ++i) ids.insert(PropAt(list, i)->Id);
    return ids;
  }

  // Declared first and so destroyed last, after the manager and the lists.
  test::TTestEntitySession session;
  TPropMan man;
  std::vector<std::unique_ptr<TPropList>> lists;
  std::vector<std::unique_ptr<TSelectionProps>> selections;
};

// The cases compare whole sets, so a property too many fails as well as a missing one. An
// attribute part brings its own three properties in place of the general kPropDPEditableId, not
// next to it.
TEST_F(FieldPropsTest, EachEntityGetsTheAdaptersOfWhatItIs) {
  auto* bare = Make<TDEditField>();
  auto* other = Make<TDEditField>();
  other->SetDataPart(std::make_unique<test::TDPTestNumberPart>(nullptr));
  TDEditField* attr = AttrField(dpemAuto, dpaeDirect);
  auto* column = Make<TDGridEdit>();
  auto* entity = Make<test::TTreeTestEntity>();
  struct TCase {
    const char* What;
    TObject* Entity;
    std::set<std::string> Ids;
  } cases[] = {
      {"a field without a data part", bare,
       {std::string(kPropUserHintId), std::string(kPropForceUpdateId), std::string(kPropHideZeroId)}},
      {"a field with another part", other,
       {std::string(kPropUserHintId), std::string(kPropForceUpdateId), std::string(kPropHideZeroId),
        std::string(kPropDPEditableId)}},
      {"a field with an attribute part", attr,
       {std::string(kPropUserHintId), std::string(kPropForceUpdateId), std::string(kPropHideZeroId),
        std::string(kPropAttrAutoApplyId), std::string(kPropAttrEditableId), std::string(kPropAttrChoosableId)}},
      {"a grid edit column", column,
       {std::string(kPropUserHintId), std::string(kPropForceUpdateId), std::string(kPropHideZeroId)}},
      {"a plain entity", entity, {std::string(kPropUserHintId)}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Ids(PropsOf(c.Entity)), c.Ids) << c.What;
  // An object no adapter supports still gets a list, an empty one.
  TObject stranger;
  EXPECT_EQ(PropsOf(&stranger).GetCount(), 0);
  // Support depends on the part the field holds now, not on the field's class: the same
  // TDEditField class is given part properties in the cases above.
  EXPECT_FALSE(TDPPropAdapter::Supports(bare));
  EXPECT_FALSE(TDPAttrPropAdapter::Supports(bare));
}

// Nine combinations of mode and method, each with both properties written off and on: 36 writes.
// Every write starts from the same reading, so no result depends on the one before.
TEST_F(FieldPropsTest, TheAllowancesFollowEditModeAndEditMethodBothWays) {
  // What the part reads as, for each mode and method.
  struct TReading {
    // Both read false when the mode is dpemAlwaysOff, whatever the method. Otherwise Editable is
    // false only for dpaeSelect and Choosable only for dpaeDirect.
    TDPEditMode Mode;
    TDPAEditMethod Method;
    bool Editable, Choosable;
  } readings[] = {
      {dpemAuto, dpaeDirect, true, false},          {dpemAuto, dpaeSelect, false, true},
      {dpemAuto, dpaeFindAndSelect, true, true},    {dpemAlwaysOn, dpaeDirect, true, false},
      {dpemAlwaysOn, dpaeSelect, false, true},      {dpemAlwaysOn, dpaeFindAndSelect, true, true},
      {dpemAlwaysOff, dpaeDirect, false, false},    {dpemAlwaysOff, dpaeSelect, false, false},
      {dpemAlwaysOff, dpaeFindAndSelect, false, false},
  };
  // What the two allowances give; neither keeps the method (-1).
  const auto outcome = [](bool editable, bool choosable) -> std::pair<TDPEditMode, int> {
    if (editable && choosable) return {dpemAuto, dpaeFindAndSelect};
    if (editable) return {dpemAuto, dpaeDirect};
    if (choosable) return {dpemAuto, dpaeSelect};
    return {dpemAlwaysOff, -1};
  };
  for (const TReading& r : readings) {
    TDEditField* field = AttrField(r.Mode, r.Method);
    TPropList& list = PropsOf(field);
    EXPECT_EQ(ReadBool(list, kPropAttrEditableId), r.Editable) << r.Mode << "/" << r.Method;
    EXPECT_EQ(ReadBool(list, kPropAttrChoosableId), r.Choosable) << r.Mode << "/" << r.Method;
    for (std::string_view id : {kPropAttrEditableId, kPropAttrChoosableId}) {
      for (bool value : {false, true}) {
        // The part is put back behind the list's back. The allowance that is not written must
        // therefore come from the part, since the list may still hold the value of an earlier
        // write.
        AttrOf(field).SetEditMode(r.Mode);
        AttrOf(field).SetEditMethod(r.Method);
        WriteBool(list, id, value);
        // For dpemAuto with dpaeSelect the reading is (false, true). Editable on makes it (true,
        // true), so dpaeFindAndSelect; choosable off makes it (false, false), so dpemAlwaysOff
        // with dpaeSelect kept.
        const bool editable = id == kPropAttrEditableId ? value : r.Editable;
        const bool choosable = id == kPropAttrChoosableId ? value : r.Choosable;
        const auto [mode, method] = outcome(editable, choosable);
        const std::string what = std::to_string(r.Mode) + "/" + std::to_string(r.Method) +
                                 (id == kPropAttrEditableId ? " editable " : " choosable ") + (value ? "on" : "off");
        EXPECT_EQ(AttrOf(field).GetEditMode(), mode) << what;
        EXPECT_EQ(AttrOf(field).GetEditMethod(), method < 0 ? r.Method : method) << what;
      }
    }
  }
}

TEST_F(FieldPropsTest, SwitchingBothOffKeepsTheMethodAndEditableAloneGivesDirect) {
  TDEditField* field = AttrField(dpemAlwaysOff, dpaeDirect);
  TPropList& list = PropsOf(field);
  // The mode is off, so editable counts as false although the method is dpaeDirect. Choosable
  // alone then gives dpaeSelect and not dpaeFindAndSelect.
  WriteBool(list, kPropAttrChoosableId, true);
  EXPECT_EQ(AttrOf(field).GetEditMode(), dpemAuto);
  EXPECT_EQ(AttrOf(field).GetEditMethod(), dpaeSelect);
  WriteBool(list, kPropAttrEditableId, true);
  EXPECT_EQ(AttrOf(field).GetEditMethod(), dpaeFindAndSelect);
  // From dpaeFindAndSelect this leaves choosable alone, so dpaeSelect; the next write leaves
  // nothing and changes only the mode.
  WriteBool(list, kPropAttrEditableId, false);
  WriteBool(list, kPropAttrChoosableId, false);
  EXPECT_EQ(AttrOf(field).GetEditMode(), dpemAlwaysOff);
  EXPECT_EQ(AttrOf(field).GetEditMethod(), dpaeSelect) << "the last method is kept";
  // The kept dpaeSelect does not bring choosable back, because with the mode off it reads false.
  // Editable alone gives dpaeDirect.
  WriteBool(list, kPropAttrEditableId, true);
  EXPECT_EQ(AttrOf(field).GetEditMode(), dpemAuto);
  EXPECT_EQ(AttrOf(field).GetEditMethod(), dpaeDirect);

  // Automatic application is a plain flag, checked once in each direction: list to part, then part
  // to list.
  WriteBool(list, kPropAttrAutoApplyId, true);
  EXPECT_TRUE(AttrOf(field).GetAutoApply());
  AttrOf(field).SetAutoApply(false);
  EXPECT_FALSE(ReadBool(list, kPropAttrAutoApplyId));
}

TEST_F(FieldPropsTest, AnotherPartsEditabilityIsEditModeNotAlwaysOff) {
  auto* field = Make<TDEditField>();
  field->SetDataPart(std::make_unique<test::TDPTestNumberPart>(nullptr));
  TCustomDataPart& part = *field->GetDataPart();
  TPropList& list = PropsOf(field);
  for (auto [mode, editable] : {std::pair{dpemAuto, true}, std::pair{dpemAlwaysOn, true}, std::pair{dpemAlwaysOff, false}}) {
    part.SetEditMode(mode);
    EXPECT_EQ(ReadBool(list, kPropDPEditableId), editable) << mode;
  }
  // Off and on again is no round trip: dpemAlwaysOn becomes dpemAlwaysOff and then dpemAuto,
  // although both dpemAlwaysOn and dpemAuto read as editable.
  part.SetEditMode(dpemAlwaysOn);
  WriteBool(list, kPropDPEditableId, false);
  EXPECT_EQ(part.GetEditMode(), dpemAlwaysOff);
  WriteBool(list, kPropDPEditableId, true);
  EXPECT_EQ(part.GetEditMode(), dpemAuto);
}

TEST_F(FieldPropsTest, AGridColumnAndAnEditFieldShareHideZerosAndTheCommonProperties) {
  auto* column = Make<TDGridEdit>();
  auto* edit = Make<TDEditField>();
  // The selection is stored in the fixture because the common list used below is reached through
  // it.
  selections.emplace_back(man.GetSelectionProps({column, edit}));
  TPropList& common = *selections.back()->CommonProps();
  EXPECT_EQ(Ids(common), (std::set<std::string>{std::string(kPropUserHintId), std::string(kPropForceUpdateId),
                                                  std::string(kPropHideZeroId)}));
  // One write to the common list must reach both entities, though they are of different classes.
  WriteBool(common, kPropHideZeroId, true);
  EXPECT_TRUE(column->GetHideZeroValue());
  EXPECT_TRUE(edit->GetHideZeroValue());
  WriteBool(common, kPropForceUpdateId, true);
  EXPECT_TRUE(column->GetForceUpdateAfterEdit());
  EXPECT_TRUE(edit->GetForceUpdateAfterEdit());
  auto* hint = dynamic_cast<TCPropString*>(FindProp(common, kPropUserHintId));
  ASSERT_NE(hint, nullptr);
  hint->Value = "Цена без скидки"_cp;
  hint->Changed();
  EXPECT_EQ(column->StoredUserHint(), "Цена без скидки"_cp);
  EXPECT_EQ(edit->StoredUserHint(), "Цена без скидки"_cp);

  // Reading takes the field's own values.
  edit->SetHideZeroValue(false);
  // A list for the edit field alone, made after its hide-zero value was switched off. The column
  // still has true, so a value taken from the selection would show.
  TPropList& own = PropsOf(edit);
  EXPECT_FALSE(ReadBool(own, kPropHideZeroId));
  // Changed after the list was made, so only a fresh read can return false.
  edit->SetForceUpdateAfterEdit(false);
  EXPECT_FALSE(ReadBool(own, kPropForceUpdateId));
}

TEST_F(FieldPropsTest, ReportTextFieldsHideZerosToo) {
  auto* report = Make<TReportField>();
  auto* text = Make<TRepTextField>();
  // The list's element type is spelled out because the two pointers have different types and share
  // only this base.
  for (TEditableDataFieldCustom* field : std::initializer_list<TEditableDataFieldCustom*>{report, text}) {
    TPropList& list = PropsOf(field);
    WriteBool(list, kPropHideZeroId, true);
    EXPECT_TRUE(ReadBool(list, kPropHideZeroId)) << field->ClassName();
  }
  EXPECT_TRUE(report->GetHideZeroValue());
  EXPECT_TRUE(text->GetHideZeroValue());
}

TEST_F(FieldPropsTest, AnUnboundAdapterOrAFieldThatLostItsPartIsLeftAlone) {
  TDEditField* field = AttrField(dpemAuto, dpaeSelect);
  TPropList& list = PropsOf(field);
  // The list was built while the part was there, so its attribute properties still exist but have
  // nothing behind them.
  field->SetDataPart(nullptr);
  WriteBool(list, kPropAttrEditableId, true);  // no part any more: nothing to write
  // ReadBool is of no use here: it flips the value first, while this check needs a known value
  // that must stay as it is.
  Bool(list, kPropAttrEditableId).Value = true;
  Bool(list, kPropAttrEditableId).RequestRead();
  EXPECT_TRUE(Bool(list, kPropAttrEditableId).Value) << "nothing read";

  TScenarioPropAdapter scenario;
  TDataFieldPropAdapter data;
  TDPPropAdapter part;
  TDPAttrPropAdapter attr;
  THideZeroPropAdapter hide;
  for (TComPropAdapter* adapter : std::initializer_list<TComPropAdapter*>{&scenario, &data, &part, &attr, &hide}) {
    EXPECT_EQ(adapter->Entity(), nullptr);
    for (int32_t i = 0; i < adapter->GetPropCount(); ++i) {
      // Nothing is compared in this loop: a property of an adapter without an entity has to take
      // both calls without failing.
      adapter->GetProp(i)->Changed();
      adapter->GetProp(i)->RequestRead();
    }
  }
  EXPECT_FALSE(field->GetHideZeroValue());
}

}  // namespace field_props_test
}  // namespace kx::testing
