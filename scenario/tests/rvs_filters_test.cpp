// Reference selection filters over stored candidates: what each filter lets through, at which call
// positions it is in force, its text, and the deep copies of the list.
#include "scenario/rvs_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/log_capture.h"
#include "scenario/tests/rvs_model.h"

namespace kx::testing {
namespace {

// Checks reference selection filters by building filter lists over a fixed set of stored objects
// and comparing which candidate ids survive. The fixture owns the model, so each test gets its own
// declaration, engine and data. A typical check makes one filter, lets ListOf wrap it in a list
// and apply a call position, then hands that list to Passing inside a Read session, where the
// candidates are opened from the store. Order matters here: the call position decides which
// filters are in force, so it is applied after the filter is added and before the candidates are
// checked.
class RvsFilters : public ::testing::Test {
 protected:
  TRvsModel m;

  // The candidates of the list that pass, at the list's current position.
  static std::vector<uint32_t> Passing(const TRVSFilters& filters, std::initializer_list<uint32_t> candidates) {
    // Ids come out in the order they were given, so the expected vectors below depend on order as
    // well as on content.
    std::vector<uint32_t> passing;
    for (uint32_t ido : candidates) {
      std::unique_ptr<TStructValEx> candidate = TRvsModel::View(ido);
      if (filters.Check(*candidate)) passing.push_back(ido);
    }
    return passing;
  }
  static std::unique_ptr<TRVSFilters> ListOf(std::unique_ptr<TRVSFilterCustom> filter, int32_t position = 1) {
    auto filters = std::make_unique<TRVSFilters>();
    filters->Add(std::move(filter));
    // Applied once the filter is in the list, because this switches the list's filters on or off
    // for the position. A filter that is off rejects nothing, so a list built at the wrong
    // position would let its candidates through.
    filters->ApplyCallPos(position);
    return filters;
  }
  static std::unique_ptr<TRVSFilterDirect> RegionFilter(uint32_t region) {
    return std::make_unique<TRVSFilterDirect>(TRvsModel::Path({{kClientRegion, 0}}), TRvsModel::Addr(region));
  }
};

TEST_F(RvsFilters, AnEmptyListAcceptsEveryCandidate) {
  m.Read([&] {
    TRVSFilters empty;
    EXPECT_FALSE(TRVSFilters::HasAny(&empty));
    // A null list counts as having no filters, so callers need no null check of their own.
    EXPECT_FALSE(TRVSFilters::HasAny(nullptr));
    EXPECT_EQ(Passing(empty, {kClient1, kClient2, kVip, kFolder1}),
              (std::vector<uint32_t>{kClient1, kClient2, kVip, kFolder1}));
  });
}

TEST_F(RvsFilters, ALockerRejectsEveryCandidateAtEveryPosition) {
  m.Read([&] {
    std::unique_ptr<TRVSFilters> list = ListOf(std::make_unique<TRVSFilterLocker>());
    TRVSFilters& filters = *list;
    EXPECT_TRUE(TRVSFilters::HasAny(&filters));
    // Starts at 0 on purpose: the locker still rejects there, whereas a direct filter treats
    // position 0 as an error and does not apply.
    for (int32_t position = 0; position <= 3; ++position) {
      filters.ApplyCallPos(position);
      EXPECT_EQ(Passing(filters, {kClient1, kClient2, kClient3, kVip}), std::vector<uint32_t>{}) << position;
    }
  });
}

TEST_F(RvsFilters, AConcreteObjectFilterAdmitsOrRejectsExactlyOneObject) {
  m.Read([&] {
    // The flag picks the sense of the comparison: false rejects only the given object, true admits
    // only it.
    std::unique_ptr<TRVSFilters> differ = ListOf(std::make_unique<TRVSFilterConcreteObject>(TRvsModel::Addr(kClient2), false));
    EXPECT_EQ(Passing(*differ, {kClient1, kClient2, kClient3, kVip}), (std::vector<uint32_t>{kClient1, kClient3, kVip}));
    std::unique_ptr<TRVSFilters> same = ListOf(std::make_unique<TRVSFilterConcreteObject>(TRvsModel::Addr(kClient2), true));
    EXPECT_EQ(Passing(*same, {kClient1, kClient2, kClient3, kVip}), std::vector<uint32_t>{kClient2});
  });
}

TEST_F(RvsFilters, ADirectFilterFollowsItsPathAndLetsThroughWhatItCannotFollow) {
  m.Read([&] {
    // Client 1 is in region 1, client 2 in region 2, client 3 has no region.
    std::unique_ptr<TRVSFilters> filters = ListOf(RegionFilter(kRegion1));
    // Only client 2 is rejected, since its path ends at region 101 instead of 100. Client 3's path
    // leads to no value, and a filter that cannot reach a value does not reject.
    EXPECT_EQ(Passing(*filters, {kClient1, kClient2, kClient3}), (std::vector<uint32_t>{kClient1, kClient3}));
    // A step through an attribute the candidate does not have.
    std::unique_ptr<TRVSFilters> missing = ListOf(
        std::make_unique<TRVSFilterDirect>(TRvsModel::Path({{99, 0}}), TRvsModel::Addr(kRegion1)));
    // Client 2 passes here although its region is not the wanted one: attribute 99 cannot be
    // followed, so no comparison takes place.
    EXPECT_EQ(Passing(*missing, {kClient1, kClient2}), (std::vector<uint32_t>{kClient1, kClient2}));
    // Beyond the path's length the candidate itself is compared.
    TRVSFilters filters2;
    // At position 2 the filter is in force only if the first call path item equals its own, hence
    // the same single step on both sides. That step is then used up, so the candidates are
    // regions, and region 101 matches while 100 does not.
    filters2.SetCallPath(TRvsModel::Path({{kClientRegion, 0}}));
    filters2.Add(std::make_unique<TRVSFilterDirect>(TRvsModel::Path({{kClientRegion, 0}}), TRvsModel::Addr(kRegion2)));
    filters2.ApplyCallPos(2);
    EXPECT_EQ(Passing(filters2, {kRegion1, kRegion2}), std::vector<uint32_t>{kRegion2});
  });
}

TEST_F(RvsFilters, ADirectFilterAppliesAtPositionOneAndWhereItsPathPrefixMatchesTheCallPath) {
  TLogCapture log;
  TRVSFilterDirect filter(TRvsModel::Path({{6, 0}, {5, 0}}), TRvsModel::Addr(kRegion1));
  struct TCase {
    std::vector<std::pair<int32_t, int32_t>> CallPath;
    int32_t Position;
    bool Applies;
  };
  // At position p > 1 the first p - 1 items of both paths must be equal, and p may not exceed the
  // filter's path length + 1, which is 3 here. Position 1 needs no match at all.
  const TCase cases[] = {
      {{{6, 0}, {9, 9}}, 1, true},
      {{{6, 0}, {9, 9}}, 2, true},    // item 1 equal
      {{{6, 0}, {9, 9}}, 3, false},   // item 2 differs
      {{{6, 0}, {5, 0}}, 3, true},    // both equal, 3 = path length + 1
      {{{6, 0}, {5, 0}, {1, 0}}, 4, false},  // beyond the path length + 1
      {{{6, 1}}, 2, false},           // the element differs
      {{}, 2, false},                 // no call path to compare with
  };
  for (const TCase& c : cases) {
    TRVSFilters filters;
    auto callPath = std::make_unique<TAtomPath>();
    for (const auto& [ida, element] : c.CallPath) callPath->Add(ida, element);
    filters.SetCallPath(std::move(callPath));
    // Set directly instead of through ApplyCallPos, because the filter is not in this list:
    // AppliesAt only reads the position and the call path from it.
    filters.CurCallPos = c.Position;
    EXPECT_EQ(filter.AppliesAt(filters), c.Applies) << c.Position;
  }
  // Refusing to apply at a position of 1 or more is a normal outcome and logs nothing. This must
  // be checked before the position 0 case below adds its line.
  EXPECT_TRUE(log.Get().empty());
  // A new list stands at position 0 until one is applied. The filter answers false and logs one
  // error line instead of throwing.
  TRVSFilters atZero;
  EXPECT_FALSE(filter.AppliesAt(atZero));
  EXPECT_EQ(log.Get(), std::vector<std::string>{"omRefValSelector: ERROR: AFilters.CurCallPos = 0, нет вылета только по "
                                                "доброте душевной"});
}

TEST_F(RvsFilters, KeyRestrictionsRefuseOnlyCandidatesWhoseListHoldsTheKey) {
  m.Read([&] {
    // Builds a new filter on each call, since ListOf takes ownership of what it is given.
    auto keyFilter = [&](std::string_view key) {
      auto filter = std::make_unique<TRVSFilterListKeyRestriction>();
      filter->ListIDA = kClientOrdersByNumber;
      filter->KeyVal = std::make_unique<TAtomString>(key);
      // Restricts the check to candidates of this class or its descendants; others pass without a
      // key lookup.
      filter->DObjType = m.d.Client;
      return filter;
    };
    // Client 1 keeps order "N1"; a folder is of an unrelated class; the ВИП client descends from Клиент.
    EXPECT_EQ(Passing(*ListOf(keyFilter("N1")), {kClient1, kClient2, kVip, kFolder1}),
              (std::vector<uint32_t>{kClient2, kVip, kFolder1}));
    // No client's list holds "N2", so even client 1, refused for "N1", passes.
    EXPECT_EQ(Passing(*ListOf(keyFilter("N2")), {kClient1, kClient2}), (std::vector<uint32_t>{kClient1, kClient2}));
    // Off position 1 the filter is not in force.
    EXPECT_EQ(Passing(*ListOf(keyFilter("N1"), 2), {kClient1}), std::vector<uint32_t>{kClient1});

    // Here the list is fixed and the candidate is looked up in it, the reverse of the filter
    // above. Order 300 is in client 1's orders and is refused; contract 500 is not and passes.
    auto inList = std::make_unique<TRVSFilterListKeyRestriction2>();
    inList->ListObj = TRvsModel::Addr(kClient1);
    inList->ListIDA = kClientOrders;
    EXPECT_EQ(Passing(*ListOf(std::move(inList)), {kOrder, kContractBound}), std::vector<uint32_t>{kContractBound});
  });
}

TEST_F(RvsFilters, ARedefinedReferenceAdmitsTheClassAndItsDescendantsOnly) {
  m.Read([&] {
    auto filter = std::make_unique<TRVSFilterRedefinedReference>();
    filter->RedefinedType = m.d.Vip;
    // Client 200 is of the ancestor class, which does not satisfy a reference narrowed to the
    // descendant.
    EXPECT_EQ(Passing(*ListOf(std::move(filter)), {kClient1, kVip, kFolder1}), std::vector<uint32_t>{kVip});
    auto wide = std::make_unique<TRVSFilterRedefinedReference>();
    wide->RedefinedType = m.d.Client;
    EXPECT_EQ(Passing(*ListOf(std::move(wide)), {kClient1, kVip, kFolder1}), (std::vector<uint32_t>{kClient1, kVip}));
  });
}

TEST_F(RvsFilters, TextsShowTheFieldsWithNilForAbsentAndNILForEmptyValues) {
  const auto path = TRvsModel::Path({{6, 0}});
  const auto region = TRvsModel::Addr(kRegion1);
  TRVSFilterDirect direct(TRvsModel::Path({{6, 0}}), TRvsModel::Addr(kRegion1));
  // The expected text is put together from the atoms' own GetText, so this check does not depend
  // on how paths and addresses are printed.
  EXPECT_EQ(direct.ToText(), "TRVSFilterDirect: Path=" + path->GetText() + ", Value=" + region->GetText());
  TRVSFilterDirect bare;
  EXPECT_EQ(bare.ToText(), "TRVSFilterDirect: Path=nil, Value=nil");
  bare.Value = std::make_unique<TAtomDataAddr>();
  // The value object now exists but is empty, which prints as NIL; a null pointer prints as nil.
  bare.Value->SetEmpty(true);
  EXPECT_EQ(bare.ToText(), "TRVSFilterDirect: Path=nil, Value=NIL");

  TRVSFilterLocker locker;
  EXPECT_EQ(locker.ToText(), "TRVSFilterLocker: false");
  // Switching a filter off adds " (off)" after the class name and leaves the rest of the text
  // alone.
  locker.Enabled = 0;
  EXPECT_EQ(locker.ToText(), "TRVSFilterLocker (off): false");

  TRvsDeclaration d;
  TRVSFilterListKeyRestriction key;
  key.ListIDA = 8;
  key.ListElem = 2;
  EXPECT_EQ(key.ToText(), "TRVSFilterListKeyRestriction: ListIDA=8, ListElem=2, KeyVal=nil, DObjType=nil");
  key.KeyVal = std::make_unique<TAtomString>("N1");
  key.DObjType = d.Client;
  EXPECT_EQ(key.ToText(), "TRVSFilterListKeyRestriction: ListIDA=8, ListElem=2, KeyVal=N1, DObjType=" +
                              std::string("Клиент"_cp) + "(" + std::to_string(d.Client->IDT) + ")");

  TRVSFilterRedefinedReference redefined;
  EXPECT_EQ(redefined.ToText(), "TRVSFilterRedefinedReference: RedefinedType=nil");
  redefined.Enabled = 0;
  redefined.RedefinedType = d.Vip;
  EXPECT_EQ(redefined.ToText(), "TRVSFilterRedefinedReference (off): RedefinedType=" + std::string("ВИП"_cp) + "(" +
                                    std::to_string(d.Vip->IDT) + ")");

  TRVSFilterListKeyRestriction2 inList;
  inList.ListIDA = 7;
  EXPECT_EQ(inList.ToText(), "TRVSFilterListKeyRestriction2: ListObj=nil, ListIDA=7, ListElem=0");

  TRVSFilterConcreteObject differ(TRvsModel::Addr(kClient2), false);
  // The trailing space is part of the text, both here and in the nil case below.
  EXPECT_EQ(differ.ToText(), "TRVSFilterConcreteObject: Obj <> " + TRvsModel::Addr(kClient2)->GetText() + " ");
  TRVSFilterConcreteObject same(nullptr, true);
  EXPECT_EQ(same.ToText(), "TRVSFilterConcreteObject: Obj = nil ");
}

TEST_F(RvsFilters, AssignAndCloneCopyEveryFilterDeeply) {
  m.Read([&] {
    auto original = std::make_unique<TRVSFilters>();
    original->SetCallPath(TRvsModel::Path({{kClientRegion, 0}}));
    // Add returns the stored filter, which the list owns. The raw pointer is kept so that the
    // original can be changed after cloning, and it dangles once the original is freed.
    auto* direct = static_cast<TRVSFilterDirect*>(original->Add(RegionFilter(kRegion1)));
    auto key = std::make_unique<TRVSFilterListKeyRestriction>();
    key->ListIDA = kClientOrdersByNumber;
    key->KeyVal = std::make_unique<TAtomString>("N1");
    key->DObjType = m.d.Client;
    auto* keyFilter = static_cast<TRVSFilterListKeyRestriction*>(original->Add(std::move(key)));
    auto inList = std::make_unique<TRVSFilterListKeyRestriction2>();
    inList->ListObj = TRvsModel::Addr(kClient1);
    inList->ListIDA = kClientOrders;
    original->Add(std::move(inList));
    original->Add(std::make_unique<TRVSFilterConcreteObject>(TRvsModel::Addr(kClient3), false));
    auto redefined = std::make_unique<TRVSFilterRedefinedReference>();
    redefined->RedefinedType = m.d.Client;
    original->Add(std::move(redefined));
    original->Add(std::make_unique<TRVSFilterLocker>());
    // Done before cloning so that the filters differ in their on/off state. That state shows in
    // ToText, so comparing texts also checks that it was copied.
    original->ApplyCallPos(2);  // the position-1 filters are off

    std::unique_ptr<TRVSFilters> copy = TRVSFilters::Clone(original.get());
    ASSERT_EQ(copy->Count(), original->Count());
    std::vector<std::string> texts;
    for (int32_t i = 1; i <= original->Count(); ++i) {
      // Filters are numbered from 1. Different addresses with the same class and text mean a
      // separate copy of the same kind.
      EXPECT_NE(copy->Get(i), original->Get(i));
      EXPECT_EQ(&copy->Get(i)->ClassType(), &original->Get(i)->ClassType());
      EXPECT_EQ(copy->Get(i)->ToText(), original->Get(i)->ToText());
      // Saved now, because the original is about to change and then disappear.
      texts.push_back(copy->Get(i)->ToText());
    }
    EXPECT_EQ(copy->CurCallPos, 2);
    EXPECT_EQ(copy->GetCallPath()->GetText(), original->GetCallPath()->GetText());
    EXPECT_NE(copy->GetCallPath(), original->GetCallPath());

    // Changing and then freeing the original leaves the copy as it was.
    direct->Path->Add(5, 0);
    // Path, value and key are objects held by the filters. If the copy shared one of them, the
    // change would show up in its text.
    direct->Value->SetObjectID(kRegion2);
    static_cast<TAtomString*>(keyFilter->KeyVal.get())->SetValue("N9");
    original.reset();
    // The list counts from 1 and the vector from 0, so filter 1 is compared with texts[0].
    for (int32_t i = 1; i <= copy->Count(); ++i) EXPECT_EQ(copy->Get(i)->ToText(), texts[static_cast<size_t>(i - 1)]);
    copy->ApplyCallPos(1);
    EXPECT_EQ(Passing(*copy, {kClient1, kClient2}), std::vector<uint32_t>{});  // the locker travelled too

    EXPECT_EQ(TRVSFilters::Clone(nullptr), nullptr);
    TRVSFilters assigned;
    // Gives the target a filter of its own first: Assign must replace it, leaving 6 filters and
    // not 7.
    assigned.Add(std::make_unique<TRVSFilterLocker>());
    assigned.Assign(*copy);
    EXPECT_EQ(assigned.Count(), copy->Count());
  });
}

}  // namespace
}  // namespace kx::testing
