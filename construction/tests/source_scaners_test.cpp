// The standard scanner configurations: every setting of each, the connection destinations that cannot
// be scanned, and trees of a run.
#include "construction/source_scaners.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/attr_conditions.h"
#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/sorting.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/scan_bench.h"
#include "construction/tests/scan_functionals.h"
#include "foundation/tests/log_capture.h"
#include "functionals/additive_analytic.h"

namespace kx::testing {

namespace {

// Both types are declared before their attributes because they refer to each other. КБ is a single
// reference to Б and Части a list of Б; Тройка and Пара are arrays for the whole-array and element
// cases, and Итог is the number for the additive calculation. КБ and Назад become the two ends of
// one relation in the fixture.
constexpr const char* kScanSourcesModel =
    "type Цель : 29\n"
    "type Б : 29\n"
    "in Б\n"
    "  attr Назад : Цель rel=1,1,1,1\n"
    "  attr Текст : строка\n"
    "  attr Пара : строка array=2\n"
    "in Цель\n"
    "  attr Значение : строка\n"
    "  attr Тройка : строка array=3\n"
    "  attr КБ : Б rel=1,0,1,1\n"
    "  attr Части : Б list rel=1,0,2,2\n"
    "  attr Итог : Число\n";

// The settings of a scanner in one line; conditions as "kind:[NOT ]class{IDAs}" in kind order.
std::string ScanerSettingsText(const TRouteScaner& s) {
  std::string text = "start=" + std::to_string(s.StartIDT) + " target=" + std::to_string(s.TargetIDT) +
                     " mask=" + std::to_string(s.ResultKindMask) + " depth=" + std::to_string(s.MinDepth) + ".." +
                     std::to_string(s.MaxDepth);
  const std::pair<const char*, bool> flags[] = {
      {"whole", s.StartInWholeArray}, {"collections", s.AllowCollections}, {"context", s.OnlyContextCapable},
      {"params", s.AllowParamFuncs},  {"nochildren", s.NoChildTypes},      {"noelements", s.NoArrayElements}};
  // Only the flags that are on are written, in the order of the table, so an expected line without
  // a word also proves that flag off.
  for (const auto& [name, on] : flags)
    if (on) text += std::string(" ") + name;
  for (int kind = 0; kind < kScanConditionKinds; ++kind) {
    // A kind without conditions may have no list at all, hence the null test in the loop below.
    const TCndList* list = s.GetConditions(kind);
    for (int32_t i = 1; list && i <= list->GetCount(); ++i) {
      const TCndCustom* c = list->GetItem(i);
      text += " " + std::to_string(kind) + ":" + (c->IsNot() ? "NOT " : "") + std::string(c->ClassName());
      // Only this condition shows its contents. An equality condition is written by its class name
      // alone, so tests must check the attribute it holds separately.
      if (const auto* idas = dynamic_cast<const TOMC_AttrIDA*>(c)) {
        text += "{";
        for (int32_t n = 1; n <= idas->GetCount(); ++n) text += (n > 1 ? "," : "") + std::to_string(idas->GetItem(n));
        text += "}";
      }
      // Conditions joined by anything but "and" are marked. No expected line has the mark, so each
      // list in the tables must be an "and" list.
      if (list->Operation() != TCndList::opAnd) text += "(OR)";
    }
  }
  const TOutFuncSet& funcs = s.GetOutFuncs();
  text += " funcs=" + std::to_string(funcs.Mode);
  // Functionals are named only when the scanner is limited to a list of them, as in "funcs=2
  // TOutFunc_AtomEqual"; in other modes the number stands alone.
  if (funcs.Mode == ofmList)
    for (int32_t index : funcs.Items) text += " " + TFuncManager::Instance().GetClassName(kFuncKindOutgoing, index);
  return text;
}

// The fixture prepares a model whose attributes Значение and Тройка have the probe as their
// calculation. Tests build sources aimed at them, have a scanner made from each, and compare its
// settings as one line of text. КБ, Части and Итог start without a calculation, which some
// refusals depend on.
class SourceScaners : public ::testing::Test {
 protected:
  // The comma expression runs the registration before the bench is built from the model, so the
  // functionals are already known when the model is laid.
  SourceScaners() : bench((RegisterStandardAndSource(), kScanSourcesModel)) {
    bench.Relate("Цель.КБ", "Б.Назад");
    TFuncManager& m = TFuncManager::Instance();
    // The test classes are appended behind the standard ones, so their numbers depend on how many
    // of those there are and are looked up instead of written down.
    probe = m.IndexOfClass(&TInFunc_ScanProbe::StaticClass(), kFuncKindIncoming);
    atom = m.IndexOfClass(&TOutFunc_ScanAtom::StaticClass(), kFuncKindOutgoing);
    nearFunc = m.IndexOfClass(&TOutFunc_ScanNear::StaticClass(), kFuncKindOutgoing);
    farFunc = m.IndexOfClass(&TOutFunc_ScanFar::StaticClass(), kFuncKindOutgoing);
    for (const char* attr : {"Цель.Значение", "Цель.Тройка"})
      bench.Attr(attr).SetCalcFunc(m.CreateFunc(kFuncKindIncoming, probe).release());
  }
  ~SourceScaners() override { TFuncManager::Instance().Clear(); }

  // The standard registry with the test functionals appended (the standard entries stay unbound).
  static void RegisterStandardAndSource() {
    TFuncManager& m = TFuncManager::Instance();
    m.RegisterStandardClasses();
    for (const TClassInfo* c : {&TOutFunc_ScanAtom::StaticClass(), &TOutFunc_ScanNear::StaticClass(),
                                &TOutFunc_ScanFar::StaticClass()})
      m.RegisterClass(kFuncKindOutgoing, *c);
    m.RegisterClass(kFuncKindIncoming, TInFunc_ScanProbe::StaticClass());
    // The link mode is static and one test sets it to 1, so it is put back for each fixture.
    TInFunc_ScanProbe::LinkMode = 0;
  }

  // Gives the registered declaration, so flags set on it affect scanners made afterwards, even for
  // a connection that was built earlier.
  TInParam& ProbeParam() const {
    return dynamic_cast<TInFuncDecl&>(TFuncManager::Instance().GetInFuncDecls().GetDecl(probe)).Params.GetParam(1);
  }

  // A new connection feeding parameter 1 of the target's calculation, with a main route through КБ to
  // the attribute of Б read through the functional (no main route for 0).
  std::unique_ptr<TConnection> Connection(const char* target, int32_t elem, const char* last = nullptr,
                                          int32_t func = 0, int32_t lastElem = 0) {
    auto connection = TCustomSource::CreateNew<TConnection>(&bench.Constructor());
    connection->SetTargetAddr(std::make_unique<TElemAddr>(bench.IDT("Цель"), bench.IDA(target), elem));
    connection->FuncKind = 2;
    connection->ParamNo = 1;
    if (last) {
      auto route = TMetaRoute::CreateTo(bench.IDA(last), lastElem, func, false);
      // The step through КБ leads from Цель into Б, so the last attribute has to be one of Б.
      // Without a last attribute no route is set at all, and near and far parameters have nothing
      // to attach to.
      route->Path.AddStep(bench.IDA("Цель.КБ"), 0, 0, false, 0, 0, false);
      connection->SetMainRoute(std::move(route));
    }
    return connection;
  }

  TScanBench bench;
  int32_t probe = 0, atom = 0, nearFunc = 0, farFunc = 0;
};

TEST_F(SourceScaners, EachConfigurationHasTheSettingsOfItsTable) {
  // The sorting is based on a list of Б, so the key and filter scans start in Б and not in Цель,
  // which holds the list.
  auto sorting = TSorting::CreateForBase(&bench.Constructor(),
                                         std::make_unique<TAttrAddr>(bench.IDT("Цель"), bench.IDA("Цель.Части")));
  // Б.Текст is made known under the number 9001. The parameter value scanner gets only that number
  // and must arrive at the type of Текст, 10.
  bench.Decl().RegisterEntity(&bench.Attr("Б.Текст"), 9001);
  const std::string b = std::to_string(bench.IDT("Б"));
  const std::string c = std::to_string(bench.IDT("Цель"));
  auto plain = Connection("Цель.Значение", 0, "Б.Текст", nearFunc);
  auto array = Connection("Цель.Тройка", 0, "Б.Пара", farFunc, 0);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TRouteScaner>()> Make;
    std::string Expected;
  };
  // The two numbers after the destination are the greatest and the least depth, in that order: 2,
  // 1 prints as depth=1..2 and 2, 0 as depth=0..2. The main route starts in Цель and the near
  // parameters in Б, where the route's last attribute lies; the far parameter starts in Цель
  // again. The mask 172 is 168 with 4 added.
  const TCase cases[] = {
      {"sort key", [&] { return CreateSortKeyScaner(*sorting, 3); },
       "start=" + b + " target=1 mask=172 depth=0..3 1:NOT TOMC_ElemIsArrayMain 4:TOMC_AttrIsEmbedding funcs=1"},
      {"sort filter", [&] { return CreateSortFilterScaner(*sorting, 2); },
       "start=" + b + " target=4 mask=168 depth=0..2 1:NOT TOMC_ElemIsArrayMain 4:TOMC_AttrIsEmbedding funcs=1"},
      {"parameter value", [&] { return CreateParamValueScaner(bench.IDT("Цель"), true, 9001); },
       "start=" + c + " target=10 mask=168 depth=1..1 whole nochildren 0:NOT TOMC_AttrIDA{3,1} funcs=2 TOutFunc_AtomEqual"},
      {"main", [&] { return CreateConnectionScaner(*plain, kRouteMain, 2, 1, nullptr); },
       "start=" + c + " target=10 mask=168 depth=1..2 params funcs=1"},
      {"main, whole array", [&] { return CreateConnectionScaner(*array, kRouteMain, 2, 0, nullptr); },
       "start=" + c + " target=10 mask=168 depth=0..2 whole params funcs=1"},
      {"near", [&] { return CreateConnectionScaner(*plain, kRouteNearParam, 1, 1, nullptr); },
       "start=" + b + " target=4 mask=168 depth=1..1 whole funcs=1"},
      {"second near over a whole array", [&] { return CreateConnectionScaner(*array, kRouteNearParam2, 1, 1, nullptr); },
       "start=" + b + " target=11 mask=172 depth=1..1 whole funcs=1"},
      {"far", [&] { return CreateConnectionScaner(*array, kRouteFarParam, 2, 1, nullptr); },
       "start=" + c + " target=15 mask=168 depth=1..2 whole funcs=1"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    // The scanner is made inside the loop, so a failure is reported under the name of its case.
    std::unique_ptr<TRouteScaner> scaner = t.Make();
    ASSERT_NE(scaner, nullptr);
    EXPECT_EQ(ToUtf8(ScanerSettingsText(*scaner)), t.Expected);
  }

  // The parameter's flags and link mode of the incoming functional reach the main route's scanner.
  ProbeParam().ListParam = 1;
  ProbeParam().WholeArraysOnly = 1;
  TInFunc_ScanProbe::LinkMode = 1;
  EXPECT_EQ(ScanerSettingsText(*CreateConnectionScaner(*plain, kRouteMain, 2, 1, nullptr)),
            "start=" + c + " target=10 mask=168 depth=1..2 collections context params noelements funcs=1");
  // With the second element of the array the second near parameter starts outside a whole array.
  auto element = Connection("Цель.Тройка", 0, "Б.Пара", farFunc, 2);
  // The last attribute is now element 2 of Пара, not element 0, and the word "whole" disappears;
  // target and mask remain those of the whole array.
  EXPECT_EQ(ScanerSettingsText(*CreateConnectionScaner(*element, kRouteNearParam2, 1, 1, nullptr)),
            "start=" + b + " target=11 mask=172 depth=1..1 funcs=1");
}

TEST_F(SourceScaners, AnAdditiveAnalyticReadsThroughTheAdditiveAndTheContextEquality) {
  TFuncManager& m = TFuncManager::Instance();
  // The standard entry has no class bound to it yet, so this comes before the functional is
  // created by name.
  m.BindClass(kFuncKindIncoming, TInFunc_AdditiveAnalytic::StaticClass());
  bench.Attr("Цель.Итог").SetCalcFunc(m.CreateFuncByName(kFuncKindIncoming, "TInFunc_AdditiveAnalytic").release());
  auto connection = Connection("Цель.Итог", 0);
  std::unique_ptr<TRouteScaner> scaner = CreateConnectionScaner(*connection, kRouteMain, 2, 1, nullptr);
  ASSERT_NE(scaner, nullptr);
  const std::string text = ScanerSettingsText(*scaner);
  EXPECT_NE(text.find(" context params "), std::string::npos) << text;
  // The choice is narrowed to a list of exactly these two functionals, unlike the probe's main
  // route, which prints only funcs=1. Fragments are compared because the rest of the line is
  // covered by the other tests.
  EXPECT_NE(text.find(" funcs=2 TOutFunc_AdditiveAnalytic TOutFunc_AtomEqualContext"), std::string::npos) << text;
}

TEST_F(SourceScaners, DestinationsThatCannotBeScannedGiveNothingAndSayWhy) {
  TLogCapture log;
  auto noMain = Connection("Цель.Значение", 0);
  auto plainFunc = Connection("Цель.Значение", 0, "Б.Текст", atom);
  auto nearOnly = Connection("Цель.Значение", 0, "Б.Текст", nearFunc);
  auto noInFunc = Connection("Цель.КБ", 0, "Б.Текст", atom);
  struct TCase {
    const TConnection* Source;
    int Destination;
    const char* Line;
  };
  // The rows follow what each source lacks: no main route for near or far to build on, an atom
  // reader that needs neither parameter, a near reader that needs the first but not the second,
  // and a target, КБ, that has no calculation.
  const TCase cases[] = {
      {noMain.get(), kRouteNearParam, "omSourceManager: Основной маршрут не определен"},
      {noMain.get(), kRouteFarParam, "omSourceManager: Основной маршрут не определен"},
      {plainFunc.get(), kRouteNearParam, "omSourceManager: функционалу не требуется определения ближнего параметра"},
      {nearOnly.get(), kRouteNearParam2, "omSourceManager: функционалу не требуется определения ближнего параметра 2"},
      {plainFunc.get(), kRouteFarParam, "omSourceManager: функционалу не требуется определения дальнего параметра"},
      {noInFunc.get(), kRouteMain, "omSourceManager: источник значения не определен"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // The log keeps growing over the loop, so each case looks only at what it added: one line from
    // the scanner and one from the tree. The text compared is the scanner's.
    const size_t before = log.Get().size();
    EXPECT_EQ(CreateConnectionScaner(*c.Source, c.Destination, 1, 1, nullptr), nullptr);
    EXPECT_EQ(BuildConnectionRouteTree(*c.Source, c.Destination, 1, 1, nullptr), nullptr);
    const std::vector<std::string> lines = log.Get();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], c.Line);
  }
  // 4 is none of the destinations used above. Unlike a destination that does not apply, which is
  // logged and gives null, it raises.
  EXPECT_EQ(ErrorOf([&] { CreateConnectionScaner(*plainFunc, 4, 1, 1, nullptr); }),
            "CASE OUT OF RANGE: ADestination");
}

TEST_F(SourceScaners, TheMainRouteTreeOffersTheTargetsTypeAlongTheModel) {
  auto connection = Connection("Цель.Значение", 0);
  std::unique_ptr<TMetaRouteTree> tree = BuildConnectionRouteTree(*connection, kRouteMain, 2, 1, nullptr);
  ASSERT_NE(tree, nullptr);
  // Two leaves at the top (Значение itself and the elements of Тройка give 1 + 3), then КБ into Б with
  // Текст and the two elements of Пара; every leaf read by the test's atom reader.
  std::vector<std::string> found;
  // Kept in a std::function because the lambda calls itself. Steps are written as IDAs followed by
  // a dot and leaves as the IDA with its element, so a leaf reached through КБ begins with the IDA
  // of КБ.
  std::function<void(const TMetaRouteTree&, std::string)> walk = [&](const TMetaRouteTree& node, std::string path) {
    for (int32_t i = 1; i <= node.GetCount(); ++i) {
      const TMetaRouteTree& child = node.GetItem(i);
      if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(child.GetUnit())) {
        // Leaves without an attribute, or read by a functional other than the atom reader, are
        // passed over.
        if (last->IDA != 0 && last->OutFunc == atom)
          found.push_back(path + std::to_string(last->IDA) + "[" + std::to_string(last->Elem) + "]");
      } else {
        walk(child, path + std::to_string(dynamic_cast<const TInterimMetaRouteUnit&>(*child.GetUnit()).IDA) + ".");
      }
    }
  };
  walk(*tree, "");
  const std::string kb = std::to_string(bench.IDA("Цель.КБ")) + ".";
  // The order counts, since two vectors are compared. Цель's own attributes are at depth 1 and
  // those of Б at depth 2. Части leads to Б too, but it is a list and no leaf is expected through
  // it. The arrays appear only as single elements, without a [0].
  const std::vector<std::string> expected = {
      std::to_string(bench.IDA("Цель.Значение")) + "[0]", std::to_string(bench.IDA("Цель.Тройка")) + "[1]",
      std::to_string(bench.IDA("Цель.Тройка")) + "[2]",   std::to_string(bench.IDA("Цель.Тройка")) + "[3]",
      kb + std::to_string(bench.IDA("Б.Текст")) + "[0]", kb + std::to_string(bench.IDA("Б.Пара")) + "[1]",
      kb + std::to_string(bench.IDA("Б.Пара")) + "[2]"};
  EXPECT_EQ(found, expected);
}

}  // namespace

}  // namespace kx::testing

namespace kx::testing {
namespace {

// Adds sources that refer to another attribute, direct ones and groupings, on the same model and
// registry as the connection tests.
class ReferenceSourceScaners : public SourceScaners {
 protected:
  template <class T>
  std::unique_ptr<T> NewSource(const char* target, int32_t elem) {
    // The source gets its target and the same kind as a connection, but no parameter number and no
    // route; a test that needs a route sets it itself.
    auto source = TCustomSource::CreateNew<T>(&bench.Constructor());
    source->SetTargetAddr(std::make_unique<TElemAddr>(bench.IDT("Цель"), bench.IDA(target), elem));
    source->FuncKind = 2;
    return source;
  }
  std::string TypeOf(const char* attr) { return std::to_string(bench.Attr(attr).AType->IDT); }
};

TEST_F(ReferenceSourceScaners, DirectAndGroupingConfigurationsHaveTheSettingsOfTheirTable) {
  const std::string c = std::to_string(bench.IDT("Цель"));
  auto direct = NewSource<TDirect>("Цель.КБ", 0);
  auto directOnArray = NewSource<TDirect>("Цель.Тройка", 0);
  auto grouping = NewSource<TGrouping>("Цель.КБ", 0);
  auto groupingOnArray = NewSource<TGrouping>("Цель.Тройка", 0);
  auto groupingOnElement = NewSource<TGrouping>("Цель.Тройка", 2);
  // The part shared by the three grouping rows. Equality appears twice, for the leaf attribute and
  // for the descent, whereas the direct rows have it on the leaf only.
  const std::string groupingLeafConditions =
      " 0:TOMC_AttrIsUniqueKey_ListOnly 0:NOT TOMC_AttrIsEqual 0:NOT TOMC_AttrIDA{3} 4:NOT TOMC_AttrIsEqual";
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TRouteScaner>()> Make;
    std::string Expected;
    const char* EqualTo;  // the attribute the equality conditions hold
  };
  // КБ at element 0 is no array, so "whole" is missing; Тройка at element 0 has it and at element
  // 2 does not. A grouping on the whole array also drops the condition against main array
  // elements, which a direct source keeps. The grouping mask 184 is 168 with 16 added.
  const TCase cases[] = {
      {"direct", [&] { return CreateDirectSourceScaner(*direct, 2, nullptr); },
       "start=" + c + " target=" + TypeOf("Цель.КБ") +
           " mask=168 depth=1..2 0:NOT TOMC_AttrIDA{2,3,4} 0:NOT TOMC_AttrIsEqual 5:NOT TOMC_ElemIsArrayMain funcs=1",
       "Цель.КБ"},
      {"direct on a whole array", [&] { return CreateDirectSourceScaner(*directOnArray, 3, nullptr); },
       "start=" + c + " target=" + TypeOf("Цель.Тройка") +
           " mask=168 depth=1..3 whole 0:NOT TOMC_AttrIDA{2,3,4} 0:NOT TOMC_AttrIsEqual 5:NOT TOMC_ElemIsArrayMain funcs=1",
       "Цель.Тройка"},
      {"grouping", [&] { return CreateGroupingRouteScaner(*grouping, 2, nullptr); },
       "start=" + c + " target=" + TypeOf("Цель.КБ") + " mask=184 depth=1..2" + groupingLeafConditions +
           " 5:NOT TOMC_ElemIsArrayMain funcs=1",
       "Цель.КБ"},
      {"grouping on a whole array", [&] { return CreateGroupingRouteScaner(*groupingOnArray, 2, nullptr); },
       "start=" + c + " target=" + TypeOf("Цель.Тройка") + " mask=184 depth=1..2 whole" + groupingLeafConditions +
           " funcs=1",
       "Цель.Тройка"},
      {"grouping on an element", [&] { return CreateGroupingRouteScaner(*groupingOnElement, 1, nullptr); },
       "start=" + c + " target=" + TypeOf("Цель.Тройка") + " mask=184 depth=1..1" + groupingLeafConditions +
           " 5:NOT TOMC_ElemIsArrayMain funcs=1",
       "Цель.Тройка"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    std::unique_ptr<TRouteScaner> scaner = t.Make();
    ASSERT_NE(scaner, nullptr);
    EXPECT_EQ(ToUtf8(ScanerSettingsText(*scaner)), t.Expected);
    // Every equality condition holds a copy of the source's own attribute.
    for (int kind : {kScanLeafAttr, kScanDescentAttr})
      for (int32_t i = 1; scaner->GetConditions(kind) && i <= scaner->GetConditions(kind)->GetCount(); ++i)
        if (const auto* equal = dynamic_cast<const TOMC_AttrIsEqual*>(scaner->GetConditions(kind)->GetItem(i))) {
          // The settings line shows that an equality condition exists but not what it holds. The
          // address must name the source's own attribute, so that the scan does not offer the
          // source its own target.
          ASSERT_NE(equal->GetAddr(), nullptr);
          EXPECT_EQ(equal->GetAddr()->IDA, bench.IDA(t.EqualTo));
          EXPECT_EQ(equal->GetAddr()->IDT, bench.IDT("Цель"));
        }
  }
}

TEST_F(ReferenceSourceScaners, AGroupingDirectSourceOrKeyThatCannotBeConfiguredIsReported) {
  TLogCapture log;
  // Neither source is given a target, so there is no attribute from which a calculation or a type
  // could be taken.
  auto grouping = TCustomSource::CreateNew<TGrouping>(&bench.Constructor());
  auto direct = TCustomSource::CreateNew<TDirect>(&bench.Constructor());
  // The grouping scanner gives nothing and says why; the direct one passes the failure on.
  EXPECT_EQ(CreateGroupingRouteScaner(*grouping, 2, nullptr), nullptr);
  ASSERT_EQ(log.Get().size(), 1u);
  EXPECT_EQ(log.Get()[0], "omSourceManager: источник значения не определен");
  // The text is the same as in the log but without the unit's prefix, because here it is the
  // exception's own message.
  EXPECT_EQ(ErrorOf([&] { CreateDirectSourceScaner(*direct, 2, nullptr); }), "источник значения не определен");
  // The key tree needs the grouping route.
  auto keyless = NewSource<TGrouping>("Цель.КБ", 0);
  // This grouping has a target but no route set, and the key tree raises instead of logging and
  // returning null.
  EXPECT_EQ(ErrorOf([&] { BuildGroupingKeyRouteTree(*keyless, 2, nullptr); }), "источник значения не определен");
}

TEST_F(ReferenceSourceScaners, AKeyTreeWithoutAKeyedListSeeksNothingFromTheTargetsType) {
  // A grouping route that ends at no list carries no sorting key: the target is no type, and the scan
  // starts in a whole array exactly when the grouping's element is an array's main element.
  const std::string c = std::to_string(bench.IDT("Цель"));
  // Only element 0 of the array Тройка gives "whole": КБ has element 0 too but is no array, and
  // element 1 of Тройка is a single one.
  const struct {
    const char* Attr;
    int32_t Elem;
    const char* Flags;
  } cases[] = {{"Цель.КБ", 0, ""}, {"Цель.Тройка", 0, " whole"}, {"Цель.Тройка", 1, ""}};
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.Attr) + "[" + std::to_string(t.Elem) + "]");
    auto grouping = NewSource<TGrouping>(t.Attr, t.Elem);
    // КБ is a single reference, so the grouping route is present, which the key scan requires, but
    // has no keyed list at its end; hence target=0 in the expected line.
    grouping->SetSourceRoute(TMetaRoute::CreateTo(bench.IDA("Цель.КБ"), 0, 0, false));
    std::unique_ptr<TRouteScaner> scaner = CreateGroupingKeyScaner(*grouping, 2, nullptr);
    EXPECT_EQ(ToUtf8(ScanerSettingsText(*scaner)),
              "start=" + c + " target=0 mask=184 depth=1..2" + t.Flags +
                  " 4:TOMC_AttrIsEmbedding 5:NOT TOMC_ElemIsArrayMain funcs=1");
    std::unique_ptr<TMetaRouteTree> tree = BuildGroupingKeyRouteTree(*grouping, 2, nullptr);
    // An empty tree is not a refusal: where a source cannot be scanned there is no tree at all,
    // while here the scan ran and found nothing.
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetCount(), 0) << "no target, no leaves";
  }
}

}  // namespace
}  // namespace kx::testing
