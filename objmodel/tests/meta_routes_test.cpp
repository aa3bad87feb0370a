/*
 * Checks routes, which are a path of interim units followed by one last unit, and trees whose
 * branches spell out such routes. The tests on route text, resolving and atom classes take their
 * attribute and type numbers from a small declaration, while those on equality, units and trees
 * work on bare numbers alone. Trees are turned back into routes by collecting the units from the
 * top down to a node, and are compared through a short string of their shape. Positions in paths
 * and trees start at 1.
 */
#include "objmodel/meta_routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/errors.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "values/atoms.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::AddTestAttr;
using testing::AddTestType;
using testing::InheritAttrs;
using testing::TTestDeclaration;

// An outgoing functional with a caption of its own.
class TRouteCaptionedOutFunc : public TOutgoingFunc {
  KX_CLASS(TRouteCaptionedOutFunc, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    // The base fills the declaration first, so the caption set next is the one that stays. The
    // route text prints it in parentheses, as in Должность(Сумма).
    TOutgoingFunc::FillDecl(decl);
    decl.Caption = std::string("Сумма"_cp);
  }
};

// Returns the message of an EKxException raised by the action. An action that raises nothing gives
// a fixed text that fails the comparison, and an exception outside that class passes through and
// fails the test.
std::string RouteErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

// Персона 32 and Сотрудник 33 (a subclass) of the test declaration; Сотрудник gets IDA 10 "Начальник"
// (a Персона) and IDA 11 "Оценки" (an array of numbers).
struct RouteModel : ::testing::Test {
  // Google Test builds a new fixture for each test, so attributes and types that one test adds to
  // its declaration do not reach the next.
  TTestDeclaration td;
  TAttr* boss = nullptr;
  TAttr* marks = nullptr;
  void SetUp() override {
    boss = AddTestAttr(*td.Employee, std::string("Начальник"_cp), td.Person);
    marks = AddTestAttr(*td.Employee, std::string("Оценки"_cp), td.Decl->Types().GetNumberType());
    marks->Physic = 0x80;
    // With three elements, element 2 in the text case lies within the array.
    marks->ElementCount = 3;
  }
};

TEST_F(RouteModel, TextOfARouteMarksEachPartOfItsUnits) {
  TFuncManager& funcs = TFuncManager::Instance();
  // The manager is a shared instance and this test registers a class of its own in it. The
  // destructor registers the standard classes again on leaving the test, also when a failed ASSERT
  // returns early.
  struct TRegistryRestore {
    ~TRegistryRestore() { TFuncManager::Instance().RegisterStandardClasses(); }
  } restore;
  // The lookups by class name below need the standard classes to be registered first.
  funcs.RegisterStandardClasses();
  const int32_t atomEqual = funcs.IndexOfClassName("TOutFunc_AtomEqual", kFuncKindOutgoing);
  const int32_t listEqual = funcs.IndexOfClassName("TOutFunc_ListEqual", kFuncKindOutgoing);
  const int32_t captioned = funcs.RegisterClass(kFuncKindOutgoing, TRouteCaptionedOutFunc::StaticClass());
  // With 0 as functional the rows on equality would be the same as the row without one, and would
  // pass without testing anything, so the test stops here instead.
  ASSERT_NE(atomEqual, 0);
  ASSERT_NE(listEqual, 0);

  const std::string arrow(kMetaRouteArrow);
  // A step prints the name of the attribute's declared type, an underscore and the attribute's
  // name. The last unit prints the attribute's name alone, as with Имя.
  const std::string bossText = std::string("Персона_Начальник"_cp);
  struct Case {
    const char* what;
    std::function<void(TMetaRoute&)> fill;
    std::string text;
  };
  const Case cases[] = {
      {"last only", [](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(7, 0, false, 0); }, arrow + std::string("Должность"_cp)},
      {"one step",
       [&](TMetaRoute& r) {
         r.Path.AddStep(boss->IDA, 0, 0, false, 0, 0, false);
         r.Last = TLastMetaRouteUnit(5, 0, false, 0);
       },
       arrow + bossText + arrow + std::string("Имя"_cp)},
      {"step elements and arrays",
       [&](TMetaRoute& r) {
         // After the attribute come element, type and whole-array flag for getting, then the same
         // three for setting. Getting element 2 gives [g2], setting element 3 gives [s3], and the
         // two flags give (GPA) and (SPA).
         r.Path.AddStep(boss->IDA, 2, 0, true, 3, 0, true);
         r.Last = TLastMetaRouteUnit(5, 0, false, 0);
       },
       arrow + bossText + "[g2][s3](GPA)(SPA)" + arrow + std::string("Имя"_cp)},
      {"notes match the value type and current type",
       [&](TMetaRoute& r) {
         // The get type equals the declared type of the attribute, and the set type equals the
         // type the route starts from. Neither says anything new, so no note is printed.
         r.Path.AddStep(boss->IDA, 0, td.Person->IDT, false, 0, td.Employee->IDT, false);
         r.Last = TLastMetaRouteUnit(5, 0, false, 0);
       },
       arrow + bossText + arrow + std::string("Имя"_cp)},
      {"notes of other types",
       [&](TMetaRoute& r) {
         // The same two types swapped: the get type now differs from the declared Персона and the
         // set type from the starting Сотрудник, so both notes appear.
         r.Path.AddStep(boss->IDA, 0, td.Employee->IDT, false, 0, td.Person->IDT, false);
         r.Last = TLastMetaRouteUnit(7, 0, false, 0);
       },
       arrow + bossText + std::string("[get mst переход на ... Сотрудник][set mst переход на ... Персона]"_cp) + arrow +
           std::string("Должность"_cp)},
      {"element and whole array", [&](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(marks->IDA, 2, true, 0); },
       arrow + std::string("Оценки[2](PA)"_cp)},
      {"equality functionals unnamed",
       [&](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(7, 0, false, atomEqual); }, arrow + std::string("Должность"_cp)},
      {"list equality unnamed", [&](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(7, 0, false, listEqual); },
       arrow + std::string("Должность"_cp)},
      {"other functional named", [&](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(7, 0, false, captioned); },
       arrow + std::string("Должность(Сумма)"_cp)},
      {"no final attribute", [](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(0, 0, false, 0); }, arrow + "[nil]"},
      {"deleted attribute", [](TMetaRoute& r) { r.Last = TLastMetaRouteUnit(9, 0, false, 0); }, arrow + "?9"},
  };
  for (const Case& c : cases) {
    // A new route for each row keeps steps added by one row out of the next.
    TMetaRoute route;
    c.fill(route);
    EXPECT_EQ(GetMetaRouteText(td.Employee, &route), c.text) << c.what;
  }
  // A null route gives the bare mark, without the arrow that precedes it when a route exists but
  // its last unit has attribute 0.
  EXPECT_EQ(GetMetaRouteText(td.Employee, nullptr), "[nil]");
  // The separator byte for byte: blank, blank, guillemet 0xAB in Windows-1251, hyphen, blank, blank.
  EXPECT_EQ(arrow, std::string("\x20\x20\xAB\x2D\x20\x20"));
}

TEST_F(RouteModel, ResolvingFollowsTheGetTypeOrTheDeclaredType) {
  TAttr* attr = nullptr;
  TMetaRoute route;
  route.Path.AddStep(boss->IDA, 0, td.Employee->IDT, false, 0, 0, false);
  route.Last.IDA = 7;  // Должность exists only in the subclass
  // The result is the type reached at the end of the path, and attr receives the last attribute
  // looked up in that type. The step's get type 33 takes precedence over the declared Персона, so
  // IDA 7 is found.
  EXPECT_EQ(ResolveRoute(td.Employee, &route, &attr), td.Employee);
  EXPECT_EQ(attr, td.Employee->GetAttr(7));
  route.Path.GetItem(1).GetTypeIDT = 0;  // the declared type Персона lacks IDA 7
  // The path itself still resolves, so the type is returned even though the last attribute is not
  // found in it.
  EXPECT_EQ(ResolveRoute(td.Employee, &route, &attr), td.Person);
  EXPECT_EQ(attr, nullptr);
  EXPECT_EQ(ResolveRoute(td.Employee, nullptr, &attr), nullptr);
  EXPECT_EQ(attr, nullptr);

  // Stale numbers resolve to none: a deleted attribute, a hole, a slot beyond the map, a type beyond
  // the list, a deleted type.
  struct Stale {
    int32_t ida;
    int32_t getIDT;
  };
  // The first three rows fail on the attribute of the step. The last two name a live attribute and
  // fail on its get type.
  for (Stale s : {Stale{9, 0}, Stale{8, 0}, Stale{99, 0}, Stale{boss->IDA, 500}, Stale{boss->IDA, td.DeletedType->IDT}}) {
    TMetaRoute stale;
    stale.Path.AddStep(s.ida, 0, s.getIDT, false, 0, 0, false);
    // IDA 5 exists in Персона, the declared type of the valid step attribute, so the last unit is
    // not what makes the last two rows fail.
    stale.Last.IDA = 5;
    EXPECT_EQ(ResolveRoute(td.Employee, &stale, &attr), nullptr) << s.ida << " " << s.getIDT;
    EXPECT_EQ(attr, nullptr);
    EXPECT_NE(GetMetaRouteText(td.Employee, &stale), "");  // text of a stale route still answers
  }
}

TEST(MetaRoutes, EqualityIgnoresContextStepsAndOptionallyTheFunctional) {
  auto a = TMetaRoute::CreateTo(5, 1, 7, false);
  a->Path.AddStep(10, 0, 33, false, 0, 0, false);
  a->ContextSteps = 1;
  auto b = TMetaRoute::Clone(a.get());
  // The clone carries the context steps over, although the comparison below takes no account of
  // them.
  EXPECT_EQ(b->ContextSteps, 1);
  b->ContextSteps = 0;
  EXPECT_TRUE(SameRoutes(a.get(), b.get(), true));
  // The third argument of SameRoutes says whether the functional counts. With 8 set in the clone
  // alone, true tells the routes apart and false does not.
  b->Last.OutFunc = 8;
  EXPECT_FALSE(SameRoutes(a.get(), b.get(), true));
  EXPECT_TRUE(SameRoutes(a.get(), b.get(), false));
  b->Path.GetItem(1).BackIDA = 4;  // path units compare every field
  EXPECT_FALSE(SameRoutes(a.get(), b.get(), false));
  // Setting the field back leaves the extra step added next as the only difference that counts, so
  // a path that merely begins like the other is shown to be unequal.
  b->Path.GetItem(1).BackIDA = 0;
  b->Path.AddStep(1, 0, 0, false, 0, 0, false);
  EXPECT_FALSE(SameRoutes(a.get(), b.get(), false));
}

TEST(MetaRoutes, UnitsOfDifferentClassesNeitherCompareNorAssign) {
  // Both units carry attribute 5, so it is their class and not their number that keeps them apart.
  TInterimMetaRouteUnit step(5, 0, 0, false, 0, 0, false);
  TLastMetaRouteUnit last(5, 0, false, 0);
  EXPECT_FALSE(SameRouteUnits(&step, &last, true));
  EXPECT_FALSE(SameRouteUnits(nullptr, &last, true));
  EXPECT_FALSE(step.IsEqual(last, true));
  EXPECT_FALSE(last.IsEqual(step, true));
  EXPECT_NE(RouteErrorOf([&] { last.Assign(step); }).find(std::string(kRouteUnitClassMismatch)), std::string::npos);
  EXPECT_EQ(last.IDA, 5);
  // Cloning through the base class keeps the actual class of the unit.
  EXPECT_EQ(TMetaRouteUnit::Clone(&last)->ClassName(), "TLastMetaRouteUnit");
  EXPECT_TRUE(SameRouteUnits(TMetaRouteUnit::Clone(&step).get(), &step, false));
}

// top -> step 10 (get 33) -> leaf 7; top -> step 10 -> leaf 5
std::unique_ptr<TMetaRouteTree> SmallTree() {
  // The top carries no unit, which is why its shape starts with a bare parenthesis.
  auto top = std::make_unique<TMetaRouteTree>();
  auto inner = std::make_unique<TMetaRouteTree>(std::make_unique<TInterimMetaRouteUnit>(10, 0, 33, false, 0, 0, false));
  inner->Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(7, 0, false, 0)));
  inner->Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(5, 0, false, 0)));
  // The move hands the branch to the top and leaves inner null, so both leaves have to be added
  // before it.
  top->Add(std::move(inner));
  return top;
}

// Writes a node as L or S with its attribute number, followed by its children in parentheses, so
// SmallTree gives (S10(L7()L5())). On the way down it also checks the index and parent of each
// child. Get types are not written: two steps 10 with different get types both read S10.
std::string TreeShape(const TMetaRouteTree& node) {
  std::string s;
  if (auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.GetUnit())) s += "L" + std::to_string(last->IDA);
  if (auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(node.GetUnit())) s += "S" + std::to_string(step->IDA);
  s += "(";
  for (int32_t i = 1; i <= node.GetCount(); ++i) {
    EXPECT_EQ(node.GetItem(i).GetIndex(), i);
    EXPECT_EQ(node.GetItem(i).GetParent(), &node);
    s += TreeShape(node.GetItem(i));
  }
  return s + ")";
}

TEST(MetaRouteTrees, RouteOfANodeRunsFromTheTop) {
  auto top = SmallTree();
  TMetaRouteTree& inner = top->GetItem(1);
  auto leafRoute = GetRouteOfNode(inner.GetItem(1));
  ASSERT_EQ(leafRoute->Path.GetCount(), 1);
  EXPECT_EQ(leafRoute->Path.GetItem(1).GetTypeIDT, 33);
  EXPECT_EQ(leafRoute->Last.IDA, 7);
  auto innerRoute = GetRouteOfNode(inner);
  // A route to an interim node ends in its path, so the last unit keeps attribute 0. For the top
  // the path is empty as well.
  EXPECT_EQ(innerRoute->Last.IDA, 0);
  ASSERT_EQ(innerRoute->Path.GetCount(), 1);
  EXPECT_EQ(innerRoute->Path.GetItem(1).IDA, 10);
  auto topRoute = GetRouteOfNode(*top);
  EXPECT_EQ(topRoute->Path.GetCount(), 0);
  EXPECT_EQ(topRoute->Last.IDA, 0);

  // A leaf unit standing above a node is refused with a clear error.
  TMetaRouteTree& leaf = inner.GetItem(2);
  // Adding a child below a leaf is accepted. The error comes only when a route is asked for that
  // passes through the leaf.
  leaf.Add(std::make_unique<TMetaRouteTree>(std::make_unique<TInterimMetaRouteUnit>(3, 0, 0, false, 0, 0, false)));
  EXPECT_EQ(RouteErrorOf([&] { GetRouteOfNode(leaf.GetItem(1)); }), std::string(kRouteLeafAboveNode));
}

TEST(MetaRouteTrees, MergeAddsOnlyWhatIsMissingAndLeavesTheOtherTree) {
  auto tree = SmallTree();
  const std::string shape = TreeShape(*tree);
  EXPECT_EQ(shape, "(S10(L7()L5()))");
  EXPECT_TRUE(tree->Merge(*SmallTree()));
  EXPECT_EQ(TreeShape(*tree), shape);

  auto other = SmallTree();
  other->GetItem(1).Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(6, 0, false, 0)));
  // A second step of another get type is a separate branch.
  other->Add(std::make_unique<TMetaRouteTree>(std::make_unique<TInterimMetaRouteUnit>(10, 0, 32, false, 0, 0, false)));
  const std::string otherShape = TreeShape(*other);
  // Step 10 with get type 33 matches, so its children are merged: 7 and 5 are found and 6 is
  // appended. Step 10 with get type 32 matches nothing and becomes a second branch under the top.
  EXPECT_TRUE(tree->Merge(*other));
  EXPECT_EQ(TreeShape(*tree), "(S10(L7()L5()L6())S10())");
  EXPECT_EQ(TreeShape(*other), otherShape);

  // Different units do not merge; a top with a non-top node raises and changes nothing.
  EXPECT_FALSE(tree->GetItem(1).Merge(tree->GetItem(2)));
  const std::string before = TreeShape(*tree);
  EXPECT_EQ(RouteErrorOf([&] { tree->Merge(other->GetItem(1)); }), "ATree.isTop or isTop");
  EXPECT_EQ(RouteErrorOf([&] { tree->GetItem(1).Merge(*other); }), "ATree.isTop or isTop");
  EXPECT_EQ(TreeShape(*tree), before);
}

TEST(MetaRouteTrees, AssignAndCloneCopyTheWholeSubtree) {
  auto tree = SmallTree();
  auto copy = TMetaRouteTree::Clone(tree.get());
  // The clone was made before these deletions. DeleteLast removes leaf 5 and Delete(1) removes
  // leaf 7, while the clone keeps both.
  tree->GetItem(1).DeleteLast();
  tree->GetItem(1).Delete(1);
  EXPECT_EQ(TreeShape(*tree), "(S10())");
  EXPECT_EQ(TreeShape(*copy), "(S10(L7()L5()))");
  EXPECT_EQ(TMetaRouteTree::Clone(nullptr), nullptr);
  copy->GetItem(1).Delete(1);
  // Leaf 5 stood at position 2 and moves up when leaf 7 goes, so the index it reports must follow.
  EXPECT_EQ(copy->GetItem(1).GetItem(1).GetIndex(), 1);
}

TEST_F(RouteModel, AtomClassesFollowTheStandardTypes) {
  TType* external = AddTestType(*td.Decl, std::string("Внешнее"_cp), tkScalar, td.Decl->GetType(9));
  // This type is recognised by its GUID, as its number is only assigned when it is added.
  external->GUID = kExternalValueTypeGUID;
  // The number of this type is not one of the standard ones. It gets the float atom through its
  // parent, the numeric root.
  TType* underNumbers = AddTestType(*td.Decl, std::string("Деньги"_cp), tkScalar, td.Decl->GetType(kIdtNumericRoot));
  struct Row {
    int32_t idt;
    const TAtomClass* cls;
  };
  const Row rows[] = {{4, &TAtomLogic::Class},       {5, &TAtomChar::Class},        {6, &TAtomOperation::Class},
                      {7, &TAtomDayOfWeek::Class},   {8, &TAtomMonthOfYear::Class}, {10, &TAtomString::Class},
                      {11, &TAtomDate::Class},       {12, &TAtomTime::Class},       {13, &TAtomEvent::Class},
                      {14, &TAtomFloat::Class},      {underNumbers->IDT, &TAtomFloat::Class},
                      {external->IDT, &TAtomExternal::Class}, {td.Person->IDT, nullptr},
                      {1, nullptr},                  {0, nullptr},                  {999, nullptr}};
  // Class objects are compared by address. A structured type, types 1 and 0 and a number beyond
  // the list have no atom class and give null.
  for (const Row& row : rows) EXPECT_EQ(AtomClassOfType(td.Decl.get(), row.idt), row.cls) << row.idt;
}

}  // namespace
}  // namespace kx
