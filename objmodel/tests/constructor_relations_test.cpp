// What the constructor answers about relations on the scenario side: the opposite attribute found in
// the value type, the route text, and the answers the test constructor gives from its tables.
#include "objmodel/meta_constructor.h"

#include <gtest/gtest.h>

#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"

namespace kx {
namespace {

using testing::AddTestAttr;
using testing::RelationWord;
using testing::TTestConstructor;
using testing::TTestDeclaration;

// Turns the outcome of f into text, so a test can compare a raised message or its absence with one
// EXPECT_EQ. Exceptions other than EKxException pass through and fail the test by themselves.
std::string RelationError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

// Builds a fresh declaration with one related attribute pair per test. td must stay declared above
// constructor, because constructor is initialised from td.Decl and has to be destroyed before the
// declaration it points to.
struct ConstructorRelations : ::testing::Test {
  TTestDeclaration td;
  TTestConstructor constructor{td.Decl.get()};
  TAttr* employees = nullptr;  // Персона.Сотрудники -> Сотрудник, backward end
  TAttr* boss = nullptr;       // Сотрудник.Начальник -> Персона, direct end
  void SetUp() override {
    employees = AddTestAttr(*td.Person, "Сотрудники"_cp, td.Employee);
    // The two ends of the relation differ in the second and last arguments: 1 and 2 here on the
    // backward end, 0 and 1 for boss on the direct end.
    employees->X1 = RelationWord(kRelRoleBase, 1, rkSingle, 2);
    boss = AddTestAttr(*td.Employee, "Начальник"_cp, td.Person);
    boss->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
  }
};

TEST_F(ConstructorRelations, TheOppositeAttributeLiesInTheValueType) {
  // The key is the owner type with the attribute asked about, and the answer is a bare IDA. That
  // IDA is looked up in the value type of boss, which is Person, so the result is employees and
  // not an attribute of Employee.
  constructor.Opposite[{td.Employee->IDT, boss->IDA}] = employees->IDA;
  EXPECT_EQ(constructor.GetOppositeAttr(td.Employee->IDT, *boss), employees);
  // No opposite IDA known, and an attribute without a relation.
  EXPECT_EQ(RelationError([&] { constructor.GetOppositeAttr(td.Person->IDT, *employees); }), kNoOppositeAttr);
  // The table has no entry for attribute 5 either, yet the error differs from the one above: the
  // missing relation is what gets reported, not the missing opposite.
  EXPECT_EQ(RelationError([&] { constructor.GetOppositeAttr(td.Person->IDT, *td.Person->GetAttr(5)); }),
            kNotReferenceAttr);
}

TEST_F(ConstructorRelations, RouteTextJoinsTheUnitCaptionsAfterArrows) {
  TMetaRoute route;
  // The step goes from Employee over boss into Person, so the last unit is resolved in Person: IDA
  // 5 gives "Имя" and element 2 gives "[2]".
  route.Path.AddStep(boss->IDA, 0, 0, false, 0, 0, false);
  route.Last = TLastMetaRouteUnit(5, 2, false, 0);
  EXPECT_EQ(constructor.GetMetaRouteText(*td.Employee, route),
            std::string("  «-  Персона_Начальник  «-  Имя[2]"_cp));
  // A last unit whose IDA names no attribute is printed as "?" and its number instead of raising,
  // and element 0 leaves the brackets out.
  route.Last = TLastMetaRouteUnit(77, 0, false, 0);
  EXPECT_EQ(constructor.GetMetaRouteText(*td.Employee, route), std::string("  «-  Персона_Начальник  «-  ?77"_cp));
}

TEST_F(ConstructorRelations, SortingsAreLookedUpByListKeyAndFilter) {
  TSortingInfo info;
  info.KeyClass = td.Employee;
  info.KeyAttr = td.Employee->GetAttr(5);
  info.KeyText = "Имя"_cp;
  // The key is owner type, list attribute, key attribute and filter attribute. The trailing 0
  // stands for the absent filter, which the matching call passes as nullptr.
  constructor.Sortings[{td.Person->IDT, employees->IDA, 5, 0}] = info;
  TSortingInfo found;
  EXPECT_TRUE(constructor.FindSorting(td.Person->IDT, *employees, td.Employee->GetAttr(5), nullptr, found));
  EXPECT_EQ(found.KeyAttr, info.KeyAttr);
  EXPECT_EQ(found.KeyText, info.KeyText);
  // With attribute 6 as filter and no key the lookup misses the stored entry. A miss is answered
  // with false, while passing neither key nor filter is an error.
  EXPECT_FALSE(constructor.FindSorting(td.Person->IDT, *employees, nullptr, td.Employee->GetAttr(6), found));
  EXPECT_EQ(RelationError([&] { constructor.FindSorting(td.Person->IDT, *employees, nullptr, nullptr, found); }),
            kNoSortingAttrs);
}

TEST(ConstructorSeam, OperationsThatNeedTheConstructorsOwnRecordsRaiseInTheBase) {
  TTestDeclaration td;
  // Sends four operations past the overrides of TTestConstructor back to TOMMetaConstructor, so
  // that the base's own "not implemented" errors are reached instead of the table answers.
  struct TBare : TTestConstructor {
    using TTestConstructor::TTestConstructor;
    TAttr* GetSortingBaseAttr(int32_t idt, const TAttr& a) override { return TOMMetaConstructor::GetSortingBaseAttr(idt, a); }
    std::unique_ptr<TDeclaration> CreateStandardDeclaration() override {
      return TOMMetaConstructor::CreateStandardDeclaration();
    }
    void SetOutFuncLinkBits(int32_t idt, const TAttr& a, TSocket& s) override {
      TOMMetaConstructor::SetOutFuncLinkBits(idt, a, s);
    }
    bool IsOutFuncApplicable(uint8_t physic, const TType& type, int32_t index) override {
      return TOMMetaConstructor::IsOutFuncApplicable(physic, type, index);
    }
  } bare(td.Decl.get());
  EXPECT_EQ(RelationError([&] { bare.IsOutFuncApplicable(0, *td.Person, 1); }),
            std::string("Не реализовано: TMetaConstructor.IsOutFuncApplicable"_cp));
  EXPECT_EQ(RelationError([&] { bare.GetSortingBaseAttr(32, *td.Person->GetAttr(5)); }),
            std::string("Не реализовано: TMetaConstructor.GetSortingBaseAttr"_cp));
  EXPECT_EQ(RelationError([&] { bare.CreateStandardDeclaration(); }),
            std::string("Не реализовано: TMetaConstructor.CreateStandardDeclaration"_cp));
  TAttr* name = td.Person->GetAttr(5);
  EXPECT_EQ(RelationError([&] { bare.SetOutFuncLinkBits(32, *name, *name->Sockets().GetSocket(1)); }),
            std::string("Не реализовано: TMetaConstructor.SetOutFuncLinkBits"_cp));
}

TEST(ConstructorSeam, TheTestConstructorAnswersTheStartUpServices) {
  TTestDeclaration td;
  TTestConstructor constructor(td.Decl.get());
  std::unique_ptr<TDeclaration> standard = constructor.CreateStandardDeclaration();
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->Types().GetStandardClassRoot()->IDT, 31);
  // release() gives the declaration up to the reference, and SetMetaRef then takes the reference,
  // so the test must free neither of them.
  TMetaObjectRef* reference = TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true);
  constructor.SetMetaRef(reference);  // taken over
  EXPECT_EQ(constructor.GetMetaRef(), reference);
  TAttr* name = td.Person->GetAttr(5);
  constructor.SetOutFuncLinkBits(32, *name, *name->Sockets().GetSocket(2));
  // The log proves the order of the calls as well as their arguments: "32.5.2" is the type number
  // passed in, the attribute "Имя" and its socket 2.
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"standard declaration", "set meta ref", "link bits 32.5.2"}));
}

// The seam lists the registry's outgoing declarations that IsOutFuncApplicable passes, in registration
// order; the test constructor offers those of its table for a type and its descendants.
TEST(ConstructorSeam, OutgoingFunctionalsAreOfferedInRegistrationOrderForATypeAndItsDescendants) {
  // The registry is one instance for the whole process. Clearing it first makes the four names get
  // the indexes 1 to 4, and clearing it at the end keeps them out of later tests.
  TFuncManager& registry = TFuncManager::Instance();
  registry.Clear();
  for (const char* name : {"TOutA", "TOutB", "TOutC", "TOutD"}) registry.RegisterName(kFuncKindOutgoing, name);
  TTestDeclaration td;
  TTestConstructor constructor(td.Decl.get());
  // The numbers are given out of order on purpose of the check below: the list must come back as
  // 1, 3, in registry order and without 9.
  constructor.OutFuncs[td.Person->IDT] = {3, 1, 9};  // 9 lies outside the registry
  constructor.OutFuncs[td.Employee->IDT] = {4};
  const auto numbers = [&](const TType& type) {
    std::vector<int32_t> list;
    for (const TOutFuncDecl* decl : constructor.GetOutFuncsFor(0, type)) list.push_back(decl->Index);
    return list;
  };
  EXPECT_EQ(numbers(*td.Person), (std::vector<int32_t>{1, 3}));
  // Employee receives 1 and 3 through its ancestor Person and adds its own 4. The inheritance runs
  // one way, so 4 is refused for Person further down.
  EXPECT_EQ(numbers(*td.Employee), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_TRUE(numbers(*td.Decl->GetType(1)).empty());
  EXPECT_FALSE(constructor.IsOutFuncApplicable(0, *td.Person, 4));
  EXPECT_TRUE(constructor.IsOutFuncApplicable(0, *td.Employee, 4));
  registry.Clear();
}

}  // namespace
}  // namespace kx
