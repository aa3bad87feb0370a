// The object search field over scripted data sources: a box without an attribute, the search through
// command 13 (no modification opened), the server's refusals, the saved form, the property page and
// the place command bound to the first data source of the nearest entity that has any.
#include "plugins/object_search.h"

#include <gtest/gtest.h>

#include "scenario/tests/om_fixture.h"

#include <optional>

#include "dataparts/data_fields.h"
#include "dataparts/dp_attr_pages.h"
#include "foundation/obj_maker.h"
#include "objmodel/value_views.h"
#include "plugins/tests/plugin_ds_world.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "values/component_saver.h"

namespace kx::test {
namespace {

// An entity that is neither a design form nor a panel.
class TSearchOtherTarget : public TScenarioEntity {
  KX_CLASS(TSearchOtherTarget, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return 2; }
  int32_t IsContainer() const override { return 2; }
};

// The source reads 200 as its current object after SetUp, and the tests measure every move or
// non-move against that. Tests script refusals through `failures` and read back the traffic in
// `calls` and `searched`.
class ObjectSearchTest : public PluginDSFixture {
 protected:
  void SetUp() override {
    PluginDSFixture::SetUp();
    fx.emplace();
    list = AddDataSource();
    list->RequestRefresh();
    part = std::make_unique<TDPSearch>(nullptr);
    part->SetSession(&entities);
    part->SetDataSource(list);
    // The search tests need run mode; the placement test switches it off again before it places a
    // field.
    entities.SetRunMode(true);
  }
  void TearDown() override {
    // The part goes first because it was given both the data source and the session; the model
    // follows, and the base fixture is torn down last.
    part.reset();
    fx.reset();
    PluginDSFixture::TearDown();
  }
  // Builds a new address on each call, since both the part and the scripted dialog take ownership
  // of the one they are handed.
  std::unique_ptr<TOMAttrAddr> NameAddr() const {
    return std::make_unique<TOMAttrAddr>(fx->Client->IDT, fx->ClientName->IDA, 0);
  }
  uint32_t Current() const {
    const TOMDObjAddr* addr = list->GetCurrentObject();
    // No current object reads as 0, so a comparison with 200 or 300 fails cleanly instead of
    // dereferencing null.
    return addr ? addr->DataAddr().GetObjectID() : 0;
  }

  // Optional so that the model is built after the base SetUp and destroyed before the base
  // TearDown, not with the fixture object itself.
  std::optional<TOMFixture> fx;
  TClDataSource* list = nullptr;
  std::unique_ptr<TDPSearch> part;
};

TEST_F(ObjectSearchTest, ABoxWithoutAnAttributeHasNoValueAndTypingDoesNothing) {
  EXPECT_FALSE(part->IsValid());
  EXPECT_EQ(part->GetValue(), nullptr);
  // Drops the calls recorded during SetUp, so that what is checked below can come only from the
  // typing.
  calls.clear();
  part->SetText("Ива"_cp);
  EXPECT_TRUE(CallsOf(13).empty());
  EXPECT_TRUE(searched.empty());
  // An address that is no valid address counts as none.
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(fx->Client->IDT, 0, 0));
  // The address names a real class but attribute 0, and that alone leaves the box invalid.
  EXPECT_FALSE(part->IsValid());
  EXPECT_EQ(part->GetValue(), nullptr);
}

TEST_F(ObjectSearchTest, TypedTextIsSearchedByTheAttributeAndMovesTheCurrentObjectWithoutEditing) {
  part->SetAttrAddr(NameAddr());
  EXPECT_TRUE(part->IsValid());
  std::string caption;
  part->GetSourceCaption(caption);
  EXPECT_EQ(caption, std::string("Поиск по \"Имя\""_cp));
  std::string kind, description;
  part->KindCaption(kind);
  part->KindDescription(description);
  EXPECT_EQ(kind, std::string("Поиск объекта"_cp));
  EXPECT_EQ(description, std::string("Осуществляет поиск и позиционирование на объекте"_cp));
  TAtomVal* value = part->GetValue();
  ASSERT_NE(value, nullptr);
  ASSERT_NE(dynamic_cast<const TAtomString*>(value->GetValue()), nullptr);
  EXPECT_EQ(value->Type, fx->td.Decl->Types().GetStringType());
  // The starting point: without it, finding 300 after the search would not prove that the current
  // object moved.
  EXPECT_EQ(Current(), 200u);

  calls.clear();
  part->SetText("Ива"_cp);
  // One SetText gives exactly one search, carrying the whole text.
  EXPECT_EQ(searched, (std::vector<std::string>{std::string("Ива"_cp)}));
  EXPECT_EQ(Current(), 300u) << "the refreshed list shows the object found";
  EXPECT_TRUE(CallsOf(8).empty()) << "a search opens no modification";
  EXPECT_FALSE(list->IsModifying());
}

TEST_F(ObjectSearchTest, TheServersRefusalsReachTheUserAndTheCurrentObjectStays) {
  part->SetAttrAddr(NameAddr());
  for (std::string_view refusal : {"Источник данных не списковый. Поиск не возможен."_cp, "Не доступен список для поиска"_cp,
                                   "Ссылка мастера должна быть обратной"_cp}) {
    // The key is the source's number and the command, so each pass replaces the previous refusal.
    // The same part is used throughout, which also shows that one refused search does not block
    // the next.
    failures[{list->GetNumber(), 13}] = std::string(refusal);
    try {
      part->SetText("Ива"_cp);
      // Reached only when SetText did not throw.
      ADD_FAILURE() << "no error";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(refusal));
    }
    EXPECT_EQ(Current(), 200u);
  }
}

TEST_F(ObjectSearchTest, TheAttributeIsSavedWithThePartAndADamagedOneLoadsAsNone) {
  part->SetAttrAddr(NameAddr());
  TObjMaker record;
  part->SaveToMaker(record);
  TDPSearch loaded(nullptr);
  loaded.LoadFromMaker(record);
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.GetAttrAddr()->IDA, fx->ClientName->IDA);

  TObjMaker none;
  TDPSearch plain(nullptr);
  plain.SaveToMaker(none);
  // A box without an attribute leaves the key out of the record altogether rather than storing an
  // empty address.
  EXPECT_EQ(TComponentSaver::FindValue(none, kKeySearchAttrAddr), nullptr);

  TObjMaker damaged;
  TComponentSaver::StoreValue(damaged, kKeySearchAttrAddr, MakeStrCell("не адрес"_cp));
  // `loaded` still holds the valid address from the first round, so ending up invalid proves that
  // loading clears the old attribute and does not merely skip the damaged one.
  EXPECT_NO_THROW(loaded.LoadFromMaker(damaged));
  EXPECT_FALSE(loaded.IsValid());
}

TEST_F(ObjectSearchTest, ThePageChoosesTheAttributeOverTheDataSourcesClassAndAppliesACopy) {
  TScriptedDesignDialogs dialogs;
  auto* page = new TDPSearchPropPanel(nullptr);
  page->SetDataPart(part.get());
  EXPECT_EQ(page->ShownAttr(), nullptr);
  // The data source has no class yet, so there is nothing to choose an attribute from and the page
  // reports it by an exception.
  try {
    page->ChooseAttribute();
    ADD_FAILURE() << "no class";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAttrPageNoClass));
  }
  list->SetClassAddr(std::make_unique<TOMTypeAddr>(fx->Client->IDT));
  // The scripted dialog's answer has to be queued before ChooseAttribute asks for it.
  dialogs.ChosenEntities.push_back(NameAddr());
  page->ChooseAttribute();
  ASSERT_NE(page->ShownAttr(), nullptr);
  EXPECT_FALSE(part->IsValid()) << "the part changes only when applied";
  page->ApplyChanges();
  ASSERT_TRUE(part->IsValid());
  // Different pointers with the same IDA: the part owns its own address, so freeing the page below
  // does not touch it.
  EXPECT_NE(part->GetAttrAddr(), page->ShownAttr());
  EXPECT_EQ(part->GetAttrAddr()->IDA, fx->ClientName->IDA);
  page->Free();
}

TEST_F(ObjectSearchTest, APlacedBoxIsBoundToTheFirstDataSourceOfTheNearestEntityWithAny) {
  entities.SetRunMode(false);
  TDecorPanel* panel = AddPanel();
  // The primary selection is where the placement starts looking; it stays on this panel for the
  // second attempt too.
  entities.Selection().SetPrimary(panel);
  try {
    TObjectSearcherPlugin::PlaceSearch(entities);
    ADD_FAILURE() << "no data source";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kSearchNoDataSource));
  }
  EXPECT_EQ(panel->GetChildCount(), 0) << "nothing is left behind";

  // Creation order matters: the test expects the source created first to be taken.
  TCustomDataSource* firstOwn = formEntity->CreateOwnDataSource(false);
  TCustomDataSource* secondOwn = formEntity->CreateOwnDataSource(false);
  ASSERT_NE(firstOwn, nullptr);
  ASSERT_NE(secondOwn, nullptr);
  // Pointing the panel at the second source tells the two rules apart: if the placement followed
  // the panel's current source, the field would be bound to secondOwn.
  panel->SetDataSource(secondOwn);  // the one the designer works with
  TDEditField* field = TObjectSearcherPlugin::PlaceSearch(entities);
  ASSERT_NE(field, nullptr);
  // The field lands on the selected panel even though its data source belongs to the form.
  EXPECT_EQ(field->GetParentEntity(), panel);
  EXPECT_EQ(field->GetDataSource(), firstOwn);
  auto* placedPart = dynamic_cast<TDPSearch*>(field->GetDataPart());
  ASSERT_NE(placedPart, nullptr);
  // Placement binds only the data source; the attribute is still to be chosen, for instance on the
  // property page.
  EXPECT_FALSE(placedPart->IsValid());
  entities.Selection().SetPrimary(nullptr);
}

TEST_F(ObjectSearchTest, ThePlaceCommandIsOfferedOnAPanelButNotOnOtherEntities) {
  auto* action = new TDesignAction(nullptr);
  action->SetName(kPlaceSearchActionName);
  entities.DesignActions().Add(action);
  TSearchActionMapper mapper(nullptr);
  TDecorPanel* panel = AddPanel();
  TSearchOtherTarget other(nullptr);
  struct TCase {
    const char* What;
    TScenarioEntity* Entity;
    bool Offered;
  } cases[] = {{"panel", panel, true}, {"another entity", &other, false}, {"nothing", nullptr, false}};
  for (const TCase& c : cases) {
    entities.Selection().SetPrimary(c.Entity);
    // A fresh context for each case, so that the visibility set for the panel cannot carry over to
    // the next one.
    TContextActions context;
    mapper.Bind(&entities, &context);
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(action), c.Offered) << c.What;
  }
  // `other` lives on this test's stack, so the selection must not still point at it when the test
  // returns, whatever the order of the cases.
  entities.Selection().SetPrimary(nullptr);
  action->Free();
}

}  // namespace
}  // namespace kx::test
