// Relations: the physics and element counts of both ends by kind and direction, relations created
// between two classes with their back connections, the narrow changes a bound relation allows, the
// setting connection toward a settings class, and deletion of a whole relation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_attr.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

// Builds a three-class model and drives TMetaConstructor over it, checking what a created, changed
// or deleted relation leaves in the attributes at its two ends. Most tests create a relation
// through Relate, which opens an alteration session of its own, then look the ends up and read
// Physic, ElementCount, sockets and the bytes of X1. Later edits go through a second TRelation
// bound to an attribute address, whose fields are set first and take effect in Apply inside Alter.
// Refusals are provoked between BeginAlteration and EndAlteration(false), so the session is closed
// by hand after the error. The function registry is a singleton, so the fixture fills it before
// building the model and empties it at the end.
constexpr const char* kRelationTestModel =
    "type Отдел : 31 cid=5\n"  // 32
    "  attr Название : строка\n"
    "type Сотр : 31\n"  // 33
    "  attr ФИО : строка\n"
    "type Узел : 31\n";  // 34

// The model text does not state these numbers itself; they must match what the types receive in
// declaration order, so a type inserted there means revising them.
constexpr int32_t kRelTestDept = 32;
constexpr int32_t kRelTestEmployee = 33;
constexpr int32_t kRelTestNode = 34;

class Relations : public ::testing::Test {
 protected:
  // The registry is emptied first so that nothing registered by an earlier test remains, and
  // refilled before the model and the constructor are built. The CID counter is initialised last,
  // once the constructor has its declaration.
  Relations() {
    TFuncManager& registry = TFuncManager::Instance();
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kRelationTestModel);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    // The declaration belongs to the fixture and is passed by address, so the fixture has to
    // outlive the constructor.
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
  }
  ~Relations() override {
    // Members are destroyed only after this body has run, so without the explicit reset the
    // constructor would still exist when the registry is emptied.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }
  // The result of GetType is dereferenced unchecked, so idt must name a type present in the
  // constructor's declaration.
  TType& T(int32_t idt) const { return *constructor->GetDeclaration()->GetType(idt); }
  // A new relation applied in its own session, kept.
  std::unique_ptr<TRelation> Relate(int32_t thisIDT, int32_t otherIDT, uint8_t kind, int32_t multiplicity,
                                    uint8_t direction = 0, const char* thisName = "Туда",
                                    const char* otherName = "Обратно") {
    // Declared outside the lambda so that the relation survives the end of the session and the
    // caller can read its AttrAddr.
    std::unique_ptr<TRelation> relation;
    constructor->Alter([&] {
      // CreateRelation takes the name for the other class before the name for this class, the
      // reverse of Relate's own parameter order. Swapping them would still compile and put each
      // name on the wrong end.
      relation = constructor->CreateRelation(true, T(thisIDT), 0, nullptr, 0, nullptr, multiplicity, direction, kind,
                                             FromUtf8(otherName), FromUtf8(thisName), T(otherIDT));
    });
    return relation;
  }
  // Byte 0 is the lowest: an X1 of 0x01000102 gives 2 for n = 0, 1 for n = 1, 0 for n = 2 and 1
  // for n = 3.
  static uint8_t WordByte(const TAttr& attr, int n) { return static_cast<uint8_t>(attr.X1 >> (8 * n)); }
  // Reads functional slot 2, the computing one; the initialising functional checked in the
  // settings test sits in slot 1. An empty slot yields an empty string, so a comparison fails
  // readably instead of dereferencing null.
  static std::string CalcName(const TAttr& attr) {
    const TFunctional* calc = attr.GetInFunc(2);
    return calc ? std::string(calc->ClassName()) : std::string();
  }

  // Declared first, so it is constructed before the model and the constructor and destroyed after
  // both.
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST(RelationKinds, PhysicsElementCountsAndMultiplicityByKindAndDirection) {
  // Physic does not determine the element count: 0x28 goes with 0 at the far end of rkSingle but
  // with 1 at both ends of rkChaotic. The count function does not force the multiplicity either:
  // for rkTransfer it returns the 7 it was given, while GetForcedMultiplicity turns 7 into 2, so
  // forcing has to come before counting.
  const struct {
    uint8_t kind;
    uint8_t physic0, physic1;
    int32_t count0, count1;  // with multiplicity 7
    int32_t forced;          // of multiplicity 7
  } rows[] = {
      {rkSingle, 0x08, 0x28, 0, 0, 1},      {rkEmbedding, 0x80, 0x08, 7, 0, 7}, {rkAccordance, 0x08, 0x08, 0, 0, 1},
      {rkChain, 0x08, 0x08, 0, 0, 1},       {rkChaotic, 0x28, 0x28, 1, 1, 1},   {rkEnumeration, 0x88, 0x28, 7, 1, 7},
      {rkInternal, 0x08, 0x28, 0, 0, 1},    {rkTransfer, 0x88, 0x28, 7, 1, 2},  {rkSingleInv, 0x28, 0x08, 0, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    EXPECT_EQ(GetRelationPhysic(r.kind, 0), r.physic0);
    EXPECT_EQ(GetRelationPhysic(r.kind, 1), r.physic1);
    EXPECT_EQ(GetRelationElementCount(r.kind, 0, 7), r.count0);
    EXPECT_EQ(GetRelationElementCount(r.kind, 1, 7), r.count1);
    EXPECT_EQ(GetForcedMultiplicity(r.kind, 7), r.forced);
  }
  // Neither number is a kind, and both helpers raise an error for it instead of falling back to a
  // default.
  for (uint8_t kind : {0, 10}) {
    EXPECT_EQ(ErrorOf([&] { GetRelationPhysic(kind, 0); }), "CASE OUT OF RANGE: Kind");
    EXPECT_EQ(ErrorOf([&] { GetRelationElementCount(kind, 1, 1); }), "CASE OUT OF RANGE: Kind");
  }
}

TEST_F(Relations, AnUnknownKindIsRefusedAtStore) {
  for (uint8_t kind : {0, 10}) {
    constructor->BeginAlteration();
    // The expected text is a message about the relation type, not the CASE OUT OF RANGE text that
    // GetRelationPhysic raises for the same numbers.
    EXPECT_EQ(ErrorOf([&] {
                constructor->CreateRelation(false, T(kRelTestDept), 0, nullptr, 0, nullptr, 1, 0, kind, "", "", T(kRelTestEmployee));
              }),
              "Тип отношения не распознан");
    constructor->EndAlteration(false);
  }
  // The count covers Название and four attributes the model text does not list, so neither refused
  // attempt left an end behind.
  EXPECT_EQ(T(kRelTestDept).Attrs().GetCount(), 5);
}

TEST_F(Relations, ATransferRelationIsStoredWithMultiplicityTwo) {
  const std::unique_ptr<TRelation> relation = Relate(kRelTestDept, kRelTestEmployee, rkTransfer, 5);
  ASSERT_NE(relation, nullptr);
  // The 5 passed in is forced to 2, and the forced value is what reaches the relation object, the
  // forward element count and byte 0 of the word. The backward end holds 1 whatever the
  // multiplicity.
  EXPECT_EQ(relation->Multiplicity, 2);
  const TAttr* forward = T(kRelTestDept).FindAttrByName("Туда"_cp);
  const TAttr* backward = T(kRelTestEmployee).FindAttrByName("Обратно"_cp);
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(backward, nullptr);
  EXPECT_EQ(relation->AttrAddr->IDT, kRelTestDept);
  EXPECT_EQ(relation->AttrAddr->IDA, forward->IDA);
  EXPECT_EQ(forward->Physic, 0x88);
  EXPECT_EQ(forward->ElementCount, 2);
  EXPECT_EQ(forward->AType, &T(kRelTestEmployee));
  EXPECT_EQ(backward->Physic, 0x28);
  EXPECT_EQ(backward->ElementCount, 1);
  EXPECT_EQ(backward->AType, &T(kRelTestDept));
  // The relation words: multiplicity, kind, direction, role.
  EXPECT_EQ(WordByte(*forward, 0), 2);
  EXPECT_EQ(WordByte(*forward, 1), rkTransfer);
  EXPECT_EQ(WordByte(*forward, 2), 0);
  EXPECT_EQ(WordByte(*forward, 3), 1);
  // Direction is stored per end, 0 in the forward word and 1 in the backward one, while the role
  // byte is 1 in both.
  EXPECT_EQ(WordByte(*backward, 2), 1);
  EXPECT_EQ(WordByte(*backward, 3), 1);
  // The back connection joins the ends: each finds the other; everything shares one conglomerate.
  EXPECT_EQ(constructor->GetOppositeIDA(T(kRelTestDept), forward->IDA), backward->IDA);
  EXPECT_EQ(constructor->GetOppositeIDA(T(kRelTestEmployee), backward->IDA), forward->IDA);
  // The non-zero check gives the next comparison its meaning, since two ends that never received a
  // number would also be equal.
  EXPECT_NE(forward->ChangeVersion, 0);
  EXPECT_EQ(forward->ChangeVersion, backward->ChangeVersion);
  EXPECT_EQ(CalcName(*backward), "TInFunc_ListOfValues");
  EXPECT_EQ(CalcName(*forward), "TInFunc_Direct");
  // Read back from either end.
  TRelation loaded(constructor.get(), true, std::make_unique<TAttrAddr>(kRelTestEmployee, backward->IDA));
  EXPECT_EQ(loaded.RelKind, rkTransfer);
  EXPECT_EQ(loaded.Direction, 1);
  EXPECT_EQ(loaded.Multiplicity, 2);
  // Bound to the backward end, the relation is seen from Сотр: the two names change places and the
  // other class becomes Отдел.
  EXPECT_EQ(loaded.ThisName, "Обратно"_cp);
  EXPECT_EQ(loaded.OtherName, "Туда"_cp);
  EXPECT_EQ(loaded.OtherClass->IDT, kRelTestDept);
  // This compares pointers, so GetOtherAttr has to return the attribute in the declaration itself,
  // not a copy.
  EXPECT_EQ(loaded.GetOtherAttr(), forward);
}

TEST_F(Relations, AnEmbeddingKeepsItsArrayInsideAndComputesTheSingleBackwardEnd) {
  Relate(kRelTestDept, kRelTestEmployee, rkEmbedding, 3);
  const TAttr& forward = *T(kRelTestDept).FindAttrByName("Туда"_cp);
  const TAttr& backward = *T(kRelTestEmployee).FindAttrByName("Обратно"_cp);
  EXPECT_EQ(forward.Physic, 0x80);
  // An embedding keeps the multiplicity it is given, so 3 reaches both the element count and byte
  // 0 of the word.
  EXPECT_EQ(forward.ElementCount, 3);
  EXPECT_EQ(WordByte(forward, 0), 3);
  EXPECT_EQ(backward.Physic, 0x08);
  EXPECT_EQ(backward.ElementCount, 0);
  EXPECT_EQ(CalcName(backward), "TInFunc_AnySimpleEqualWithoutUnset");
}

TEST_F(Relations, DirectionOneMakesTheSameEndsAndAddressesTheOneInTheOtherClass) {
  const std::unique_ptr<TRelation> relation = Relate(kRelTestDept, kRelTestEmployee, rkSingle, 1, 1);
  const TAttr& inThis = *T(kRelTestDept).FindAttrByName("Туда"_cp);
  const TAttr& inOther = *T(kRelTestEmployee).FindAttrByName("Обратно"_cp);
  // Direction 1 does not swap the ends: the one in Отдел keeps direction byte 0 and physic 0x08,
  // just as end 0 of rkSingle has in the table. What moves is the relation's address, which now
  // points into Сотр.
  EXPECT_EQ(WordByte(inThis, 2), 0);
  EXPECT_EQ(inThis.Physic, 0x08);
  EXPECT_EQ(WordByte(inOther, 2), 1);
  EXPECT_EQ(inOther.Physic, 0x28);
  EXPECT_EQ(relation->AttrAddr->IDT, kRelTestEmployee);
  EXPECT_EQ(relation->AttrAddr->IDA, inOther.IDA);
  // The attribute in ThisClass is the computed one: it has the incoming main socket.
  bool computed = false;
  // Socket numbers start at 1 and a number may have no socket, hence the null test inside the
  // loop.
  for (int32_t ids = 1; ids <= inThis.Sockets().GetCount(); ++ids)
    if (const TSocket* s = inThis.Sockets().GetSocket(ids)) computed |= s->IsMain() && s->IsIncoming();
  EXPECT_TRUE(computed);
  EXPECT_EQ(constructor->GetOppositeIDA(T(kRelTestEmployee), inOther.IDA), inThis.IDA);
  EXPECT_EQ(constructor->GetOppositeIDA(T(kRelTestDept), inThis.IDA), inOther.IDA);
  // Read back from the addressed end.
  TRelation loaded(constructor.get(), true, std::make_unique<TAttrAddr>(kRelTestEmployee, inOther.IDA));
  EXPECT_EQ(loaded.Direction, 1);
  EXPECT_EQ(loaded.OtherName, "Туда"_cp);
}

TEST_F(Relations, AMutualKindConnectsBothEnds) {
  Relate(kRelTestDept, kRelTestEmployee, rkAccordance, 4);
  const TAttr& forward = *T(kRelTestDept).FindAttrByName("Туда"_cp);
  const TAttr& backward = *T(kRelTestEmployee).FindAttrByName("Обратно"_cp);
  // The multiplicity 4 is forced to 1 for this kind.
  EXPECT_EQ(WordByte(forward, 0), 1);
  // Both ends are fed through an incoming main socket, yet only the forward one carries the
  // late-fill mark.
  EXPECT_TRUE(forward.isLateFill());
  EXPECT_FALSE(backward.isLateFill());
  // Counts the sockets instead of setting a flag, so a doubled connection fails the test as well
  // as a missing one.
  auto incomingMain = [](const TAttr& attr) {
    int32_t n = 0;
    for (int32_t ids = 1; ids <= attr.Sockets().GetCount(); ++ids)
      if (const TSocket* s = attr.Sockets().GetSocket(ids)) n += s->IsMain() && s->IsIncoming();
    return n;
  };
  EXPECT_EQ(incomingMain(forward), 1);
  EXPECT_EQ(incomingMain(backward), 1);
}

TEST_F(Relations, BoundChangesAllowOnlyTheNarrowOnes) {
  // Both ends of self lie in one class, while pair joins two. That decides the change from
  // rkSingle to rkInternal: it is refused for pair in the table and accepted for self afterwards.
  const std::unique_ptr<TRelation> self = Relate(kRelTestNode, kRelTestNode, rkSingle, 1, 0, "Родитель", "Дети");
  const std::unique_ptr<TRelation> pair = Relate(kRelTestDept, kRelTestEmployee, rkSingle, 1);
  // Each row departs from the created state (rkSingle, direction 0, multiplicity 1) in exactly one
  // field, so the error can be traced to that field.
  const struct {
    const TRelation* relation;
    uint8_t kind;
    uint8_t direction;
    int32_t multiplicity;
    const char* error;
  } cases[] = {
      {pair.get(), rkInternal, 0, 1, "запрещено менять вид отношения"},
      {pair.get(), rkChain, 0, 1, "запрещено менять вид отношения"},
      {self.get(), rkChain, 0, 1, "запрещено менять вид отношения"},
      {pair.get(), rkSingle, 1, 1, "запрещено менять направление отношения"},
      {pair.get(), rkSingle, 0, 3, "кратность отношения можно менять только для перечисления и вложения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh relation is bound for each row, so values refused in one case do not carry over to
    // the next. Setting the fields raises nothing; the refusal comes from Apply.
    TRelation bound(constructor.get(), true, std::make_unique<TAttrAddr>(c.relation->AttrAddr->IDT, c.relation->AttrAddr->IDA));
    bound.RelKind = c.kind;
    bound.Direction = c.direction;
    bound.Multiplicity = c.multiplicity;
    constructor->BeginAlteration();
    EXPECT_EQ(ErrorOf([&] { bound.Apply(); }), c.error);
    constructor->EndAlteration(false);
  }

  // Capture starts after the refused cases, so the warning found below comes from the permitted
  // change.
  TLogCapture log;
  TRelation bound(constructor.get(), true, std::make_unique<TAttrAddr>(kRelTestNode, self->AttrAddr->IDA));
  bound.RelKind = rkInternal;
  constructor->Alter([&] { bound.Apply(); });
  const TAttr& parent = *T(kRelTestNode).FindAttrByName("Родитель"_cp);
  const TAttr& children = *T(kRelTestNode).FindAttrByName("Дети"_cp);
  // The new kind has to be written to both ends, because either one can be used to load the
  // relation.
  EXPECT_EQ(WordByte(parent, 1), rkInternal);
  EXPECT_EQ(WordByte(children, 1), rkInternal);
  bool warned = false;
  for (const std::string& line : log.Get()) warned |= line.find("Внимание! Изменение типа отношения.") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(Relations, AnEnumerationTakesANewMultiplicityIntoItsForwardEnd) {
  const std::unique_ptr<TRelation> relation = Relate(kRelTestDept, kRelTestEmployee, rkEnumeration, 3);
  EXPECT_EQ(T(kRelTestDept).FindAttrByName("Туда"_cp)->ElementCount, 3);
  TRelation bound(constructor.get(), true, std::make_unique<TAttrAddr>(kRelTestDept, relation->AttrAddr->IDA));
  bound.Multiplicity = 5;
  constructor->Alter([&] { bound.Apply(); });
  const TAttr& forward = *T(kRelTestDept).FindAttrByName("Туда"_cp);
  const TAttr& backward = *T(kRelTestEmployee).FindAttrByName("Обратно"_cp);
  // Going from 3 to 5 changes the forward element count and byte 0 of both words. The backward
  // element count stays 1, so at that end the word and the count differ on purpose.
  EXPECT_EQ(forward.ElementCount, 5);
  EXPECT_EQ(WordByte(forward, 0), 5);
  EXPECT_EQ(backward.ElementCount, 1);
  EXPECT_EQ(WordByte(backward, 0), 5);
}

TEST_F(Relations, ASecondHierarchyRelationWarnsAndIsMade) {
  Relate(kRelTestNode, kRelTestNode, rkInternal, 1, 0, "Родитель", "Дети");
  // Created after the first relation, so only messages from making the second one are captured.
  // The warning does not stop the work, which is why the new attribute is checked too.
  TLogCapture log;
  Relate(kRelTestNode, kRelTestNode, rkInternal, 1, 0, "Старший", "Младшие");
  EXPECT_NE(T(kRelTestNode).FindAttrByName("Старший"_cp), nullptr);
  bool warned = false;
  for (const std::string& line : log.Get())
    warned |= line.find("Будет создано второе отношение объектной иерархии") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Deleted ends stay in their classes, marked as deleted, and the second pass creates a relation
// with the same names again. The ends are therefore followed by IDA, since a name could match more
// than one attribute.
TEST_F(Relations, DeletingEitherEndDeletesTheWholeRelation) {
  for (bool fromBackward : {false, true}) {
    SCOPED_TRACE(fromBackward);
    const std::unique_ptr<TRelation> relation = Relate(kRelTestDept, kRelTestEmployee, rkSingle, 1);
    const int32_t forwardIDA = relation->AttrAddr->IDA;
    // Taken before the deletion, while the connection that leads from one end to the other is
    // still live.
    const int32_t backwardIDA = constructor->GetOppositeIDA(T(kRelTestDept), forwardIDA);
    TRelation end(constructor.get(), false,
                  std::make_unique<TAttrAddr>(fromBackward ? kRelTestEmployee : kRelTestDept, fromBackward ? backwardIDA : forwardIDA));
    constructor->Alter([&] { end.Delete(); });
    for (const TAttr* attr : {T(kRelTestDept).GetAttr(forwardIDA), T(kRelTestEmployee).GetAttr(backwardIDA)}) {
      ASSERT_NE(attr, nullptr);
      EXPECT_TRUE(attr->Deleted);
      // Marking the attributes alone is not enough: every socket present on either end must be
      // marked deleted as well.
      for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids)
        if (const TSocket* s = attr->Sockets().GetSocket(ids)) {
          EXPECT_TRUE(s->Deleted) << ids;
        }
    }
  }
}

// A class related to a settings class: the single end is initialised from the settings object of the
// superclass; a list end toward a settings class is refused.
TEST_F(Relations, ARelationToASettingsClassGetsTheSettingConnection) {
  int32_t settings = 0;
  // Only the IDT is kept from this session; the type is looked up again through T whenever it is
  // needed.
  constructor->Alter([&] { settings = constructor->CreateSettingsClass("Настройки"_cp, true)->IDT; });
  // The settings class is tied to the superclass by an accordance relation whose end in it is IDA 4.
  const TAttr* link = T(settings).GetAttr(4);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(constructor->GetRelKind(*link), rkAccordance);
  EXPECT_EQ(link->AType, &T(30));
  // 0 stands for no opposite end, so it is ruled out before the number is used to fetch an
  // attribute.
  const int32_t superEnd = constructor->GetOppositeIDA(T(settings), 4);
  ASSERT_NE(superEnd, 0);
  EXPECT_EQ(T(30).GetAttr(superEnd)->AType, &T(settings));
  EXPECT_EQ(T(30).GetAttr(superEnd)->ChangeVersion, link->ChangeVersion);
  Relate(kRelTestDept, settings, rkSingle, 1, 0, "Настройка", "Отделы");
  const TAttr& end = *T(kRelTestDept).FindAttrByName("Настройка"_cp);
  const TFunctional* init = end.GetInFunc(1);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(std::string(init->ClassName()), "TInFunc_AnySimpleEqualWithoutUnset");
  bool initialised = false;
  // The FuncKind test matters because a socket feeding the computing functional can also be main
  // and incoming; only one for slot 1 shows that the initialiser is connected.
  for (int32_t ids = 1; ids <= end.Sockets().GetCount(); ++ids)
    if (const TSocket* s = end.Sockets().GetSocket(ids)) initialised |= s->IsMain() && s->IsIncoming() && s->FuncKind == 1;
  EXPECT_TRUE(initialised);

  constructor->BeginAlteration();
  // rkSingleInv mirrors rkSingle: the end in Отдел gets physic 0x28 and the settings class gets
  // the single 0x08 end. The same two classes were accepted above with rkSingle, so the refusal
  // depends on which side is single.
  EXPECT_EQ(ErrorOf([&] {
              constructor->CreateRelation(false, T(kRelTestDept), 0, nullptr, 0, nullptr, 1, 0, rkSingleInv, "", "",
                                          T(settings));
            }),
            "попытка построения неунитарного отношения с настройкой");
  constructor->EndAlteration(false);
}

}  // namespace
}  // namespace kx::testing
