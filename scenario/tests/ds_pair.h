#pragma once
// Two halves of data sources for the tests, until the real client and server halves exist: small
// subclasses that name each other as their twin, in a client and a server group joined by the
// in-memory transports. The object model is the scenario fixture's, with a reverse attribute added on
// the client class ("Заказы клиента", the other end of the order's "Покупатель") and an order line class
// ("Строка": "Заказ" a relation to the order, the order's "Строки" its other end, of relation kind 8;
// "Клиент" a relation to the client, the client's "Строки клиента" its other end).
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "objmodel/om_entities.h"
#include "scenario/data_source.h"
#include "scenario/tests/om_fixture.h"
#include "scenario/tests/transport_pair.h"

namespace kx::test {

// What the halves were told, in order.
struct TDSEvents {
  std::vector<std::string> Lines;
};

class TTestClientDS : public TCustomDataSource {
  KX_CLASS(TTestClientDS, TCustomDataSource)
 public:
  explicit TTestClientDS(platform::TComponent* owner) : TCustomDataSource(owner) {}
  const TClassInfo* GetPeerClass() const override;
  void MasterChanged(TDSLink* link) override;
  void ClassChanged() override {
    ++ClassChanges;
    TCustomDataSource::ClassChanged();
  }
  static TDSEvents* Events;
  static bool FailMasterChanged;
  int ClassChanges = 0;
};

class TTestServerDS : public TCustomDataSource {
  KX_CLASS(TTestServerDS, TCustomDataSource)
 public:
  explicit TTestServerDS(platform::TComponent* owner) : TCustomDataSource(owner) {}
  const TClassInfo* GetPeerClass() const override { return &TTestClientDS::StaticClass(); }
  void ClassChanged() override {
    ++ClassChanges;
    TCustomDataSource::ClassChanged();
  }
  int ClassChanges = 0;
};

inline TDSEvents* TTestClientDS::Events = nullptr;
inline bool TTestClientDS::FailMasterChanged = false;
inline const TClassInfo* TTestClientDS::GetPeerClass() const { return &TTestServerDS::StaticClass(); }
inline void TTestClientDS::MasterChanged(TDSLink* link) {
  if (Events) Events->Lines.push_back(GetName() + "<-" + (link->GetMaster() ? link->GetMaster()->GetName() : ""));
  if (FailMasterChanged) throw std::runtime_error("slave failed");
}

class TDSPairFixture {
 public:
  TDSPairFixture() {
    RegisterAtomCellClasses();
    TDeclaration& d = *fx.td.Decl;
    ClientOrders = testing::AddTestAttr(*fx.Client, "Заказы клиента"_cp, fx.Order);
    ClientOrders->X1 = testing::RelationWord(kRelRoleBase, 1, rkSingle, 2);
    Line = testing::AddTestType(d, "Строка"_cp, tkClass, d.Types().GetStandardClassRoot());
    testing::InheritAttrs(*Line, *d.Types().GetStandardClassRoot());
    LineOrder = testing::AddTestAttr(*Line, "Заказ"_cp, fx.Order);
    LineOrder->X1 = testing::RelationWord(kRelRoleBase, 0, rkTransfer, 1);
    LineClient = testing::AddTestAttr(*Line, "Клиент"_cp, fx.Client);
    LineClient->X1 = testing::RelationWord(kRelRoleBase, 0, rkSingle, 1);
    ClientLines = testing::AddTestAttr(*fx.Client, "Строки клиента"_cp, Line);
    ClientLines->X1 = testing::RelationWord(kRelRoleBase, 1, rkSingle, 2);
    OrderLines = testing::AddTestAttr(*fx.Order, "Строки"_cp, Line);
    OrderLines->X1 = testing::RelationWord(kRelRoleBase, 1, rkTransfer, 2);
    {
      // The sub-order inherits the new attribute at the same IDA.
      TAttrRec inherited;
      inherited.State = amrsInherited;
      inherited.Attr = OrderLines;
      inherited.SourceIDT = fx.Order->IDT;
      fx.SubOrder->Attrs().Add(inherited);
    }
    auto pairUp = [&](TType* a, TAttr* x, TType* b, TAttr* y) {
      fx.constructor.Opposite[{a->IDT, x->IDA}] = y->IDA;
      fx.constructor.Opposite[{b->IDT, y->IDA}] = x->IDA;
    };
    pairUp(fx.Order, fx.OrderClient, fx.Client, ClientOrders);
    pairUp(Line, LineOrder, fx.Order, OrderLines);
    pairUp(Line, LineClient, fx.Client, ClientLines);
    fx.constructor.Opposite[{fx.SubOrder->IDT, fx.OrderClient->IDA}] = ClientOrders->IDA;
    fx.constructor.Opposite[{fx.SubOrder->IDT, OrderLines->IDA}] = LineOrder->IDA;
    GetOMGlobal().Done();
    GetOMGlobal().Init(1);  // sees the added type and attributes
    client->SetTransport(&pair.Client);
    server->SetTransport(&pair.Server);
  }
  ~TDSPairFixture() {
    client.reset();
    server.reset();
  }

  TTestClientDS* NewClient(std::string_view name, TType* type, int32_t number = 0) {
    auto* ds = static_cast<TTestClientDS*>(client->CreateDataSource(TTestClientDS::StaticClass(), number));
    ds->SetName(name);
    if (type) ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    return ds;
  }
  TTestServerDS* NewServer(int32_t number) {
    return static_cast<TTestServerDS*>(server->CreateDataSource(TTestServerDS::StaticClass(), number));
  }
  // Lets the server apply what the client posted.
  void Deliver() { pair.Server.Pump(); }
  std::unique_ptr<TOMAttrAddr> Attr(const TType* type, const TAttr* attr, int32_t elem = 0) const {
    return std::make_unique<TOMAttrAddr>(type->IDT, attr->IDA, elem);
  }

  TOMFixture fx;
  TTransportPair pair;
  std::unique_ptr<TDSGroup> client = std::make_unique<TDSGroup>(nullptr);
  std::unique_ptr<TDSGroup> server = std::make_unique<TDSGroup>(nullptr);
  TAttr* ClientOrders = nullptr;
  TType* Line = nullptr;
  TAttr* LineOrder = nullptr;
  TAttr* OrderLines = nullptr;
  TAttr* LineClient = nullptr;
  TAttr* ClientLines = nullptr;
};

}  // namespace kx::test
