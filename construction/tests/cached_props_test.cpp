// The cached properties the constructor derives from the declaration for the run time: of types,
// attributes and sockets, the default outgoing functionals and their link bits, the record marks of
// shared source paths, the IDV check, the system references and the metadata diagnosis.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "engine/incoming_funcs.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_obj.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

// Incoming functionals of the tests: one whose first parameter takes lists and which asks for the
// type's before-modify events, and a calculating one that loses exactness when its source is finer
// than the attribute.
class TInFunc_CacheProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_CacheProbe, TIncomingFunc)
 public:
  // Parameters are numbered from 1 in the order they are added, and the models refer to them that
  // way: param=1 is the one that takes lists, param=2 the single one, which also accepts outgoing
  // functionals of whatever kind. The base declaration is filled first and then extended.
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    auto& in = static_cast<TInFuncDecl&>(decl);
    in.Params.AddParam("list", "", false, true);
    in.Params.AddParam("one", "", false, false).AcceptsAnyOutFunc = 1;
  }
  // With this mode the type that has the attribute gets a handler for event 1, which the first
  // test looks for.
  uint8_t GetLimitMode() const override { return 4; }
  // Keeps the place given by the last binding so that a test can compare it with the type and
  // attribute it expects.
  void Bind(const TFuncPnt& point) override {
    BoundType = point.GetType();
    BoundAttr = point.GetAttr();
    BoundKind = point.GetFuncKind();
  }
  TType* BoundType = nullptr;
  TAttr* BoundAttr = nullptr;
  uint8_t BoundKind = 0;
};
class TInFunc_CacheCalc : public TCalcIncomingFunc {
  KX_CLASS(TInFunc_CacheCalc, TCalcIncomingFunc)
 public:
  // With Цена at exactness 3 and Итог at 1, 3 > 1 means a loss; a source equal to the attribute or
  // coarser loses nothing.
  bool LosesExactness(const TFuncPnt& point, int32_t, int16_t sourceExactness) const override {
    return sourceExactness > point.GetAttr()->Exactness;
  }
};
// Outgoing functionals whose results are lists and single values.
class TOutFunc_CacheList : public TOutgoingFunc {
  KX_CLASS(TOutFunc_CacheList, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    // 156 is 128 + 16 + 8 + 4, while the single-valued functional below has 172, or 128 + 32 + 8 +
    // 4. The masks differ in 16 against 32, and that difference decides whether a list output
    // survives.
    static_cast<TOutFuncDecl&>(decl).KindMask = 156;
  }
};
class TOutFunc_CacheAtom : public TOutgoingFunc {
  KX_CLASS(TOutFunc_CacheAtom, TOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TOutgoingFunc::FillDecl(decl);
    static_cast<TOutFuncDecl&>(decl).KindMask = 172;
  }
};

// Fills the shared registry with just the four test classes and empties it at the end. The indexes
// returned by registration are kept because functionals are created by kind and index.
struct TCacheFuncs {
  TCacheFuncs() {
    TFuncManager& m = TFuncManager::Instance();
    m.Clear();
    Probe = m.RegisterClass(kFuncKindIncoming, TInFunc_CacheProbe::StaticClass());
    Calc = m.RegisterClass(kFuncKindIncoming, TInFunc_CacheCalc::StaticClass());
    ListOut = m.RegisterClass(kFuncKindOutgoing, TOutFunc_CacheList::StaticClass());
    AtomOut = m.RegisterClass(kFuncKindOutgoing, TOutFunc_CacheAtom::StaticClass());
  }
  ~TCacheFuncs() { TFuncManager::Instance().Clear(); }
  // Ownership is released here, so the result must go straight into a setter of an attribute or
  // socket; dropping it would leak the functional.
  static TFunctional* In(int32_t n) { return TFuncManager::Instance().CreateFunc(kFuncKindIncoming, n).release(); }
  static TFunctional* Out(int32_t n) { return TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, n).release(); }
  int32_t Probe = 0, Calc = 0, ListOut = 0, AtomOut = 0;
};

// A constructor over a declaration described for the fixture builder (no keeper).
class CachedProps : public ::testing::Test {
 public:  // the case tables reach the fixture's lookups
  // The old constructor goes first because it points to the declaration of the old fixture, which
  // the next line destroys. Idvlock is on unless a test asks otherwise, which keeps the IDV check
  // out of models that give no IDVs.
  void Use(std::string_view description, bool idvlock = true) {
    constructor.reset();
    fixture = std::make_unique<TDeclFixture>(description);
    constructor = std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(idvlock, true));
    constructor->Alteration().SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
  }
  void Calc() {
    // A valid declaration is not calculated again, so the flag is cleared to make each call do the
    // work anew.
    fixture->Decl().CacheValid = false;
    constructor->CalcCachedProps(true);
  }
  TType& T(std::string_view name) const { return *fixture->Type(name); }
  TAttr& A(std::string_view name) const { return *fixture->Attr(name); }
  TSocket& S(std::string_view name) const { return *fixture->Socket(name); }
  uint8_t Mark(std::string_view attr, int32_t ids) const { return A(attr).Sockets().GetMark(ids); }

  TConstructionUnits units;
  // Members are destroyed in reverse order: the constructor, then the fixture with its
  // functionals, and the registry is cleared only after them. Moving this member below the other
  // two would break that.
  TCacheFuncs funcs;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST_F(CachedProps, TypesGetTheirAtomClassChildrenHierarchyAndEventHandlers) {
  Use("type Узел : 31\n"
      "  attr Имя : строка\n"                   // 5
      "  attr Вверх : Узел rel=0,0,7,1\n"       // 6: a hierarchy end, forward
      "type Лист : Узел\n"
      "type Ветка : Узел\n"
      "  attr Вниз : Узел list rel=0,1,7,1\n");  // 7: the backward end
  A("Узел.Имя").SetLimitFunc(TCacheFuncs::In(funcs.Probe));
  Calc();
  EXPECT_EQ(T("строка").AtomClass, &TAtomString::Class);
  EXPECT_EQ(T("Узел").AtomClass, nullptr);
  // Лист and Ветка derive from Узел directly, which gives 2, and a type without descendants gets
  // 0.
  EXPECT_EQ(T("Узел").ChildCount, 2);
  EXPECT_EQ(T("Лист").ChildCount, 0);
  EXPECT_EQ(T("Узел").InternalRelAttr, &A("Узел.Вверх"));
  EXPECT_EQ(T("Ветка").InternalRelAttr, &A("Узел.Вверх"));  // inherited ones count, the backward end not
  // The inherited attribute subscribes its new type too.
  for (const char* name : {"Узел", "Лист"}) {
    TTypeEventHandler* handler = nullptr;
    // The first call must find a handler and the second must not, so there is exactly one for the
    // event. The handler variable doubles as the position from which the search goes on.
    ASSERT_TRUE(T(name).NextEventHandler(1, handler)) << name;
    EXPECT_EQ(handler->IDA, 5);
    EXPECT_EQ(handler->FuncKind, kLimitFunc);
    EXPECT_FALSE(T(name).NextEventHandler(1, handler));
  }
  // The functional is bound to its place in the class that owns the attribute.
  const auto& probe = static_cast<const TInFunc_CacheProbe&>(*A("Узел.Имя").GetInFunc(kLimitFunc));
  // Лист inherits the attribute and has a handler of its own, yet the functional object is one and
  // stays bound to Узел, where the attribute is declared.
  EXPECT_EQ(probe.BoundType, &T("Узел"));
  EXPECT_EQ(probe.BoundAttr, &A("Узел.Имя"));
  EXPECT_EQ(probe.BoundKind, kLimitFunc);
  // Handlers are rebuilt, not added to.
  Calc();
  TTypeEventHandler* handler = nullptr;
  ASSERT_TRUE(T("Узел").NextEventHandler(1, handler));
  EXPECT_FALSE(T("Узел").NextEventHandler(1, handler));
  EXPECT_TRUE(A("Узел.Вверх").IsInternalRelEnd);
  EXPECT_FALSE(A("Узел.Вверх").IsBackwardList);
  EXPECT_TRUE(A("Ветка.Вниз").IsBackwardList);
  EXPECT_FALSE(A("Узел.Имя").IsInternalRelEnd);
}

TEST_F(CachedProps, PrimaryMarkFollowsThePrimaryAttributeBothWays) {
  Use("type Товар : 31\n"
      "  attr Код : строка\n"
      "  attr Имя : строка\n");
  // The description does not name a primary attribute, so it is set on the type directly. The
  // calculation derives the mark on the attributes from this pointer.
  T("Товар").PrimaryAttr = &A("Товар.Код");
  Calc();
  EXPECT_TRUE(A("Товар.Код").IsPrimary);
  EXPECT_FALSE(A("Товар.Имя").IsPrimary);
  T("Товар").PrimaryAttr = &A("Товар.Имя");
  // The calculation has to visit both attributes: one gains the mark and the other, which is no
  // longer pointed to, has to lose it.
  Calc();
  EXPECT_FALSE(A("Товар.Код").IsPrimary);  // no longer primary: the mark goes at once
  EXPECT_TRUE(A("Товар.Имя").IsPrimary);
}

// A hierarchy relation of one class: Родитель is the forward end, Подотделы the backward one.
constexpr const char* kHierarchy =
    "type Отдел : 31\n"
    "  attr Подотделы : Отдел list rel=1,1,7,1\n"
    "  attr Родитель : Отдел rel=1,0,7,1\n"
    "  redefine Объект\n"
    "  socket Подотделы main in fk=2 get=Отдел.Подотделы.2\n"
    "  socket Подотделы get get=Отдел.Объект.1\n"
    "  socket Родитель get get=Отдел.Объект set=Отдел.Подотделы\n"
    "  socket Объект main set=Отдел.Родитель\n";

TEST_F(CachedProps, RelationEndsGetTheirOppositesAndALostOneRaises) {
  Use(kHierarchy);
  Calc();
  // The ends are paired by the rel numbers: both have 1, 7 and 1 and differ in the second, 0 for
  // the forward end and 1 for the backward one. The link is set in both directions.
  EXPECT_EQ(A("Отдел.Родитель").RelatedAttr, &A("Отдел.Подотделы"));
  EXPECT_EQ(A("Отдел.Подотделы").RelatedAttr, &A("Отдел.Родитель"));
  EXPECT_EQ(T("Отдел").InternalRelAttr, &A("Отдел.Родитель"));
  EXPECT_TRUE(A("Отдел.Подотделы").IsBackwardList);
  EXPECT_FALSE(A("Отдел.Родитель").IsBackwardList);
  // The backward end reads through a transport of the hierarchy relation.
  EXPECT_TRUE(S("Отдел.Подотделы.1").ViaInternalRel);
  // Socket 1 reads from this one, the transport, and carries the mark. The transport itself reads
  // from Объект and does not.
  EXPECT_FALSE(S("Отдел.Подотделы.2").ViaInternalRel);

  // The new attribute is a forward end with the numbers 1, 0, 1, 1, and the model has no backward
  // end to match it.
  Use(std::string(kHierarchy) + "  attr Потерянный : Отдел rel=1,0,1,1\n");
  EXPECT_EQ(ErrorOf([&] { Calc(); }), "Оппозитный атрибут не получен");
  // A calculation that raises must leave the cache invalid, so that half-filled properties are not
  // taken for finished ones and the next call calculates again.
  EXPECT_FALSE(fixture->Decl().CacheValid);
}

// Sockets of one model, each showing one property.
constexpr const char* kSocketModel =
    "type Заказ : 31\n"
    "  attr Строки : строка list\n"                                         // 5
    "  attr Сумма : Число\n"                                                // 6
    "  attr Итог : Число\n"                                                 // 7
    "  socket Строки main set=Заказ.Сумма.1\n"                              // 1 -> list parameter 1
    "  socket Строки main set=Заказ.Итог.1\n"                               // 2 -> single parameter 2
    "  socket Строки get\n"                                                 // 3 a transport
    "  socket Строки main set=Заказ.Сумма.2\n"                              // 4 -> a deactivated socket
    "  socket Сумма main in fk=2 param=1 get=Заказ.Строки.1 opt=5\n"        // 1
    "  socket Сумма param in fk=2 param=1 flags=1\n"                        // 2
    "  socket Сумма param set=Заказ.Итог.2\n"                               // 3 ctx closed by Итог.2
    "  socket Итог main in fk=2 param=2 get=Заказ.Строки.2\n"               // 1
    "  socket Итог main in fk=2 param=2 ctx2=Заказ.Сумма.3 get=Заказ.Итог.3\n"  // 2
    "  socket Итог main opt=2\n";                                           // 3: a source with S

TEST_F(CachedProps, SocketPropertiesFollowTheirChains) {
  Use(kSocketModel);
  // The probe sits in the calculating slot, fk=2 in the model. Its first parameter takes lists and
  // its second does not, which is what separates Строки.1 from Строки.2.
  A("Заказ.Сумма").SetCalcFunc(TCacheFuncs::In(funcs.Probe));
  A("Заказ.Итог").SetCalcFunc(TCacheFuncs::In(funcs.Probe));
  Calc();
  // A row names a socket, a function that reads one property from it, and the expected value, so
  // properties of different kinds share one loop.
  struct Row {
    const char* socket;
    std::function<bool(const TSocket&)> property;
    bool expected;
  };
  auto listOutput = [](const TSocket& s) { return s.ListOutput; };
  const Row rows[] = {
      {"Заказ.Строки.1", listOutput, true},    // its target parameter takes lists
      {"Заказ.Строки.2", listOutput, false},   // a single parameter
      {"Заказ.Строки.3", listOutput, true},    // a transport of a list
      {"Заказ.Строки.4", listOutput, false},   // the target's source is deactivated
      {"Заказ.Сумма.1", listOutput, false},    // not a list
      {"Заказ.Сумма.3", [](const TSocket& s) { return s.CtxClosed; }, true},
      {"Заказ.Итог.1", [](const TSocket& s) { return s.CtxClosed; }, false},  // a main socket
      {"Заказ.Итог.2", [](const TSocket& s) { return s.SourceHasS; }, true},
      {"Заказ.Итог.1", [](const TSocket& s) { return s.SourceHasS; }, false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.property(S(row.socket)), row.expected) << row.socket;
  // The attribute has a list output because at least one of its sockets does, here 1 and 3,
  // although 2 and 4 do not.
  EXPECT_TRUE(A("Заказ.Строки").HasListOutput);
  EXPECT_FALSE(A("Заказ.Итог").HasListOutput);
  // The reverse socket is Сумма.1, by option 5.
  EXPECT_TRUE(A("Заказ.Сумма").HasReverseSocket);
  EXPECT_FALSE(A("Заказ.Строки").HasReverseSocket);

  // A list-valued outgoing functional keeps the list output, a single-valued one ends it, and one
  // without its declaration is refused.
  S("Заказ.Строки.1").SetOutFunc(TCacheFuncs::Out(funcs.ListOut));
  // The properties are stored, not worked out on reading, so each change of the functional needs a
  // new calculation before the check.
  Calc();
  EXPECT_TRUE(S("Заказ.Строки.1").ListOutput);
  S("Заказ.Строки.1").SetOutFunc(TCacheFuncs::Out(funcs.AtomOut));
  Calc();
  EXPECT_FALSE(S("Заказ.Строки.1").ListOutput);
  // This object is made with new, not through the registry, so it never received a declaration.
  // Without one the calculation cannot tell a list result from a single one, and it raises.
  S("Заказ.Строки.1").SetOutFunc(new TOutFunc_CacheAtom);
  EXPECT_EQ(ErrorOf([&] { Calc(); }), "not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
}

TEST_F(CachedProps, SetTransportsAndTheStandardClassSuperObject) {
  // The rows for Работник vary one condition at a time: Один.1 is a set transport with option 0 on
  // a single attribute, Один.2 lacks the option, and Много.1 has it but belongs to a list. The
  // sockets added to type 31 show that the mark goes to the first of two like ones.
  Use("in 31\n"
      "  socket суперобъект main\n"
      "  socket суперобъект main\n"
      "type Работник : 31\n"
      "  attr Один : Работник\n"
      "  attr Много : Работник list\n"
      "  socket Один set opt=0\n"
      "  socket Один set\n"
      "  socket Много set opt=0\n");
  Calc();
  EXPECT_TRUE(S("Работник.Один.1").SortedTransport);
  EXPECT_FALSE(S("Работник.Один.2").SortedTransport);   // no option 0
  EXPECT_FALSE(S("Работник.Много.1").SortedTransport);  // a list
  EXPECT_TRUE(S("31.суперобъект.1").SuperObjectFirst);
  EXPECT_FALSE(S("31.суперобъект.2").SuperObjectFirst);
}

TEST_F(CachedProps, PropertiesOfTheSecondAndThirdPassesFollowSourcesAndTargets) {
  Use("type Т : 31\n"
      "  attr Коды : строка array=3\n"                         // 5
      "  attr Итог : Число\n"                                  // 6
      "  attr Цена : Число\n"                                  // 7
      "  attr Список : Т physic=24 rel=0,1,4,1\n"               // 8: a relation list kept outside
      "  attr Один : Т\n"                                      // 9
      "  attr Имя : строка\n"                                  // 10
      "  attr Сумма : Число\n"                                 // 11
      "  redefine Объект\n"
      "  socket Коды main opt=0\n"                             // Коды.1 serves the whole array
      "  socket Итог main in fk=2 param=1 get=Т.Коды.1\n"       // Итог.1
      "  socket Итог main in fk=2 param=1 get=Т.Цена.1\n"       // Итог.2
      "  socket Итог main in fk=2 param=2 opt=5 get=Т.Сумма.1\n"  // Итог.3: reverse
      "  socket Цена main opt=2 set=Т.Итог.2\n"                // Цена.1: active, into a functional without it
      "  socket Цена main opt=2 set=Т.Сумма.3\n"               // Цена.2: into a parameter taking any
      "  socket Список get\n"                                  // Список.1
      "  socket Список get get=Т.Объект set=Т.Список\n"         // Список.2
      "  socket Один set opt=0\n"                              // Один.1: a sorted set transport
      "  socket Имя get get=Т.Объект.1\n"                      // Имя.1 reads the object itself
      "  socket Сумма main in get=Т.Имя.1\n"                   // Сумма.1: a self source
      "  socket Сумма main get=Т.Список.1\n"                   // Сумма.2: through a list transport
      "  socket Сумма main in fk=2 param=2\n"                  // Сумма.3
      "  socket Объект main set=Т.Один.1\n");
  A("Т.Итог").SetCalcFunc(TCacheFuncs::In(funcs.Calc));
  // Exactness is set by hand on both attributes, 1 here and 3 on the source, so that the
  // comparison in the test functional comes out true for Итог.2.
  A("Т.Итог").Exactness = 1;
  A("Т.Цена").Exactness = 3;  // finer than Итог: the calculation loses exactness
  A("Т.Сумма").SetCalcFunc(TCacheFuncs::In(funcs.Probe));
  A("Т.Список").SetOption(5, true);
  Calc();
  // The 3 comes from array=3 of Коды: Итог.1 reads Коды.1, which serves the whole array, so the
  // count reaches the reader as well as the source.
  EXPECT_EQ(S("Т.Итог.1").ElementCount, 3);
  EXPECT_EQ(S("Т.Коды.1").ElementCount, 3);  // spread along the source chain
  EXPECT_TRUE(S("Т.Итог.1").ArrayReachable);
  // Цена is no array, so a source that reads it keeps the count 0 and is not array reachable.
  EXPECT_EQ(S("Т.Итог.2").ElementCount, 0);
  EXPECT_FALSE(S("Т.Итог.2").ArrayReachable);
  EXPECT_TRUE(S("Т.Итог.2").CalcExactness);
  EXPECT_FALSE(S("Т.Итог.1").CalcExactness);  // Коды is no finer
  EXPECT_FALSE(S("Т.Сумма.1").CalcExactness);  // not a calculating functional
  // Цена.1 leads to Итог.2, whose functional declares no parameter that accepts everything. Цена.2
  // leads to parameter 2 of the probe, which has AcceptsAnyOutFunc set.
  EXPECT_FALSE(S("Т.Цена.1").TargetParamFlag);
  EXPECT_TRUE(S("Т.Цена.2").TargetParamFlag);
  // Список.2 reads from the object and sets Список itself, which closes the transport on its own
  // attribute. Список.1 has neither connection.
  EXPECT_TRUE(S("Т.Список.2").SelfListTransport);
  EXPECT_FALSE(S("Т.Список.1").SelfListTransport);
  // Found over two steps: Сумма.1 reads Имя.1, and Имя.1 reads the object itself.
  EXPECT_TRUE(A("Т.Сумма").HasSelfSource);
  EXPECT_FALSE(A("Т.Итог").HasSelfSource);
  EXPECT_FALSE(S("Т.Итог.3").ListReverse);  // its source passes no list
  // A deactivated target, or one whose functional is a family base, takes any outgoing functional.
  A("Т.Итог").Sockets().SetFlags(2, 1);
  Calc();
  EXPECT_TRUE(S("Т.Цена.1").TargetParamFlag);
  // The socket is made active again first, so that the next true answer comes from the replaced
  // functional and not from the deactivated target.
  A("Т.Итог").Sockets().SetFlags(2, 0);
  // No class of this name is registered, so a substitute takes the slot. It declares no parameters
  // of its own to check an outgoing functional against.
  A("Т.Итог").SetCalcFunc(TFuncManager::Instance().CreateSubstitute("TInFunc_Unknown", kFuncKindIncoming).release());
  Calc();
  EXPECT_TRUE(S("Т.Цена.1").TargetParamFlag);
}

TEST_F(CachedProps, AReverseSocketReadingThroughAListTransportIsAListReverse) {
  Use("type Т : 31\n"
      "  attr Список : строка list\n"                 // 5
      "  attr Один : строка\n"                        // 6
      "  attr Итог : строка\n"                        // 7
      "  socket Список get\n"                         // Список.1
      "  socket Один main get=Т.Список.1\n"           // Один.1: reads the list through its transport
      "  socket Итог main in opt=5 get=Т.Один.1\n"    // Итог.1
      "  socket Итог main in opt=5 get=Т.Список.1\n"  // Итог.2
      "  socket Итог main in get=Т.Один.1\n");        // Итог.3: not reverse
  Calc();
  // The chain runs from Итог.1 to Один.1 and on to the transport Список.1. The two neighbours each
  // break one condition: Итог.2 reads the transport directly, and Итог.3 is not a reverse socket.
  EXPECT_TRUE(S("Т.Итог.1").ListReverse);
  EXPECT_FALSE(S("Т.Итог.2").ListReverse);  // the transport is not followed by one
  EXPECT_FALSE(S("Т.Итог.3").ListReverse);
}

TEST_F(CachedProps, SharedTransportLinksOfTwoSourcesAreMarked) {
  Use("type Склад : 31\n"
      "  attr Имя : строка\n"                                                     // 5
      "type Товар : 31\n"
      "  attr Склад : Склад\n"                                                    // 5
      "  attr Имя : строка\n"                                                     // 6
      "  attr Место : строка\n"                                                   // 7
      "  socket Склад get get=Склад.Имя.1\n"                                      // 1
      "  socket Склад get get=Склад.Имя.2\n"                                      // 2
      "  socket Склад get get=Склад.Имя.3\n"                                      // 3
      "  socket Имя main in fk=2 get=Товар.Склад.1\n"                             // 1
      "  socket Имя main in fk=2 get=Товар.Склад.2\n"                             // 2
      "  socket Место main in fk=2 get=Товар.Склад.3\n"                           // 1: another attribute
      "in Склад\n"
      "  socket Имя main\n"
      "  socket Имя main\n"
      "  socket Имя main\n");
  Calc();
  // Имя has two sources, and both start through Склад, by its sockets 1 and 2, so the two links
  // share the way to the same record and both get the mark. Socket 3 goes the same way but serves
  // Место, which has a single source.
  EXPECT_EQ(Mark("Товар.Склад", 1), 1);
  EXPECT_EQ(Mark("Товар.Склад", 2), 1);
  EXPECT_EQ(Mark("Товар.Склад", 3), 0);  // the only source of its attribute
  // Pass 3 clears what no longer holds.
  S("Товар.Имя.2").GetS = nullptr;
  // Both halves of the connection are cleared, so the second source of Имя reads from nowhere. One
  // source is left over Склад, and there is nothing to share with.
  S("Товар.Имя.2").GetA = nullptr;
  Calc();
  EXPECT_EQ(Mark("Товар.Склад", 1), 0);
}

TEST_F(CachedProps, OutgoingFunctionalsGetLinkBitsAndMissingOnesTheDefault) {
  Use("type Заказ : 31\n"
      "  attr Сумма : Число\n"                                             // 5
      "  attr Итог : Число\n"                                              // 6
      "  attr Строки : строка list\n"                                      // 7
      "  socket Сумма main set=Заказ.Итог.1 ctx=Заказ.Итог.2\n"             // 1: bits 1 and 4
      "  socket Сумма main ctx2=Заказ.Итог.2\n"                            // 2: bit 2
      "  socket Сумма param\n"                                             // 3: gets the default
      "  socket Сумма main in\n"                                           // 4: incoming, none
      "  socket Строки main\n"                                             // 1: a list's default
      "  socket Итог main in ctx=Заказ.Сумма.3\n"
      "  socket Итог param\n");
  TFuncManager& registry = TFuncManager::Instance();
  // The defaults are standard classes, which the fixture's registry of four test classes lacks, so
  // it is emptied and filled again. No functional has been created yet at this point, and the
  // fixture's destructor clears the new content too.
  registry.Clear();
  registry.RegisterStandardClasses();
  BindFunctionalsMembers(registry);
  // This index is for the functional given to single values; the two sockets below receive it
  // before the calculation, which then has to add link bits to functionals that already exist.
  const int32_t atomEqual = registry.GetDefaultOutFunc(false, false);
  for (const char* name : {"Заказ.Сумма.1", "Заказ.Сумма.2"})
    S(name).SetOutFunc(registry.CreateFunc(kFuncKindOutgoing, atomEqual).release());
  Calc();
  auto options = [&](const char* name) { return static_cast<const TOutgoingFunc*>(S(name).GetOutFunc())->Options; };
  // Сумма.1 has a set connection, bit 1, and a ctx connection, bit 4, together 5. Сумма.2 has just
  // ctx2, which is bit 2.
  EXPECT_EQ(options("Заказ.Сумма.1"), kOutLinkNear | kOutLinkFar);
  EXPECT_EQ(options("Заказ.Сумма.2"), kOutLinkNear2);
  // Сумма.3 had no functional before the calculation. The default follows the value: a single one
  // gets TOutFunc_AtomEqual and a list gets TOutFunc_ListEqual.
  EXPECT_EQ(S("Заказ.Сумма.3").GetOutFunc()->ClassName(), "TOutFunc_AtomEqual");
  EXPECT_EQ(S("Заказ.Строки.1").GetOutFunc()->ClassName(), "TOutFunc_ListEqual");
  // An incoming socket receives no default, so code that walks over sockets must expect an empty
  // functional here.
  EXPECT_EQ(S("Заказ.Сумма.4").GetOutFunc(), nullptr);
}

TEST_F(CachedProps, ASecondCalculationOfAValidDeclarationChangesAndLogsNothing) {
  Use(kSocketModel);
  A("Заказ.Сумма").SetCalcFunc(TCacheFuncs::In(funcs.Probe));
  // Store 4 with an incoming socket makes the diagnosis write to the log. Without such a line,
  // equal log sizes before and after would prove nothing.
  A("Заказ.Сумма").Store = 4;  // a finding
  TLogCapture log;
  Calc();
  const size_t lines = log.Get().size();
  EXPECT_GT(lines, 0u);
  EXPECT_TRUE(fixture->Decl().CacheValid);
  S("Заказ.Строки.1").ListOutput = false;  // would be set again by a calculation that ran
  // Called directly and not through Calc, which would clear the valid flag and force the work to
  // be done.
  constructor->CalcCachedProps(true);
  EXPECT_FALSE(S("Заказ.Строки.1").ListOutput);
  EXPECT_EQ(log.Get().size(), lines);
}

// The first fields set up the declaration and the constructor; the last two are the expected
// outcome, whether the check raises and whether the declaration is marked as working without IDVs.
struct IdvCase {
  const char* what;
  bool idvlock;
  int32_t version;
  const char* task;
  int storage;
  bool raises;
  bool noIDV;
};

TEST_F(CachedProps, TheIdvCheckAndTheApplicationWithoutIdvs) {
  // The first row meets the conditions of the check and raises. Each later row changes one thing,
  // the task, the version, Idvlock or the storage, and that one change is enough to let the
  // declaration through.
  const IdvCase cases[] = {
      {"checked", false, 15, "{A}", 0, true, false},
      {"the task without IDVs", false, 15, "{7821EEAF-007A-4A01-910D-9E8843719B7D}", 0, false, true},
      {"an older version", false, 14, "{A}", 0, false, false},
      {"Idvlock", true, 15, "{A}", 0, false, false},
      {"dynamic storage", false, 15, "{A}", 1, false, false},
  };
  for (const IdvCase& c : cases) {
    Use("type Товар : 31\n  attr Код : строка\n", c.idvlock);
    TDeclaration& d = fixture->Decl();
    d.ConstructorVersion = c.version;
    d.TaskUID = c.task;
    // Every attribute has its IDV but Товар.Код.
    for (TType* type = nullptr; d.NextType(type);)
      for (TAttr* attr = nullptr; type->NextAttr(attr);) type->Attrs().SetOrder(attr->IDA, 1);
    // This must come after the loop, which gives each attribute the IDV 1. Taking it away from one
    // attribute makes sure that the error can name just that one.
    T("Товар").Attrs().SetOrder(A("Товар.Код").IDA, 0);
    A("Товар.Код").Store = static_cast<uint8_t>(c.storage);
    const std::string error = ErrorOf([&] { Calc(); });
    if (c.raises)
      EXPECT_EQ(error, "Атрибут не получил IDV: Товар.Код (" + std::to_string(T("Товар").IDT) + ".5)") << c.what;
    else
      EXPECT_EQ(error, "(no error)") << c.what;
    // The cache becomes valid in the cases that pass, including those that skip the check, and
    // stays invalid in the one that raises.
    EXPECT_EQ(d.CacheValid, !c.raises) << c.what;
    EXPECT_EQ(d.NoIDV, c.noIDV) << c.what;
  }
}

// The IDV check inside an applied session: the failure rolls the session back.
class IdvSession : public ConstructorBench {};

TEST_F(IdvSession, AnAttributeWithoutIdvRollsTheAppliedSessionBack) {
  // Every attribute has its IDV in the stored file.
  std::unique_ptr<TDeclaration> model = BuildDeclaration(kSmallModel);
  for (TType* type = nullptr; model->NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);) type->Attrs().SetOrder(attr->IDA, 1);
  TFileMetaDeclKeeper::SaveDeclarationToFile(*model, FileName());
  keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
  // Idvlock is off here, since the check is not made with it on. That is also why the stored model
  // needs IDVs throughout: the reload below runs the same check.
  constructor = std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(false, true));
  constructor->SetKeeper(keeper.get());
  constructor->Reload(false);
  EXPECT_TRUE(Decl().CacheValid);
  const int32_t person = Decl().Types().FindByName("Персона"_cp)->IDT;
  const std::string error = ErrorOf([&] {
    constructor->Alter([&] {
      // The lost IDV is what makes the closing calculation fail. The new name has nothing to do
      // with the error and serves as a trace: it appears in the message and must be gone after the
      // roll back.
      Decl().GetType(person)->Attrs().SetOrder(5, 0);
      Decl().GetType(person)->name = "Лицо"_cp;
    });
  });
  EXPECT_EQ(error, "Атрибут не получил IDV: Лицо.Имя (" + std::to_string(person) + ".5)");
  // Rolled back: the declaration is the stored one again, checked and valid.
  EXPECT_EQ(Decl().GetType(person)->name, "Персона"_cp);
  EXPECT_EQ(Decl().GetType(person)->Attrs().GetOrder(5), 1);
  EXPECT_TRUE(Decl().CacheValid);
  // The saved file still has the old name, so the failure came before the changes were stored.
  EXPECT_EQ(Saved()->GetType(person)->name, "Персона"_cp);
}

TEST_F(CachedProps, SystemReferencesAreFoundByGuidOrAreNone) {
  Use("type Товар : 31\n  attr Код : строка\n");
  Calc();
  const TTypes& types = fixture->Decl().Types();
  // A missing system type or attribute is no error: the reference stays null, and code that uses
  // it has to allow for that.
  EXPECT_EQ(fixture->Decl().UserClass, nullptr);
  EXPECT_EQ(types.LocalVarsType, nullptr);
  EXPECT_EQ(types.ExternalDataType, nullptr);
  EXPECT_EQ(types.TrashAttr, nullptr);

  Use("type Пользователи : 31 guid={EEFF6B86-A740-4C82-B4CE-B7D04E644032}\n"
      "  attr Имя : строка guid={F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}\n"
      "  attr Пароль : строка guid={169C5EE2-E754-4627-BFAA-C38835546F40}\n"
      "  attr Столы : строка guid={933288D6-9EE0-461A-BBE8-1D90C23799A0}\n"
      "  attr Переменные : строка guid={27070BF3-5C2C-4D17-ADCC-1812BA9F392A}\n"
      "type Внешние : 2 guid={C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}\n");
  // These three attributes belong to the standard superclass, not to the types described above, so
  // their GUIDs are set on the objects before the calculation.
  A("Суперкласс.Тип").GUID = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";
  A("Суперкласс.Удален").GUID = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";
  A("Суперкласс.Объект").GUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
  Calc();
  TDeclaration& d = fixture->Decl();
  // The references are matched by GUID, so the captions in the model play no part; Тип ends up as
  // TrashAttr simply because it was given that GUID.
  EXPECT_EQ(d.UserClass, &T("Пользователи"));
  EXPECT_EQ(d.Types().UserNameAttr, &A("Пользователи.Имя"));
  EXPECT_EQ(d.Types().UserPasswordAttr, &A("Пользователи.Пароль"));
  EXPECT_EQ(d.Types().UserDesktopsAttr, &A("Пользователи.Столы"));
  // The attribute Переменные carries the right GUID, but this model has no local variables type,
  // and the reference needs both.
  EXPECT_EQ(d.UserVarsAttr, nullptr);  // without the local variables type
  EXPECT_EQ(d.Types().TrashAttr, &A("Суперкласс.Тип"));
  EXPECT_EQ(d.DataVersionAttr, &A("Суперкласс.Удален"));
  EXPECT_EQ(d.Types().CurrentUserAttr, &A("Суперкласс.Объект"));
  EXPECT_EQ(d.Types().ExternalDataType, &T("Внешние"));
}

TEST_F(CachedProps, TheDiagnosisReportsEachFindingOnce) {
  struct Case {
    const char* what;
    const char* model;
    // Changes the described model before the calculation, for what the description does not
    // express, such as a substitute functional. It receives the fixture because the table needs
    // its lookups.
    std::function<void(CachedProps&)> prepare;
    const char* finding;  // none: a clean model
  };
  const Case cases[] = {
      {"clean", "type Т : 31\n  attr Сумма : Число\n  socket Сумма main in opt=2\n", nullptr, nullptr},
      {"open context", "type Т : 31\n  attr Сумма : Число store=4\n  socket Сумма main in\n", nullptr,
       "Т.Сумма: недопустимо входящее соединение у открытого контекста"},
      {"dynamic with an active source",
       "type Т : 31\n  attr Цена : Число\n  attr Сумма : Число store=1\n  socket Цена main opt=2\n"
       "  socket Сумма main in get=Т.Цена.1\n",
       nullptr, "Т.Сумма: активный входящий источник у динамического атрибута"},
      {"dynamic and active", "type Т : 31\n  attr Сумма : Число store=1\n  socket Сумма main in opt=4\n", nullptr,
       "Т.Сумма: недопустимо исходящая активность (динамика или открытый контекст)"},
      {"additive without a key", "type Т : 31\n  attr Сумма : Число\n",
       [](CachedProps& t) {
         // The analytic class is not among the four registered ones, so a substitute is created
         // under its name. Сумма has no key in this model, which is the finding.
         t.A("Т.Сумма").SetCalcFunc(TFuncManager::Instance().CreateSubstitute("TInFunc_AdditiveAnalytic", 0).release());
       },
       "Т.Сумма: У аддитивной аналитики не задан ключ"},
      {"additive over additive",
       "type Т : 31\n  attr Итог : Число key=Число\n  attr Сумма : Число key=Число\n  socket Итог main\n"
       "  socket Сумма main in get=Т.Итог.1\n",
       [](CachedProps& t) {
         // Both attributes have keys, so the rule about a missing key stays quiet. Сумма reads
         // Итог, and one additive analytic feeding another is what is reported.
         for (const char* name : {"Т.Итог", "Т.Сумма"})
           t.A(name).SetCalcFunc(TFuncManager::Instance().CreateSubstitute("TInFunc_AdditiveAnalytic", 0).release());
       },
       "Т.Сумма: источник второго уровеня аддитивной аналитики построен некорректно"},
  };
  const std::string header = "omMetaConstructor: ВНИМАНИЕ! Необходима/желательна корректировка метаданных ...";
  for (const Case& c : cases) {
    Use(c.model);
    if (c.prepare) c.prepare(*this);
    TLogCapture log;
    Calc();
    // Other parts may write to the log as well, so just the lines with the constructor's prefix
    // are compared.
    std::vector<std::string> block;
    for (const std::string& line : log.Get())
      if (line.rfind("omMetaConstructor", 0) == 0) block.push_back(line);
    if (!c.finding) {
      EXPECT_TRUE(block.empty()) << c.what;
      // The return value tells whether something was found, so a caller can use it without reading
      // the log.
      EXPECT_FALSE(constructor->DiagnoseMetadata(false)) << c.what;
      continue;
    }
    // A report has four lines: an empty one, 54 plus signs, the heading and the finding. The whole
    // block is compared, so a finding written twice, or a second one, fails the test.
    const std::vector<std::string> expected = {"omMetaConstructor: ", "omMetaConstructor: " + std::string(54, '+'),
                                               header, std::string("omMetaConstructor: ") + c.finding};
    EXPECT_EQ(block, expected) << c.what;
    EXPECT_TRUE(constructor->DiagnoseMetadata(false)) << c.what;
  }
}

TEST_F(CachedProps, ADeclarationThatIsNotCurrentIsPreparedAndSurvives) {
  auto declaration = BuildDeclaration("type Заказ : 31\n  attr Строки : строка list\n  socket Строки get\n");
  TMetaConstructor current(TMetaConstructorParams::CreateDefault());
  // The constructor was given no declaration of its own; it works on the one passed in. The
  // declaration still belongs to the test and is read again after the call.
  current.CalcDeclarationCache(*declaration);
  EXPECT_TRUE(declaration->CacheValid);
  TType* order = declaration->Types().FindByName("Заказ"_cp);
  ASSERT_NE(order, nullptr);
  // Строки is a list with a transport socket, so a true value shows that the socket pass and the
  // attribute pass both ran on this declaration.
  EXPECT_TRUE(order->GetAttr(5)->HasListOutput);
}

}  // namespace
}  // namespace kx::testing
