// Relation ends, sortings and routes as the metadata constructor reads them from relation words and
// socket chains: the other end, the relation socket's choice, what a sorting sorts and is keyed by,
// routes rebuilt from sockets and their hops, half references, and the embedding connection's sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/test_functionals.h"
#include "construction/virtual_meta.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/tests/temp_folder.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

std::string EndsText(std::string_view cp) { return ToUtf8(cp); }

// A constructor over a declaration described for the fixture builder (no keeper).
class RelationBench : public ::testing::Test {
 protected:
  void Use(std::string_view description) {
    constructor.reset();
    fixture = std::make_unique<TDeclFixture>(description);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    // Placed without the recalculation a replacement runs: the model keeps a relation end without its
    // socket on purpose, which the cached properties would refuse.
    constructor->Alteration().SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
  }
  TType& T(std::string_view name) const { return *fixture->Type(name); }
  TAttr& A(std::string_view name) const { return *fixture->Attr(name); }
  int32_t IDA(std::string_view name) const { return A(name).IDA; }
  int32_t IDT(std::string_view name) const { return T(name).IDT; }

  TempFolder tmp;
  TConstructionUnits units;
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
};

// Отдел.Работники (backward, 6) and Работник.Отдел (forward, 5) are one relation: the forward end's
// relation socket is a get transport from Отдел's "Объект" back to Работники; the backward end's is a
// main socket whose chain reads Работник's "Объект" and sets Работник.Отдел two links on. Three
// sortings of Работники (by name, by the logic filter, by both) and a hierarchy relation of Отдел.
constexpr const char* kRelationModel =
    "type Отдел : 31\n"
    "type Работник : 31\n"
    "  attr Отдел : Отдел rel=1,0,1,1\n"                  // 5
    "  attr Имя : строка\n"                               // 6
    "  attr Активен : 4\n"                                // 7
    "  redefine Объект\n"
    "  socket Отдел get get=Отдел.Объект set=Отдел.Работники\n"
    "  socket Имя param\n"
    "  socket Активен param\n"
    "  socket Объект main set=Работник.Отдел\n"                            // 1: the backward end's far socket
    "  socket Объект main set=Работник.Отдел ctx=Работник.Имя.1\n"          // 2: sorting by name
    "  socket Объект main set=Работник.Отдел ctx=Работник.Активен.1\n"      // 3: sorting by the filter
    "  socket Объект main set=Работник.Отдел ctx=Работник.Имя.1 ctx2=Работник.Активен.1\n"  // 4: both
    "in Отдел\n"
    "  attr Название : строка\n"                          // 5
    "  attr Работники : Работник list rel=1,1,1,1 key=Работник\n"  // 6
    "  attr Пусто : строка\n"                             // 7
    "  attr Потерянный : Работник rel=1,0,1,1\n"          // 8: a relation end without its socket
    "  attr Поимени : Работник list rel=2,1,1,1 key=строка\n"      // 9
    "  attr Пофильтру : Работник list rel=2,1,1,1 key=строка\n"    // 10
    "  attr Пообоим : Работник list rel=2,1,1,1 key=строка\n"      // 11
    "  attr Чужой : Работник list rel=0,0,0,0 link=7 key=строка\n"  // 12: a link but no role
    "  attr Подотделы : Отдел list rel=1,1,7,1\n"         // 13
    "  attr Родитель : Отдел rel=1,0,7,1\n"               // 14
    "  redefine Объект\n"
    "  socket Работники main in fk=2 get=Отдел.Работники.2\n"
    "  socket Работники get get=Работник.Объект.1\n"
    "  socket Работники get get=Работник.Объект.2\n"
    "  socket Работники get get=Работник.Объект.3\n"
    "  socket Работники get get=Работник.Объект.4\n"
    "  socket Поимени main in fk=2 get=Отдел.Работники.3\n"
    "  socket Пофильтру main in fk=2 get=Отдел.Работники.4\n"
    "  socket Пообоим main in fk=2 get=Отдел.Работники.5\n"
    "  socket Подотделы main in fk=2 get=Отдел.Подотделы.2\n"
    "  socket Подотделы get get=Отдел.Объект.1\n"
    "  socket Родитель get get=Отдел.Объект set=Отдел.Подотделы\n"
    "  socket Объект main set=Отдел.Родитель\n";

class RelationEnds : public RelationBench {
 protected:
  void SetUp() override {
    Use(kRelationModel);
    auto setOut = [&](const char* socket, std::string_view className) {
      fixture->Socket(socket)->SetOutFunc(TFuncManager::Instance().CreateSubstitute(className, kFuncKindOutgoing).release());
    };
    setOut("Работник.Объект.3", "TOutFunc_EqualWithLogicLocker");
    setOut("Работник.Объект.4", "TOutFunc_EqualWithKeyAndLogicLocker");
    T("Работник").PrimaryAttr = &A("Работник.Имя");
  }
};

TEST_F(RelationEnds, TheOtherEndOfForwardAndBackwardEnds) {
  struct TRow {
    const char* End;
    const char* Opposite;
  };
  const TRow rows[] = {
      {"Работник.Отдел", "Отдел.Работники"},
      {"Отдел.Работники", "Работник.Отдел"},
      {"Отдел.Подотделы", "Отдел.Родитель"},
      {"Отдел.Родитель", "Отдел.Подотделы"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.End);
    TAttr& end = A(r.End);
    TType& owner = *fixture->Type(std::string(r.End).substr(0, std::string(r.End).find('.')));
    EXPECT_EQ(constructor->GetOppositeIDA(owner, end.IDA), IDA(r.Opposite));
    EXPECT_EQ(constructor->GetOppositeIDAByIDT(owner.IDT, end.IDA), IDA(r.Opposite));
    EXPECT_EQ(constructor->GetOppositeIDAOf(TAttrAddr(owner.IDT, end.IDA)), IDA(r.Opposite));
    TType* other = nullptr;
    EXPECT_EQ(constructor->GetOppositeAttr(owner, end.IDA, &other), &A(r.Opposite));
    EXPECT_EQ(other, end.AType);
    EXPECT_EQ(constructor->GetOppositeAttrOf(TAttrAddr(owner.IDT, end.IDA), nullptr), &A(r.Opposite));
  }
  // The relation socket itself.
  EXPECT_EQ(constructor->GetRelationSocket(T("Работник"), 5), fixture->Socket("Работник.Отдел.1"));
  EXPECT_EQ(constructor->GetRelationSocket(T("Отдел"), 6), fixture->Socket("Отдел.Работники.1"));
}

TEST_F(RelationEnds, AnAttributeWithoutRelationAndAnEndWithoutItsSocketAreRefused) {
  TType& department = T("Отдел");
  const std::string notReference = EndsText(kNotReferenceAttr);
  EXPECT_EQ(ErrorOf([&] { constructor->GetOppositeIDA(department, IDA("Отдел.Пусто")); }), notReference);
  EXPECT_EQ(ErrorOf([&] { constructor->GetRelationSocket(department, IDA("Отдел.Пусто")); }), notReference);
  EXPECT_EQ(ErrorOf([&] { constructor->GetOppositeIDA(department, 99); }), notReference);  // no attribute there
  EXPECT_EQ(ErrorOf([&] { constructor->GetOppositeIDAByIDT(999, 5); }), notReference);
  // A relation end whose relation socket is missing: no other end.
  EXPECT_EQ(constructor->GetRelationSocket(department, IDA("Отдел.Потерянный")), nullptr);
  EXPECT_EQ(constructor->GetOppositeIDA(department, IDA("Отдел.Потерянный")), 0);
  EXPECT_EQ(ErrorOf([&] { constructor->GetOppositeAttr(department, IDA("Отдел.Потерянный"), nullptr); }),
            EndsText(kNoOppositeAttr));
}

TEST_F(RelationEnds, TheOutwardModelFindsTheSameEndsThroughTheConstructor) {
  TScopedMetaConstructor published(constructor.get());
  TOMGlobal& om = GetOMGlobal();
  om.Init(1);
  struct TRow {
    const char* End;
    bool Base, Back, Sorting;
    const char* Opposite;   // none: no other end
    const char* BaseAttr;   // the forward end of the relation; none for no relation base
  };
  const TRow rows[] = {
      {"Работник.Отдел", true, false, false, "Отдел.Работники", "Работник.Отдел"},
      {"Отдел.Работники", true, true, false, "Работник.Отдел", "Работник.Отдел"},
      {"Отдел.Поимени", false, false, true, "Работник.Отдел", nullptr},
      {"Отдел.Потерянный", true, false, false, nullptr, "Отдел.Потерянный"},
      {"Отдел.Пусто", false, false, false, nullptr, nullptr},
  };
  auto ofName = [&](const char* name) -> TOMAttr* {
    const std::string text(name);
    TOMType* type = om.GetType(IDT(text.substr(0, text.find('.'))));
    return type ? type->GetAttr(IDA(name)) : nullptr;
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.End);
    TOMAttr* end = ofName(r.End);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->IsRelationBase(), r.Base);
    EXPECT_EQ(end->IsBackRelationBase(), r.Back);
    EXPECT_EQ(end->IsSortingAttr(), r.Sorting);
    EXPECT_EQ(end->GetOppositeAttr(), r.Opposite ? ofName(r.Opposite) : nullptr);
    EXPECT_EQ(end->GetRelationBaseAttr(), r.BaseAttr ? ofName(r.BaseAttr) : nullptr);
  }
  // The relation list to Работник, not one of its sortings.
  EXPECT_EQ(om.GetType(IDT("Отдел"))->FindRelationAttrTo(om.GetType(IDT("Работник"))), ofName("Отдел.Работники"));
  om.Done();
}

TEST_F(RelationEnds, SortingsAreReadFromTheirSockets) {
  TType& department = T("Отдел");
  for (const char* sorting : {"Отдел.Поимени", "Отдел.Пофильтру", "Отдел.Пообоим"})
    EXPECT_EQ(constructor->GetSortingBase(department, IDA(sorting)), &A("Отдел.Работники")) << sorting;
  // The key attribute: of the key route for a sorting, the primary attribute for a relation list.
  struct TKeyRow {
    const char* Attr;
    int32_t Key;
  };
  const TKeyRow keys[] = {{"Отдел.Поимени", IDA("Работник.Имя")},
                          {"Отдел.Пофильтру", 0},  // a filter only
                          {"Отдел.Пообоим", IDA("Работник.Имя")},
                          {"Отдел.Работники", IDA("Работник.Имя")},
                          {"Отдел.Пусто", 0},          // no relation, no key type
                          {"Отдел.Потерянный", 0}};   // not a list
  for (const TKeyRow& r : keys) EXPECT_EQ(constructor->GetSortingKeyIDA(department, IDA(r.Attr)), r.Key) << r.Attr;
  EXPECT_EQ(ErrorOf([&] { constructor->GetSortingKeyIDA(department, IDA("Отдел.Чужой")); }),
            EndsText(kIfElsePrefix) + "isSortingAttr(Attr)");

  TAttr& list = A("Отдел.Работники");
  TAttr* name = &A("Работник.Имя");
  TAttr* active = &A("Работник.Активен");
  EXPECT_EQ(constructor->FindSorting(department, list, nullptr, name), &A("Отдел.Поимени"));
  EXPECT_EQ(constructor->FindSorting(department, list, active, nullptr), &A("Отдел.Пофильтру"));
  EXPECT_EQ(constructor->FindSorting(department, list, active, name), &A("Отдел.Пообоим"));
  EXPECT_EQ(constructor->FindSorting(department, list, nullptr, active), nullptr);
  EXPECT_EQ(constructor->FindSorting(department, A("Отдел.Подотделы"), nullptr, name), nullptr);
  EXPECT_EQ(ErrorOf([&] { constructor->FindSorting(department, list, nullptr, nullptr); }),
            "(KeyAttr = nil) and (FilterAttr = nil)");
}

TEST_F(RelationEnds, TheSeamAnswersSortingsFromTheSameSockets) {
  TOMMetaConstructor& seam = *constructor;
  const int32_t department = IDT("Отдел");
  EXPECT_EQ(seam.GetSortingBaseAttr(department, A("Отдел.Пообоим")), &A("Отдел.Работники"));
  EXPECT_EQ(seam.GetSortingKeyAttr(department, A("Отдел.Поимени")), &A("Работник.Имя"));
  EXPECT_EQ(seam.GetSortingKeyAttr(department, A("Отдел.Пофильтру")), nullptr);
  TSortingInfo info;
  ASSERT_TRUE(seam.FindSorting(department, A("Отдел.Работники"), &A("Работник.Имя"), nullptr, info));
  EXPECT_EQ(info.KeyClass, &T("Работник"));
  EXPECT_EQ(info.KeyAttr, &A("Работник.Имя"));
  EXPECT_EQ(EndsText(info.KeyText), EndsText(kMetaRouteArrow) + "Имя");
  EXPECT_FALSE(seam.FindSorting(department, A("Отдел.Работники"), &A("Работник.Активен"), nullptr, info));
}

TEST_F(RelationEnds, TheHierarchyRelationGivesItsForwardEnd) {
  TAttr* forward = nullptr;
  EXPECT_TRUE(constructor->HasObjHierRelation(T("Отдел"), &forward));  // its backward end comes first
  EXPECT_EQ(forward, &A("Отдел.Родитель"));
  EXPECT_FALSE(constructor->HasObjHierRelation(T("Работник"), &forward));
  EXPECT_EQ(forward, nullptr);
}

// Источник.Ссылка has two matching sockets of its own; Наследник redefines it and declares a third,
// Копия redefines it and declares none. Each socket sets back another end of Цель, so the opposite IDA
// tells which socket was chosen.
constexpr const char* kSocketChoiceModel =
    "type Цель : 31\n"
    "type Источник : 31\n"
    "  attr Ссылка : Цель rel=1,0,1,1\n"
    "  socket Ссылка main in get=Цель.Объект set=Цель.Третья\n"  // not a transport: never chosen
    "  socket Ссылка get get=Цель.Объект set=Цель.Первая\n"
    "  socket Ссылка get get=Цель.Объект set=Цель.Вторая\n"
    "type Наследник : Источник\n"
    "  redefine Ссылка\n"
    "  socket Ссылка get get=Цель.Объект set=Цель.Третья\n"
    "type Копия : Источник\n"
    "  redefine Ссылка\n"
    "in Цель\n"
    "  attr Первая : Источник list rel=1,1,1,1\n"
    "  attr Вторая : Источник list rel=1,1,1,1\n"
    "  attr Третья : Источник list rel=1,1,1,1\n";

TEST_F(RelationBench, TheRelationSocketDeclaredByTheClassWinsOverInheritedOnes) {
  Use(kSocketChoiceModel);
  const int32_t ida = IDA("Источник.Ссылка");
  EXPECT_EQ(constructor->GetOppositeIDA(T("Источник"), ida), IDA("Цель.Первая"));   // all own: the first
  EXPECT_EQ(constructor->GetOppositeIDA(T("Копия"), ida), IDA("Цель.Первая"));      // all inherited: the first
  EXPECT_EQ(constructor->GetOppositeIDA(T("Наследник"), ida), IDA("Цель.Третья"));  // its own one, found later
  EXPECT_EQ(constructor->GetRelationSocket(T("Наследник"), ida)->IDS, 4);
}

// A three-step chain from Заказ.Цель: through Заказ.Клиент (option 3), Клиент.Город (option 4, carrying
// Город, its set link naming the set socket of the first step) and Город.Страна to the end socket on
// Страна.Имя, whose set link names the set socket of the third step. Заказ.Клиент.2 is a get transport
// with no link; Заказ.Половина.1 links to itself.
constexpr const char* kThreeHopModel =
    "type Страна : 31\n"
    "  attr Имя : строка\n"                               // 5
    "  socket Имя main set=Город.Список.1\n"
    "type Город : 31\n"
    "  attr Страна : Страна rel=1,0,1,1\n"                // 5
    "  attr Список : строка\n"                            // 6
    "  socket Страна get get=Страна.Имя.1\n"
    "  socket Список set elem=1\n"
    "type Клиент : 31\n"
    "  attr Город : Город rel=1,0,1,1\n"                  // 5
    "  attr Заказы : строка list\n"                       // 6
    "  socket Город get opt=4 type=Город get=Город.Страна.1 set=Клиент.Заказы.1\n"
    "  socket Заказы set elem=2 opt=0 type=Клиент\n"
    "type Заказ : 31\n"
    "  attr Клиент : Клиент rel=1,0,1,1\n"                // 5
    "  attr Цель : строка\n"                              // 6
    "  attr Половина : Клиент\n"                          // 7: no relation
    "  socket Клиент get opt=3 get=Клиент.Город.1\n"
    "  socket Клиент get\n"
    "  socket Цель main in fk=2 param=1 get=Заказ.Клиент.1\n"
    "  socket Половина get get=Заказ.Половина.1\n"
    "type Код : строка\n";

class ChainRoutes : public RelationBench {
 protected:
  void SetUp() override {
    Use(kThreeHopModel);
    fixture->Socket("Страна.Имя.1")->SetOutFunc(TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, 2).release());
  }
  TTestFuncRegistry registry;
};

struct TUnitRow {
  int32_t IDA, GetElem, GetTypeIDT;
  bool GetWholeArray;
  int32_t SetElem, SetTypeIDT;
  bool SetWholeArray;
};

void ExpectUnit(const TInterimMetaRouteUnit& unit, const TUnitRow& r) {
  EXPECT_EQ(unit.IDA, r.IDA);
  EXPECT_EQ(unit.GetElem, r.GetElem);
  EXPECT_EQ(unit.GetTypeIDT, r.GetTypeIDT);
  EXPECT_EQ(unit.GetWholeArray, r.GetWholeArray);
  EXPECT_EQ(unit.SetElem, r.SetElem);
  EXPECT_EQ(unit.SetTypeIDT, r.SetTypeIDT);
  EXPECT_EQ(unit.SetWholeArray, r.SetWholeArray);
}

TEST_F(ChainRoutes, AChainOfThreeHopsGivesThreeUnitsAndItsEnd) {
  const std::unique_ptr<TMetaRoute> route = constructor->RouteFromSockets(IDT("Заказ"), 5, 1);
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->Path.GetCount(), 3);
  ExpectUnit(route->Path.GetItem(1), {5, 0, 0, false, 2, IDT("Клиент"), true});
  ExpectUnit(route->Path.GetItem(2), {5, 0, IDT("Город"), false, 0, 0, false});  // no set step
  ExpectUnit(route->Path.GetItem(3), {5, 0, 0, false, 1, 0, false});
  EXPECT_EQ(route->ContextSteps, 2);  // options 3 and 4 on the first two hops
  EXPECT_EQ(route->Last.IDA, IDA("Страна.Имя"));
  EXPECT_EQ(route->Last.Elem, 0);
  EXPECT_EQ(route->Last.OutFunc, TTestFuncRegistry::kOutPlain);
  // The same route names the end's attribute through the three classes.
  TAttr* last = nullptr;
  EXPECT_EQ(ResolveRoute(&T("Заказ"), route.get(), &last), &T("Страна"));
  EXPECT_EQ(last, &A("Страна.Имя"));
  // The seam's route of the main socket starts at its get link.
  TOMMetaConstructor& seam = *constructor;
  const std::unique_ptr<TMetaRoute> ofSocket =
      seam.CreateSocketMetaRoute(T("Заказ"), A("Заказ.Цель"), *fixture->Socket("Заказ.Цель.1"));
  ASSERT_NE(ofSocket, nullptr);
  EXPECT_TRUE(SameRoutes(ofSocket.get(), route.get(), true));
  TSocketFarEnd far = seam.GetSocketFarEnd(IDT("Заказ"), A("Заказ.Цель"), *fixture->Socket("Заказ.Цель.1"));
  EXPECT_EQ(far.Attr, &A("Страна.Имя"));
  EXPECT_EQ(far.Socket, fixture->Socket("Страна.Имя.1"));
  EXPECT_EQ(seam.GetSocketFarEnd(IDT("Страна"), A("Страна.Имя"), *fixture->Socket("Страна.Имя.1")).Socket, nullptr);
}

TEST_F(ChainRoutes, NoSocketShortAndBrokenChains) {
  EXPECT_EQ(constructor->RouteFromSockets(IDT("Заказ"), 6, 0), nullptr);
  // The first socket is the main one: no steps, the route ends there.
  const std::unique_ptr<TMetaRoute> own = constructor->RouteFromSockets(IDT("Заказ"), 6, 1);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Path.GetCount(), 0);
  EXPECT_EQ(own->Last.IDA, 6);
  EXPECT_EQ(own->Last.OutFunc, 0);
  EXPECT_EQ(ErrorOf([&] { constructor->RouteFromSockets(IDT("Заказ"), 5, 2); }), "not NextGetStep");
  // A chain that goes round, and a socket number that names nothing.
  EXPECT_NE(ErrorOf([&] { constructor->RouteFromSockets(IDT("Заказ"), 7, 1); }).find("RouteFromSockets"),
            std::string::npos);
  EXPECT_EQ(ErrorOf([&] { constructor->RouteFromSockets(IDT("Заказ"), 5, 9); }), EndsText(kRouteSocketMissing) + "35.5.9");
}

TEST_F(ChainRoutes, HopsGiveTheirGetAndSetSockets) {
  const int32_t order = IDT("Заказ");
  TMetaConstructor::TChainHop first = constructor->FindChainHop(order, 5, 1, 1);
  ExpectUnit(first.Unit, {5, 0, 0, false, 2, IDT("Клиент"), true});
  EXPECT_EQ((std::vector<int32_t>{first.GetIDT, first.GetIDA, first.GetIDS}), (std::vector<int32_t>{order, 5, 1}));
  EXPECT_EQ((std::vector<int32_t>{first.SetIDT, first.SetIDA, first.SetIDS}),
            (std::vector<int32_t>{IDT("Клиент"), IDA("Клиент.Заказы"), 1}));
  TMetaConstructor::TChainHop second = constructor->FindChainHop(order, 5, 2, 1);
  EXPECT_EQ((std::vector<int32_t>{second.GetIDT, second.GetIDA, second.GetIDS}),
            (std::vector<int32_t>{IDT("Клиент"), 5, 1}));
  EXPECT_EQ(second.SetIDS, 0);
  const std::string reachedSource = EndsText(kAlgorithmErrorPrefix) + EndsText(kHopReachedSource);
  EXPECT_EQ(ErrorOf([&] { constructor->FindChainHop(order, 5, 4, 1); }), reachedSource);
  EXPECT_EQ(ErrorOf([&] { constructor->FindChainHop(order, 6, 1, 1); }), reachedSource);
  EXPECT_EQ(ErrorOf([&] { constructor->FindChainHop(order, 5, 1, 2); }), "not NextGetStep");
}

TEST_F(ChainRoutes, ChainEndsAndTheSourceEndSocket) {
  const std::unique_ptr<TSocketAddr> end = constructor->WalkGetChain(IDT("Заказ"), 6, 1);
  EXPECT_EQ((std::vector<int32_t>{end->IDT, end->IDA, end->IDS}), (std::vector<int32_t>{IDT("Страна"), 5, 1}));
  TAttr* attr = nullptr;
  TType* type = nullptr;
  EXPECT_EQ(constructor->GetSetChainEnd(IDT("Клиент"), 5, 1, &attr, &type), fixture->Socket("Клиент.Заказы.1"));
  EXPECT_EQ(attr, &A("Клиент.Заказы"));
  EXPECT_EQ(type, &T("Клиент"));
  const std::unique_ptr<TVSocket> source = constructor->SourceEndSocket(TElemAddr(IDT("Заказ"), 6, 0), 6, 1);
  EXPECT_EQ(source->GetSocket(), fixture->Socket("Страна.Имя.1"));
  EXPECT_EQ(source->Props->Kind, skMain);
  EXPECT_FALSE(source->IsNew);
}

TEST_F(ChainRoutes, AHalfReferenceIsAStepThroughAnAttributeWithoutRelation) {
  const std::unique_ptr<TMetaRoute> route = constructor->RouteFromSockets(IDT("Заказ"), 5, 1);
  EXPECT_FALSE(constructor->RouteHasHalfRef(T("Заказ"), *route));
  TMetaRoute half;
  half.Path.AddStep(IDA("Заказ.Половина"), 0, 0, false, 0, 0, false);
  half.Last = TLastMetaRouteUnit(5, 0, false, 0);
  EXPECT_TRUE(constructor->RouteHasHalfRef(T("Заказ"), half));
  TMetaRoute hole;  // a step through an attribute the class lacks
  hole.Path.AddStep(5, 0, 0, false, 0, 0, false);
  hole.Path.AddStep(99, 0, 0, false, 0, 0, false);
  EXPECT_TRUE(constructor->RouteHasHalfRef(T("Заказ"), hole));
  EXPECT_FALSE(constructor->RouteHasHalfRef(T("Заказ"), TMetaRoute()));
}

TEST_F(ChainRoutes, PlainUserTypesDoNotDescendFromTheStandardClass) {
  EXPECT_TRUE(constructor->IsPlainUserType(T("Код")));
  EXPECT_FALSE(constructor->IsPlainUserType(T("Заказ")));
  EXPECT_FALSE(constructor->IsPlainUserType(*fixture->Decl().GetType(kIdtString)));
}

// Машина embeds two Двигатель objects (the relation element 1 or 2); Двигатель.Мощность is an interface
// attribute whose calculation sources were laid as the embedding panel lays them: a main socket whose
// route steps through Двигатель.Машина into the embedding class and writes back element 2 of
// Машина.Двигатели. Other sockets differ in one point each.
constexpr const char* kEmbeddingModel =
    "type Завод : 31\n"
    "  attr Имя : строка\n"
    "  socket Имя main set=Машина.Двигатели.1\n"
    "type Машина : 31\n"
    "type Двигатель : 31\n"
    "  attr Машина : Машина rel=1,1,2,2\n"                            // 5
    "  attr Мощность : Число\n"                                       // 6
    "  socket Машина get get=Машина.Сила.1\n"
    "  socket Машина get type=Завод get=Завод.Имя.1\n"
    "  socket Машина get get=Машина.Сила.2\n"
    "  socket Мощность main in fk=2 param=1 get=Двигатель.Машина.1\n"  // 1: the embedding source
    "  socket Мощность main in fk=1 param=1 get=Двигатель.Машина.1\n"  // 2: the initial functional's
    "  socket Мощность main in fk=2 param=1 get=Двигатель.Машина.2\n"  // 3: reaches another class
    "  socket Мощность main in fk=2 param=1 get=Двигатель.Машина.3\n"  // 4: writes element 1
    "  socket Мощность const in fk=2 param=1\n"                        // 5: a constant
    "in Машина\n"
    "  attr Двигатели : Двигатель array=2 rel=1,0,2,2\n"
    "  attr Сила : Число\n"
    "  socket Двигатели set elem=2\n"
    "  socket Двигатели set elem=1\n"
    "  socket Сила main set=Машина.Двигатели.1\n"
    "  socket Сила main set=Машина.Двигатели.2\n"
    "type Спорткар : Машина\n";

TEST_F(RelationBench, EmbeddingSocketsAreTheCalculationSourcesAlongTheConnectionPath) {
  Use(kEmbeddingModel);
  TAtomPath path;
  path.Add(static_cast<uint32_t>(IDA("Двигатель.Машина")), 2);
  TType& engine = T("Двигатель");
  const int32_t power = IDA("Двигатель.Мощность");
  struct TRow {
    const char* Embedding;
    int32_t IDS;
    bool Expected;
  };
  const TRow rows[] = {{"Машина", 1, true},   {"Спорткар", 1, true}, {"Завод", 1, false},
                       {"Машина", 2, false},  {"Машина", 3, false},  {"Машина", 4, false},
                       {"Машина", 5, false},  {"Машина", 9, false}};
  for (const TRow& r : rows)
    EXPECT_EQ(constructor->IsEmbeddingSocket(T(r.Embedding), engine, path, r.IDS, power), r.Expected)
        << r.Embedding << " " << r.IDS;
  TAtomPath otherElement;
  otherElement.Add(static_cast<uint32_t>(IDA("Двигатель.Машина")), 1);
  EXPECT_FALSE(constructor->IsEmbeddingSocket(T("Машина"), engine, otherElement, 1, power));
  EXPECT_TRUE(constructor->IsEmbeddingSocket(T("Машина"), engine, otherElement, 4, power));
  TAtomPath otherAttr;
  otherAttr.Add(static_cast<uint32_t>(power), 2);
  EXPECT_FALSE(constructor->IsEmbeddingSocket(T("Машина"), engine, otherAttr, 1, power));
}

}  // namespace
}  // namespace kx::testing
