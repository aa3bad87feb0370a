// Virtual model objects: the apply protocol, virtual types and their checks, virtual sockets, the
// exactness check and the search for reverse sockets.
#include "construction/virtual_meta.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// Turns an error constant or a type name from the declaration's encoding into UTF-8, the form in
// which ErrorOf returns messages, so that the two can be compared.
std::string U(std::string_view cp) { return ToUtf8(cp); }

// The model's types are numbered after the standard ones: Персона is 32 and Сотрудник 33. Имя is
// attribute 5 and Ник 6, and Имя starts with socket 1. The tests below use these numbers directly,
// so adding or reordering lines here shifts them.
constexpr const char* kVirtualModel =
    "type Персона : 31\n"
    "  attr Имя : строка\n"
    "  attr Ник : строка\n"
    "  socket Имя\n"
    "type Сотрудник : Персона\n"
    "  attr Должность : строка\n"
    "type Сумма : Число cid=3\n"
    "type Отрезок : Неограниченные\n";

class VirtualMeta : public ConstructorBench {
 protected:
  void SetUp() override { Load(kVirtualModel); }
  // The found type is dereferenced without a check, so pass a name that the loaded model holds.
  int32_t IDT(const char* name) const { return Decl().Types().FindByName(FromUtf8(name))->IDT; }
  // A new virtual type under the ancestor, not applied.
  std::unique_ptr<TVType> NewType(int32_t ancestorIDT, uint8_t kind = tkScalar, std::string_view name = "Новый") {
    // GetTypeOrNone instead of GetType lets a test pass 0 for "no ancestor". The false keeps the
    // object unapplied, so a test can run Validate or Apply itself and catch the error.
    return TVType::CreateNewType(constructor.get(), false, 0, Decl().GetTypeOrNone(ancestorIDT), kind, FromUtf8(name));
  }
};

// A type whose description fails.
class TFailingDescribeType : public TVType {
  KX_CLASS(TFailingDescribeType, TVType)
 public:
  using TVType::TVType;
  // Writes to the text before raising, so that DescribeSafe has a half-made result to replace. The
  // test expects the failure prefix and the message, without "partial".
  void Describe(std::string& text) override {
    text = "partial";
    RaiseKxError("нет описания"_cp);
  }
};

TEST_F(VirtualMeta, TheProtocolRefusesNewObjectsAndDescribesSafely) {
  auto fresh = NewType(15);
  std::string text;
  fresh->Describe(text);
  EXPECT_EQ(text, "TVType isNew");
  EXPECT_EQ(ErrorOf([&] { fresh->Delete(); }), U(kDeleteNewVirtual));
  EXPECT_EQ(ErrorOf([&] { fresh->Refresh(); }), U(kRefreshNewVirtual));
  // A bound object describes itself without the isNew mark and already has its Props filled from
  // the declared type.
  auto bound = TVType::CreateForIDT(constructor.get(), true, IDT("Сумма"));
  bound->DescribeSafe(text);
  EXPECT_EQ(text, "TVType");
  EXPECT_EQ(bound->Props->name, FromUtf8("Сумма"));

  TFailingDescribeType failing(constructor.get());
  failing.DescribeSafe(text);
  EXPECT_EQ(ToUtf8(text), U(kDescribeFailed) + "нет описания");
}

TEST_F(VirtualMeta, ARefusedValidateLeavesTheObjectNewAndTheDeclarationUntouched) {
  const int32_t before = Decl().Types().GetCount();
  auto refused = NewType(3);  // an enumeration group (kind 2) cannot be an ancestor
  // The alteration is opened and then confirmed with true, so the unchanged type count shows that
  // Validate stopped Apply before anything was added, not that a roll back removed it.
  constructor->BeginAlteration();
  EXPECT_EQ(ErrorOf([&] { refused->Apply(); }), U(kBadAncestor));
  constructor->EndAlteration(true);
  EXPECT_TRUE(refused->IsNew);
  EXPECT_EQ(refused->TypeAddr, nullptr);
  EXPECT_EQ(Decl().Types().GetCount(), before);
}

TEST_F(VirtualMeta, NewTypesGetUniqueNamesAndTheAncestorsKind) {
  constructor->BeginAlteration();
  std::vector<std::string> names;
  // A blank or empty name falls back to "Type", and a name already taken gets the next free
  // number: "  " gives "Type", "" gives "Type 1", and the explicit "Type" gives "Type 2".
  for (const char* given : {"  ", "", "Type"}) {
    // The true applies the type at once, which is why the loop runs inside an alteration and IsNew
    // is already false on the next line.
    auto type = TVType::CreateNewType(constructor.get(), true, 0, Decl().GetType(15), tkAtomicGroup, given);
    EXPECT_FALSE(type->IsNew);
    names.push_back(type->GetType()->name);
    EXPECT_EQ(type->GetType()->kind, tkScalar);  // the ancestor's kind, not the one given
  }
  constructor->EndAlteration(true);
  EXPECT_EQ(names, (std::vector<std::string>{"Type", "Type 1", "Type 2"}));
  auto saved = Saved();
  EXPECT_NE(saved->Types().FindByName("Type 2"), nullptr);
}

TEST_F(VirtualMeta, AncestorRulesOfNewTypes) {
  struct Case {
    int32_t ancestor;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {3, kBadAncestor},    // kind 2
      {28, kBadAncestor},   // kind 4
      {20, kBadAncestor2},  // the time discretes' root
      {16, kBadAncestor2},  // model entities
      {17, kBadAncestor2},  // below model entities
      {9, kBadAncestor3},   // the unbounded root itself
      {10, ""},             // below it
      {2, ""},              // the atomic group (kind 1)
      {31, ""},             // a class
  };
  for (const Case& c : cases) {
    // Every case gets a fresh, unapplied object and goes through Validate alone, so an accepted
    // ancestor adds no type that could affect the cases after it.
    auto type = NewType(c.ancestor);
    const std::string error = ErrorOf([&] { type->Validate(); });
    EXPECT_EQ(error, c.error.empty() ? "(no error)" : U(c.error)) << c.ancestor;
    if (c.error.empty()) {
      // Validate also writes the ancestor's kind into Props. NewType passes tkScalar by default,
      // so for ancestor 2, whose kind is 1, the value has to change.
      EXPECT_EQ(type->Props->kind, Decl().GetType(c.ancestor)->kind) << c.ancestor;
    }
  }
  // No ancestor at all, or one the declaration lacks.
  auto orphan = NewType(0);
  EXPECT_EQ(ErrorOf([&] { orphan->Validate(); }), U(kBadAncestor));
  // A number the declaration lacks counts as no ancestor: 900 gives the same error as the empty
  // list did.
  orphan->Props->Ancestors.AddIDT(900);
  EXPECT_EQ(ErrorOf([&] { orphan->Validate(); }), U(kBadAncestor));
  // Two ancestors for an atomic type.
  auto twoParents = NewType(10);
  // Ancestor 10 alone is accepted in the table above, so the error here comes from the second
  // ancestor and not from a forbidden one.
  twoParents->Props->Ancestors.AddIDT(15);
  EXPECT_EQ(ErrorOf([&] { twoParents->Validate(); }), U(kAtomicOneAncestor));
}

TEST(VirtualMetaEarly, FewerThanTheStandardTypesSkipTheAncestorRules) {
  TempFolder tmp;
  TConstructionUnits units;
  TDeclaration decl;
  // Two types are far fewer than the standard set. The ancestor rules name fixed type numbers,
  // which mean nothing until those types exist.
  kx::testing::AddTestType(decl, "Типы данных"_cp, tkRoot, nullptr);
  kx::testing::AddTestType(decl, "Перечисления"_cp, tkEnumeration, decl.GetType(1));
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&decl, false, true));
  auto type = TVType::CreateNewType(&constructor, false, 0, decl.GetType(2), tkScalar, FromUtf8("Ранний"));
  EXPECT_EQ(ErrorOf([&] { type->Validate(); }), "(no error)");
  // The kind stays as given although the ancestor is an enumeration. With the full set of standard
  // types, Validate would have replaced it with the ancestor's.
  EXPECT_EQ(type->Props->kind, tkScalar);
  // Lets go of the local declaration before the objects of this test are destroyed.
  constructor.SetMetaRef(nullptr);
}

TEST_F(VirtualMeta, BoundTypesKeepStandardAncestorsKindAndPrimaryAttribute) {
  auto superclass = TVType::CreateForIDT(constructor.get(), true, kIdtSuperclass);
  // Even an added ancestor that exists is refused here, because the ancestors of a standard type
  // are fixed.
  superclass->Props->Ancestors.AddIDT(kIdtStandardClass);
  EXPECT_EQ(ErrorOf([&] { superclass->Validate(); }), U(kStandardAncestorsFixed));
  auto sum = TVType::CreateForIDT(constructor.get(), true, IDT("Сумма"));
  sum->Props->kind = tkEnumeration;
  EXPECT_EQ(ErrorOf([&] { sum->Validate(); }), U(kKindFixed));

  TType& person = *Decl().GetType(IDT("Персона"));
  TType& employee = *Decl().GetType(IDT("Сотрудник"));
  // Set straight in the declaration before binding, so the virtual type loads 5 as its stored
  // primary attribute and a change to 6 is refused.
  person.PrimaryAttr = person.GetAttr(5);
  auto fixed = TVType::CreateForIDT(constructor.get(), true, person.IDT);
  fixed->Props->PrimaryAttr = 6;
  EXPECT_EQ(ErrorOf([&] { fixed->Validate(); }), U(kPrimaryAttrFixed));

  // With no primary attribute of its own, the class may choose one, but its descendants are then
  // checked: Сотрудник already uses 6, so 5 on Персона conflicts and 6 does not.
  person.PrimaryAttr = nullptr;
  employee.PrimaryAttr = employee.GetAttr(6);
  auto conflict = TVType::CreateForIDT(constructor.get(), true, person.IDT);
  conflict->Props->PrimaryAttr = 5;
  EXPECT_EQ(ErrorOf([&] { conflict->Validate(); }),
            "Ограничение строительства: конфликт атрибутов-имен классов: класс1=Персона(32) класс2=Сотрудник(33)");
  conflict->Props->PrimaryAttr = 6;  // the descendant's own choice is no conflict
  EXPECT_EQ(ErrorOf([&] { conflict->Validate(); }), "(no error)");
  // Validate checks the new choice without recording it, so the stored value still says that the
  // class had none.
  EXPECT_EQ(conflict->StoredPrimaryAttr, 0);
  employee.PrimaryAttr = nullptr;
}

TEST_F(VirtualMeta, ARenamedTypeWithNewExactnessIsStoredAndAWrongExactnessRefused) {
  const int32_t sum = IDT("Сумма");
  constructor->BeginAlteration();
  auto type = TVType::CreateForIDT(constructor.get(), true, sum);
  // The spaces around the name are trimmed when the type is stored.
  type->Props->name = FromUtf8("  Деньги ");
  type->Props->Exactness = 4;
  type->Apply();
  constructor->EndAlteration(true);
  auto saved = Saved();
  EXPECT_EQ(saved->GetType(sum)->name, FromUtf8("Деньги"));
  EXPECT_EQ(saved->GetType(sum)->Exactness, 4);

  constructor->BeginAlteration();
  // Reloads Props from the declaration, which is possible because the object is bound; a new one
  // would refuse. The wrong exactness is then the one difference.
  type->Refresh();
  // Numbers accept -10 to 10, so 11 is the first value above the range.
  type->Props->Exactness = 11;
  EXPECT_EQ(ErrorOf([&] { type->Apply(); }), U(kNumberExactness));
  constructor->EndAlteration(false);
  EXPECT_EQ(Decl().GetType(sum)->Exactness, 4);
}

TEST_F(VirtualMeta, BoundObjectsOfMissingNumbersRefuseClearly) {
  // The message is searched for the constant instead of compared with it, since it may hold more
  // text, such as the number that was not found.
  EXPECT_NE(ErrorOf([&] { TVType::CreateForIDT(constructor.get(), true, 900); }).find(U(kVirtualTypeMissing)),
            std::string::npos);
  const int32_t person = IDT("Персона");
  // One miss at each level of the address: a missing socket on an existing attribute, a missing
  // attribute on an existing type, and a missing type. Raw pointers are used because a unique_ptr
  // cannot be moved out of an initializer list; the loop takes ownership at once.
  for (auto* address : {new TSocketAddr(person, 5, 9), new TSocketAddr(person, 77, 1), new TSocketAddr(900, 5, 1)}) {
    std::unique_ptr<TSocketAddr> owned(address);
    EXPECT_NE(ErrorOf([&] { TVSocket(constructor.get(), true, std::move(owned)); }).find(U(kVirtualSocketMissing)),
              std::string::npos);
  }
  constructor->BeginAlteration();
  EXPECT_NE(ErrorOf([&] { constructor->DeleteType(900); }).find(U(kVirtualTypeMissing)), std::string::npos);
  constructor->EndAlteration(true);
  EXPECT_EQ(Saved()->Types().GetCount(), Decl().Types().GetCount());
}

TEST_F(VirtualMeta, SocketsAreCreatedAfterTheLargestCountChangedAndDeleted) {
  const int32_t person = IDT("Персона");
  const int32_t employee = IDT("Сотрудник");
  constructor->BeginAlteration();
  auto created = std::make_unique<TVSocket>(constructor.get());
  // IsNew and the attribute address are set by hand. Together they make Apply create a socket on
  // that attribute instead of changing an existing one.
  created->IsNew = true;
  created->SetAttrAddr(std::make_unique<TAttrAddr>(person, 5));
  created->Props->ParamIndex = 3;
  created->Apply();
  ASSERT_NE(created->SocketAddr, nullptr);
  // The model already gives Имя socket 1, so the largest number plus one is 2.
  EXPECT_EQ(created->SocketAddr->IDS, 2);
  EXPECT_EQ(created->GetSocket()->FuncParam, 3);
  // The descendant shares the new socket.
  EXPECT_EQ(GetAttrSocket(Decl().GetType(employee)->GetAttr(5), 2), created->GetSocket());

  TVSocket bound(constructor.get(), true, std::make_unique<TSocketAddr>(person, 5, 2));
  EXPECT_EQ(bound.Props->ParamIndex, 3);
  bound.Props->ParamIndex = 7;
  bound.Apply();
  // Both objects address the same declared socket, so a change applied through bound shows through
  // created as well.
  EXPECT_EQ(created->GetSocket()->FuncParam, 7);
  bound.Delete();
  EXPECT_EQ(bound.GetSocket(), nullptr);  // deleted sockets are no longer found
  constructor->EndAlteration(true);
}

TEST_F(VirtualMeta, TheTypeDeletionOfTheConstructorGoesThroughAVirtualType) {
  const int32_t sum = IDT("Сумма");
  constructor->BeginAlteration();
  constructor->DeleteType(sum);
  constructor->EndAlteration(true);
  // A deleted type keeps its place and number in the saved declaration and is marked Deleted, so
  // it can still be fetched by number.
  EXPECT_TRUE(Saved()->GetType(sum)->Deleted);
}

TEST_F(VirtualMeta, ExactnessIsCheckedForAtomicTypesOnly) {
  struct Case {
    int32_t idt;
    int32_t exactness;
    std::string_view error;  // empty: passes
  };
  // The limits show in pairs: type 11 passes 3 and fails 4, type 12 passes 4 and 6 but fails 3 and
  // 7, type 13 passes 6 and fails 7. Types 10, Персона and 29 are not limited, so even 99 or -500
  // passes.
  const Case cases[] = {
      {11, 3, ""},  {11, 4, kDateExactness},  {12, 3, kTimeExactness}, {12, 6, ""},
      {12, 4, ""},  {12, 7, kTimeExactness},  {15, -10, ""},           {15, 11, kNumberExactness},
      {15, -11, kNumberExactness},            {13, 7, kEventExactness}, {13, 6, ""},
      {10, 99, ""}, {IDT("Персона"), 99, ""}, {29, -500, ""},
  };
  for (const Case& c : cases) {
    // A marker text shows that a passing check leaves the caller's message alone.
    std::string message = "unchanged";
    const bool passed = CheckExactness(*Decl().GetType(c.idt), c.exactness, &message);
    EXPECT_EQ(passed, c.error.empty()) << c.idt << " " << c.exactness;
    // Compared without U, because CheckExactness hands back the constant in its own encoding.
    EXPECT_EQ(message, c.error.empty() ? std::string("unchanged") : std::string(c.error)) << c.idt;
  }
  // The message pointer is optional, even when the check fails.
  EXPECT_FALSE(CheckExactness(*Decl().GetType(11), 4, nullptr));
}

TEST(ReverseSockets, OnlyReverseSocketsOfTheElementAreFound) {
  TDeclFixture fixture(
      "type Персона : 31\n"
      "  attr Имя : строка array=3\n"
      "  attr Ник : строка\n"
      "  socket Имя elem=2\n"
      "  socket Имя elem=2 opt=5\n"
      "  socket Имя elem=1 opt=5\n"
      "  socket Имя elem=2 opt=5 deleted\n"
      "  socket Ник\n");
  const TAttr& names = *fixture.Attr("Персона.Имя");
  TSocket* socket = nullptr;
  // The search starts from null and continues from the socket it is given. Socket 1 has the right
  // element but no opt=5, and socket 4 is deleted, so 2 is the sole match for element 2.
  ASSERT_TRUE(NextReverseSocket(socket, names, 2));
  EXPECT_EQ(socket->IDS, 2);
  EXPECT_FALSE(NextReverseSocket(socket, names, 2));
  EXPECT_EQ(socket, nullptr);
  // Needs no reset, because the failed search above set socket back to null.
  ASSERT_TRUE(NextReverseSocket(socket, names, 1));
  EXPECT_EQ(socket->IDS, 3);
  // Cut to eight bits, 258 would become 2 and match an existing socket, so the element must be
  // compared at full width.
  for (int32_t outside : {-1, 256, 258}) {
    socket = nullptr;
    EXPECT_FALSE(NextReverseSocket(socket, names, outside));
  }
  socket = nullptr;
  // Ник does have a socket, but one without opt=5, so the search passes over it and ends with
  // null.
  EXPECT_FALSE(NextReverseSocket(socket, *fixture.Attr("Персона.Ник"), 0));
  EXPECT_EQ(socket, nullptr);
}

}  // namespace
}  // namespace kx::testing
