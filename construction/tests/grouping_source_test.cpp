// Groupings: the main connection over the source sorting with the key as far parameter, the condition,
// the auto-creation connections and their refusals, reading back, and the old layout.
#include "construction/grouping_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/sorting.h"
#include "construction/struct_alteration.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "functionals/functionals_library.h"
#include "functionals/in_direct_func.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

// Relations laid by hand as a relation lays them (both ends with their sockets): Работник.Отдел with the
// list Отдел.Работники, Отдел.Глава with Работник.Руководит, Заявка.Исп with Работник.Заявки and
// Заявка.Отдел with Отдел.Заявки.
constexpr const char* kGroupingModel =
    "type Отдел : 31 cid=5\n"
    "type Работник : 31\n"
    "type Заявка : 31\n"
    "in Отдел\n"
    "  attr Работники : Работник physic=40 rel=1,1,1,1 key=Работник\n"
    "  attr Заявки : Заявка list rel=1,1,1,1\n"
    "  attr Глава : Работник rel=1,0,1,1\n"
    "  redefine Объект\n"
    "  socket Работники main in fk=2 param=1 get=Отдел.Работники.2\n"
    "  socket Работники get get=Работник.Объект.1\n"
    "  socket Глава get get=Работник.Объект set=Работник.Руководит\n"
    "  socket Объект main set=Отдел.Глава\n"
    "  socket Заявки main in fk=2 param=1 get=Отдел.Заявки.2\n"
    "  socket Заявки get get=Заявка.Объект.2\n"
    "in Работник\n"
    "  attr Отдел : Отдел rel=1,0,1,1\n"
    "  attr Код : Число\n"
    "  attr Заявки : Заявка list rel=1,1,1,1\n"
    "  attr Руководит : Отдел list rel=1,1,1,1\n"
    "  redefine Объект\n"
    "  socket Отдел get get=Отдел.Объект set=Отдел.Работники\n"
    "  socket Объект main set=Работник.Отдел\n"
    "  socket Руководит main in fk=2 param=1 get=Работник.Руководит.2\n"
    "  socket Руководит get get=Отдел.Объект.1\n"
    "  socket Заявки main in fk=2 param=1 get=Работник.Заявки.2\n"
    "  socket Заявки get get=Заявка.Объект.1\n"
    "in Заявка\n"
    "  attr Исп : Работник rel=1,0,1,1\n"
    "  attr Отдел : Отдел rel=1,0,1,1\n"
    "  attr Код : Число\n"
    "  attr Можно : 4\n"
    "  redefine Объект\n"
    "  socket Исп get get=Работник.Объект set=Работник.Заявки\n"
    "  socket Объект main set=Заявка.Исп\n"
    "  socket Отдел get get=Отдел.Объект set=Отдел.Заявки\n"
    "  socket Объект main set=Заявка.Отдел\n";

// The ids follow the order of the three type lines at the top of kGroupingModel, so the two have
// to be kept in step.
constexpr int32_t kDept = 32, kWorker = 33, kRequest = 34;

// Every test starts from the hand-laid model with a sorting already applied to it. The sorting's
// attribute, kept in sorted, is the list that the groupings search.
class Groupings : public ::testing::Test {
 protected:
  Groupings() {
    TFuncManager& registry = TFuncManager::Instance();
    // The function registry is a shared singleton, so it is emptied and filled again before the
    // declaration is built. The functionals below are created by class name and need their classes
    // registered first.
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
    fixture = std::make_unique<TDeclFixture>(kGroupingModel);
    // release() hands the new functional over to the attribute as a raw pointer.
    fixture->Attr("Отдел.Работники")
        ->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_ListOfValues").release());
    for (const char* name : {"Заявка.Исп", "Работник.Отдел", "Работник.Руководит", "Работник.Заявки"})
      fixture->Attr(name)->SetCalcFunc(registry.CreateFuncByName(kFuncKindIncoming, "TInFunc_Direct").release());
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    // The first flag leaves ownership of the declaration with fixture, which therefore has to
    // outlive the constructor.
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    constructor->Alteration().InitCIDCounter();
    // The source list: a sorting of the department's employees by Код.
    auto sorting = TSorting::CreateForBase(constructor.get(), std::make_unique<TAttrAddr>(kDept, Ida(kDept, "Работники")));
    sorting->SetKeyRoute(TMetaRoute::CreateTo(Ida(kWorker, "Код"), 0, 0, false));
    // Applying runs inside a modification session. The address of the sorting attribute is read
    // only after it, once the sorting has been laid.
    constructor->Alter([&] { sorting->Apply(); });
    sorted = sorting->SortAttrAddr->IDA;
  }
  ~Groupings() override {
    // The constructor refers to the declaration held by fixture and does not own it, so it is
    // freed first. The registry is emptied last so that the next test suite does not inherit these
    // classes.
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  TDeclaration& Decl() const { return *constructor->GetDeclaration(); }
  TAttr& Attr(int32_t idt, const char* name) const { return AttrOfType(Decl(), idt, name); }
  int32_t Ida(int32_t idt, const char* name) const { return Attr(idt, name).IDA; }
  // Finds the connection feeding one parameter of an attribute's functional: the first incoming
  // socket with that FuncParam that is either main or constant. Constants count because a fixed
  // false condition is stored as one. The result is null when nothing feeds the parameter, which
  // the tests use to prove that a connection was not laid.
  TSocket* MainOf(int32_t idt, const char* name, int32_t param) const {
    for (TSocket* s = nullptr; Attr(idt, name).NextSocket(s, 0);)
      if (s->IsIncoming() && (s->IsMain() || s->IsConstant()) && s->FuncParam == param) return s;
    return nullptr;
  }
  int32_t Usable(int32_t idt, const char* name) const {
    int32_t n = 0;
    for (TSocket* s = nullptr; Attr(idt, name).NextSocket(s, 0);) ++n;
    return n;
  }

  // A new grouping of Заявка.Исп: the source list through Заявка.Отдел (the sorting, or the head when
  // not `list`), keyed by Заявка.Код.
  std::unique_ptr<TGrouping> New(bool list = true) {
    auto grouping = TCustomSource::CreateNew<TGrouping>(constructor.get());
    grouping->SetTargetAddr(std::make_unique<TElemAddr>(kRequest, Ida(kRequest, "Исп"), 0));
    grouping->FuncKind = 2;
    // For the list case the route reads: from the request through Заявка.Отдел to the department,
    // then its sorted list. Without the list the same step ends at the single value Отдел.Глава.
    // The condition is left at its defaults, and the tests that need another one set it
    // afterwards.
    auto source = TMetaRoute::CreateTo(list ? sorted : Ida(kDept, "Глава"), 0, 0, false);
    source->Path.AddStep(Ida(kRequest, "Отдел"), 0, 0, false, 0, 0, false);
    grouping->SetSourceRoute(std::move(source));
    grouping->SetKeyRoute(TMetaRoute::CreateTo(Ida(kRequest, "Код"), 0, 0, false));
    return grouping;
  }
  // Applies the grouping in a session of its own and returns a copy of the address, so the result
  // does not depend on how long the grouping lives.
  std::unique_ptr<TSocketAddr> Apply(TGrouping& grouping) {
    constructor->Alter([&] { grouping.Apply(); });
    return TSocketAddr::CopySocketAddr(*grouping.SocketAddr);
  }
  // The refusal of applying the grouping in a session. The relations here are laid by hand, not in the
  // stored layout the roll back reloads, so only the refusal and the end of the session are read.
  std::string Refusal(TGrouping& grouping) {
    // The session is opened by hand and not through Alter, because the error of Apply has to be
    // caught while the session is still open and before the roll back.
    constructor->BeginAlteration();
    const std::string message = ErrorOf([&] { grouping.Apply(); });
    // An error raised by the roll back itself is swallowed here on purpose. What matters is that
    // the depth is back at 0 afterwards.
    ErrorOf([&] { constructor->EndAlteration(false); });
    EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
    return message;
  }
  // Asks the constructor what source lies at the address and insists that it is a grouping.
  std::unique_ptr<TGrouping> Read(const TSocketAddr& address) {
    std::unique_ptr<TCustomSource> source = constructor->GetSourceOf(address);
    auto* grouping = dynamic_cast<TGrouping*>(source.get());
    if (!grouping) throw std::logic_error("not a grouping");
    // Ownership moves only after the cast has succeeded. Had it failed, source would still own the
    // object and free it while the exception passes through.
    source.release();
    return std::unique_ptr<TGrouping>(grouping);
  }

  TConstructionUnits units;
  // Members are destroyed in reverse order, so the constructor declared below goes before the
  // declaration it refers to.
  std::unique_ptr<TDeclFixture> fixture;
  std::unique_ptr<TMetaConstructor> constructor;
  int32_t sorted = 0;
};

TEST_F(Groupings, TrueConditionLaysNoConditionButTheAutoCreationConnections) {
  std::unique_ptr<TGrouping> grouping = New();
  const std::unique_ptr<TSocketAddr> address = Apply(*grouping);
  // The numbers are parameters of the functional of Заявка.Исп: 5 takes the source list and 6 the
  // condition. A constant true condition needs no socket at all, which is why 6 stays empty.
  const TSocket* main = MainOf(kRequest, "Исп", 5);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->IDS, address->IDS);
  EXPECT_EQ(MainOf(kRequest, "Исп", 6), nullptr);
  // The source list is read through TOutFunc_FAR with the key as far parameter.
  auto mainRoute = constructor->RouteFromSockets(kRequest, main->GetA->IDA, main->GetS->IDS);
  EXPECT_EQ(mainRoute->Last.IDA, sorted);
  EXPECT_EQ(mainRoute->Last.OutFunc, TFuncManager::Instance().IndexOfClassName("TOutFunc_FAR", kFuncKindOutgoing));
  // The key does not get a socket of its own. Its chain hangs on the context link of the main
  // socket, and the tests of the old layout below depend on this.
  ASSERT_NE(main->GetCtxS, nullptr);
  // The back connection on Работник.Отдел, parameter 3, reading Заявка.Отдел through Работник.Заявки.
  const TSocket* back = MainOf(kWorker, "Отдел", 3);
  ASSERT_NE(back, nullptr);
  auto backRoute = constructor->RouteFromSockets(kWorker, back->GetA->IDA, back->GetS->IDS);
  // The single step goes from the employee to his requests, and the last element is read on the
  // request. This is the source route turned round: a created employee takes its department from
  // the request that caused it.
  ASSERT_EQ(backRoute->Path.GetCount(), 1);
  EXPECT_EQ(backRoute->Path.GetItem(1).IDA, Ida(kWorker, "Заявки"));
  EXPECT_EQ(backRoute->Last.IDA, Ida(kRequest, "Отдел"));
  // The key has no functional: it becomes TInFunc_AtomBack, fed on parameter 1 with Заявка.Код.
  const TFunctional* keyCalc = Attr(kWorker, "Код").GetInFunc(2);
  // Работник.Код had no functional in the fixture, so its presence shows that Apply changed the
  // key attribute as well as the grouped one.
  ASSERT_NE(keyCalc, nullptr);
  EXPECT_EQ(keyCalc->ClassType().Name(), "TInFunc_AtomBack");
  const TSocket* key = MainOf(kWorker, "Код", 1);
  ASSERT_NE(key, nullptr);
  auto keyRoute = constructor->RouteFromSockets(kWorker, key->GetA->IDA, key->GetS->IDS);
  ASSERT_EQ(keyRoute->Path.GetCount(), 1);
  EXPECT_EQ(keyRoute->Path.GetItem(1).IDA, Ida(kWorker, "Заявки"));
  EXPECT_EQ(keyRoute->Last.IDA, Ida(kRequest, "Код"));

  // Every source the grouping laid fits the parameter it feeds.
  const struct {
    int32_t idt;
    const char* attr;
    const TSocket* socket;
  } laid[] = {{kRequest, "Исп", main}, {kWorker, "Отдел", back}, {kWorker, "Код", key}};
  for (const auto& l : laid)
    EXPECT_TRUE(constructor->Alteration().SourceFitsParam(*Decl().GetType(l.idt), Ida(l.idt, l.attr), l.socket->IDS))
        << l.attr;
  // The direct functional's grouping cache names the source list.
  const auto* direct = dynamic_cast<const TInFunc_Direct*>(Attr(kRequest, "Исп").GetInFunc(2));
  ASSERT_NE(direct, nullptr);
  // The cached attribute is the sorting itself, not the plain list Отдел.Работники under it.
  EXPECT_EQ(direct->GroupAttr, sorted);
  EXPECT_EQ(direct->GroupElement, 0);
  EXPECT_EQ(direct->GroupArray, 0);

  // Read back.
  std::unique_ptr<TGrouping> read = Read(*address);
  EXPECT_TRUE(read->ConditionConst);
  EXPECT_TRUE(read->ConditionValue);
  EXPECT_EQ(read->ConditionRoute, nullptr);
  ASSERT_NE(read->SourceRoute, nullptr);
  EXPECT_EQ(read->SourceRoute->Last.IDA, sorted);
  ASSERT_NE(read->KeyRoute, nullptr);
  EXPECT_EQ(read->KeyRoute->Last.IDA, Ida(kRequest, "Код"));
  EXPECT_FALSE(read->KeyWholeArray());
  EXPECT_FALSE(read->IsTargetArrayMain());
  ASSERT_NE(read->GetSourceKeyAttr(), nullptr);
  // Two attributes named Код take part. KeyRoute ends at the one of the request, which supplies
  // the value searched for, and the source key is the one of the employee, by which the list is
  // sorted.
  EXPECT_EQ(read->GetSourceKeyAttr()->IDA, Ida(kWorker, "Код"));
  // A grouping read from existing connections can be inspected but refuses to be built again.
  EXPECT_EQ(ErrorOf([&] { read->Build(); }), "пока модификация не допустима");
}

TEST_F(Groupings, FalseConditionIsAConstantAndForbidsAutoCreation) {
  std::unique_ptr<TGrouping> grouping = New();
  grouping->ConditionConst = true;
  // False has to be written down explicitly, because a missing condition socket means true.
  grouping->ConditionValue = false;
  const std::unique_ptr<TSocketAddr> address = Apply(*grouping);
  const TSocket* condition = MainOf(kRequest, "Исп", 6);
  ASSERT_NE(condition, nullptr);
  EXPECT_TRUE(condition->IsConstant());
  // The constant lives in a source functional on the socket itself, with the value as its first
  // parameter. It is compared through the text of TAtomLogic(false), so the test does not depend
  // on how false is spelled.
  const auto* constant = dynamic_cast<const TFuncEx*>(condition->GetSourceFunc());
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->ClassType().Name(), "TAtomConstSourceFunc");
  ASSERT_NE(constant->GetParamValue(1), nullptr);
  EXPECT_EQ(constant->GetParamValue(1)->GetText(), TAtomLogic(false).GetText());
  // A condition that can never hold would never create an object, so neither the back connection
  // nor the key connection is laid and Работник.Код keeps having no functional.
  EXPECT_EQ(MainOf(kWorker, "Отдел", 3), nullptr);
  EXPECT_EQ(MainOf(kWorker, "Код", 1), nullptr);
  EXPECT_EQ(Attr(kWorker, "Код").GetInFunc(2), nullptr);

  std::unique_ptr<TGrouping> read = Read(*address);
  EXPECT_TRUE(read->ConditionConst);
  EXPECT_FALSE(read->ConditionValue);
  EXPECT_EQ(read->GetConditionSocket(), condition->IDS);
}

TEST_F(Groupings, RouteConditionIsAConnectionOnParameterSix) {
  std::unique_ptr<TGrouping> grouping = New();
  // The constant flag has to be switched off for the route to be used. The socket on parameter 6
  // is then a main connection with a chain, not a constant.
  grouping->ConditionConst = false;
  grouping->SetConditionRoute(TMetaRoute::CreateTo(Ida(kRequest, "Можно"), 0, 0, false));
  const std::unique_ptr<TSocketAddr> address = Apply(*grouping);
  const TSocket* condition = MainOf(kRequest, "Исп", 6);
  ASSERT_NE(condition, nullptr);
  EXPECT_TRUE(condition->IsMain());
  // The value of a route condition is known only for a given request, so the auto-creation
  // connections are laid just as for true.
  EXPECT_NE(MainOf(kWorker, "Отдел", 3), nullptr);
  std::unique_ptr<TGrouping> read = Read(*address);
  EXPECT_FALSE(read->ConditionConst);
  ASSERT_NE(read->ConditionRoute, nullptr);
  EXPECT_EQ(read->ConditionRoute->Last.IDA, Ida(kRequest, "Можно"));
}

TEST_F(Groupings, ASingleSourceHasNoFarParameterAndNoKeyConnection) {
  // The source is the single value Отдел.Глава, so there is no list to search by key. The key
  // route is still set on the grouping, and the checks show that no connection is made from it.
  std::unique_ptr<TGrouping> grouping = New(false);
  Apply(*grouping);
  const TSocket* main = MainOf(kRequest, "Исп", 5);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetCtxS, nullptr);
  auto mainRoute = constructor->RouteFromSockets(kRequest, main->GetA->IDA, main->GetS->IDS);
  EXPECT_EQ(mainRoute->Last.IDA, Ida(kDept, "Глава"));
  EXPECT_NE(mainRoute->Last.OutFunc, TFuncManager::Instance().IndexOfClassName("TOutFunc_FAR", kFuncKindOutgoing));
  // The back connection goes to Работник.Руководит and not to Работник.Отдел, because it follows
  // the other end of the relation the source is read from: Глава pairs with Руководит, Работники
  // with Отдел.
  EXPECT_NE(MainOf(kWorker, "Руководит", 3), nullptr);  // the back connection
  EXPECT_EQ(MainOf(kWorker, "Код", 1), nullptr);
  EXPECT_EQ(MainOf(kWorker, "Код", 3), nullptr);
}

TEST_F(Groupings, AComputedSortingKeyRefusesAutoCreation) {
  // The functional is set only after the fixture has applied its sorting by Код, so the refusal
  // comes from the grouping and not from the sorting. Auto-creation would need to feed this
  // attribute, which now computes its own value.
  Attr(kWorker, "Код").SetCalcFunc(
      TFuncManager::Instance().CreateFuncByName(kFuncKindIncoming, "TInFunc_AnySimpleEqual").release());
  std::unique_ptr<TGrouping> computed = New();
  // The three adjacent literals form one message, and every option in it belongs to the compared
  // text.
  EXPECT_EQ(Refusal(*computed),
            "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый атрибут. Варианты: "
            "снимите функционал / постройте группировку без автосоздания / измените схему метаданных");

}

TEST_F(Groupings, ASourceRouteWithoutAStepFindsNoBackSource) {
  auto grouping = TCustomSource::CreateNew<TGrouping>(constructor.get());
  grouping->SetTargetAddr(std::make_unique<TElemAddr>(kRequest, Ida(kRequest, "Исп"), 0));
  grouping->FuncKind = 2;
  // The route ends directly at Заявка.Исп and its path is empty. There is no relation step to turn
  // round, so no source for the back connection can be derived.
  grouping->SetSourceRoute(TMetaRoute::CreateTo(Ida(kRequest, "Исп"), 0, 0, false));
  EXPECT_EQ(Refusal(*grouping), "источник значения для Back соединения не найден");
}

TEST_F(Groupings, OldLayoutReadsItsKeySocketAndRefusesToBuild) {
  std::unique_ptr<TGrouping> grouping = New();
  // The false condition is chosen only because it leaves a second socket on the attribute, which
  // the test then turns into the old key socket.
  grouping->ConditionConst = true;
  grouping->ConditionValue = false;
  const std::unique_ptr<TSocketAddr> address = Apply(*grouping);
  // The old layout keeps the key on its own socket (parameter 7): move the key chain there.
  TSocket* main = Attr(kRequest, "Исп").Sockets().GetSocket(address->IDS);
  TSocket* keySocket = MainOf(kRequest, "Исп", 6);  // reused as the key socket of the old layout
  ASSERT_NE(keySocket, nullptr);
  // From here the constant on parameter 6 becomes a main connection on parameter 7, and the key
  // chain moves to it from the context link of the main socket. The context link is cleared
  // afterwards so that the key is held in one place only, as in the old layout.
  keySocket->Kind = skMain;
  keySocket->FuncParam = 7;
  keySocket->GetA = main->GetCtxA;
  keySocket->GetS = main->GetCtxS;
  main->GetCtxA = nullptr;
  main->GetCtxS = nullptr;
  // The old class is named directly instead of asking GetSourceOf to choose one, so this test
  // covers the reading of version zero and not the recognition of it.
  auto old = TCustomSource::Create<TGroupingVersion_Zero>(constructor.get(), true, TSocketAddr::CopySocketAddr(*address));
  EXPECT_EQ(old->GetKeySocket(), keySocket->IDS);
  ASSERT_NE(old->KeyRoute, nullptr);
  EXPECT_EQ(old->KeyRoute->Last.IDA, Ida(kRequest, "Код"));
  EXPECT_EQ(old->SourceRoute->Last.IDA, sorted);
  EXPECT_TRUE(old->ConditionConst);
  // The grouping was built with false, but its condition socket has been turned into the key. With
  // parameter 6 empty the condition reads as true.
  EXPECT_TRUE(old->ConditionValue);
  EXPECT_EQ(ErrorOf([&] { old->Build(); }), "старая версия, создание не поддерживается");
}

// The upgrade of version-0 declarations builds groupings of the old layout anew in the current one.
TEST_F(Groupings, AnOldLayoutGroupingIsConvertedIntoTheCurrentLayout) {
  std::unique_ptr<TGrouping> grouping = New();
  grouping->ConditionConst = true;
  grouping->ConditionValue = false;
  const std::unique_ptr<TSocketAddr> address = Apply(*grouping);
  TSocket* main = Attr(kRequest, "Исп").Sockets().GetSocket(address->IDS);
  TSocket* keySocket = MainOf(kRequest, "Исп", 6);
  ASSERT_NE(keySocket, nullptr);
  // The old layout is staged as in the previous test: key chain on parameter 7, nothing on
  // parameter 6, no context link on the main socket.
  keySocket->Kind = skMain;
  keySocket->FuncParam = 7;
  keySocket->GetA = main->GetCtxA;
  keySocket->GetS = main->GetCtxS;
  main->GetCtxA = nullptr;
  main->GetCtxS = nullptr;
  // The conversion removes the old sockets and lays new ones, so main and keySocket must not be
  // read after this line. The copied address stays usable because it holds only numbers.
  constructor->Alter([&] { constructor->ConvertOldGroupings(); });
  // The old sockets are gone with their conglomerate; one grouping of the current layout reads the same.
  EXPECT_EQ(MainOf(kRequest, "Исп", 7), nullptr);
  const TSocket* converted = MainOf(kRequest, "Исп", 5);
  ASSERT_NE(converted, nullptr);
  // The new socket number shows that the grouping was built afresh and not patched in place, so an
  // address saved before the conversion does not name it.
  EXPECT_NE(converted->IDS, address->IDS);
  std::unique_ptr<TGrouping> read = Read(TSocketAddr(kRequest, Ida(kRequest, "Исп"), converted->IDS));
  ASSERT_NE(read->KeyRoute, nullptr);
  EXPECT_EQ(read->KeyRoute->Last.IDA, Ida(kRequest, "Код"));
  EXPECT_EQ(read->SourceRoute->Last.IDA, sorted);
  // The old layout's condition socket held the key: it read as the constant true, and so it stays.
  EXPECT_TRUE(read->ConditionConst);
  EXPECT_TRUE(read->ConditionValue);
  // The functional kind is carried over from the old grouping along with the routes.
  EXPECT_EQ(read->FuncKind, 2);
}

}  // namespace
}  // namespace kx::testing
