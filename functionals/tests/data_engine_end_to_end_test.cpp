// The data engine end to end, as an application would use it: two classes made by hand and joined by a
// relation (an order's reference to its client, and the client's list of its orders kept outside the
// object), the enterprise service on a temporary folder, the standard equalities of this library,
// objects created, changed and read through sessions and the engine's actions; then the service
// stopped and the engine freed, and a new service and engine over the folder read the same values and
// go on with the identifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "engine/tests/relation_back_list.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "storage/service_factory.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

inline constexpr int32_t kClientName = 5, kClientOrders = 6;
inline constexpr int32_t kOrderNumber = 5, kOrderSum = 6, kOrderClient = 7;

// "Клиент" with its name and its orders; "Заказ" with its number, sum and client.
struct TShopDeclaration : TTestDeclaration {
  TType* Client = nullptr;
  TType* Order = nullptr;
  TShopDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    Client = AddTestType(d, "Клиент"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Client, *types.GetStandardClassRoot());
    Order = AddTestType(d, "Заказ"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Order, *types.GetStandardClassRoot());
    AddTestAttr(*Client, "Имя"_cp, types.GetStringType());
    TAttr* orders = AddTestAttr(*Client, "Заказы"_cp, Order);
    orders->Physic = PhysElementList2Outside;
    AddTestAttr(*Order, "Номер"_cp, types.GetStringType());
    AddTestAttr(*Order, "Сумма"_cp, types.GetNumberType());
    TAttr* client = AddTestAttr(*Order, "Клиент"_cp, Client);
    client->Physic = PhysOutside;
    client->RelatedAttr = orders;
    orders->RelatedAttr = client;
  }
};

// The relation of the shop wired through sockets: "Заказ.Клиент" carries each change to the list
// "Клиент.Заказы" of the old and of the new client.
void WireOrdersOfClient(TShopDeclaration& shop) {
  WireRelationBackList(*shop.Order->GetAttr(kOrderClient), *shop.Client->GetAttr(kClientOrders));
}

class DataEngineEndToEnd : public ::testing::Test {
 protected:
  TempFolder tmp;
  std::string folder = platform::Utf8ToCp1251(tmp.Path().string());
  TShopDeclaration shop;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  DataEngineEndToEnd() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
  }
  ~DataEngineEndToEnd() override {
    if (engine) Stop();
    TFuncManager::Instance().Clear();
  }

  void Open() {
    engine = MakeEnterpriseDataEngine(folder);
    engine->SetMeta(new TMetaObj(shop.Decl.get(), false), true);
    ASSERT_TRUE(engine->Start(false, false, true, false));
  }
  void Stop() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
  // The actions in one committed modify session.
  void Commit(std::vector<std::unique_ptr<TOMDataAction>> actions) {
    engine->BeginModify(1);
    try {
      for (auto& a : actions) ASSERT_TRUE(ThreadContext->ExecuteAction(*a));
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    engine->EndModify(true);
  }
  static std::unique_ptr<TOMDataAction> Create(const TType& type) {
    auto a = std::make_unique<TActionCreateNewObject>();
    a->IDT = type.IDT;
    return a;
  }
  static std::unique_ptr<TOMDataAction> Set(uint32_t ido, int32_t ida, const TAtomValue& atom) {
    return view_actions::SetAction(ido, ida, &atom);
  }
  // The client's back list gets the order (written by the check itself).
  static void AddOrder(std::vector<std::unique_ptr<TOMDataAction>>& actions, uint32_t client, uint32_t order) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(order);
    view_actions::AddListActions<view_actions::TActionListInsert>(actions, client, kClientOrders, nullptr, *address);
  }
  // Creates an order of the client and answers its identifier.
  uint32_t NewOrder(uint32_t client, const std::string& number, long double sum) {
    engine->BeginModify(1);
    auto create = Create(*shop.Order);
    EXPECT_TRUE(ThreadContext->ExecuteAction(*create));
    const uint32_t order = static_cast<TActionCreateNewObject&>(*create).IDO;
    std::unique_ptr<TAtomDataAddr> owner = TAtomDataAddr::CreateForObject(client);
    std::vector<std::unique_ptr<TOMDataAction>> actions;
    actions.push_back(Set(order, kOrderNumber, TAtomString(number)));
    actions.push_back(Set(order, kOrderSum, TAtomFloat(sum)));
    actions.push_back(Set(order, kOrderClient, *owner));
    AddOrder(actions, client, order);
    for (auto& a : actions) EXPECT_TRUE(ThreadContext->ExecuteAction(*a));
    engine->EndModify(true);
    return order;
  }

  struct TOrderSeen {
    std::string Number;
    long double Sum = 0;
    uint32_t Client = 0;
  };
  TOrderSeen ReadOrder(uint32_t order) {
    TOrderSeen seen;
    engine->BeginRead(0);
    {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(order);
      EXPECT_EQ(view->Type, shop.Order);
      seen.Number = TAtomVal::GetValText(view->GetAttrVal(kOrderNumber, 0).get(), "");
      seen.Sum = TAtomVal::GetValFloat(view->GetAttrVal(kOrderSum, 0).get(), -1);
      std::unique_ptr<TCustomVal> client = view->GetAttrVal(kOrderClient, 0);
      if (auto* atom = dynamic_cast<TAtomVal*>(client.get()))
        if (auto* address = dynamic_cast<TAtomDataAddr*>(atom->GetValue())) seen.Client = address->GetObjectID();
    }
    engine->EndRead();
    return seen;
  }
  std::vector<uint32_t> ReadOrdersOf(uint32_t client) {
    std::vector<uint32_t> orders;
    engine->BeginRead(0);
    {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(client);
      std::unique_ptr<TCustomVal> value = view->GetAttrVal(kClientOrders, 0);
      if (auto* list = dynamic_cast<TListVal*>(value.get())) {
        list->First();
        for (int32_t i = 0, n = list->Count(); i < n; ++i, list->MoveBy(1))
          if (auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData())) orders.push_back(address->GetObjectID());
      }
    }
    engine->EndRead();
    return orders;
  }
};

TEST_F(DataEngineEndToEnd, ObjectsWrittenThroughTheEngineReadBackAfterARestart) {
  Open();
  engine->BeginModify(1);
  auto create = Create(*shop.Client);
  ASSERT_TRUE(ThreadContext->ExecuteAction(*create));
  const uint32_t client = static_cast<TActionCreateNewObject&>(*create).IDO;
  ASSERT_TRUE(ThreadContext->ExecuteAction(*Set(client, kClientName, TAtomString("Иванов"_cp))));
  engine->EndModify(true);
  const uint32_t first = NewOrder(client, "A-1", 100);
  const uint32_t second = NewOrder(client, "A-2", 250);
  EXPECT_GT(second, first);
  // A change in a later session; writing the value already there is not journaled.
  std::vector<std::unique_ptr<TOMDataAction>> change;
  change.push_back(Set(first, kOrderSum, TAtomFloat(120)));
  Commit(std::move(change));
  const int32_t lastId = engine->GetLastId();
  std::vector<std::unique_ptr<TOMDataAction>> same;
  same.push_back(Set(first, kOrderSum, TAtomFloat(120)));
  Commit(std::move(same));
  EXPECT_EQ(engine->GetLastId(), lastId);

  Stop();
  Open();
  EXPECT_EQ(engine->GetLastId(), lastId);
  const TOrderSeen a = ReadOrder(first);
  EXPECT_EQ(a.Number, "A-1");
  EXPECT_EQ(a.Sum, 120);
  EXPECT_EQ(a.Client, client);
  const TOrderSeen b = ReadOrder(second);
  EXPECT_EQ(b.Number, "A-2");
  EXPECT_EQ(b.Sum, 250);
  EXPECT_EQ(b.Client, client);
  EXPECT_EQ(ReadOrdersOf(client), (std::vector<uint32_t>{first, second}));
  engine->BeginRead(0);
  EXPECT_EQ(TStructValEx::CreateById(client)->GetCaption(), "Иванов"_cp);
  engine->EndRead();
  // The identifiers go on after the last one given before the restart.
  EXPECT_GT(NewOrder(client, "A-3", 5), second);
  EXPECT_EQ(ReadOrdersOf(client).size(), 3u);
}

TEST_F(DataEngineEndToEnd, WritingOneEndOfTheRelationFillsTheOtherThroughTheSockets) {
  WireOrdersOfClient(shop);
  Open();
  auto newClient = [&](std::string_view name) {
    engine->BeginModify(1);
    auto create = Create(*shop.Client);
    EXPECT_TRUE(ThreadContext->ExecuteAction(*create));
    const uint32_t ido = static_cast<TActionCreateNewObject&>(*create).IDO;
    EXPECT_TRUE(ThreadContext->ExecuteAction(*Set(ido, kClientName, TAtomString(std::string(name)))));
    engine->EndModify(true);
    return ido;
  };
  auto newOrder = [&](uint32_t client, const std::string& number) {
    engine->BeginModify(1);
    auto create = Create(*shop.Order);
    EXPECT_TRUE(ThreadContext->ExecuteAction(*create));
    const uint32_t order = static_cast<TActionCreateNewObject&>(*create).IDO;
    EXPECT_TRUE(ThreadContext->ExecuteAction(*Set(order, kOrderNumber, TAtomString(number))));
    EXPECT_TRUE(ThreadContext->ExecuteAction(*Set(order, kOrderClient, *TAtomDataAddr::CreateForObject(client))));
    engine->EndModify(true);
    return order;
  };
  const uint32_t ivanov = newClient("Иванов"_cp);
  const uint32_t petrov = newClient("Петров"_cp);
  const uint32_t first = newOrder(ivanov, "B-1");
  const uint32_t second = newOrder(ivanov, "B-2");
  const uint32_t third = newOrder(petrov, "B-3");
  EXPECT_EQ(ReadOrdersOf(ivanov), (std::vector<uint32_t>{first, second}));
  EXPECT_EQ(ReadOrdersOf(petrov), (std::vector<uint32_t>{third}));
  // Moving an order takes it from the old client's list and gives it to the new one.
  std::vector<std::unique_ptr<TOMDataAction>> move;
  move.push_back(Set(first, kOrderClient, *TAtomDataAddr::CreateForObject(petrov)));
  Commit(std::move(move));
  EXPECT_EQ(ReadOrdersOf(ivanov), (std::vector<uint32_t>{second}));
  EXPECT_EQ(ReadOrdersOf(petrov).size(), 2u);

  Stop();
  Open();
  EXPECT_EQ(ReadOrdersOf(ivanov), (std::vector<uint32_t>{second}));
  std::vector<uint32_t> moved = ReadOrdersOf(petrov);
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<uint32_t>{first, third}));
  EXPECT_EQ(ReadOrder(first).Client, petrov);
  // The relation keeps working on the reopened base.
  const uint32_t fourth = newOrder(ivanov, "B-4");
  EXPECT_EQ(ReadOrdersOf(ivanov), (std::vector<uint32_t>{second, fourth}));
}

}  // namespace
}  // namespace kx::testing
