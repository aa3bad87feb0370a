#pragma once
// Attribute parts over real data sources: both halves of the data-source protocol in one process (the
// client core transport in local mode) over the reference selector's stored model (clients 200..203,
// order 300 whose buyer is a client), a headless application and an entity session in run mode. Client
// settings made by the parts are recorded instead of reaching a server half.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/dp_attr.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/obj_maker.h"
#include "objmodel/obj_headers.h"
#include "objmodel/om_entities.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/selection_setting.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/cl_selection_rows.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/rvs_model.h"
#include "values/atoms.h"

namespace kx::testing {

// An attribute part whose selections are client settings over the test transport; a setting's start
// (command 1) is recorded with its search text, and the start fails on request.
class TAttrTestPart : public TDPAttr {
  KX_CLASS(TAttrTestPart, TDPAttr)
 public:
  using TDPAttr::TDPAttr;
  TClientSetting* CreateSetting() override {
    ++SettingsMade;
    if (FailMaking) RaiseKxError("no setting");
    auto* setting = new TClientSetting(nullptr, ++settingNumber_, Transport, Group, nullptr);
    Transport->RegisterHandler(setting->GetRemoteName(), [this](int32_t command, TObjMaker& request, TObjMaker*) {
        if (command != kSettingStart) return;
        ++Starts;
        StartOptions = request.FindCell(2) != nullptr;
        SearchText.clear();
        if (const TCell* cell = request.FindCell(5)) {
          std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
          if (auto* om = dynamic_cast<TOMValue*>(value.get())) SearchText = om->GetValue().GetText();
        }
      });
    return setting;
  }
  void StartSetting(TClientSetting& setting, const TOMAttrAddr* attribute, const TCustomValue* value) override {
    if (FailStart) RaiseKxError("start refused");
    TDPAttr::StartSetting(setting, attribute, value);
  }
  void ReleaseSetting(TClientSetting* setting) override {
    ++Released;
    delete setting;
  }

  TClientCoreTransport* Transport = nullptr;
  TDSClGroup* Group = nullptr;
  bool FailMaking = false;
  bool FailStart = false;
  int SettingsMade = 0;
  int Starts = 0;
  int Released = 0;
  bool StartOptions = false;
  std::string SearchText;

 private:
  int32_t settingNumber_ = 0;
};

class AttrPartWorld : public ::testing::Test, protected ClSelectionRows {
 protected:
  AttrPartWorld() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    backend = platform::InitHeadlessApplication(400, 300);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    BindEngineEqualities();
    server->SetSeance(&seance);
    server->SetTransport(transport.get());
    client = std::make_unique<TDSClGroup>(nullptr);
    client->SetTransport(transport.get());
    session.RunMode = true;
  }
  ~AttrPartWorld() override {
    parts.clear();
    client.reset();
    server.reset();
    transport.reset();
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  // A client data source of the class at the object, with its twin.
  TClDataSource* Source(TType* type, uint32_t object) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    platform::Application->ProcessMessages();
    std::unique_ptr<TOMDObjAddr> at = TOMDObjAddr::Create(object);
    ds->GoToObject(at.get());
    return ds;
  }
  // A part over the data source showing the attribute (a path of steps before it when given).
  TAttrTestPart* Part(TClDataSource* ds, std::unique_ptr<TOMAttrAddr> address) {
    auto part = std::make_unique<TAttrTestPart>(nullptr);
    part->Transport = transport.get();
    part->Group = client.get();
    part->SetSession(&session);
    part->SetDataSource(ds);
    part->SetAttrAddr(std::move(address));
    part->Activate();
    ds->RequestRefresh();
    parts.push_back(std::move(part));
    return parts.back().get();
  }
  // The part's text as a field shows it.
  static std::string Shown(TDPAttr& part) {
    part.GetValue();
    std::string text;
    part.GetText(text);
    return text;
  }
  std::string StoredName(uint32_t ido) {
    std::string name;
    m.Read([&] { name = ReadAttrText(*TRvsModel::View(ido), kClientName, 0); });
    return name;
  }
  // Makes the order's buyer the client.
  void SetBuyer(uint32_t buyer) {
    m.Modify([&] {
      DoAction_SetCurrent(kOrder);
      DoAction_SetObject(kOrderBuyer, 0, buyer);
    });
  }
  uint32_t StoredBuyer() {
    uint32_t buyer = 0;
    m.Read([&] {
      std::unique_ptr<TCustomVal> value = TRvsModel::View(kOrder)->GetAttrVal(kOrderBuyer, 0);
      if (auto* atom = dynamic_cast<TAtomVal*>(value.get()))
        if (auto* address = dynamic_cast<const TAtomDataAddr*>(atom->GetValue())) buyer = address->GetObjectID();
    });
    return buyer;
  }
  TSrvDataSource* Twin(TClDataSource* ds) { return dynamic_cast<TSrvDataSource*>(server->GetDataSource(ds->GetNumber())); }

  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> client;
  test::TTestEntitySession session;
  std::vector<std::unique_ptr<TAttrTestPart>> parts;
};

}  // namespace kx::testing
