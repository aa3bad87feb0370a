// Model addresses over the test declaration: copies between the kinds, equality and sameness, resolving
// (holes, paths, numbers beyond the maps), texts, and the two address lists.
#include "objmodel/meta_addresses.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/errors.h"
#include "objmodel/tests/test_declaration.h"

namespace kx {
namespace {

using testing::TTestDeclaration;

// Gives the message of a raised Exception in UTF-8, to match the literals here, or "(no error)" if
// f returns normally. Exceptions of other types pass through and fail the test.
std::string MetaAddressErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return ToUtf8(e.Message);
  }
  return "(no error)";
}

// The same text is expected from the declaration's type list and from both address lists, for any
// number outside their range.
const std::string kIndexError = "TIndexList.CheckIndex: неверный индекс";

// 32 "Персона": 5 "Имя" (строка, sockets 1-3), 6 "Возраст" (Число); 33 "Сотрудник": 6 redefined,
// 7 "Должность", 8 a hole, 9 "Старый" deleted; 34 deleted.
class MetaAddresses : public ::testing::Test {
 protected:
  TTestDeclaration td;
  // Refers into td, so td must be declared first. A test may change the declaration freely, since
  // the fixture is built anew for each test.
  TDeclaration& d = *td.Decl;

  std::string Text(const TTypeAddr& a) const {
    // The old content shows that GetText replaces the string and does not append to it.
    std::string text = "previous";
    a.GetText(d, text);
    return ToUtf8(text);
  }
};

// Each case holds when its check answers true.
TEST_F(MetaAddresses, EdgeCases) {
  // The cases run in order against one declaration, so a change made by one of them is seen by
  // those after it.
  const struct {
    const char* Case;
    std::function<bool()> Holds;
  } cases[] = {
      {"an absent path, an empty path and a path without steps compare equal",
       [] {
         // The three ways of having no steps are no path object, one made by EnsurePath and one
         // handed over by SetPath. They are compared in a ring, which covers every pair once.
         TTypeAddr absent(32), empty(32), noSteps(32);
         empty.EnsurePath();
         noSteps.SetPath(std::make_unique<TMetaPath>());
         return absent.IsEqual(&empty) && empty.IsEqual(&noSteps) && noSteps.IsEqual(&absent);
       }},
      {"the clone of an absent path is absent", [] { return TMetaPath::Clone(nullptr) == nullptr; }},
      {"assigning from an address without a path leaves none",
       [] {
         // The target begins with a step, so Assign has to remove an existing path, not merely
         // have none to copy.
         TTypeAddr withPath(33);
         withPath.AddStep(6, 0);
         withPath.Assign(TTypeAddr(32));
         return withPath.GetPath() == nullptr && withPath.IDT == 32;
       }},
      {"the IDT of no address is 0", [] { return TTypeAddr::GetIDT(nullptr) == 0; }},
      {"the type of no address is none", [&] { return TTypeAddr::GetType(nullptr, d) == nullptr; }},
      {"a socket address assigned from an element address keeps its IDS",
       [] {
         // The two classes share IDT, path and IDA, and those are taken over: 32, 5 becomes 33, 6
         // with one step. Elem 2 has no place in a socket address, and the source has no IDS, so 3
         // stays.
         TElemAddr elem(33, 6, 2);
         elem.AddStep(5, 0);
         TSocketAddr socket(32, 5, 3);
         socket.Assign(elem);
         return socket.IDT == 33 && TMetaPath::GetCount(socket.GetPath()) == 1 && socket.IDA == 6 &&
                socket.IDS == 3;
       }},
      {"the clone of a socket address is a socket address with all four values",
       [] {
         TSocketAddr socket(33, 6, 3);
         socket.AddStep(5, 0);
         std::unique_ptr<TTypeAddr> clone = socket.Clone();
         const auto* s = dynamic_cast<const TSocketAddr*>(clone.get());
         // The class is checked as well as the values, because Clone returns the base type. The
         // differing path pointers show a deep copy, so that later steps added to one address
         // don't reach the other.
         return &clone->ClassType() == &TSocketAddr::StaticClass() && s && s->IDT == 33 && s->IDA == 6 &&
                s->IDS == 3 && s->GetPath()->GetItem(1).IDA == 5 && s->GetPath() != socket.GetPath();
       }},
      {"element 0 of a single attribute is no array main element",
       [&] { return !TElemAddr(32, 5, 0).IsArrayMain(d); }},
      {"element 0 of an array is its main element",
       [&] {
         // This value of Physic turns attribute 6 into an array for the rest of the table. Element
         // 0 then stands for the array as a whole, while element 1 is an ordinary element.
         d.GetType(32)->GetAttr(6)->Physic = 0x80;
         return TElemAddr(32, 6, 0).IsArrayMain(d) && !TElemAddr(32, 6, 1).IsArrayMain(d);
       }},
      {"adding an equal address again is refused and the caller keeps it",
       [] {
         TAddrList list;
         std::unique_ptr<TTypeAddr> a = std::make_unique<TAttrAddr>(33, 5);
         std::unique_ptr<TTypeAddr> again = std::make_unique<TAttrAddr>(33, 5);
         // AddUnique takes the pointer by reference: on success it is emptied, because the list
         // now owns the address, and on refusal it is left filled.
         return list.AddUnique(a) && a == nullptr && !list.AddUnique(again) && again != nullptr &&
                list.GetCount() == 1;
       }},
      {"of two entries of one UID the higher index is found",
       [&] {
         TAddrList list;
         list.Add(std::make_unique<TAttrAddr>(33, 5));  // inherited: the same attribute object
         list.Add(std::make_unique<TAttrAddr>(32, 5));
         int32_t index = 0;
         // Entry 1 (33, 5) and entry 2 (32, 5) resolve to one attribute object and so to one UID;
         // the answer is 2.
         return list.FindByUID(d, d.GetType(32)->GetAttr(5)->UID, index) && index == 2;
       }},
      {"IDT 0 and no type add nothing to a type address list",
       [] {
         TTypeAddrL list;
         list.AddIDT(0);
         list.AddType(nullptr);
         // First answers null for an empty list, where reading item 1 would be an index error.
         return list.GetCount() == 0 && list.First() == nullptr;
       }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.Holds()) << c.Case;
}

TEST_F(MetaAddresses, CopiesKeepTheFieldsOfTheClassNamed) {
  TElemAddr elem(33, 6, 2);
  elem.AddStep(5, 0);
  TSocketAddr socket(33, 6, 3);
  socket.AddStep(5, 0);
  std::unique_ptr<TTypeAddr> type = TTypeAddr::CopyTypeAddr(socket);
  // The result is exactly a TTypeAddr although the source is a socket address: the attribute and
  // socket numbers are dropped, the path is kept.
  EXPECT_EQ(&type->ClassType(), &TTypeAddr::StaticClass());
  EXPECT_EQ(TMetaPath::GetCount(type->GetPath()), 1);
  // Copying from a poorer class leaves the fields the source doesn't have at 0.
  std::unique_ptr<TElemAddr> poorer = TElemAddr::CopyElemAddr(TTypeAddr(31));
  EXPECT_EQ(poorer->IDT, 31);
  EXPECT_EQ(poorer->IDA, 0);
  EXPECT_EQ(poorer->Elem, 0);
  // CreateFrom takes the shared part from the source and the last number from its argument.
  std::unique_ptr<TSocketAddr> from = TSocketAddr::CreateFrom(TAttrAddr(32, 5), 2);
  EXPECT_TRUE(from->IsEqual(std::make_unique<TSocketAddr>(32, 5, 2).get()));
  // The argument wins over the source: elem has IDA 6, the result has 7.
  EXPECT_EQ(TAttrAddr::CreateFrom(elem, 7)->IDA, 7);
  EXPECT_EQ(TAttrAddr::CopyAttrAddr(elem)->IDA, 6);
  EXPECT_EQ(TElemAddr::CreateFrom(TAttrAddr(32, 5), 4)->Elem, 4);
  EXPECT_EQ(TSocketAddr::CopySocketAddr(socket)->IDS, 3);
}

TEST_F(MetaAddresses, EqualityAndSameness) {
  TTypeAddr viaSwitch(33);
  viaSwitch.AddStep(0, 32);  // a step that switches to type 32
  TTypeAddr person(32);
  // IsEqual compares the stored numbers, here 33 with a step against 32 without one. IsSameEntity
  // follows the path in the declaration first, and both addresses then end at type 32.
  EXPECT_FALSE(viaSwitch.IsEqual(&person));  // numbers differ
  EXPECT_TRUE(viaSwitch.IsSameEntity(d, &person));
  EXPECT_EQ(viaSwitch.GetTargetIDT(d), 32);

  // The class of A decides what is compared, so the relation is not symmetric: an attribute
  // address against a type address is false, the other way round true. Sameness does not mean the
  // same object either: 33.5 and 32.5 resolve to one inherited attribute, yet count as different
  // because their types differ.
  const struct {
    const char* Case;
    std::unique_ptr<TTypeAddr> A, B;
    bool Equal, Same;
  } cases[] = {
      {"same socket", std::make_unique<TSocketAddr>(32, 5, 1), std::make_unique<TSocketAddr>(32, 5, 1), true, true},
      {"other socket", std::make_unique<TSocketAddr>(32, 5, 1), std::make_unique<TSocketAddr>(32, 5, 2), false,
       false},
      {"elements", std::make_unique<TElemAddr>(32, 5, 1), std::make_unique<TElemAddr>(32, 5, 1), true, true},
      {"inherited attribute in another type", std::make_unique<TAttrAddr>(33, 5), std::make_unique<TAttrAddr>(32, 5),
       false, false},
      // Of a lesser or a sibling kind: false, where a cast used to fail.
      {"attribute and type", std::make_unique<TAttrAddr>(32, 5), std::make_unique<TTypeAddr>(32), false, false},
      {"element and socket", std::make_unique<TElemAddr>(32, 5, 1), std::make_unique<TSocketAddr>(32, 5, 1), false,
       false},
      {"socket and attribute", std::make_unique<TSocketAddr>(32, 5, 1), std::make_unique<TAttrAddr>(32, 5), false,
       false},
      // A type address compares its own part only.
      {"type and attribute", std::make_unique<TTypeAddr>(32), std::make_unique<TAttrAddr>(32, 5), true, true},
      {"none", std::make_unique<TAttrAddr>(32, 5), nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // B is null in the last row, which both checks must answer with false.
    EXPECT_EQ(c.A->IsEqual(c.B.get()), c.Equal);
    EXPECT_EQ(c.A->IsSameEntity(d, c.B.get()), c.Same);
  }
}

TEST_F(MetaAddresses, ResolvingReachesTheEntityOrNone) {
  TAttr* name = d.GetType(32)->GetAttr(5);
  TAttrAddr viaPath(33, 1);  // "Сотрудник".3 ("Объект") is a "Класс": its attribute 1
  // From type 33 the step goes to the type of its attribute 3, which is type 29, and IDA 1 is then
  // looked up there.
  viaPath.AddStep(3, 0);
  // Deleted entities still resolve to themselves; holes, 0 and numbers beyond an attribute or
  // socket map give null. The rows hold plain pointers that the loop below takes over and frees,
  // so each row needs an address of its own.
  const struct {
    const char* Case;
    const TTypeAddr* Address;
    const TDeclEntity* Entity;
  } cases[] = {
      {"type", new TTypeAddr(32), d.GetType(32)},
      {"deleted type", new TTypeAddr(34), d.GetType(34)},
      {"inherited attribute", new TAttrAddr(33, 5), name},
      {"deleted attribute", new TAttrAddr(33, 9), d.GetType(33)->GetAttr(9)},
      {"hole", new TAttrAddr(33, 8), nullptr},
      {"IDA beyond the map", new TAttrAddr(33, 99), nullptr},
      {"IDA 0", new TAttrAddr(33, 0), nullptr},
      {"socket", new TSocketAddr(32, 5, 3), name->Sockets().GetSocket(3)},
      {"IDS beyond the map", new TSocketAddr(32, 5, 4), nullptr},
      {"socket of a hole", new TSocketAddr(33, 8, 1), nullptr},
      {"element", new TElemAddr(32, 5, 2), name},
      {"path through an attribute", viaPath.Clone().release(), d.GetType(29)->GetAttr(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    std::unique_ptr<const TTypeAddr> owned(c.Address);
    EXPECT_EQ(c.Address->Resolve(d), c.Entity);
  }
  TTypeAddr throughAHole(33);
  throughAHole.AddStep(8, 0);
  // A hole has no type to go on with, so the path ends in null and raises nothing.
  EXPECT_EQ(throughAHole.GetType(d), nullptr);
  EXPECT_EQ(TAttrAddr(33, 5).GetAttr(d), name);
  EXPECT_EQ(TSocketAddr(32, 5, 1).GetSocket(d), name->Sockets().GetSocket(1));
  // A type number outside the list raises the list's index error.
  EXPECT_EQ(MetaAddressErrorOf([&] { TTypeAddr(0).Resolve(d); }), kIndexError);
  // Type numbers end at 34, so 35 raises just as 0 does. This differs from attribute and socket
  // numbers, where one beyond the map quietly gives null.
  EXPECT_EQ(MetaAddressErrorOf([&] { TAttrAddr(35, 1).Resolve(d); }), kIndexError);
  TTypeAddr badSwitch(32);
  badSwitch.AddStep(0, 99);
  EXPECT_EQ(MetaAddressErrorOf([&] { badSwitch.Resolve(d); }), kIndexError);
}

TEST_F(MetaAddresses, Texts) {
  TTypeAddr viaPath(33);
  // The path leads through attribute 6 to its type, so the text names the type reached and not
  // type 33, where the address starts.
  viaPath.AddStep(6, 0);
  EXPECT_EQ(Text(TTypeAddr(0)), "[тип не задан]");
  EXPECT_EQ(Text(TTypeAddr(32)), "Персона");
  EXPECT_EQ(Text(viaPath), "Число");
  EXPECT_EQ(Text(TAttrAddr(32, 5)), "Персона.Имя");
  // A missing attribute number gets a placeholder after the type's name.
  EXPECT_EQ(Text(TAttrAddr(32, 0)), "Персона.[атрибут не занан]");
  // Neither the element number here nor the socket number in the next check appears in the text.
  EXPECT_EQ(Text(TElemAddr(33, 7, 3)), "Сотрудник.Должность");
  EXPECT_EQ(Text(TSocketAddr(32, 6, 2)), "Персона.Возраст");
  // With IDT 0 an attribute address raises, whereas a plain type address shows a placeholder for
  // the same number.
  EXPECT_EQ(MetaAddressErrorOf([&] { Text(TAttrAddr(0, 5)); }), kIndexError);
}

TEST_F(MetaAddresses, TypeAddressLists) {
  TTypeAddrL list;
  list.AddIDT(32);
  list.AddType(d.GetType(33));
  // Duplicates are allowed in this list, which now holds 32, 33, 32.
  list.AddIDT(32);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.First()->IDT, 32);
  EXPECT_EQ(list.IndexOfIDT(32), 1);
  EXPECT_EQ(list.IndexOfIDT(33), 2);
  // Positions start at 1, which leaves 0 free to mean "not found".
  EXPECT_EQ(list.IndexOfIDT(40), 0);
  // Only the first match goes: 32, 33, 32 becomes 33, 32, so 32 is now found at position 2.
  list.Remove(32, true);
  EXPECT_EQ(list.IndexOfIDT(32), 2);
  // The second argument chooses whether a missing type raises or is passed over.
  EXPECT_EQ(MetaAddressErrorOf([&] { list.Remove(40, true); }), "тип в списке не найден");
  list.Remove(40, false);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(MetaAddressErrorOf([&] { list.Delete(3); }), kIndexError);

  std::unique_ptr<TTypeAddrL> copy = list.Clone();
  ASSERT_EQ(copy->GetCount(), 2);
  // The clone holds address objects of its own, equal in value to those of the list.
  EXPECT_NE(&copy->GetItem(1), &list.GetItem(1));
  EXPECT_TRUE(copy->GetItem(2).IsEqual(&list.GetItem(2)));

  TTypeList types;
  list.StoreToTypeList(d, types);
  ASSERT_EQ(types.GetCount(), 2);
  EXPECT_EQ(types.GetItem(1), d.GetType(33));
  TTypeList reversed;
  reversed.Add(d.GetType(32));
  reversed.Add(d.GetType(33));
  EXPECT_TRUE(list.SameAsTypeList(reversed));  // membership, not order
  // Three types against two addresses: the extra one is enough for a mismatch.
  reversed.Add(d.GetType(31));
  EXPECT_FALSE(list.SameAsTypeList(reversed));
  TTypeList other;
  // Same length as the list, but 31 stands where 32 is needed, so comparing counts alone would not
  // do.
  other.Add(d.GetType(31));
  other.Add(d.GetType(33));
  EXPECT_FALSE(list.SameAsTypeList(other));
  list.LoadFromTypeList(&reversed);
  // Loading replaces the old content: three entries, not two plus three, in the order of the type
  // list. A null list simply empties it.
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(3).IDT, 31);
  list.LoadFromTypeList(nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.SameAsTypeList(TTypeList()));
}

TEST_F(MetaAddresses, AddressLists) {
  TAddrList list;
  list.Add(std::make_unique<TAttrAddr>(33, 5));
  list.Add(std::make_unique<TAttrAddr>(32, 5));  // the same attribute object, inherited above
  list.Add(std::make_unique<TSocketAddr>(32, 5, 2));
  int32_t index = 0;
  // IndexOf compares the numbers of the addresses and so passes over entry 1, although that one
  // resolves to the same attribute.
  EXPECT_TRUE(list.IndexOf(TAttrAddr(32, 5), index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.IndexOf(TAttrAddr(32, 6), index));
  // FindByUID resolves each entry it looks at, so a socket address is found by the UID of the
  // socket, not of its attribute.
  EXPECT_TRUE(list.FindByUID(d, d.GetType(32)->GetAttr(5)->Sockets().GetSocket(2)->UID, index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.FindByUID(d, 999999, index));
  list.Delete(1);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(MetaAddressErrorOf([&] { list.GetItem(3); }), kIndexError);
}

}  // namespace
}  // namespace kx
