// The selection setting's selector over the reference value selector and a stored model: where a step's
// candidates come from (the source object's own class), moving down and up, and the lookup of a search
// value that answers at once only when exactly one candidate the filters pass has it (or, without an
// equal value, holds it as a part).
#include "scenario/ref_val_setting_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "objmodel/value_views.h"
#include "scenario/om_value.h"
#include "scenario/ref_val_selector.h"
#include "scenario/tests/rvs_model.h"

namespace kx::testing {
namespace {

class RefValSettingSelector : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOMValueClass(); }

  // The selector started on the order's reference, with the call path.
  static std::unique_ptr<TRefValSettingSelector> StartedOn(TRvsModel& model, int32_t ida,
                                                           std::initializer_list<std::pair<int32_t, int32_t>> callPath = {}) {
    auto selector = std::make_unique<TRefValSettingSelector>();
    std::unique_ptr<TOMDObjAddr> order = TOMDObjAddr::Create(kOrder);
    selector->Start(order.get(), *TRvsModel::Path(callPath), TOMAttrAddr(model.d.Order->IDT, ida, 0));
    return selector;
  }
  static std::unique_ptr<TOMValue> Text(std::string_view text) {
    auto value = std::make_unique<TOMValue>(kIdtString, 0);
    SetValString(&value->GetValue(), text);
    return value;
  }
  static uint32_t Ido(const std::unique_ptr<TOMDObjAddr>& address) {
    return address ? address->DataAddr().GetObjectID() : 0;
  }

  TRvsModel m;
};

TEST_F(RefValSettingSelector, TheStepsCandidatesAreTheSourceObjectsListInTheObjectsOwnClass) {
  m.Read([&] {
    // Goods come from the order's catalog: its client list.
    auto goods = StartedOn(m, kOrderGoods);
    EXPECT_EQ(goods->Position(), 1);
    EXPECT_EQ(Ido(goods->SourceObject()), kCatalog);
    EXPECT_EQ(Ido(goods->ChosenObject()), 0u);
    std::unique_ptr<TOMAttrAddr> list = goods->SourceAttribute();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->IDT, m.d.Catalog->IDT);
    EXPECT_EQ(list->IDA, kCatalogClients);
    EXPECT_EQ(list->Elem, 0);

    // A reference fixed by its calculating functional: the copied filters refuse every candidate, and
    // stay the step's when the selector rebuilds its own.
    auto fixed = StartedOn(m, kOrderManager);
    std::unique_ptr<TRVSFilters> filters = fixed->CopyFilters();
    ASSERT_TRUE(TRVSFilters::HasAny(filters.get()));
    EXPECT_NE(filters.get(), fixed->Selector()->Filters());
    EXPECT_FALSE(filters->Check(*TRvsModel::View(kClient1)));
  });
}

TEST_F(RefValSettingSelector, MovingDownAndUpFollowsTheCallPath) {
  m.Read([&] {
    // A folder reached along its base: the selector starts among the folders' bases (position 2).
    auto folders = StartedOn(m, kOrderFolder, {{kFolderBase, 0}});
    ASSERT_EQ(folders->Position(), 2);
    std::unique_ptr<TOMDObjAddr> parent = TOMDObjAddr::Create(kFolder1);
    std::unique_ptr<TOMDObjAddr> child = TOMDObjAddr::Create(kFolder2);
    ASSERT_TRUE(folders->CanSelect(*parent, 2));
    EXPECT_EQ(folders->Position(), 2);  // the Can form changes nothing
    ASSERT_TRUE(folders->Select(*parent, 2));
    EXPECT_EQ(folders->Position(), 1);
    EXPECT_EQ(Ido(folders->SourceObject()), kFolder1);
    EXPECT_EQ(folders->SourceAttribute()->IDA, kFolderDerived);
    // Up from a folder without a base: the root list of folders again.
    ASSERT_TRUE(folders->CanUp(*child, 1));
    ASSERT_TRUE(folders->Up(*child, 1));
    EXPECT_EQ(folders->Position(), 2);
    EXPECT_EQ(Ido(folders->SourceObject()), kRootObjectId);
    // An empty address never moves the selector.
    TOMDObjAddr none;
    EXPECT_FALSE(folders->CanSelect(none, 2));
    EXPECT_FALSE(folders->Up(none, 1));
  });
}

TEST_F(RefValSettingSelector, ALookupIsConclusiveOnlyForExactlyOneCandidateThatPasses) {
  // A second "Петров" in the catalog, found by the sorted list and by a scan alike.
  constexpr uint32_t kNamesake = 204;
  m.Modify([&] {
    std::unique_ptr<TStructValEx> namesake = TRvsModel::New(m.d.Client, kNamesake);
    TRvsModel::SetText(*namesake, kClientName, "Петров"_cp);
    std::unique_ptr<TStructValEx> catalog = TRvsModel::View(kCatalog);
    TRvsModel::AddToList(*catalog, kCatalogClients, kNamesake);
    TAtomString key("Петров"_cp);
    TRvsModel::AddToList(*catalog, kCatalogByName, kNamesake, &key);
  });
  m.Read([&] {
    auto goods = StartedOn(m, kOrderGoods);
    const TOMAttrAddr name(m.d.Client->IDT, kClientName, 0);
    TRVSFilters refuseNamesake;
    refuseNamesake.Add(std::make_unique<TRVSFilterConcreteObject>(TRvsModel::Addr(kNamesake), false));
    struct TCase {
      std::string_view Value;
      const TRVSFilters* Filters;
      uint32_t Found;  // 0: whatever stands nearest
      bool Conclusive;
    } cases[] = {
        {"Иванов"_cp, nullptr, kClient1, true},
        {"Smith", nullptr, kVip, true},                 // a candidate of a descendant class
        {"Петров"_cp, nullptr, kClient3, false},        // two have it: the step is shown
        {"Петров"_cp, &refuseNamesake, kClient3, true},  // the filters leave one
        {"Сидоров"_cp, nullptr, 0, false},  // the sorted list's nearest client at most, never at once
        {"ненк"_cp, nullptr, kClient2, true},  // a part of one name only
        {"MIT", nullptr, kVip, true},           // ignoring case
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(platform::Cp1251ToUtf8(c.Value));
      bool conclusive = !c.Conclusive;
      std::unique_ptr<TOMDObjAddr> found = goods->Lookup(name, *Text(c.Value), c.Filters, conclusive);
      if (c.Conclusive) {
        EXPECT_EQ(Ido(found), c.Found);
      } else if (c.Found != 0) {
        EXPECT_TRUE(Ido(found) == kClient3 || Ido(found) == kNamesake) << Ido(found);
      }
      EXPECT_EQ(conclusive, c.Conclusive);
    }
    // Every candidate holding a part of a name, ignoring case, or matching a pattern as a whole; none
    // for a text no name holds.
    auto matches = [&](std::string_view text, const TRVSFilters* filters) {
      std::vector<uint32_t> found = goods->Matches(name, *Text(text), filters);
      std::sort(found.begin(), found.end());
      return found;
    };
    EXPECT_EQ(matches("ИВАН"_cp, nullptr), (std::vector<uint32_t>{std::min(kClient1, kClient2), std::max(kClient1, kClient2)}));
    EXPECT_EQ(matches("Ив*"_cp, nullptr).size(), 2u);
    EXPECT_EQ(matches("*нов"_cp, nullptr), (std::vector<uint32_t>{kClient1}));
    EXPECT_EQ(matches("етр"_cp, &refuseNamesake), (std::vector<uint32_t>{kClient3}));
    EXPECT_TRUE(matches("Зайцев"_cp, nullptr).empty());
    // Only a text with "*" is a pattern; a value that carries no atom finds nothing.
    EXPECT_TRUE(goods->IsPattern(*Text("Ив*"_cp)));
    EXPECT_FALSE(goods->IsPattern(*Text("Иванов"_cp)));
    bool conclusive = true;
    EXPECT_EQ(goods->Lookup(name, TOMAttrAddr(), nullptr, conclusive), nullptr);
    EXPECT_FALSE(conclusive);
  });
}

TEST_F(RefValSettingSelector, ASelectorNotStartedAnswersNothing) {
  TRefValSettingSelector selector;
  bool conclusive = true;
  EXPECT_EQ(selector.Position(), 0);
  EXPECT_EQ(selector.SourceObject(), nullptr);
  EXPECT_EQ(selector.SourceAttribute(), nullptr);
  EXPECT_EQ(selector.CopyFilters(), nullptr);
  EXPECT_FALSE(selector.CanSelect(*TOMDObjAddr::Create(kClient1), 1));
  EXPECT_EQ(selector.Lookup(TOMAttrAddr(), *Text("x"), nullptr, conclusive), nullptr);
  EXPECT_FALSE(conclusive);
}

}  // namespace
}  // namespace kx::testing
