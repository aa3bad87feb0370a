// Socket alteration along inheritance (creating, changing, inheriting, detaching sockets and moving
// them with their attribute) and the walks along the chains of links between sockets, with the type
// and physics questions asked about them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/decl_props.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/test_functionals.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// Runs TMetaStructAlteration directly on small declarations written as text, then compares the
// socket maps, the TSocket pointers in them and the error texts. A test that needs a declaration
// first passes a model to Use, which replaces the previous one, so pointers and references taken
// from an earlier model must not be used afterwards. Edits are made at one type and read back at
// the types below it: a descendant either shares its ancestor's attribute record or has its own
// map whose inherited entries point to the ancestor's TSocket. The chain tests leave inheritance
// aside and follow the get, set and context links between sockets.
constexpr int32_t kFirstOwnIda = 5;  // the first attribute of a class below "Стандартный класс"

// Верх declares socket 1 of Метка (a source) and Сумма; Середина keeps its own copy of Метка (the socket
// inherited), Низ inherits that copy.
constexpr const char* kSocketChainModel =
    "type Верх : 31\n"
    "  attr Сумма : Число\n"
    "  attr Метка : строка\n"
    "  socket Метка main in fk=2 param=1 get=Верх.Сумма\n"
    "type Середина : Верх\n"
    "  redefine Метка\n"
    "type Низ : Середина\n";

// Holds one alteration object that is pointed at a new declaration for each model. Members are
// destroyed in reverse order, so the alteration goes before the fixture whose declaration it
// refers to, and both go before the registry and the units.
class SocketAlteration : public ::testing::Test {
 protected:
  void Use(const std::string& description) {
    // Lets go of the old declaration before the next line destroys the fixture behind it; a test
    // may call Use several times.
    alteration.SetMetaRef(nullptr);
    fixture = std::make_unique<TDeclFixture>(description);
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    // The tests call the editing methods without opening an alteration, so the depth is set by
    // hand. It is set again for each model, as is the CID counter, which is started only once the
    // new declaration is attached.
    alteration.AlterationDeep = 1;
    alteration.InitCIDCounter();
  }
  TType& Type(const char* name) const { return *fixture->Type(name); }
  // Returns the map the type really uses. For a type that inherits the attribute record this is
  // the ancestor's own map, so writing through the reference changes it for both.
  TSockets& SocketsOf(const char* type, int32_t ida) const { return Type(type).GetAttr(ida)->Sockets(); }
  // A main incoming socket feeding parameter 1 of the calculation.
  const TSocketProps& SourceProps() {
    source.Kind = skMain;
    source.Vector = svIn;
    source.FuncKind = 2;
    source.ParamIndex = 1;
    return source;
  }

  TempFolder tmp;
  TConstructionUnits units;
  TTestFuncRegistry registry;
  std::unique_ptr<TDeclFixture> fixture;
  TMetaStructAlteration alteration;
  TSocketProps source;
};

TEST_F(SocketAlteration, SetSocketPropsChangesOnlyABaseSocketAndEqualPropertiesNothing) {
  Use(kSocketChainModel);
  // Метка follows Сумма (5), so its number is 6.
  const int32_t label = kFirstOwnIda + 1;
  TSocket* socket = fixture->Socket("Верх.Метка.1");
  // Loaded from the socket itself, so there is nothing to change. That is why the call passes even
  // at Середина and Низ, where a real change is refused.
  TSocketProps same;
  same.LoadFrom(*socket);
  for (const char* type : {"Верх", "Середина", "Низ"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ErrorOf([&] { alteration.SetSocketProps(Type(type).IDT, label, same, 1); }), "(no error)");
  }
  EXPECT_EQ(Type("Низ").Attrs().GetState(label), amrsInherited);  // nothing made own

  TSocketProps changed;
  changed.LoadFrom(*socket);
  // The only difference from the stored properties: Elem goes from 0 to 2. This is enough for the
  // call at Середина to be refused, because its record 1 is inherited.
  changed.Elem = 2;
  EXPECT_EQ(ErrorOf([&] { alteration.SetSocketProps(Type("Середина").IDT, label, changed, 1); }),
            "менять свойства можно только у базового сокета");
  EXPECT_EQ(socket->Elem, 0);
  alteration.SetSocketProps(Type("Верх").IDT, label, changed, 1);
  EXPECT_EQ(socket->Elem, 2);
  EXPECT_EQ(SocketsOf("Низ", label).GetSocket(1), socket);  // the descendants share the object
  // Метка has one socket, so number 9 is outside the map and the index check raises.
  EXPECT_EQ(ErrorOf([&] { alteration.SetSocketProps(Type("Верх").IDT, label, changed, 9); }),
            "TIndexList.CheckIndex: неверный индекс");
}

TEST_F(SocketAlteration, ANewSocketIsActiveAtItsTypeAndComputedInDescendants) {
  Use(kSocketChainModel);
  const int32_t label = kFirstOwnIda + 1;
  std::unique_ptr<TSocketAddr> address;
  // No calculation on the attribute: wherever activity is computed the source cannot be active.
  TSocket* made = alteration.CreateSocket(Type("Верх").IDT, label, 0, &address, SourceProps());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->IDS, 2);
  EXPECT_EQ(made->IDS, 2);
  EXPECT_EQ(SocketsOf("Верх", label).GetState(2), srsBase);
  EXPECT_EQ(SocketsOf("Верх", label).GetFlags(2), 0);  // no check at its own type
  EXPECT_EQ(SocketsOf("Середина", label).GetState(2), srsInherited);
  EXPECT_EQ(SocketsOf("Середина", label).GetSocket(2), made);
  EXPECT_EQ(SocketsOf("Середина", label).GetFlags(2), 1);  // computed as it arrived
  EXPECT_EQ(SocketsOf("Низ", label).GetFlags(2), 1);      // Низ shares Середина's copy

  // A hole keeps its flag byte; a number already taken is refused before anything changes.
  TSockets& top = SocketsOf("Верх", label);
  // The hole is put into Верх's map alone, with flag 1 set beforehand. A socket made at its own
  // type otherwise has flag 0, so the 1 read back after creation can only come from the hole.
  TSocketRec hole;
  hole.State = srsHole;
  hole.Flags = 1;
  top.Add(hole);  // IDS 3
  alteration.CreateSocket(Type("Верх").IDT, label, 3, nullptr, SourceProps());
  EXPECT_EQ(top.GetState(3), srsBase);
  EXPECT_EQ(top.GetFlags(3), 1);
  EXPECT_EQ(ErrorOf([&] { alteration.CreateSocket(Type("Верх").IDT, label, 1, nullptr, SourceProps()); }),
            "ошибка алгоритма");
  // A number past the end is allowed. The map grows from 3 records to 7, number 5, passed over on
  // the way, is a hole, and Середина's map grows to the same length so that the numbers still
  // agree.
  EXPECT_EQ(ErrorOf([&] { alteration.CreateSocket(Type("Верх").IDT, label, 7, nullptr, SourceProps()); }),
            "(no error)");
  EXPECT_EQ(top.GetCount(), 7);
  EXPECT_EQ(top.GetState(5), srsHole);
  EXPECT_EQ(SocketsOf("Середина", label).GetCount(), 7);
}

TEST_F(SocketAlteration, NewSocketsStayHiddenUntilTheScopeCloses) {
  Use(kSocketChainModel);
  const int32_t label = kFirstOwnIda + 1;
  const TAttr& attr = *Type("Верх").GetAttr(label);
  // Collects the numbers that iteration over the attribute yields. NextSocket starts from nullptr
  // and leaves out sockets whose scope is still open, although they already exist.
  auto visible = [&] {
    std::vector<int32_t> ids;
    for (TSocket* s = nullptr; attr.NextSocket(s, 0);) ids.push_back(s->IDS);
    return ids;
  };
  // The scope is counted: two begins need two ends, and socket 2 shows up only after the second. A
  // third end has no begin to match and raises.
  alteration.BeginNewSockets();
  alteration.BeginNewSockets();
  alteration.CreateSocket(Type("Верх").IDT, label, 0, nullptr, SourceProps());
  alteration.EndNewSockets();
  EXPECT_EQ(visible(), std::vector<int32_t>{1});  // the inner end does not close the scope
  alteration.EndNewSockets();
  EXPECT_EQ(visible(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(alteration.NewSockets.empty());
  EXPECT_NE(ErrorOf([&] { alteration.EndNewSockets(); }), "(no error)");
}

// Two classes declare their own socket 1 on the attribute of the same number; Дет then takes Анк as
// an ancestor.
constexpr const char* kTwoDeclarersModel =
    "type Анк : 31\n"
    "  attr Сумма : Число\n"
    "  socket Сумма main in\n"
    "type Дет : 31\n"
    "  attr Сумма : Число\n"
    "  socket Сумма param\n"
    "type ДетНиз : Дет\n";

TEST_F(SocketAlteration, InheritingMovesSocketsDeclaredElsewhereAboveEveryMapFirst) {
  Use(kTwoDeclarersModel);
  TType& ancestor = Type("Анк");
  TType& descendant = Type("Дет");
  TSocket* theirs = fixture->Socket("Анк.Сумма.1");
  TSocket* mine = fixture->Socket("Дет.Сумма.1");
  // Changes only the ancestor list. Both classes still have a socket 1 on attribute 5, and this
  // clash is what InheritSockets has to resolve.
  descendant.Ancestors.Add(&ancestor);

  // An inherited socket must keep its ancestor's number, so the descendant's own socket gives way.
  // Both maps end at 1, so Дет's socket moves to 2, also in ДетНиз, and number 1 is then free for
  // the socket of Анк.
  alteration.InheritSockets(ancestor, descendant, kFirstOwnIda);

  for (const char* name : {"Дет", "ДетНиз"}) {
    SCOPED_TRACE(name);
    const TSockets& map = SocketsOf(name, kFirstOwnIda);
    ASSERT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetSocket(1), theirs);
    EXPECT_EQ(map.GetState(1), srsInherited);
    EXPECT_EQ(map.GetSocket(2), mine);
  }
  EXPECT_EQ(SocketsOf("Дет", kFirstOwnIda).GetState(2), srsBase);
  EXPECT_EQ(mine->IDS, 2);
  EXPECT_EQ(theirs->IDS, 1);
  EXPECT_EQ(SocketsOf("Анк", kFirstOwnIda).GetCount(), 1);
}

TEST_F(SocketAlteration, DeclarersAndDetachingRefuseRecordsInTheWrongState) {
  const int32_t label = kFirstOwnIda + 1;
  // An inherited socket that no ancestor provides any more.
  Use(kSocketChainModel);
  // The record in Середина still says inherited, but with the ancestor list empty the search for
  // the declaring type finds nobody.
  Type("Середина").Ancestors.Clear();
  EXPECT_EQ(ErrorOf([&] { alteration.SocketDeclarers(Type("Середина"), label, 1); }), "Предок соединителя не получен");

  // An own base attribute that the leaving ancestor also provides.
  Use(kTwoDeclarersModel);
  // Both classes declare attribute 5 themselves, so Дет holds it as base while its new ancestor
  // provides it too. Detaching refuses that combination.
  Type("Дет").Ancestors.Add(&Type("Анк"));
  EXPECT_EQ(ErrorOf([&] { alteration.DetachAttrFromAncestor(Type("Дет"), Type("Анк"), kFirstOwnIda); }),
            "Ошибочное состояние атрибута");

  // Extracting through a type that shares its ancestor's attribute record.
  Use(kSocketChainModel);
  EXPECT_EQ(ErrorOf([&] { alteration.ExtractInheritedSocket(Type("Низ"), Type("Середина"), 1, label); }),
            "Некорректное извлечение сокета");

  // A descendant that owns a base socket at the number being extracted.
  Use(std::string(kSocketChainModel) +
      "type Край : Середина\n"
      "  redefine Метка\n");
  // The redefine gives Край a map of its own. Without it this reference would be the map of
  // Середина, and the base record would land in the type being extracted from.
  TSockets& edge = SocketsOf("Край", label);
  edge.SetRecord(1, new TSocket(&fixture->Decl()), srsBase);
  EXPECT_EQ(ErrorOf([&] { alteration.ExtractInheritedSocket(Type("Середина"), Type("Верх"), 1, label); }),
            "Неверное состояние сокета");
}

TEST_F(SocketAlteration, DamagedSocketRecordsAreRefusedBeforeAnythingChanges) {
  const int32_t label = kFirstOwnIda + 1;
  Use(std::string(kSocketChainModel) + "lost-socket Верх.Метка.1\n");
  TSocketProps props = {};
  props.Elem = 3;
  EXPECT_EQ(ErrorOf([&] { alteration.SetSocketProps(Type("Верх").IDT, label, props, 1); }), "Неверное состояние сокета");

  Use(std::string(kSocketChainModel) + "type Ветка : Верх\n  redefine Метка\n");
  TSockets& top = SocketsOf("Верх", label);
  top.Add(TSocketRec{});  // IDS 2, base
  // 7 is not a socket state, so InheritSocket fails when it chooses by the state of the source
  // record.
  top.SetState(2, 7);
  const int32_t before = SocketsOf("Ветка", label).GetCount();
  // Starts as true so that the final check proves the method itself cleared it before raising.
  bool changed = true;
  EXPECT_EQ(ErrorOf([&] { alteration.InheritSocket(Type("Верх"), Type("Ветка"), changed, 2, label); }),
            "CASE OUT OF RANGE: srcA.Sockets.State[AIDS]");
  EXPECT_EQ(SocketsOf("Ветка", label).GetCount(), before);
  EXPECT_FALSE(changed);
}

TEST_F(SocketAlteration, DetachingTakesOutWhatCameOnlyFromTheLeavingAncestor) {
  Use(kSocketChainModel);
  const int32_t label = kFirstOwnIda + 1;
  TSocket* socket = fixture->Socket("Верх.Метка.1");
  TType& middle = Type("Середина");

  // Верх is still listed as an ancestor; the argument tells the method which one to treat as
  // leaving. With no other provider the attribute becomes base, and socket 1 turns into a hole, so
  // its number stays in the map.
  alteration.DetachAttrFromAncestor(middle, Type("Верх"), label);

  EXPECT_EQ(middle.Attrs().GetState(label), amrsBase);
  EXPECT_EQ(SocketsOf("Середина", label).GetState(1), srsHole);
  EXPECT_EQ(SocketsOf("Низ", label).GetState(1), srsHole);  // shares Середина's attribute
  EXPECT_EQ(SocketsOf("Верх", label).GetSocket(1), socket);
  EXPECT_EQ(SocketsOf("Верх", label).GetState(1), srsBase);

  // In a diamond the other ancestor still provides attribute and socket: both stay.
  Use("type Верх : 31\n"
      "  attr Сумма : Число\n"
      "  socket Сумма main in\n"
      "type Левый : Верх\n"
      "type Правый : Верх\n"
      "type Низ : Левый, Правый\n");
  alteration.DetachAttrFromAncestor(Type("Низ"), Type("Левый"), kFirstOwnIda);
  // Правый still leads to Верх, so the attribute does not become base as it did for Середина
  // above.
  EXPECT_EQ(Type("Низ").Attrs().GetState(kFirstOwnIda), amrsRedefined);
  EXPECT_EQ(SocketsOf("Низ", kFirstOwnIda).GetState(1), srsInherited);
  EXPECT_EQ(SocketsOf("Низ", kFirstOwnIda).GetSocket(1), fixture->Socket("Верх.Сумма.1"));
}

TEST_F(SocketAlteration, AMovedAttributeTakesItsSocketsAlongInTheTypeAndBelow) {
  Use("type Верх : 31\n"
      "  attr Сумма : Число\n"
      "  attr Метка : строка\n"
      "  socket Сумма main in\n"
      "  socket Метка get get=Верх.Сумма.1\n"
      "type Середина : Верх\n"
      "  redefine Сумма\n"
      "  socket Сумма param\n"
      "type Низ : Середина\n");
  TType& top = Type("Верх");
  TSocket* declared = fixture->Socket("Верх.Сумма.1");
  TSocket* own = fixture->Socket("Середина.Сумма.2");
  // Number 10, past the last attribute of Верх (Метка, 6), so the destination is not taken.
  const int32_t to = kFirstOwnIda + 5;

  // The old number comes before the new one here, while MoveSocket takes the new number first.
  alteration.MoveAttr(top, kFirstOwnIda, to);

  for (const char* name : {"Верх", "Середина", "Низ"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Type(name).Attrs().GetState(kFirstOwnIda), amrsHole);
    const TSockets& map = SocketsOf(name, to);
    EXPECT_EQ(map.GetSocket(1), declared);
  }
  EXPECT_EQ(SocketsOf("Верх", to).GetState(1), srsBase);
  EXPECT_EQ(SocketsOf("Середина", to).GetState(1), srsInherited);
  EXPECT_EQ(SocketsOf("Середина", to).GetSocket(2), own);
  EXPECT_EQ(SocketsOf("Середина", to).GetState(2), srsBase);
  EXPECT_EQ(SocketsOf("Низ", to).GetSocket(2), own);
  const TSocket& link = *fixture->Socket("Верх.Метка.1");
  // The get link from Метка has to follow the move: its attribute pointer must match what is now
  // found at 10, while the socket pointer and the socket's own number stay the same.
  EXPECT_EQ(link.GetA, top.GetAttr(to));
  EXPECT_EQ(link.GetS, declared);
  EXPECT_EQ(declared->IDS, 1);
}

TEST_F(SocketAlteration, MoveSocketRenumbersInTheTypeAndItsDescendants) {
  Use(kSocketChainModel);
  const int32_t label = kFirstOwnIda + 1;
  TSocket* socket = fixture->Socket("Верх.Метка.1");
  // Moves socket 1 to 3; the destination is the first of the two numbers. Repeating the call
  // raises, since 1 is by then a hole and 3 is occupied.
  alteration.MoveSocket(Type("Верх"), label, 3, 1);
  for (const char* name : {"Верх", "Середина", "Низ"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SocketsOf(name, label).GetState(1), srsHole);
    EXPECT_EQ(SocketsOf(name, label).GetSocket(3), socket);
  }
  EXPECT_EQ(socket->IDS, 3);
  EXPECT_EQ(ErrorOf([&] { alteration.MoveSocket(Type("Верх"), label, 3, 1); }), "алгоритмическая ошибка");
}

// ---- chains ----

// One socket of every kind on Источник.Ссылка, each linked in both directions to Цель.Поле.1 and
// carrying the type Другой; socket 6 is a get transport without a carried type, 7 a damaged kind.
constexpr const char* kKindsModel =
    "type Цель : 31\n"
    "  attr Поле : Число\n"
    "  socket Поле\n"
    "type Другой : 31\n"
    "type Источник : 31\n"
    "  attr Ссылка : Цель\n"
    "  socket Ссылка kind=0 get=Цель.Поле.1 set=Цель.Поле.1 type=Другой\n"
    "  socket Ссылка kind=1 get=Цель.Поле.1 set=Цель.Поле.1 type=Другой\n"
    "  socket Ссылка kind=2 get=Цель.Поле.1 set=Цель.Поле.1 type=Другой\n"
    "  socket Ссылка kind=3 get=Цель.Поле.1 set=Цель.Поле.1 type=Другой\n"
    "  socket Ссылка kind=4 get=Цель.Поле.1 set=Цель.Поле.1 type=Другой\n"
    "  socket Ссылка kind=2 get=Цель.Поле.1 set=Цель.Поле.1\n"
    "  socket Ссылка kind=7 get=Цель.Поле.1 set=Цель.Поле.1\n";

TEST_F(SocketAlteration, OneStepChangesTypeOnlyAtTheTransportOfItsDirection) {
  Use(kKindsModel);
  const int32_t source = Type("Источник").IDT;
  const int32_t other = Type("Другой").IDT;
  const int32_t target = Type("Цель").IDT;
  struct Case {
    int32_t ids;
    int32_t getIdt;
    int32_t setIdt;
  };
  // For the first five sockets the number is the kind plus one. Socket 3 (kind 2) changes type on
  // a get step and socket 4 (kind 3) on a set step, both to the carried Другой. Socket 6 is also
  // kind 2 but carries no type, so the get step takes the declared type of Ссылка, which is Цель.
  const Case cases[] = {
      {1, source, source}, {2, source, source}, {3, other, source},
      {4, source, other},  {5, source, source}, {6, target, source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    int32_t idt = source, ida = kFirstOwnIda, ids = c.ids;
    ASSERT_TRUE(alteration.StepGet(idt, ida, ids));
    EXPECT_EQ(idt, c.getIdt);
    EXPECT_EQ(ida, kFirstOwnIda);
    EXPECT_EQ(ids, 1);
    // StepGet has overwritten all three variables with the new position, so the start is restored
    // before trying the other direction.
    idt = source, ida = kFirstOwnIda, ids = c.ids;
    ASSERT_TRUE(alteration.StepSet(idt, ida, ids));
    EXPECT_EQ(idt, c.setIdt);
  }
  for (const bool set : {false, true}) {
    int32_t idt = source, ida = kFirstOwnIda, ids = 7;
    EXPECT_EQ(ErrorOf([&] { set ? alteration.StepSet(idt, ida, ids) : alteration.StepGet(idt, ida, ids); }),
              "CASE OUT OF RANGE: Socket.Kind");
  }
  // The end of a chain, and a position with no socket.
  int32_t idt = target, ida = kFirstOwnIda, ids = 1;
  EXPECT_FALSE(alteration.StepGet(idt, ida, ids));
  // The target attribute has only socket 1. A missing number makes a step return false and
  // GetSocket return nullptr, whereas SetSocketProps raises an index error for one.
  ids = 5;
  EXPECT_FALSE(alteration.StepSet(idt, ida, ids));
  EXPECT_EQ(alteration.GetSocket(target, kFirstOwnIda, 9), nullptr);
}

TEST_F(SocketAlteration, WalksReachTheEndOfTheirChain) {
  Use("type Т : 31\n"
      "  attr А : Число\n"
      "  socket А main in get=Т.А.2 set=Т.А.3\n"
      "  socket А get get=Т.А.3\n"
      "  socket А set set=Т.А.4\n"
      "  socket А\n");
  const int32_t t = Type("Т").IDT;
  int32_t idt = t, ida = kFirstOwnIda, ids = 1;
  // The get links lead 1 → 2 → 3, and the set links walked below lead 1 → 3 → 4. The walk leaves
  // its end position in the arguments it was given.
  alteration.WalkGet(idt, ida, ids);
  EXPECT_EQ(ids, 3);
  EXPECT_EQ(idt, 15);  // the get transport crossed into its attribute's declared type
  idt = t, ida = kFirstOwnIda, ids = 1;
  alteration.WalkSet(idt, ida, ids);
  EXPECT_EQ(ids, 4);
  TAttr* endAttr = nullptr;
  TType* endType = nullptr;
  // GetSourceEnd begins from a socket object, GetSetEnd from attribute and socket numbers; both
  // return the last socket and report its attribute and type through pointers.
  EXPECT_EQ(alteration.GetSourceEnd(t, fixture->Socket("Т.А.1"), &endAttr, &endType), fixture->Socket("Т.А.3"));
  EXPECT_EQ(endAttr, fixture->Attr("Т.А"));
  EXPECT_EQ(alteration.GetSetEnd(t, kFirstOwnIda, 1, &endAttr, &endType), fixture->Socket("Т.А.4"));
  EXPECT_EQ(endType, fixture->Decl().GetType(15));  // the set transport crossed into its declared type
}

// Links that go round: 1 -> 2 -> 1 along every direction.
constexpr const char* kCyclicModel =
    "type Круг : 31\n"
    "  attr А : Число list array=2\n"
    "  socket А main in opt=0 get=Круг.А.2 set=Круг.А.2 ctx=Круг.А.2\n"
    "  socket А main get=Круг.А.1 set=Круг.А.1 ctx=Круг.А.1\n";

TEST_F(SocketAlteration, EveryChainWalkRaisesOnACycleInsteadOfHanging) {
  Use(kCyclicModel);
  const int32_t idt = Type("Круг").IDT;
  TSocket& start = *fixture->Socket("Круг.А.1");
  const TAttr& attr = *fixture->Attr("Круг.А");
  // The order matters. Socket 1 starts with option 0, which would answer AnyOption0Along at the
  // first socket, so that entry clears it to make the walk go round. The option then stays cleared
  // for the entries after it.
  const std::vector<std::pair<const char*, std::function<void()>>> walks = {
      {"WalkGet", [&] { int32_t t = idt, a = kFirstOwnIda, s = 1; alteration.WalkGet(t, a, s); }},
      {"WalkSet", [&] { int32_t t = idt, a = kFirstOwnIda, s = 1; alteration.WalkSet(t, a, s); }},
      {"GetSourceEnd", [&] { alteration.GetSourceEnd(idt, &start, nullptr, nullptr); }},
      {"GetSetEnd", [&] { alteration.GetSetEnd(idt, kFirstOwnIda, 1, nullptr, nullptr); }},
      {"HasListHop", [&] { alteration.HasListHop(start); }},
      {"AnyOption0Along", [&] { fixture->Socket("Круг.А.1")->SetOption(0, false); alteration.AnyOption0Along(start); }},
      {"ChainActivity", [&] { alteration.ChainActivity(start); }},
      {"MaxSourceElements", [&] { alteration.MaxSourceElements(attr, start); }},
  };
  for (const auto& [name, walk] : walks) {
    SCOPED_TRACE(name);
    const std::string error = ErrorOf(walk);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message gives the position and is checked only for its IDS part.
    EXPECT_EQ(error.rfind("Алгоритмическая ошибка ... цикл в цепочке сокетов", 0), 0u) << error;
    EXPECT_NE(error.find("IDS="), std::string::npos) << error;
  }
}

TEST_F(SocketAlteration, MaxSourceElementsCountsWholeArrayPairsOfEveryChain) {
  Use("type Т : 31\n"
      "  attr Цель : Число array=3\n"
      "  attr Шаг : Число array=5\n"
      "  attr Обратно : Число array=9\n"
      "  attr Контекст : Число array=7\n"
      "  socket Цель main in opt=0 get=Т.Шаг.1\n"
      "  socket Шаг get set=Т.Обратно.1\n"
      "  socket Обратно opt=0\n"
      "  socket Контекст opt=0\n");
  const TAttr& target = *fixture->Attr("Т.Цель");
  TSocket& start = *fixture->Socket("Т.Цель.1");
  // Only pairs whose socket has option 0 count, and the largest array wins. Цель gives 3, Шаг (5)
  // lacks the option, and the set link of Шаг.1 leads to Обратно with 9, so the result is 9.
  EXPECT_EQ(alteration.MaxSourceElements(target, start), 9);  // the set pair of the hop
  fixture->Socket("Т.Обратно.1")->SetOption(0, false);
  EXPECT_EQ(alteration.MaxSourceElements(target, start), 3);  // Шаг.1 does not serve the whole array
  fixture->Socket("Т.Шаг.1")->SetOption(0, true);
  // Цель gives 3 and Шаг now gives 5; Обратно no longer counts.
  EXPECT_EQ(alteration.MaxSourceElements(target, start), 5);
  // A context link is a pair of attribute and socket, so both pointers are set. Контекст then adds
  // 7 to the candidates 3 and 5.
  fixture->Socket("Т.Шаг.1")->GetCtxA = fixture->Attr("Т.Контекст");
  fixture->Socket("Т.Шаг.1")->GetCtxS = fixture->Socket("Т.Контекст.1");
  EXPECT_EQ(alteration.MaxSourceElements(target, start), 7);  // the context chain of the end
  start.SetOption(0, false);
  fixture->Socket("Т.Шаг.1")->SetOption(0, false);
  fixture->Socket("Т.Контекст.1")->SetOption(0, false);
  // With option 0 off on all four sockets no pair qualifies, and the answer is 0, not an error.
  EXPECT_EQ(alteration.MaxSourceElements(target, start), 0);
}

// ---- type and physics questions ----

TEST_F(SocketAlteration, TypesCompatibleRelatesClassesEitherWayAndCountsNumbersAsTheNumericRoot) {
  Use("type Персона : 31\n"
      "type Сотрудник : Персона\n"
      "type Склад : 31\n");
  TDeclaration& d = fixture->Decl();
  struct Case {
    const TType* required;
    const TType* offered;
    bool compatible;
  };
  // Two classes match when one descends from the other, in either order; Персона and Склад share
  // only the ancestor 31 and do not. A null type on either side gives false.
  const Case cases[] = {
      {&Type("Персона"), &Type("Сотрудник"), true},
      {&Type("Сотрудник"), &Type("Персона"), true},
      {&Type("Персона"), &Type("Склад"), false},
      {&Type("Персона"), d.GetType(15), false},
      {d.GetType(15), d.GetType(16), true},  // Число stands for "Числовые типы"
      {d.GetType(14), d.GetType(15), true},
      {d.GetType(10), d.GetType(15), false},
      {d.GetType(15), d.GetType(10), false},
      {nullptr, d.GetType(15), false},
      {d.GetType(15), nullptr, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TMetaStructAlteration::TypesCompatible(cases[i].required, cases[i].offered), cases[i].compatible);
  }
}

TEST_F(SocketAlteration, PhysicsAllowedReadsTheMaskByListKindAndInterval) {
  struct Case {
    uint8_t physic;
    uint8_t mask;
    bool allowed;
  };
  // The value's 0x04 bit asks for mask bit 4, its absence for 8; 0x10 and 0x20 ask for 16, and
  // 0x00 for 32. Both demands must hold: 0x14 passes 16 | 4, but 0x10 fails 32 | 8 although the 8
  // fits. The second row differs from the first only by bit 64, which alone causes the refusal.
  const Case cases[] = {
      {0x00, 128 | 32 | 8, true},       {0x00, 128 | 64 | 32 | 8, false}, {0x00, 128 | 16 | 8, false},
      {0x10, 128 | 16 | 8, true},       {0x20, 16 | 8, true},             {0x10, 32 | 8, false},
      {0x04, 32 | 4, true},             {0x04, 32 | 8, false},            {0x00, 32 | 4, false},
      {0x14, 16 | 4, true},
  };
  for (const Case& c : cases) {
    // The casts make the trace print numbers; a uint8_t would be written as a character.
    SCOPED_TRACE(::testing::Message() << int(c.physic) << " / " << int(c.mask));
    EXPECT_EQ(TMetaStructAlteration::PhysicsAllowed(c.physic, c.mask), c.allowed);
  }
  // Bit 64 can refuse a value by itself, as in the table, so it is left out of an otherwise full
  // mask to let 0x30 reach the choice that has no branch for it.
  EXPECT_EQ(ErrorOf([] { TMetaStructAlteration::PhysicsAllowed(0x30, 255 & ~64); }),
            "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
}

}  // namespace
}  // namespace kx::testing
