// Value-source descriptions: their texts, routes set by destination, the whole-array flag of a new route
// description, deleting one never applied, and an apply that fails and is corrected.
#include "construction/vsource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/func_props.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/scan_bench.h"
#include "construction/tests/scan_functionals.h"
#include "construction/tests/test_functionals.h"
#include "values/atoms.h"

namespace kx::testing {

// A source functional holding one text; its own text shows it.
class TSourceFunc_DescribedConst : public TTestParamFunc<TSourceFunc, 1> {
  KX_CLASS(TSourceFunc_DescribedConst, TSourceFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    // The base fills the declaration first, so the caption set afterwards is the one that stays.
    TSourceFunc::FillDecl(decl);
    decl.Caption = "Константа"_cp;
  }
  void ToText(std::string& text) const override {
    // Parameters count from 1. An unset one gives null, which is shown as empty text.
    const TAtomValue* value = GetParamValue(1);
    text = value ? value->GetText() : "";
  }
};

namespace {

// Цель and Б refer to each other, so both types are declared first and their attributes follow in
// the "in" sections. КБ leads from Цель to Б, and Назад leads back.
constexpr const char* kVSourceModel =
    "type Цель : 29 cid=5\n"
    "type Б : 29\n"
    "in Б\n"
    "  attr Назад : Цель\n"
    "  attr Текст : строка\n"
    "in Цель\n"
    "  attr Значение : строка\n"
    "  attr Тройка : строка array=3\n"
    "  attr КБ : Б\n"
    "  attr Своё : строка\n";

class ValueSourceDescriptions : public ::testing::Test {
 protected:
  // The comma expression runs Register before bench is built from the model. A call in the
  // constructor's body would come too late, since members are initialized before it.
  ValueSourceDescriptions() : bench((Register(), kVSourceModel)) {
    TFuncManager& m = TFuncManager::Instance();
    // Both attributes get an incoming functional, which the standard sources made by the tests
    // then feed through its parameters. The release hands the functional over to the attribute.
    for (const char* attr : {"Цель.Значение", "Цель.Тройка"})
      bench.Attr(attr).SetCalcFunc(m.CreateFunc(kFuncKindIncoming, 1).release());
    idt = bench.IDT("Цель");
  }
  // The function manager is shared by the whole process, so its registrations are cleared to keep
  // them out of the next test.
  ~ValueSourceDescriptions() override { TFuncManager::Instance().Clear(); }

  static void Register() {
    RegisterSourceFunctionals();
    TFuncManager::Instance().RegisterClass(kFuncKindSource, TSourceFunc_DescribedConst::StaticClass());
  }

  std::unique_ptr<TVSourceRoute> NewRoute(const char* target, int32_t elem) {
    // The last two arguments are the parameter number and the function kind, which come back as
    // GetParamNo 1 and FuncKind 2.
    return TVCustomStdSource::CreateParam<TVSourceRoute>(std::make_unique<TElemAddr>(idt, bench.IDA(target), elem), 1, 2);
  }
  std::unique_ptr<TMetaRoute> ThroughKB(const char* last) {
    // The end of the route is made first and the step through КБ is added to its path. For Б.Текст
    // the route runs from Цель through КБ to Б and reads Текст there.
    auto route = TMetaRoute::CreateTo(bench.IDA(last), 0, kScanAtom, false);
    route->Path.AddStep(bench.IDA("Цель.КБ"), 0, 0, false, 0, 0, false);
    return route;
  }
  static std::string Text(TVSourceCustom& description) {
    std::string text;
    description.Describe(text);
    return ToUtf8(text);
  }
  // Sockets of Значение in the current declaration.
  int32_t SocketCount() const {
    // Looked up anew on each call, so the count follows the declaration as it stands after an
    // apply, a delete or a roll back.
    const TAttr* attr = bench.Decl().GetType(idt)->GetAttr(bench.IDA("Цель.Значение"));
    int32_t live = 0;
    // NextSocket starts from null and moves s on until it returns false. Deleted sockets are not
    // counted, which is what lets the tests see a deletion as a smaller count.
    for (TSocket* s = nullptr; attr->NextSocket(s, 0);) ++live;
    return live;
  }

  TScanBench bench;
  int32_t idt = 0;
};

TEST_F(ValueSourceDescriptions, ARouteDescriptionShowsItsMainRouteAndItsParameters) {
  auto description = NewRoute("Цель.Значение", 0);
  EXPECT_TRUE(description->IsNew());
  EXPECT_EQ(description->GetParamNo(), 1);
  EXPECT_EQ(description->GetConnection().FuncKind, 2);
  // A description without a main route is still printable and shows [nil] in its place.
  EXPECT_EQ(Text(*description), "Src:[nil]");
  description->SetRoute(kRouteMain, ThroughKB("Б.Текст"));
  EXPECT_EQ(Text(*description), "Src:  «-  Б_КБ  «-  Текст(ScanAtom)");
  // The reached type is the one that holds the last attribute, here Б, and not the string type of
  // Текст.
  EXPECT_EQ(description->GetReachedType(), bench.Decl().GetType(bench.IDT("Б")));
  // The far parameter is read on the side of Цель and the near one on the side of Б, so their
  // attributes come from different types. They appear as tgtp and srcp, without "(ScanAtom)"
  // because their scan argument is 0.
  description->SetRoute(kRouteFarParam, TMetaRoute::CreateTo(bench.IDA("Цель.Своё"), 0, 0, false));
  description->SetRoute(kRouteNearParam, TMetaRoute::CreateTo(bench.IDA("Б.Текст"), 0, 0, false));
  EXPECT_EQ(Text(*description), "Src:  «-  Б_КБ  «-  Текст(ScanAtom) /tgtp:  «-  Своё /srcp:  «-  Текст");
  description->SetActivity(2);
  EXPECT_EQ(description->GetActivity(), 2);
}

TEST_F(ValueSourceDescriptions, TheSecondNearParameterIsNotSetThroughADescription) {
  auto description = NewRoute("Цель.Значение", 0);
  description->SetRoute(kRouteMain, ThroughKB("Б.Текст"));
  std::unique_ptr<TMetaRoute> route = TMetaRoute::CreateTo(bench.IDA("Б.Текст"), 0, 0, false);
  // One route object serves all three destinations. This works because SetRoute checks the
  // destination before it takes the route, so std::move leaves the pointer filled when the call
  // raises.
  for (int destination : {kRouteNearParam2, 4, -1}) {
    EXPECT_EQ(ErrorOf([&] { description->SetRoute(destination, std::move(route)); }),
              "CASE OUT OF RANGE: ADestination");
    EXPECT_NE(route, nullptr) << "the route stays with the caller";
  }
  EXPECT_EQ(description->GetConnection().NearParam2Route, nullptr);
  // The refused calls must also leave the main route set earlier as it was.
  EXPECT_EQ(description->GetMainRoute()->Last.IDA, bench.IDA("Б.Текст"));
}

TEST_F(ValueSourceDescriptions, ARouteFromATreeNodeAndTheConnectionsScanners) {
  auto description = NewRoute("Цель.Значение", 0);
  std::unique_ptr<TMetaRouteTree> tree = description->BuildTree(kRouteMain, 2, 1, nullptr);
  ASSERT_NE(tree, nullptr);
  // The first leaf below the step through КБ.
  const TMetaRouteTree* leaf = nullptr;
  // Tree items count from 1. The search stops at the first hit, and a leaf whose attribute number
  // is 0 is passed over because it names nothing to read.
  for (int32_t i = 1; i <= tree->GetCount() && !leaf; ++i) {
    const TMetaRouteTree& node = tree->GetItem(i);
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(node.GetUnit());
    if (step && step->IDA == bench.IDA("Цель.КБ"))
      for (int32_t j = 1; j <= node.GetCount() && !leaf; ++j)
        if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.GetItem(j).GetUnit()); last && last->IDA)
          leaf = &node.GetItem(j);
  }
  ASSERT_NE(leaf, nullptr);
  // Choosing the leaf takes in the steps above it too, so the text equals that of the route
  // ThroughKB builds by hand.
  description->SetRouteFromTree(kRouteMain, *leaf);
  EXPECT_EQ(Text(*description), "Src:  «-  Б_КБ  «-  Текст(ScanAtom)");
  EXPECT_EQ(description->CreateScaner(kRouteNearParam, 1, 1, nullptr), nullptr) << "the atom reader has no near parameter";
  ASSERT_NE(description->CreateScaner(kRouteMain, 1, 1, nullptr), nullptr);
}

TEST_F(ValueSourceDescriptions, OnlyTheMainElementOfAnArrayMakesANewRouteReadTheWholeArray) {
  // Element 0 stands for the attribute as a whole. Тройка is an array, so 0 means reading all of
  // it, while element 1 of Тройка or element 0 of the plain Значение does not.
  const struct {
    const char* Attr;
    int32_t Elem;
    bool Whole;
  } cases[] = {{"Цель.Тройка", 0, true}, {"Цель.Тройка", 1, false}, {"Цель.Значение", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Attr) + "[" + std::to_string(c.Elem) + "]");
    EXPECT_EQ(NewRoute(c.Attr, c.Elem)->GetConnection().WholeArray, c.Whole);
  }
}

TEST_F(ValueSourceDescriptions, DeletingADescriptionNeverAppliedIsRefusedAndChangesNothing) {
  auto description = NewRoute("Цель.Значение", 0);
  description->SetRoute(kRouteMain, ThroughKB("Б.Текст"));
  // The socket count and the metadata version are taken before the refused call, so that even a
  // change made and then undone under a new version would show.
  const int32_t sockets = SocketCount();
  const int32_t version = bench.Decl().MetaVersion;
  EXPECT_EQ(ErrorOf([&] { description->Delete(); }), "Попытка уделения несозданного источника");
  EXPECT_EQ(SocketCount(), sockets);
  EXPECT_EQ(bench.Decl().MetaVersion, version);
  EXPECT_TRUE(description->IsNew());
}

TEST_F(ValueSourceDescriptions, AFailedApplyKeepsTheDescriptionNewAndItAppliesOnceCorrected) {
  auto description = NewRoute("Цель.Значение", 0);
  description->SetActivity(1);
  // A route through an attribute Цель does not have.
  description->SetRoute(kRouteMain, TMetaRoute::CreateTo(99, 0, kScanAtom, false));
  const int32_t sockets = SocketCount();
  // SetRoute accepted the unknown attribute 99; the route is checked against the declaration when
  // it is applied.
  EXPECT_NE(ErrorOf([&] { description->Apply(); }), "(no error)");
  EXPECT_TRUE(description->IsNew());
  EXPECT_EQ(description->GetSocketAddr(), nullptr);
  // The settings survive the failure, the wrong route included, so correcting the route alone is
  // enough for the next Apply.
  EXPECT_EQ(description->GetActivity(), 1);
  EXPECT_EQ(description->GetMainRoute()->Last.IDA, 99);
  EXPECT_EQ(SocketCount(), sockets);

  description->SetRoute(kRouteMain, TMetaRoute::CreateTo(bench.IDA("Цель.Своё"), 0, kScanAtom, false));
  description->Apply();
  EXPECT_FALSE(description->IsNew());
  ASSERT_NE(description->GetSocketAddr(), nullptr);
  EXPECT_EQ(description->GetSocketAddr()->IDA, bench.IDA("Цель.Значение"));
  // Compared with "greater" because applying a source may add more than one socket to the
  // attribute.
  EXPECT_GT(SocketCount(), sockets);

  // Bound again from its socket, it reads the same route, and deleting it takes its sockets away.
  auto bound = TVSourceCustom::CreateOnSocket<TVSourceRoute>(TSocketAddr::CopySocketAddr(*description->GetSocketAddr()));
  EXPECT_FALSE(bound->IsNew());
  EXPECT_EQ(Text(*bound), "Src:  «-  Своё(ScanAtom)");
  // A bound description is rebuilt as new when applied; when that fails the roll back brings its
  // sockets back, and the description names them again rather than staying new.
  const int32_t applied = SocketCount();
  bound->SetRoute(kRouteMain, TMetaRoute::CreateTo(99, 0, kScanAtom, false));
  EXPECT_NE(ErrorOf([&] { bound->Apply(); }), "(no error)");
  EXPECT_FALSE(bound->IsNew());
  ASSERT_NE(bound->GetSocketAddr(), nullptr);
  // The restored address equals the one the first description holds, so other holders of that
  // address still find the source.
  EXPECT_TRUE(bound->GetSocketAddr()->IsEqual(description->GetSocketAddr()));
  EXPECT_EQ(SocketCount(), applied);
  bound->Delete();
  // Deleting takes away what the one successful apply added, which brings the count back to its
  // value before the first attempt.
  EXPECT_EQ(SocketCount(), sockets);
}

TEST_F(ValueSourceDescriptions, AFunctionDescriptionShowsItsFunctionalAndOnceBoundItsValue) {
  auto description = TVCustomStdSource::CreateParam<TVSourceFunc>(
      std::make_unique<TElemAddr>(idt, bench.IDA("Цель.Значение"), 0), 2, 2);
  // Without a functional the text holds a placeholder instead of a caption.
  EXPECT_EQ(Text(*description), "внешний источник [Функция не определена]");
  // Number 1 of the source kind is TSourceFunc_DescribedConst, as its caption in the next check
  // shows. It is chosen before the parameter is set, since the parameter belongs to it.
  description->SetFunc(1);
  EXPECT_EQ(Text(*description), "внешний источник Константа");
  description->GetFuncProps().SetParam(1, TAtomString::CreateValue("42"));
  EXPECT_EQ(description->GetFuncKind(), 2);
  EXPECT_NE(description->GetInFunc(), nullptr);
  // The point names where the functional works: the target attribute together with the function
  // kind.
  std::unique_ptr<TFuncPnt> point = description->GetFuncPoint();
  EXPECT_EQ(point->GetAttr()->IDA, bench.IDA("Цель.Значение"));
  EXPECT_EQ(point->GetFuncKind(), 2);
  description->Apply();
  EXPECT_FALSE(description->IsNew());
  // Once applied, the text adds the functional's own ToText after the dots, here the value of
  // parameter 1.
  EXPECT_EQ(Text(*description), "внешний источник Константа ... 42");
}

TEST_F(ValueSourceDescriptions, AGroupingShowsItsRoutesAndWhetherItMayCreateTheObject) {
  auto description =
      TVSourceCustom::CreateNew<TVSourceGrouping>(std::make_unique<TElemAddr>(idt, bench.IDA("Цель.КБ"), 0), 2);
  TGrouping& grouping = description->GetGrouping();
  EXPECT_TRUE(description->IsNew());
  EXPECT_EQ(grouping.FuncKind, 2);
  EXPECT_EQ(&description->SourceClass(), &TGrouping::StaticClass());
  // A new grouping has neither route, and its condition is a constant true, so it may create the
  // object.
  EXPECT_EQ(Text(*description), "Grouping: [nil] key=[nil][CAN CREATE]");
  grouping.SetSourceRoute(ThroughKB("Б.Назад"));
  grouping.SetKeyRoute(TMetaRoute::CreateTo(bench.IDA("Цель.Своё"), 0, 0, false));
  EXPECT_EQ(Text(*description), "Grouping:   «-  Б_КБ  «-  Цель_Назад(ScanAtom) key=  «-  Своё[CAN CREATE]");
  grouping.ConditionValue = false;
  EXPECT_EQ(Text(*description), "Grouping:   «-  Б_КБ  «-  Цель_Назад(ScanAtom) key=  «-  Своё[CREATION LOCKED]");
  // With ConditionConst off, the route decides and the text shows it. ConditionValue is still
  // false here but no longer makes the text say CREATION LOCKED.
  grouping.ConditionConst = false;
  grouping.SetConditionRoute(TMetaRoute::CreateTo(bench.IDA("Цель.Значение"), 0, 0, false));
  EXPECT_EQ(Text(*description), "Grouping:   «-  Б_КБ  «-  Цель_Назад(ScanAtom) key=  «-  Своё[CAN CREATE =   «-  Значение]");
  // Its scanner is the grouping configuration on the description's own source.
  std::unique_ptr<TRouteScaner> scaner = description->CreateScaner(2, nullptr);
  ASSERT_NE(scaner, nullptr);
  // The scan starts at the type that owns the target attribute, not at the type of the value.
  EXPECT_EQ(scaner->StartIDT, idt);
  EXPECT_EQ(scaner->ResultKindMask, 184);
  // Not a standard source.
  EXPECT_EQ(ErrorOf([&] { description->GetParamNo(); }), "Источник значения не является стандартным");
}

TEST_F(ValueSourceDescriptions, ADirectSourceShowsItsRoute) {
  auto description =
      TVSourceCustom::CreateNew<TVSourceDirect>(std::make_unique<TElemAddr>(idt, bench.IDA("Цель.КБ"), 0), 1);
  EXPECT_EQ(&description->SourceClass(), &TDirect::StaticClass());
  // The second argument of CreateNew is the function kind, here 1, where the grouping test passes
  // 2.
  EXPECT_EQ(description->GetDirect().FuncKind, 1);
  EXPECT_EQ(Text(*description), "direct: [nil]");
  description->GetDirect().SetRoute(ThroughKB("Б.Назад"));
  EXPECT_EQ(Text(*description), "direct:   «-  Б_КБ  «-  Цель_Назад(ScanAtom)");
  std::unique_ptr<TRouteScaner> scaner = description->CreateScaner(3, nullptr);
  ASSERT_NE(scaner, nullptr);
  // The depth given to CreateScaner becomes the scanner's limit.
  EXPECT_EQ(scaner->MaxDepth, 3);
  EXPECT_EQ(scaner->ResultKindMask, 168);
  // The target is Б, the type of КБ, because the source has to deliver an object that this
  // attribute can hold.
  EXPECT_EQ(scaner->TargetIDT, bench.IDT("Б"));
  // Deleting one never applied is refused like any other description.
  EXPECT_EQ(ErrorOf([&] { description->Delete(); }), "Попытка уделения несозданного источника");
  // The refusal leaves the description new, so it could still be applied afterwards.
  EXPECT_TRUE(description->IsNew());
}

}  // namespace

}  // namespace kx::testing
