/*
 * Checks the metadata model: a declaration holding types, the attributes of each type and the
 * sockets of each attribute, with one list giving entities by UID. Most tests take a
 * TTestDeclaration, which holds the standard types, Person (IDT 32), its descendant Employee (33)
 * and a deleted type (34), then query it or damage its ids by hand; others grow an empty
 * TDeclaration. Slots are numbered from 1, so the order of adding decides IDT, IDA and IDS, and
 * the expected numbers depend on it. Raised errors are mostly compared by text through MessageOf.
 */
#include "objmodel/declaration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "foundation/errors.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::AddTestAttr;
using testing::AddTestSocket;
using testing::AddTestType;
using testing::MessageOf;
using testing::TTestDeclaration;

// Labels a SCOPED_TRACE with UTF-8 text, so a failing row is readable; the comparison itself uses
// the unconverted bytes.
std::string Utf8(std::string_view cp) { return ToUtf8(cp); }

TEST(Declaration, StandardTypesFollowTheTable) {
  TTestDeclaration t;
  const TTypes& types = t.Decl->Types();
  EXPECT_EQ(types.GetTypesRoot()->name, "Типы данных"_cp);
  EXPECT_EQ(types.GetStringType()->IDT, 10);
  EXPECT_EQ(types.GetDateType()->Exactness, 3);
  EXPECT_EQ(types.GetEventType()->Exactness, 6);
  EXPECT_EQ(types.GetNumberType()->Ancestors.GetItem(1), types.GetNumericRoot());
  EXPECT_EQ(types.GetStandardClassRoot()->name, "Стандартный класс"_cp);
  TKxImageAddress icon;
  ReadImageAddressCell(types.GetTypesRoot()->GetIcon(), icon);
  EXPECT_EQ(icon.Name, "types\\list");  // one backslash
  EXPECT_TRUE(types.GetClassRoot()->IsClassRoot());
  EXPECT_TRUE(types.GetStandardClassRoot()->IsStandardClassRoot());
  EXPECT_TRUE(types.GetSuperclassType()->IsSuperclassType());
  EXPECT_TRUE(types.GetStringType()->IsScalar() && types.GetStringType()->IsAtomic());
  EXPECT_TRUE(t.Person->IsUserClass() && t.Person->IsStructured() && !t.Person->IsStandardType());
}

TEST(Declaration, ClassStandardTypesAnsweredOnlyWhenTheListReachesThem) {
  TDeclaration d;
  // Table entries 0 to 28 become IDT 1 to 29, so the list ends before the superclass and the
  // standard class root. info.Ancestor is an IDT looked up among the types added so far, which is
  // why the entries go in table order; 0 means no ancestor.
  for (int i = 0; i < 29; ++i) {
    const TStandardTypeInfo& info = kStandardTypes[i];
    AddTestType(d, info.Name, info.Kind, info.Ancestor ? d.GetType(info.Ancestor) : nullptr);
  }
  EXPECT_NE(d.Types().GetClassRoot(), nullptr);
  EXPECT_EQ(d.Types().GetSuperclassType(), nullptr);
  EXPECT_EQ(d.Types().GetStandardClassRoot(), nullptr);
  TDeclaration empty;
  EXPECT_EQ(empty.Types().GetClassRoot(), nullptr);
  // The class types can be tested for null, but the string type is fetched by position, so a list
  // too short for it raises.
  EXPECT_THROW(empty.Types().GetStringType(), EKxException);  // the others by index
}

TEST(Declaration, TimeDiscreteExactnessByAncestor) {
  TTestDeclaration t;
  TDeclaration& d = *t.Decl;
  // The result is the distance of the time-discrete ancestor from IDT 21: a type under 24 gives 3.
  for (int32_t idt = 21; idt <= 27; ++idt) {
    TType* user = AddTestType(d, "дискрета", tkScalar, d.GetType(idt));
    EXPECT_EQ(user->GetTimeDiscreteExactness(), idt - 21);
  }
  // Type 15 has none of the seven types 21 to 27 as its ancestor, so no branch matches and the
  // call raises instead of giving a default.
  EXPECT_EQ(MessageOf([&] { d.GetType(15)->GetTimeDiscreteExactness(); }),
            std::string(kIfElsePrefix) + "AType.ISA[...");
}

TEST(Declaration, RegisterEntityGivesUidsAndChecksClashes) {
  TDeclaration d;
  auto* type = new TType(&d);
  // Adding to the list also registers the entity: it takes the next UID, and LastUID moves with
  // it.
  d.Types().Add(type);
  EXPECT_EQ(type->UID, 1);
  EXPECT_EQ(d.Entities().LastUID, 1);
  EXPECT_EQ(d.GetEntity(1), type);

  // An explicit UID leaves LastUID.
  TAttr* attr = AddTestAttr(*type, "a", nullptr);
  EXPECT_EQ(attr->UID, 2);
  auto* other = new TAttr(&d);
  TAttrRec rec;
  rec.Attr = other;
  type->Attrs().Add(rec);  // UID 3, IDA 2
  // The attribute already holds UID 3 from being added. Naming a UID moves it to 100, while
  // LastUID stays at 3 although a higher UID is now in use.
  d.RegisterEntity(other, 100);
  EXPECT_EQ(other->UID, 100);
  EXPECT_EQ(d.Entities().LastUID, 3);
  d.RegisterEntity(nullptr, 5);  // nothing for none

  // The clash table.
  TSocket* socket1 = AddTestSocket(*attr);  // IDS 1
  TSocket* socket2 = AddTestSocket(*attr);  // IDS 2
  auto* type2 = new TType(&d);
  d.Types().Add(type2);  // IDT 2
  struct Case {
    TDeclEntity* entity;
    int32_t atUid;
    std::string_view message;
  };
  // Each row registers an entity at a UID that another one holds. The message depends on the kind
  // being registered (1 socket, 2 attribute, 3 type) and on whether the holder is of the same kind
  // with another index or of another kind. Attribute against attribute has no row because it is
  // accepted, as shown below.
  const Case cases[] = {
      {socket2, socket1->UID, kIndexMismatch1},     // a socket with another IDS
      {socket2, attr->UID, kOtherEntityKind1},      // a socket meeting an attribute
      {attr, type->UID, kOtherEntityKind2},         // an attribute meeting a type
      {type2, type->UID, kIndexMismatch3},          // a type with another IDT
      {type2, socket1->UID, kOtherEntityKind3},     // a type meeting a socket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.message));
    EXPECT_EQ(MessageOf([&] { d.RegisterEntity(c.entity, c.atUid); }), std::string(c.message));
  }
  // A refused entity keeps its UID and the list is unchanged.
  for (TDeclEntity* e : {static_cast<TDeclEntity*>(socket1), static_cast<TDeclEntity*>(socket2),
                         static_cast<TDeclEntity*>(type), static_cast<TDeclEntity*>(type2)})
    EXPECT_EQ(d.GetEntity(e->UID), e);
  // An attribute with another IDA is accepted; it leaves its former UID.
  const int32_t formerUid = attr->UID;
  // The attribute with IDA 1 takes UID 100 from the one with IDA 2, so GetEntity(100) changes its
  // answer and the displaced attribute can no longer be found there.
  EXPECT_EQ(MessageOf([&] { d.RegisterEntity(attr, other->UID); }), "<nothing raised>");
  EXPECT_EQ(d.GetEntity(100), attr);
  EXPECT_EQ(attr->UID, 100);
  EXPECT_EQ(d.GetEntity(formerUid), nullptr);
}

TEST(Declaration, DestroyedEntitiesLeaveTheEntityList) {
  TDeclaration d;
  auto* type = new TType(&d);
  d.Types().Add(type);
  TAttr* attr = AddTestAttr(*type, "a", nullptr);
  TSocket* socket = AddTestSocket(*attr);
  const int32_t socketUid = socket->UID;
  const int32_t attrUid = attr->UID;
  // Deleting the slot destroys the socket as well, and that removes its UID from the entity list.
  attr->Sockets().Delete(1);
  EXPECT_EQ(d.GetEntity(socketUid), nullptr);
  // MakeHole empties the slot but hands the record back, so the attribute now belongs to the
  // caller and has to be deleted here.
  TAttrRec old = type->Attrs().MakeHole(1);
  delete old.Attr;
  EXPECT_EQ(d.GetEntity(attrUid), nullptr);
  EXPECT_EQ(d.Entities().GetType(type->UID), type);
  // Typed lookups check the kind of what they find: a type's UID asked for as an attribute raises,
  // while UID 0, which no entity gets, gives null.
  EXPECT_EQ(MessageOf([&] { d.Entities().GetAttr(type->UID); }), "Invalid class typecast");
  EXPECT_EQ(d.Entities().GetAttr(0), nullptr);
}

TEST(Declaration, MakeUniqueNames) {
  TTestDeclaration t;
  TTypes& types = t.Decl->Types();
  // The name is trimmed first; if nothing is left, the default \"Type\" is used.
  EXPECT_EQ(types.MakeUniqueName("   ", nullptr), "Type");
  EXPECT_EQ(types.MakeUniqueName("  Новый ", nullptr), "Новый");
  AddTestType(*t.Decl, "name", tkClass, nullptr);
  AddTestType(*t.Decl, "name 1", tkClass, nullptr);
  // The suffix counts up from 1 to the first free name: \"name\" and \"name 1\" are taken, so the
  // result is \"name 2\". The second argument is the entity being named, whose own name does not
  // count as taken.
  EXPECT_EQ(types.MakeUniqueName("name", nullptr), "name 2");
  EXPECT_EQ(types.MakeUniqueName("name", types.FindByName("name")), "name");
  AddTestType(*t.Decl, "Type", tkClass, nullptr);
  // The default name goes through the same check, so it gets a suffix once a type is called
  // \"Type\".
  EXPECT_EQ(types.MakeUniqueName("", nullptr), "Type 1");
  EXPECT_EQ(types.FindByName("Удаленный"_cp), nullptr);  // deleted types are skipped

  // Attribute names are checked through every descendant.
  TType* person = t.Person;
  EXPECT_EQ(person->MakeUniqueAttrName(" ", nullptr), "Attr");
  EXPECT_EQ(person->MakeUniqueAttrName("Должность"_cp, nullptr), "Должность 1"_cp);  // taken in "Сотрудник"
  // With suffix 1 taken in Employee as well, the same request on Person has to go on to 2. A name
  // chosen on Person is inherited, so it must be free below as well.
  AddTestAttr(*t.Employee, "Должность 1"_cp, nullptr);
  EXPECT_EQ(person->MakeUniqueAttrName("Должность"_cp, nullptr), "Должность 2"_cp);
  EXPECT_EQ(person->MakeUniqueAttrName("Имя"_cp, person->GetAttr(5)), "Имя"_cp);
  EXPECT_TRUE(person->IsAttrNameFree("Старый"_cp, nullptr));  // deleted attributes are skipped
  // Employee has no attribute of its own by this name; it is taken through slot 5, inherited from
  // Person.
  EXPECT_FALSE(t.Employee->IsAttrNameFree("Имя"_cp, nullptr));
}

TEST(Declaration, TypeQueries) {
  TTestDeclaration t;
  TDeclaration& d = *t.Decl;
  TType* person = t.Person;
  TType* employee = t.Employee;
  TType* stdClass = d.Types().GetStandardClassRoot();
  // A type counts as inheriting from itself, and a null ancestor gives false.
  EXPECT_TRUE(employee->InheritsFrom(employee));
  EXPECT_TRUE(employee->InheritsFrom(d.Types().GetClassRoot()));
  EXPECT_FALSE(person->InheritsFrom(employee));
  EXPECT_FALSE(person->InheritsFrom(nullptr));
  // Of two types in one line of descent the lower one is returned; types that do not inherit from
  // each other give null.
  EXPECT_EQ(TType::GetNarrowerType(person, employee), employee);
  EXPECT_EQ(TType::GetNarrowerType(person, d.Types().GetStringType()), nullptr);
  EXPECT_TRUE(person->IsRelatedTo(employee));
  // A null list together with true counts as a match, so no list means no restriction.
  EXPECT_TRUE(person->InheritsFromAny(nullptr, true));
  // The deleted type still takes part in ancestor searches, unlike in the iterators below.
  EXPECT_EQ(employee->FindCommonAncestor(t.DeletedType), stdClass);

  // Standard attributes.
  EXPECT_EQ(employee->GetTypeAttr()->Name, kStdAttrTypeName);
  EXPECT_EQ(employee->GetDeletedAttr()->Name, kStdAttrDeletedName);
  EXPECT_EQ(employee->GetObjectAttr()->AType, d.Types().GetClassRoot());
  EXPECT_EQ(employee->GetSuperObjectAttr()->Name, kStdAttrSuperObjectName);
  EXPECT_EQ(d.Types().GetSuperclassType()->GetSuperObjectAttr(), nullptr);
  // Attribute 4 is the superobject, which the standard class passes to its descendants. The
  // standard class itself is not such a descendant, so the answer there is false.
  EXPECT_TRUE(employee->IsStandardAttrIDA(4));
  EXPECT_FALSE(stdClass->IsStandardAttrIDA(4));

  // Iterators skip holes and deleted entities.
  std::vector<int32_t> idas;
  // Iteration starts from null; each call moves the pointer on and returns false at the end, so
  // the loop needs no index.
  for (TAttr* a = nullptr; employee->NextAttr(a);) idas.push_back(a->IDA);
  EXPECT_EQ(idas, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  std::vector<int32_t> children;
  for (TType* c = nullptr; stdClass->NextChildType(c);) children.push_back(c->IDT);
  EXPECT_EQ(children, (std::vector<int32_t>{32}));  // 34 is deleted
  EXPECT_EQ(employee->GetPresentationAttr()->Name, "Имя"_cp);

  // Ancestors holding a slot.
  EXPECT_EQ(employee->CountAncestorsWith(6), 1);
  EXPECT_EQ(employee->CountAncestorsWith(8), 0);
  EXPECT_EQ(employee->GetSourceAncestor(5), person);
  EXPECT_TRUE(employee->HasAncestorWith(5, 32));
  // The attribute root is the type that first introduced the slot: 1 comes down from the class
  // root, while 7 starts on Employee.
  EXPECT_EQ(employee->GetAttrRoot(1), d.Types().GetClassRoot());
  EXPECT_EQ(employee->GetAttrRoot(7), employee);
  // Person's own map ends at 6; slot 9 is found in Employee, below it.
  EXPECT_TRUE(person->HasAttrSlotInSubtree(9));
  EXPECT_TRUE(person->HasSocketSlotInSubtree(6, 2));
  EXPECT_FALSE(person->HasSocketSlotInSubtree(6, 3));
  EXPECT_TRUE(person->IsAttrSlotFree(33, 8));   // a hole
  EXPECT_FALSE(person->IsAttrSlotFree(33, 7));
  EXPECT_TRUE(person->IsAttrSlotFree(33, 10));  // beyond the map
  // PriorAnc stores an IDT, and GetPriorAnc checks it against the direct ancestors at each read,
  // giving 0 when it no longer fits. Callers should therefore use the method and not the field.
  employee->PriorAnc = 32;
  EXPECT_EQ(employee->GetPriorAnc(), 32);
  employee->PriorAnc = 31;
  EXPECT_EQ(employee->GetPriorAnc(), 0);  // no longer a direct ancestor
}

TEST(Declaration, IteratorsGoOnPastEntitiesWithDamagedIds) {
  TTestDeclaration t;
  // Each id is set to a lower number than its slot. An iterator resuming from the stored id would
  // jump back, from slot 6 to 2 for example, and visit the same entities again without end. The
  // expected results show that position in the list decides: six attributes, three sockets, and
  // type 33 after Person although its IDT now reads 3.
  t.Person->GetAttr(6)->IDA = 2;
  t.Person->GetAttr(5)->Sockets().GetSocket(3)->IDS = 1;
  t.Person->IDT = 3;
  std::vector<std::string> names;
  for (TAttr* a = nullptr; t.Person->NextAttr(a);) names.push_back(a->Name);
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(names.back(), "Возраст"_cp);
  int sockets = 0;
  for (TSocket* s = nullptr; t.Person->GetAttr(5)->NextSocket(s, 0);) ++sockets;
  EXPECT_EQ(sockets, 3);
  std::vector<int32_t> after;
  for (TType* type = t.Person; t.Decl->NextType(type);) after.push_back(type->IDT);
  EXPECT_EQ(after, (std::vector<int32_t>{33}));
}

TEST(Declaration, FindSocketHolderThroughInheritedRecords) {
  TTestDeclaration t;
  TType* person = t.Person;
  TType* employee = t.Employee;
  // The holder is the type whose own record has the socket. An inherited record, of the attribute
  // or of the socket, sends the search up to the ancestors.
  EXPECT_EQ(person->FindSocketHolder(5, 2), person);       // a base socket
  EXPECT_EQ(employee->FindSocketHolder(5, 2), person);     // through the inherited attribute
  EXPECT_EQ(employee->FindSocketHolder(6, 1), person);     // a redefined attribute, inherited socket
  delete person->GetAttr(5)->Sockets().MakeHole(3).Socket;  // MakeHole hands the old socket back
  EXPECT_EQ(employee->FindSocketHolder(5, 3), nullptr);    // a hole

  // Damage: an inherited attribute whose ancestors lack it; an inherited socket whose ancestors lack it.
  TType* orphan = AddTestType(*t.Decl, "сирота", tkClass, employee);
  // The new type starts without attributes, so seven holes are needed to bring the next record to
  // IDA 8. That record claims to be inherited, but Employee has a hole at 8, so the search upwards
  // finds no source and raises.
  for (int i = 1; i <= 7; ++i) orphan->Attrs().Add(TAttrRec{amrsHole, nullptr, 0, 0});
  orphan->Attrs().Add(TAttrRec{amrsInherited, person->GetAttr(6), 32, 0});  // IDA 8: a hole above
  EXPECT_EQ(MessageOf([&] { orphan->FindSocketHolder(8, 1); }), std::string(kNoAncestorWithAttr));
  TAttr* own = AddTestAttr(*orphan, "свой"_cp, nullptr);  // IDA 9
  // Here the attribute is the type's own and only its socket claims to be inherited, which leads
  // to the other message.
  own->Sockets().Add(TSocketRec{srsInherited, nullptr, 0, 0, 0});
  EXPECT_EQ(MessageOf([&] { orphan->FindSocketHolder(9, 1); }), std::string(kNoAncestorWithSocket));
  // State 7 matches no case of the switch, and the error text quotes the expression that was
  // tested.
  own->Sockets().SetState(1, 7);
  EXPECT_EQ(MessageOf([&] { orphan->FindSocketHolder(9, 1); }),
            std::string(kCaseOutOfRangePrefix) + "Self.Attrs[AIDA].Sockets.State[AIDS]");
  // Gives the slot a known state again before the declaration is torn down.
  own->Sockets().SetState(1, srsHole);
}

TEST(Declaration, VersionsUidsAndCounts) {
  TTestDeclaration t;
  TDeclaration& d = *t.Decl;
  t.Person->ChangeVersion = 10;
  t.Person->GetAttr(5)->ChangeVersion = 20;
  t.Person->GetAttr(5)->Sockets().GetSocket(2)->ChangeVersion = 30;
  // One version was set on a type, one on an attribute and one on a socket, so the maximum of 30
  // shows that all three levels are searched.
  EXPECT_EQ(d.GetMaxChangeVersion(), 30);
  int32_t found = 0;
  EXPECT_TRUE(d.FindChangeVersion(20, found));
  EXPECT_EQ(found, 20);
  // A version at or above the given one is enough: 11 passes over the type's 10 and finds 20,
  // while 31 lies above the highest and finds nothing.
  EXPECT_TRUE(d.FindChangeVersion(11, found));
  EXPECT_EQ(found, 20);
  EXPECT_FALSE(d.FindChangeVersion(31, found));

  EXPECT_EQ(d.GetMaxUID(), d.Entities().LastUID);
  int32_t types = 0, attrs = 0;
  d.CountLive(types, attrs);
  EXPECT_EQ(types, 33);  // 34 is deleted
  // Base or redefined: 3 on "Класс", 1 on "Стандартный класс", 2 on "Персона", 6 and 7 on "Сотрудник".
  EXPECT_EQ(attrs, 8);
  TType* after = d.GetType(32);
  EXPECT_TRUE(d.NextType(after));
  EXPECT_EQ(after->IDT, 33);
  EXPECT_FALSE(d.NextType(after));  // 34 is deleted
}

TEST(Declaration, CheckCountsAndLogsEachKindOfFinding) {
  TTestDeclaration t;
  TDeclaration& d = *t.Decl;
  int32_t count = -1;
  // The undamaged declaration has to give 0 first, otherwise the count below could not be put down
  // to the damage.
  EXPECT_EQ(d.Check(false, count), 0);

  // Hand-made damage, one of each kind.
  t.DeletedType->IDT = 40;                                       // type index
  t.Person->GetAttr(6)->IDA = 16;                                // attribute index (also seen through 33)
  t.Person->Attrs().Add(TAttrRec{amrsBase, nullptr, 0, 0});      // attribute state (slot 7)
  t.Employee->GetAttr(7)->Sockets().Add(TSocketRec{srsBase, nullptr, 0, 0, 0});  // socket state
  t.Person->GetAttr(5)->Sockets().GetSocket(1)->IDS = 9;         // socket index (seen through 33 too)
  auto* form = new TResource(&d);
  form->name = "форма"_cp;
  t.Employee->Resources().Add(TResourceRec{rrsBase, form});
  // Set once the record is in the list at position 1, so that the two disagree. The log line
  // prints this number under the label IDA.
  form->IDF = 4;                                                 // resource index
  t.Employee->Resources().Add(TResourceRec{rrsInherited, nullptr});  // resource state

  testing::TLogCapture log;
  // Seven damaged places give eight findings: the wrong IDS is reported for Person and again for
  // Employee, which inherits attribute 5 and so reaches the same socket. The other six are
  // reported once each.
  EXPECT_EQ(d.Check(true, count), 8);
  EXPECT_EQ(count, 8);
  const auto lines = log.Get();
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), "omDeclaration: " + text) != lines.end();
  };
  // has() compares whole lines, so the prefix matters: the line for a type index carries no
  // \"ERROR: \", unlike the others.
  EXPECT_TRUE(has("несоответствие индекса типа name=Удаленный Pos=34 IDT=40"));
  EXPECT_TRUE(has("ERROR: несоответствие индекса атрибута name=Персона.Возраст IDT=32 pos=6 IDA=16"));
  EXPECT_TRUE(has("ERROR: состояние атрибута не соответствует содержанию name=Персона pos=7"));
  EXPECT_TRUE(has("ERROR: несоответствие индекса сокета name=Персона.Имя IDT=32 IDA=5 pos=1 IDS=9"));
  EXPECT_TRUE(has("ERROR: несоответствие индекса сокета name=Сотрудник.Имя IDT=33 IDA=5 pos=1 IDS=9"));
  EXPECT_TRUE(has("ERROR: состояние сокета не соответствует содержанию name=Сотрудник.Должность IDA=7 IDS=1"));
  EXPECT_TRUE(has("ERROR: несоответствие индекса ресурса name=Сотрудник.форма IDT=33 pos=1 IDA=4"));
  EXPECT_TRUE(has("ERROR: состояние ресурса не соответствует содержанию name=Сотрудник pos=2"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "omDeclaration: проверка завершена ... количество ошибок 8 ");
}

TEST(Declaration, GlobalMetadataLockIsReentrantForItsThread) {
  std::recursive_mutex& lock = GlobalMetadataLock();
  std::lock_guard outer(lock);
  std::lock_guard inner(lock);
  bool otherGot = true;
  // try_lock has to run on another thread, because on this one the recursive mutex would let it
  // through. otherGot starts as true, so the test passes only if the attempt was really refused.
  std::thread other([&] {
    otherGot = lock.try_lock();
    if (otherGot) lock.unlock();
  });
  other.join();
  EXPECT_FALSE(otherGot);
}

TEST(TypeList, Operations) {
  // The types live on the stack, which works because the list keeps pointers and does not own
  // them.
  TType a, b, c;
  TTypeList list;
  EXPECT_EQ(TTypeList::First(nullptr), nullptr);
  EXPECT_EQ(TTypeList::First(&list), nullptr);
  EXPECT_EQ(list.Add(&a), 1);
  list.AddUnique(&a);
  list.AddUnique(&b);
  EXPECT_EQ(list.GetCount(), 2);
  TTypeList other;
  other.Add(&c);
  other.Add(&a);
  EXPECT_FALSE(list.Disjoint(other));
  // The list holds a and b, so c, the first item of the other list, lands at position 3. Removing
  // the same list later leaves b alone at position 1.
  list.AddAll(other);
  EXPECT_EQ(list.IndexOf(&c), 3);
  TTypeList copy;
  copy.Assign(list);
  EXPECT_TRUE(list.SameSet(copy));
  list.RemoveAll(other);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(1), &b);
  EXPECT_TRUE(list.Disjoint(other));
  EXPECT_THROW(list.Delete(2), EKxException);
  list.Delete(1);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(Declaration, AttributeFourIsStandardOnlyUnderTheStandardClass) {
  testing::TTestDeclaration t;
  TDeclaration& d = *t.Decl;
  EXPECT_TRUE(t.Employee->IsStandardAttrIDA(4));
  // A class made directly under the class root has no superobject: its attribute 4 is its own.
  TType* plain = testing::AddTestType(d, "Простой"_cp, tkClass, d.Types().GetClassRoot());
  testing::InheritAttrs(*plain, *d.Types().GetClassRoot());
  // The class root passes on three attributes, so this one gets IDA 4, the number the superobject
  // has under the standard class. The answer therefore depends on the ancestors and not on the
  // number alone.
  testing::AddTestAttr(*plain, "Поле"_cp, d.Types().GetStringType());
  EXPECT_TRUE(plain->IsStandardAttrIDA(3));
  EXPECT_FALSE(plain->IsStandardAttrIDA(4));
  EXPECT_FALSE(plain->IsStandardAttrIDA(5));
}

}  // namespace
}  // namespace kx
