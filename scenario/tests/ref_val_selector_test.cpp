// The reference value selector over a small stored model: where the candidates come from, how the
// selector moves down and up, which filters it builds from the sockets and relations, the fixed tests
// (with a cycle of direct sockets) and the state log written when an operation fails.
#include "scenario/ref_val_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "scenario/tests/rvs_model.h"

namespace kx::testing {
namespace {

using TRvsSteps = std::initializer_list<std::pair<int32_t, int32_t>>;

class RefValSelector : public ::testing::Test {
 protected:
  TRvsModel m;

  // A selector on the order's reference (IDA, element) with the call path.
  static std::unique_ptr<TRefValSelector> On(int32_t ida, int32_t element = 0, TRvsSteps callPath = {},
                                             uint8_t direction = 0) {
    return TRefValSelector::Create(TRvsModel::Addr(kOrder), direction, TRvsModel::Path(callPath),
                                   TRvsModel::Path({{ida, element}}));
  }
  static uint32_t Ido(const TAtomDataAddr* address) { return address ? address->GetObjectID() : 0; }
  static std::string PathText(const TAtomPath* path) { return path ? path->GetText() : "nil"; }
  static std::string PathOf(TRvsSteps steps) { return TRvsModel::Path(steps)->GetText(); }
public:
  // The selector's source as (object, path, chosen, position).
  struct TSource {
    uint32_t Object;
    std::string Path;
    uint32_t Chosen;
    int32_t Position;
    bool operator==(const TSource&) const = default;
  };
protected:
  static TSource SourceOf(const TRefValSelector& s) {
    return {Ido(s.SourceObject()), PathText(s.SourcePath()), Ido(s.ChosenObject()), s.Position()};
  }
  static std::vector<std::string> FilterClasses(const TRefValSelector& s) {
    std::vector<std::string> names;
    if (s.Filters())
      for (int32_t i = 1; i <= s.Filters()->Count(); ++i) names.push_back(s.Filters()->Get(i)->ClassName());
    return names;
  }
  static std::vector<uint32_t> Passing(const TRefValSelector& s, std::initializer_list<uint32_t> candidates) {
    std::vector<uint32_t> passing;
    for (uint32_t ido : candidates)
      if (s.Filters()->Check(*TRvsModel::View(ido))) passing.push_back(ido);
    return passing;
  }
};

std::ostream& operator<<(std::ostream& os, const RefValSelector::TSource& s) {
  return os << "{" << s.Object << ", " << s.Path << ", " << s.Chosen << ", " << s.Position << "}";
}

TEST_F(RefValSelector, AListReferenceTakesThePrimeObjectAsSourceAndNeverMovesUp) {
  m.Read([&] {
    auto s = On(kOrderItems);
    EXPECT_TRUE(s->Exec());
    EXPECT_EQ(SourceOf(*s), (TSource{kOrder, PathOf({{kOrderItems, 0}}), 0, 1}));
    EXPECT_EQ(s->Filters(), nullptr);  // no filters are built
    EXPECT_FALSE(s->Up_Avail(*TRvsModel::Addr(kClient1), 1));
    EXPECT_FALSE(s->Up_Exec(*TRvsModel::Addr(kClient1), 1));
  });
}

TEST_F(RefValSelector, ExecStartsAtTheRootListOrOnTheCurrentValuesSide) {
  m.Read([&] {
    // Not on the value side: the root list of the value type, after the call path.
    auto plain = On(kOrderClient);
    EXPECT_TRUE(plain->Exec());
    EXPECT_EQ(SourceOf(*plain), (TSource{kRootObjectId, PathOf({{kRootClients, 0}}), 0, 1}));
    EXPECT_EQ(FilterClasses(*plain), std::vector<std::string>{});
    m.d.RegionClimb->SetS->SetS->FuncParam = 3;  // no climbing
    auto twoSteps = On(kOrderClient, 0, {{kClientRegion, 0}});
    EXPECT_TRUE(twoSteps->Exec());
    EXPECT_EQ(SourceOf(*twoSteps), (TSource{kRootObjectId, PathOf({{kRootRegions, 0}}), 0, 2}));
    // On the value side with an empty call path: the root list with the current value chosen.
    auto valueSide = On(kOrderClient, 0, {}, 1);
    EXPECT_FALSE(valueSide->Exec());
    EXPECT_EQ(SourceOf(*valueSide), (TSource{kRootObjectId, PathOf({{kRootClients, 0}}), kClient1, 1}));
    // With a call path: the list of the current value's object reached through item 1.
    auto throughRegion = On(kOrderClient, 0, {{kClientRegion, 0}}, 1);
    EXPECT_TRUE(throughRegion->Exec());
    EXPECT_EQ(SourceOf(*throughRegion), (TSource{kRegion1, PathOf({{kRegionClients, 0}}), 0, 1}));
  });
}

TEST_F(RefValSelector, ClimbingTakesTheListOfTheValueThatFeedsTheOwner) {
  m.Read([&] {
    // Among regions (position 2), the order's stock region feeds it from its client's region: the
    // source moves to position 1, the clients of region 1.
    auto s = On(kOrderClient, 0, {{kClientRegion, 0}});
    EXPECT_TRUE(s->Exec());
    EXPECT_EQ(SourceOf(*s), (TSource{kRegion1, PathOf({{kRegionClients, 0}}), 0, 1}));
    // Without the link mode 2 the source stays at the regions' root list.
    m.d.RegionClimb->SetS->SetS->FuncParam = 3;
    EXPECT_TRUE(s->Exec());
    EXPECT_EQ(SourceOf(*s), (TSource{kRootObjectId, PathOf({{kRootRegions, 0}}), 0, 2}));
  });
}

TEST_F(RefValSelector, AReferenceFixedByItsCalculatingFunctionalIsLocked) {
  m.Read([&] {
    auto s = On(kOrderManager);
    EXPECT_FALSE(s->IsChoosable());
    EXPECT_TRUE(s->Exec());
    EXPECT_EQ(FilterClasses(*s), std::vector<std::string>{"TRVSFilterLocker"});
    EXPECT_EQ(Passing(*s, {kClient1, kClient2, kClient3, kVip}), std::vector<uint32_t>{});
    // An unfixed reference stays free.
    EXPECT_TRUE(On(kOrderClient)->IsChoosable());
    // A prime path through an empty reference cannot be followed.
    EXPECT_FALSE(TRefValSelector::Create(TRvsModel::Addr(kOrder), 0, nullptr,
                                         TRvsModel::Path({{kOrderBuyer, 0}, {kClientName, 0}}))
                     ->IsChoosable());
    // A reference-source socket whose class restriction the current source object breaks.
    auto goods = On(kOrderGoods);
    EXPECT_TRUE(goods->IsChoosable());
    m.d.GoodsSource->GetS->LinkType = m.d.Region;
    EXPECT_FALSE(goods->IsChoosable());
    m.d.GoodsSource->GetS->LinkType = m.d.Catalog;
    EXPECT_TRUE(goods->IsChoosable());
  });
}

TEST_F(RefValSelector, InAHierarchySelectListsTheChildrenOrMovesOnePositionDown) {
  m.Read([&] {
    auto s = On(kOrderFolder, 0, {{kFolderBase, 0}});
    s->ObjHierAvail = 1;
    EXPECT_TRUE(s->Select_Avail(*TRvsModel::Addr(kFolder1), 2));
    EXPECT_EQ(s->SourceObject(), nullptr);  // Avail changes nothing
    EXPECT_TRUE(s->Select_Exec(*TRvsModel::Addr(kFolder1), 2));
    EXPECT_EQ(SourceOf(*s), (TSource{kFolder1, PathOf({{kFolderChildren, 0}}), 0, 2}));
    EXPECT_TRUE(s->Select_Exec(*TRvsModel::Addr(kFolder2), 2));
    EXPECT_EQ(SourceOf(*s), (TSource{kFolder2, PathOf({{kFolderDerived, 0}}), 0, 1}));
    EXPECT_FALSE(s->Select_Exec(*TRvsModel::Addr(kFolder2), 1));
    EXPECT_EQ(SourceOf(*s), (TSource{kFolder2, "nil", 0, 0}));
    // Without hierarchy navigation an object with children moves down as well.
    s->ObjHierAvail = 0;
    EXPECT_TRUE(s->Select_Exec(*TRvsModel::Addr(kFolder1), 2));
    EXPECT_EQ(SourceOf(*s), (TSource{kFolder1, PathOf({{kFolderDerived, 0}}), 0, 1}));
  });
}

TEST_F(RefValSelector, UpFromAChildOfARootTakesTheSourceFromTheNextCallPathItem) {
  m.Read([&] {
    // Folder 2's parent, folder 1, has no parent; call-path item 2 leads from folder 1 to folder 3.
    auto s = On(kOrderFolder, 0, {{kFolderBase, 0}, {kFolderBase, 0}});
    s->ObjHierAvail = 1;
    EXPECT_TRUE(s->Up_Avail(*TRvsModel::Addr(kFolder2), 1));
    EXPECT_TRUE(s->Up_Exec(*TRvsModel::Addr(kFolder2), 1));
    EXPECT_EQ(SourceOf(*s), (TSource{kFolder3, PathOf({{kFolderDerived, 0}}), kFolder1, 1}));
    // Without a next item the parent has no source: the call path's item gives the root list.
    auto single = On(kOrderFolder, 0, {{kFolderBase, 0}});
    single->ObjHierAvail = 1;
    EXPECT_TRUE(single->Up_Exec(*TRvsModel::Addr(kFolder2), 1));
    EXPECT_EQ(SourceOf(*single), (TSource{kRootObjectId, PathOf({{kFolderChildren, 0}}), 0, 2}));
    // From folder 1 along item 1 (its base, folder 3) with no further item.
    EXPECT_TRUE(single->Up_Exec(*TRvsModel::Addr(kFolder1), 1));
    EXPECT_EQ(SourceOf(*single), (TSource{kRootObjectId, PathOf({{kFolderChildren, 0}}), 0, 2}));
    EXPECT_FALSE(single->Up_Exec(*TRvsModel::Addr(kFolder1), 2));  // no call-path item 2
  });
}

TEST_F(RefValSelector, ADirectCopyOfAFixedValueBecomesADirectFilterAndSetsThePosition) {
  m.Read([&] {
    // "Регион" copies the chosen client's region and is fixed by "Склад-регион" (region 1).
    m.d.RegionClimb->SetS->SetS->FuncParam = 3;  // no climbing: the regions' root list at position 2
    auto s = On(kOrderRegionClient, 0, {{kClientRegion, 0}});
    EXPECT_TRUE(s->Exec());
    ASSERT_EQ(FilterClasses(*s), std::vector<std::string>{"TRVSFilterDirect"});
    const auto* direct = static_cast<const TRVSFilterDirect*>(s->Filters()->Get(1));
    EXPECT_EQ(PathText(direct->Path.get()), PathOf({{kClientRegion, 0}}));
    EXPECT_EQ(Ido(direct->Value.get()), kRegion1);
    // The shortest direct path is 1: position 1 at the clients' root list instead of 2.
    EXPECT_EQ(SourceOf(*s), (TSource{kRootObjectId, PathOf({{kRootClients, 0}}), 0, 1}));
    EXPECT_EQ(s->Filters()->CurCallPos, 1);
    EXPECT_TRUE(direct->Enabled);
    EXPECT_EQ(Passing(*s, {kClient1, kClient2, kClient3}), (std::vector<uint32_t>{kClient1, kClient3}));
  });
}

TEST_F(RefValSelector, RelationKindsAddAccordanceTransferAndRedefinedFilters) {
  TLogCapture log;
  m.Read([&] {
    auto accordance = On(kOrderContract);
    accordance->Exec();
    ASSERT_EQ(FilterClasses(*accordance), std::vector<std::string>{"TRVSFilterDirect"});
    EXPECT_EQ(Passing(*accordance, {kContractBound, kContractFree}), std::vector<uint32_t>{kContractFree});

    auto transfer = On(kOrderTransfer, 1);
    transfer->Exec();
    ASSERT_EQ(FilterClasses(*transfer), std::vector<std::string>{"TRVSFilterConcreteObject"});
    EXPECT_EQ(Passing(*transfer, {kClient1, kClient2, kClient3}), (std::vector<uint32_t>{kClient1, kClient3}));
    auto emptyOther = On(kOrderTransfer, 2);  // element 1 holds nothing
    emptyOther->Exec();
    EXPECT_EQ(FilterClasses(*emptyOther), std::vector<std::string>{});

    EXPECT_TRUE(log.Get().empty());
    auto noElement = On(kOrderTransfer, 0);
    noElement->BuildFilters();
    EXPECT_EQ(FilterClasses(*noElement), std::vector<std::string>{});
    EXPECT_EQ(log.Get(), std::vector<std::string>{"omRefValSelector: ссылка передаточная, а элемент не указан !!!"});

    auto special = On(kOrderSpecial);
    special->Exec();
    EXPECT_EQ(FilterClasses(*special), std::vector<std::string>{"TRVSFilterRedefinedReference"});
    EXPECT_EQ(Passing(*special, {kClient1, kVip}), std::vector<uint32_t>{kVip});
  });
}

TEST_F(RefValSelector, SortedListKeysRestrictInPlainAndListObjectMode) {
  m.Read([&] {
    // The order's number "N1" is already a key of client 1's sorted orders.
    auto buyer = On(kOrderBuyer);
    buyer->BuildFilters();
    ASSERT_EQ(FilterClasses(*buyer), std::vector<std::string>{"TRVSFilterListKeyRestriction"});
    const auto* key = static_cast<const TRVSFilterListKeyRestriction*>(buyer->Filters()->Get(1));
    EXPECT_EQ(key->ListIDA, kClientOrdersByNumber);
    EXPECT_EQ(key->DObjType, m.d.Client);
    EXPECT_EQ(RVSValueText(key->KeyVal.get()), "N1");
    buyer->Filters()->ApplyCallPos(1);
    EXPECT_EQ(Passing(*buyer, {kClient1, kClient2}), std::vector<uint32_t>{kClient2});

    // Element 2 of "Стороны" is linked to the order as an object: its client's sorted list is checked.
    auto sides = On(kOrderSides, 1);
    sides->BuildFilters();
    ASSERT_EQ(FilterClasses(*sides),
              (std::vector<std::string>{"TRVSFilterListKeyRestriction", "TRVSFilterListKeyRestriction2"}));
    const auto* inList = static_cast<const TRVSFilterListKeyRestriction2*>(sides->Filters()->Get(2));
    EXPECT_EQ(Ido(inList->ListObj.get()), kClient2);
    EXPECT_EQ(inList->ListIDA, kClientOrdersByNumber);
    // The link of element 2 does not count for element 2 itself.
    auto second = On(kOrderSides, 2);
    second->BuildFilters();
    EXPECT_EQ(FilterClasses(*second), std::vector<std::string>{"TRVSFilterListKeyRestriction"});
  });
}

TEST_F(RefValSelector, AReferenceSourceSocketNamesTheListAndExecAnswersFalse) {
  m.Read([&] {
    auto s = On(kOrderGoods);
    EXPECT_FALSE(s->Exec());
    EXPECT_EQ(SourceOf(*s), (TSource{kCatalog, PathOf({{kCatalogClients, 0}}), 0, 1}));
    EXPECT_TRUE(s->IsChoosable());
  });
}

TEST_F(RefValSelector, FixedByCountAsksForOneOrTwoAndStopsAtDepthSixteen) {
  m.Read([&] {
    auto s = On(kOrderManager);
    std::unique_ptr<TStructValEx> order = TRvsModel::View(kOrder);
    const TAttr& manager = m.d.OrderAttr(kOrderManager);
    EXPECT_EQ(MessageOf([&] { s->FixedByCount(3, *order, manager, 0, nullptr, 2); }), std::string(kFixByCountKind));
    EXPECT_EQ(MessageOf([&] { s->FixedByCount(0, *order, manager, 0, nullptr, 2); }), std::string(kFixByCountKind));
    EXPECT_TRUE(s->FixedByCount(1, *order, manager, 0, nullptr, 2));
    EXPECT_EQ(s->FixedIDO(), kClient1);
    EXPECT_FALSE(s->FixedByCount(2, *order, manager, 0, nullptr, 2));  // one source only
    EXPECT_FALSE(s->FixedByCount(1, *order, manager, 0, nullptr, 1));  // another functional
    EXPECT_FALSE(s->FixedByCount(1, *order, manager, 0, nullptr, 2, kMaxFixDepth));
    EXPECT_TRUE(s->FixedByCount(1, *order, manager, 0, nullptr, 2, kMaxFixDepth - 1));
  });
}

TEST_F(RefValSelector, AValuePassedDirectlyIntoAFixedTargetAdmitsOnlyTheFixedObject) {
  m.Read([&] {
    // "Получатель" goes directly into "Адресат", which "Склад" fixes to client 1.
    auto s = On(kOrderReceiver);
    EXPECT_TRUE(s->IsChoosable());
    EXPECT_TRUE(s->Exec());
    ASSERT_EQ(FilterClasses(*s), std::vector<std::string>{"TRVSFilterConcreteObject"});
    EXPECT_EQ(Passing(*s, {kClient1, kClient2, kClient3}), std::vector<uint32_t>{kClient1});
  });
}

TEST_F(RefValSelector, ACycleOfDirectSocketsEndsInsteadOfExhaustingTheStack) {
  m.Read([&] {
    auto s = On(kOrderCycle1);
    std::unique_ptr<TStructValEx> order = TRvsModel::View(kOrder);
    EXPECT_FALSE(s->FixedThroughDirect(*order, m.d.OrderAttr(kOrderCycle1), 0));
    EXPECT_TRUE(s->IsChoosable());
    EXPECT_TRUE(s->Exec());
    EXPECT_EQ(FilterClasses(*s), std::vector<std::string>{});
    // The direct sources of the cycle are each listed once.
    std::unique_ptr<TRVSPathList> sources = s->CollectDirectSources(m.d.Order->IDT, kOrderCycle1, 0);
    std::vector<std::string> texts;
    for (const auto& path : *sources) texts.push_back(path->GetText());
    EXPECT_EQ(texts, (std::vector<std::string>{PathOf({{kOrderCycle2, 0}}), PathOf({{kOrderCycle1, 0}})}));
    std::unique_ptr<TRVSPathList> region = s->CollectDirectSources(m.d.Order->IDT, kOrderRegion, 0);
    ASSERT_EQ(region->size(), 1u);
    EXPECT_EQ((*region)[0]->GetText(), PathOf({{kOrderRegionClient, 0}}));
    EXPECT_TRUE(s->CollectDirectSources(m.d.Order->IDT, kOrderClient, 0)->empty());
  });
}

TEST_F(RefValSelector, AFixedValueWithoutAnObjectRaisesAndExecLogsItsState) {
  TLogCapture log;
  m.Read([&] {
    // "Копия метки" is fixed by a text, which names no object.
    auto s = On(kOrderMark);
    EXPECT_EQ(MessageOf([&] { s->Exec(); }), std::string(kFixedIdoNil));
  });
  const std::vector<std::string> lines = log.Get();
  const std::vector<std::string> expected{
      "omRefValSelector: ================ TRefValSelector ======================= ",
      "omRefValSelector: Exec_Begin",
      "omRefValSelector: PrimeObjAddr: " + TRvsModel::Addr(kOrder)->GetText(),
      "omRefValSelector: PrimeRefPath: " + PathOf({{kOrderMark, 0}}),
      "omRefValSelector: CallPath: NIL",
      "omRefValSelector: Direction: 0",
      "omRefValSelector: ObjHierAvail: 0"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()), expected);
}

TEST_F(RefValSelector, EveryMoveLogsTheStateWithItsTitleBeforePassingAnErrorOn) {
  const struct {
    const char* Title;
    bool (TRefValSelector::*Move)(const TAtomDataAddr&, int32_t);
  } moves[] = {{"Select_Exec", &TRefValSelector::Select_Exec},
               {"Select_Avail", &TRefValSelector::Select_Avail},
               {"Up_Exec", &TRefValSelector::Up_Exec},
               {"Up_Avail", &TRefValSelector::Up_Avail}};
  m.Read([&] {
    for (const auto& move : moves) {
      TLogCapture log;
      // A prime path through an empty reference: the owner cannot be reached.
      auto s = TRefValSelector::Create(TRvsModel::Addr(kOrder), 0, nullptr,
                                       TRvsModel::Path({{kOrderBuyer, 0}, {kClientName, 0}}));
      s->ObjHierAvail = 1;
      const auto object = TRvsModel::Addr(kClient2);
      bool raised = false;
      try {
        (s.get()->*move.Move)(*object, 3);
      } catch (const std::exception&) {
        raised = true;
      }
      EXPECT_TRUE(raised) << move.Title;
      const std::vector<std::string> lines = log.Get();
      const std::string title = "omRefValSelector: " + std::string(move.Title) + " ACurOA=" + object->GetText() +
                                " ACurPos=3";
      const auto header = std::find(lines.begin(), lines.end(),
                                    "omRefValSelector: ================ TRefValSelector ======================= ");
      ASSERT_NE(header, lines.end()) << move.Title;
      ASSERT_LT(header + 6, lines.end());
      EXPECT_EQ(*(header + 1), title);
      EXPECT_EQ(*(header + 6), "omRefValSelector: ObjHierAvail: 1");
      EXPECT_EQ(*(header + 4), "omRefValSelector: CallPath: nil");
    }
  });
}

}  // namespace
}  // namespace kx::testing
