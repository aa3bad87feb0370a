// The route scanner: the functional set, the condition slots, and exact trees of scans over a small
// model (placeholders, arrays, steps that may not be taken, descendant classes, settability, the path
// prefix), and scans over damaged models that must end.
#include "construction/route_scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/attr_conditions.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/scan_bench.h"
#include "construction/tests/scan_functionals.h"
#include "foundation/job_manager.h"

namespace kx::testing {

// Holds for the outgoing declaration of one registry number; counts the declarations it was asked about.
class TCndScanFuncIs : public TCndCustom {
  KX_CLASS(TCndScanFuncIs, TCndCustom)
 public:
  TCndScanFuncIs() = default;
  explicit TCndScanFuncIs(int32_t index) : Index(index) {}
  bool Check(void* context) override {
    const auto* decl = static_cast<const TOutFuncDecl*>(context);
    ++Asked[decl->Index];
    return decl->Index == Index;
  }
  int32_t Index = 0;
  std::map<int32_t, int> Asked;
};

namespace {

// Classes below "Класс" (IDT 29), so each has the standard attributes 1 "Тип", 2 "Удален", 3 "Объект".
// Б has two subclasses, and Б1 one more. КБ and Назад are the two ends of a relation; Голая is a
// class-valued attribute without one.
constexpr const char* kRouteScanModel =
    "type Цель : 29\n"
    "type Б : 29\n"
    "in Б\n"
    "  attr Назад : Цель rel=1,1,1,1\n"
    "  attr Текст : строка\n"
    "type Б1 : Б\n"
    "type Б11 : Б1\n"
    "type Б2 : Б\n"
    "in Цель\n"
    "  attr Имя : строка\n"
    "  attr Тройка : строка array=3\n"
    "  attr КБ : Б rel=1,0,1,1\n"
    "  attr Сорт : Б list rel=2,0,0,0\n"
    "  attr СписокБ : Б list rel=1,0,1,2\n"
    "  attr Голая : Б\n";

class RouteScaner : public ::testing::Test {
 protected:
  RouteScaner() : bench((RegisterScanFunctionals(), kRouteScanModel)) { bench.Relate("Цель.КБ", "Б.Назад"); }
  ~RouteScaner() override { TFuncManager::Instance().Clear(); }

  // A scanner from Цель to строка over single atomic values, with the atom reader alone.
  std::unique_ptr<TRouteScaner> Scaner(int32_t maxDepth, std::vector<int32_t> funcs = {kScanAtom}) {
    auto scaner = std::make_unique<TRouteScaner>(&bench.Constructor());
    scaner->StartIDT = bench.IDT("Цель");
    scaner->TargetIDT = 10;
    scaner->ResultKindMask = 168;
    scaner->MaxDepth = maxDepth;
    auto set = std::make_unique<TOutFuncSet>();
    set->Mode = ofmList;
    for (int32_t f : funcs) set->Add(f);
    scaner->SetOutFuncs(std::move(set));
    return scaner;
  }

  // One line per node, indented by depth: "S ida g=.. t=.. s=.. st=.. [gw] [sw]" for a step, "L ida e f [wa]"
  // for a leaf, "nil" for a placeholder. Type numbers are written by name.
  std::string Dump(const TMetaRouteTree& node, int indent = 0) const {
    std::string text;
    for (int32_t i = 1; i <= node.GetCount(); ++i) {
      const TMetaRouteTree& child = node.GetItem(i);
      text += std::string(indent * 2, ' ');
      if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(child.GetUnit())) {
        text += "S " + std::to_string(step->IDA) + " g=" + std::to_string(step->GetElem) + " t=" +
                Name(step->GetTypeIDT) + " s=" + std::to_string(step->SetElem) + " st=" + Name(step->SetTypeIDT) +
                (step->GetWholeArray ? " gw" : "") + (step->SetWholeArray ? " sw" : "");
      } else if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(child.GetUnit())) {
        if (last->IDA == 0 && last->Elem == 0 && last->OutFunc == 0 && !last->WholeArray)
          text += "nil";
        else
          text += "L " + std::to_string(last->IDA) + " " + std::to_string(last->Elem) + " f" +
                  std::to_string(last->OutFunc) + (last->WholeArray ? " wa" : "");
      }
      text += "\n" + Dump(child, indent + 1);
    }
    return text;
  }
  std::string Name(int32_t idt) const {
    if (idt == 0) return "0";
    for (const char* n : {"Цель", "Б", "Б1", "Б11", "Б2"})
      if (bench.IDT(n) == idt) return n;
    return std::to_string(idt);
  }

  TScanBench bench;
};

TEST(OutFuncSet, CountsAndItemsFollowTheMode) {
  RegisterScanFunctionals();
  TOutFuncSet set;
  EXPECT_EQ(set.Mode, ofmNone);
  EXPECT_EQ(set.GetCount(), 0);
  EXPECT_EQ(ErrorOf([&] { set.GetItem(1); }), "Mode = ofmNone");
  set.Add(3);
  set.Add(1);
  set.Mode = ofmAll;
  EXPECT_EQ(set.GetCount(), 4) << "the whole outgoing list; the items do not count";
  EXPECT_EQ(set.GetItem(2), 2);
  set.Mode = ofmList;
  EXPECT_EQ(set.GetCount(), 2);
  EXPECT_EQ(set.GetItem(1), 3);
  EXPECT_EQ(set.GetItem(2), 1);
  EXPECT_EQ(set.GetDecl(1).Index, 3);
  EXPECT_NE(ErrorOf([&] { set.GetItem(3); }), "(no error)");
  set.Mode = 3;
  EXPECT_EQ(ErrorOf([&] { set.GetCount(); }), "CASE OUT OF RANGE: Mode");
  EXPECT_EQ(ErrorOf([&] { set.GetItem(1); }), "CASE OUT OF RANGE: Mode");
  TFuncManager::Instance().Clear();
}

TEST_F(RouteScaner, ConditionListsAreMadeOnFirstUseWithTheirOperation) {
  auto scaner = Scaner(1);
  EXPECT_EQ(scaner->GetConditions(kScanLeafAttr), nullptr);
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIsList>(), TCndList::opOr, true);
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(3, 0, 0, 0), TCndList::opAnd, false);
  TCndList* list = scaner->GetConditions(kScanLeafAttr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Operation(), TCndList::opOr) << "a later call keeps the list's operation";
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->GetItem(1)->IsNot());
  EXPECT_FALSE(list->GetItem(2)->IsNot());
  EXPECT_EQ(ErrorOf([&] { scaner->AddCondition(8, std::make_unique<TOMC_AttrIsList>(), 0, false); }),
            "CASE OUT OF RANGE: AKind");
}

TEST_F(RouteScaner, NoTargetGivesNoLeavesAndTheRunHandsTheTreeOver) {
  auto scaner = Scaner(2);
  scaner->TargetIDT = 0;
  std::unique_ptr<TMetaRouteTree> tree = scaner->Run();
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->IsTop());
  // Only the placeholders below the depth limit keep their branches. A back step through Назад that
  // Б's subclasses inherit writes to the subclass, but only below the relation КБ: below Голая nothing
  // is settable.
  EXPECT_EQ(Dump(*tree),
            "S 6 g=0 t=0 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"
            "S 6 g=0 t=Б1 s=0 st=0\n  S 4 g=0 t=0 s=0 st=Б1\n    nil\n"
            "S 6 g=0 t=Б11 s=0 st=0\n  S 4 g=0 t=0 s=0 st=Б11\n    nil\n"
            "S 6 g=0 t=Б2 s=0 st=0\n  S 4 g=0 t=0 s=0 st=Б2\n    nil\n"
            "S 9 g=0 t=0 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"
            "S 9 g=0 t=Б1 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"
            "S 9 g=0 t=Б11 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"
            "S 9 g=0 t=Б2 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n");
  EXPECT_EQ(scaner->GetTree(), nullptr);
  EXPECT_FALSE(scaner->Scanning());
  // With the limit at depth 1 and no target nothing at all is left.
  auto shallow = Scaner(1);
  shallow->TargetIDT = 0;
  shallow->NoChildTypes = true;
  shallow->MinDepth = 1;
  shallow->MaxDepth = 1;
  EXPECT_EQ(Dump(*shallow->Run()), "S 6 g=0 t=0 s=0 st=0\n  nil\nS 9 g=0 t=0 s=0 st=0\n  nil\n");
}

TEST_F(RouteScaner, DepthOneEndsEveryClassStepInAPlaceholder) {
  auto scaner = Scaner(1);
  std::unique_ptr<TMetaRouteTree> tree = scaner->Run();
  // Имя 4, Тройка 5 (elements only: no whole-array context), КБ 6 into Б and its three subclasses
  // depth first, Голая 9 the same; Сорт (a sorting) and СписокБ (a list) are not stepped through, and
  // the standard attributes give nothing.
  EXPECT_EQ(Dump(*tree),
            "L 4 0 f1\n"
            "L 5 1 f1\n"
            "L 5 2 f1\n"
            "L 5 3 f1\n"
            "S 6 g=0 t=0 s=0 st=0\n  nil\n"
            "S 6 g=0 t=Б1 s=0 st=0\n  nil\n"
            "S 6 g=0 t=Б11 s=0 st=0\n  nil\n"
            "S 6 g=0 t=Б2 s=0 st=0\n  nil\n"
            "S 9 g=0 t=0 s=0 st=0\n  nil\n"
            "S 9 g=0 t=Б1 s=0 st=0\n  nil\n"
            "S 9 g=0 t=Б11 s=0 st=0\n  nil\n"
            "S 9 g=0 t=Б2 s=0 st=0\n  nil\n");
  EXPECT_EQ(scaner->MinDepth, 1);
}

TEST_F(RouteScaner, ARelationStepKeepsTheSetSideAndANonRelationStepDropsItBelow) {
  auto scaner = Scaner(2);
  scaner->NoChildTypes = true;
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(5, 0, 0, 0), TCndList::opAnd, true);
  std::unique_ptr<TMetaRouteTree> tree = scaner->Run();
  // Below КБ the back step through Назад is settable; Назад reached from Цель itself is its own
  // attribute there, so no set type. Below Голая nothing is settable.
  EXPECT_EQ(Dump(*tree),
            "L 4 0 f1\n"
            "S 6 g=0 t=0 s=0 st=0\n"
            "  S 4 g=0 t=0 s=0 st=0\n    nil\n"
            "S 9 g=0 t=0 s=0 st=0\n"
            "  S 4 g=0 t=0 s=0 st=0\n    nil\n");

  // Into the subclasses: Б1 inherits Назад, so its back step names Б1 as the set type, but only where
  // the route is still settable.
  auto withChildren = Scaner(2);
  withChildren->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(4, 5, 0, 0), TCndList::opAnd, true);
  withChildren->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIDA>(6, 9, 4, 0), TCndList::opAnd, false);
  std::unique_ptr<TMetaRouteTree> full = withChildren->Run();
  const std::string text = Dump(*full);
  EXPECT_NE(text.find("S 6 g=0 t=Б1 s=0 st=0\n  S 4 g=0 t=0 s=0 st=Б1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("S 9 g=0 t=Б1 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n"), std::string::npos) << text;
}

TEST_F(RouteScaner, AnArrayGivesItsWholeOnlyInAWholeArrayContextOrWithCollections) {
  struct TCase {
    bool WholeContext, Collections;
    std::vector<int32_t> Funcs;
    const char* Tree;
  };
  const TCase cases[] = {
      {false, false, {kScanAtom}, "L 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
      {true, false, {kScanAtom}, "L 5 0 f1 wa\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
      {false, true, {kScanAtom}, "L 5 0 f1 wa\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
      // The array-element reader reads the whole array as its element 0, without the flag; a set in
      // list mode offers its functionals in the order added.
      {false, false, {kScanArray, kScanAtom}, "L 5 0 f2\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
  };
  for (const TCase& c : cases) {
    auto scaner = Scaner(1, c.Funcs);
    scaner->StartInWholeArray = c.WholeContext;
    scaner->AllowCollections = c.Collections;
    scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(5, 0, 0, 0), TCndList::opAnd, false);
    scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIDA>(0, 0, 0, 0), TCndList::opAnd, false);
    EXPECT_EQ(Dump(*scaner->Run()), c.Tree);
  }
}

TEST_F(RouteScaner, ListsAreSteppedThroughOnlyWithCollectionsAndSortingsNever) {
  auto scaner = Scaner(1);
  scaner->AllowCollections = true;
  scaner->NoChildTypes = true;
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(0, 0, 0, 0), TCndList::opAnd, false);
  EXPECT_EQ(Dump(*scaner->Run()),
            "S 6 g=0 t=0 s=0 st=0\n  nil\n"
            "S 8 g=0 t=0 s=0 st=0\n  nil\n"
            "S 9 g=0 t=0 s=0 st=0\n  nil\n");
}

TEST_F(RouteScaner, FunctionalsThatNeedParametersOrAreTestsOfferNothingUnlessAllowed) {
  auto scaner = Scaner(1, {kScanPresence, kScanNear, kScanAtom});
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(4, 0, 0, 0), TCndList::opAnd, false);
  scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIDA>(0, 0, 0, 0), TCndList::opAnd, false);
  EXPECT_EQ(Dump(*scaner->Run()), "L 4 0 f1\n");
  scaner->AllowParamFuncs = true;
  EXPECT_EQ(Dump(*scaner->Run()), "L 4 0 f4\nL 4 0 f1\n");
  scaner->OnlyContextCapable = true;
  EXPECT_EQ(Dump(*scaner->Run()), "L 4 0 f4\n");
  scaner->ResultKindMask = 160;
  EXPECT_EQ(Dump(*scaner->Run()), "") << "the atom kind of the result is not in the mask";
}

TEST_F(RouteScaner, EachConditionKindActsAtItsPoint) {
  struct TCase {
    int Kind;
    std::vector<int32_t> IDAs;
    const char* Tree;
  };
  // Depth 2 without subclasses; leaves of Тройка only from its elements.
  const std::string leavesDepth2 = "  S 4 g=0 t=0 s=0 st=0\n    nil\n  L 5 0 f1\n";
  const TCase cases[] = {
      // leaves of Имя go, its attribute stays in the walk
      {kScanLeafAttr, {4}, "L 5 1 f1\nL 5 2 f1\nL 5 3 f1\nS 6 g=0 t=0 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"},
      // every leaf of IDA 5, at any depth
      {kScanLeafElem, {5}, "L 4 0 f1\nS 6 g=0 t=0 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n"},
      // at depth 1 only: Тройка (5) loses its leaves, Б.Текст (5) below keeps its one
      {kScanFirstLeafElem, {5}, "L 4 0 f1\nS 6 g=0 t=0 s=0 st=0\n" },
      // at depth 1 only, dropping the attribute: КБ is not stepped through
      {kScanFirstAttr, {6}, "L 4 0 f1\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
      // no step through КБ
      {kScanDescentAttr, {6}, "L 4 0 f1\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
      // no step at КБ's element
      {kScanDescentElem, {6}, "L 4 0 f1\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    auto scaner = Scaner(2);
    scaner->NoChildTypes = true;
    scaner->AddCondition(c.Kind, std::make_unique<TOMC_AttrIDA>(c.IDAs), TCndList::opAnd, true);
    // only КБ is stepped through (and Назад below it)
    scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIDA>(6, 4, 0, 0), TCndList::opAnd, false);
    std::string expected = c.Tree;
    if (c.Kind == kScanFirstLeafElem) expected += leavesDepth2;
    if (c.Kind == kScanLeafAttr) expected += "  L 5 0 f1\n";
    EXPECT_EQ(Dump(*scaner->Run()), expected);
  }
}

TEST_F(RouteScaner, FunctionalConditionsAreAskedFirstAndAfterTheApplicabilityTests) {
  auto scaner = Scaner(1, {kScanAtom, kScanArray, kScanPresence});
  auto pre = std::make_unique<TCndScanFuncIs>(kScanAtom);
  auto post = std::make_unique<TCndScanFuncIs>(kScanAtom);
  TCndScanFuncIs* preSeen = pre.get();
  TCndScanFuncIs* postSeen = post.get();
  scaner->AddCondition(kScanFuncPre, std::move(pre), TCndList::opAnd, false);
  scaner->AddCondition(kScanFunc, std::move(post), TCndList::opAnd, false);
  scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIDA>(0, 0, 0, 0), TCndList::opAnd, false);
  EXPECT_EQ(Dump(*scaner->Run()), "L 4 0 f1\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n");
  EXPECT_EQ(preSeen->Asked.count(kScanPresence), 0u) << "a test functional is left out before the conditions";
  EXPECT_GT(preSeen->Asked[kScanArray], 0);
  EXPECT_EQ(postSeen->Asked.count(kScanArray), 0u) << "the pre-condition already refused it";
  // Kind 6 is asked only where the kind mask and the applicability passed: fewer times than kind 7.
  EXPECT_LT(postSeen->Asked[kScanAtom], preSeen->Asked[kScanAtom]);
  EXPECT_GT(postSeen->Asked[kScanAtom], 0);
}

TEST_F(RouteScaner, ThePathPrefixFixesTheFirstSteps) {
  auto scaner = Scaner(2);
  scaner->NoChildTypes = true;
  auto prefix = std::make_unique<TAtomPath>();
  prefix->Add(static_cast<uint32_t>(bench.IDA("Цель.КБ")), 0);
  scaner->SetPathPrefix(std::move(prefix));
  scaner->MinDepth = 2;
  EXPECT_EQ(Dump(*scaner->Run()), "S 6 g=0 t=0 s=0 st=0\n  S 4 g=0 t=0 s=0 st=0\n    nil\n  L 5 0 f1\n");
  // A prefix whose back element no step has leaves nothing.
  auto other = std::make_unique<TAtomPath>();
  other->Add(static_cast<uint32_t>(bench.IDA("Цель.КБ")), 7);
  scaner->SetPathPrefix(std::move(other));
  EXPECT_EQ(Dump(*scaner->Run()), "");
}

TEST_F(RouteScaner, TheScanRunsAsTheScanningJobAndAFailureKeepsThePartialTree) {
  // A condition that fails at the first step (КБ, after the leaves of Имя and Тройка).
  class TCndScanFails : public TCndCustom {
   public:
    bool Check(void*) override { RaiseKxError("сбой условия"_cp); }
  };
  auto scaner = Scaner(2);
  scaner->AddCondition(kScanDescentElem, std::make_unique<TCndScanFails>(), TCndList::opAnd, false);
  EXPECT_EQ(ErrorOf([&] { scaner->Run(); }), "сбой условия");
  EXPECT_FALSE(scaner->Scanning());
  ASSERT_NE(scaner->GetTree(), nullptr);
  EXPECT_EQ(Dump(*scaner->GetTree()), "L 4 0 f1\nL 5 1 f1\nL 5 2 f1\nL 5 3 f1\n");
}

TEST(RouteScanerDamage, DamagedModelsEndAndLeaveOutWhatCannotBeWalked) {
  RegisterScanFunctionals();
  TScanBench bench(
      "type А : 29\n"
      "type Ц1 : 29\n"
      "  attr Текст : строка\n"
      "type Ц2 : Ц1\n"
      "type Ц3 : Ц2\n"
      "type Здоровый : 29\n"
      "  attr Текст : строка\n"
      "  attr Обратно : А rel=1,1,1,1\n"
      "in А\n"
      "  attr ВЦикл : Ц2 rel=1,0,1,1\n"
      "  attr БезКонца : Здоровый rel=1,0,1,1\n"
      "  attr Удалённая : Здоровый deleted\n");
  // Ц1 descends from Ц2, which descends from Ц1; БезКонца has no other end recorded.
  bench.Type("Ц1").Ancestors.Add(&bench.Type("Ц2"));
  TRouteScaner scaner(&bench.Constructor());
  scaner.StartIDT = bench.IDT("А");
  scaner.TargetIDT = 10;
  scaner.ResultKindMask = 168;
  scaner.MaxDepth = 6;
  std::unique_ptr<TMetaRouteTree> tree = scaner.Run();
  ASSERT_EQ(tree->GetCount(), 1);
  const auto& step = dynamic_cast<const TInterimMetaRouteUnit&>(*tree->GetItem(1).GetUnit());
  EXPECT_EQ(step.IDA, bench.IDA("А.БезКонца"));
  EXPECT_EQ(step.SetElem, 0);
  EXPECT_EQ(step.SetTypeIDT, 0);
  EXPECT_LT(scaner.GetNodesVisited(), 200);

  // A path prefix through the deleted attribute leaves nothing.
  auto prefix = std::make_unique<TAtomPath>();
  prefix->Add(static_cast<uint32_t>(bench.IDA("А.Удалённая")), 0);
  scaner.SetPathPrefix(std::move(prefix));
  EXPECT_EQ(scaner.Run()->GetCount(), 0);
  TFuncManager::Instance().Clear();
}

}  // namespace

}  // namespace kx::testing
