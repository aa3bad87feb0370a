#pragma once
// A shop for the value data parts: both halves of the data sources in one process (the client core
// transport in local mode, the server group over a stored model), so selections, variables and computed
// columns travel as they do at work.
//
//   "Товар" : "Стандартный класс"; 5 "Название" (строка), 6 "Цена" (Число), 7 "Количество" (Число)
//   "Склад" : "Стандартный класс"; 5 "Товары" (a list of references to "Товар")
// Objects: the store 600 with goods 1000, 1001, ... named "Т000", "Т001", ...; good i costs i + 1 and
// has 2 * i + 1 pieces. Variables of the model: "Скидка" (a scenario variable, Число) and "Курс" (a
// global one, Число).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "controls/skins.h"
#include "engine/dobj_trash.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "foundation/class_registry.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/data_part.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/sc_variables.h"
#include "scenario/srv_data_source.h"
#include "values/physics.h"

namespace kx::testing {

// A UTF-8 literal as the program's Windows-1251 text.
inline std::string ShopText(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

inline constexpr int32_t kGoodsName = 5, kGoodsPrice = 6, kGoodsCount = 7, kStoreGoods = 5;
inline constexpr uint32_t kShopStore = 600, kShopFirstGoods = 1000;

struct TShopDeclaration : TTestDeclaration {
  TType* Goods = nullptr;
  TType* Store = nullptr;
  TTypes& Types() { return Decl->Types(); }

  TShopDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    if (TAttr* super = types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)) super->Physic = PhysOutside;
    TAttr* trash = AddTestAttr(*types.GetSuperclassType(), "_____dobjtrash", types.GetClassRoot());
    trash->Physic = PhysElementList2Outside;
    trash->GUID = std::string(kDObjTrashAttrGUID);
    Goods = AddTestType(d, "Товар"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Goods, *types.GetStandardClassRoot());
    AddTestAttr(*Goods, "Название"_cp, types.GetStringType());
    AddTestAttr(*Goods, "Цена"_cp, types.GetNumberType());
    AddTestAttr(*Goods, "Количество"_cp, types.GetNumberType());
    Store = AddTestType(d, "Склад"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Store, *types.GetStandardClassRoot());
    AddTestAttr(*Store, "Товары"_cp, Goods)->Physic = PhysElementList2Outside;
  }
};

// The declaration published, a started engine of the service kind and the store with `goods` goods.
class TShopModel {
 public:
  explicit TShopModel(int32_t goods, TServiceKind kind = TServiceKind::Personal)
      : constructor(d.Decl.get()), published(&constructor) {
    RegisterEngineLibrary(startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    const std::string folder = platform::Utf8ToCp1251(tmp.Path().string());
    if (kind == TServiceKind::Enterprise) {
      // The enterprise service's cell table has room for every good (the tests' default holds 20,000)
      // and for what a modify session of 10,000 goods adds (twice the goods fell short at 10,000).
      std::unique_ptr<TObjServParams> params = EnterpriseTestParams(folder);
      params->CellTableSize = std::max<int32_t>(params->CellTableSize, goods * 3 + 1000);
      engine = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                    std::make_unique<TEnterpriseObjectService>(std::move(params)));
      engine->SetMeta(new TMetaObj(d.Decl.get(), false), true);
    } else {
      engine = MakeViewEngine(kind, folder, *d.Decl);
    }
    engine->Start(false, false, true, false);
    Fill(goods);
  }
  ~TShopModel() { CloseViewEngine(engine); }
  TShopModel(const TShopModel&) = delete;
  TShopModel& operator=(const TShopModel&) = delete;

  static std::unique_ptr<TStructValEx> New(TType* type, uint32_t ido) {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(type, ido);
    TAtomVal typeValue(std::make_unique<TAtomFloat>(type->IDT), nullptr);
    view->WriteValue(kIdaType, 0, &typeValue);
    return view;
  }
  static void SetNumber(TStructValEx& view, int32_t ida, long double number) {
    TAtomVal value(std::make_unique<TAtomFloat>(number), nullptr);
    view.WriteValue(ida, 0, &value);
  }
  // Sets a number of a stored good in a modify session of its own.
  void SetGoodsNumber(uint32_t ido, int32_t ida, long double number) {
    ModifyIn(*engine, [&] { SetNumber(*TStructValEx::CreateById(ido), ida, number); });
  }

  TempFolder tmp;
  TShopDeclaration d;
  TTestConstructor constructor;
  TScopedMetaConstructor published;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

 private:
  // The root, the store and its goods, a modify session for every 10,000 goods (one session for a
  // large shop is more than a service takes at once); the store's list is written once a session.
  void Fill(int32_t goods) {
    constexpr int32_t kPerSession = 10000;
    ModifyIn(*engine, [&] {
      New(d.Types().GetSuperclassType(), kRootObjectId);
      New(d.Store, kShopStore);
    });
    for (int32_t from = 0; from < goods; from += kPerSession) {
      ModifyIn(*engine, [&] {
        std::unique_ptr<TStructValEx> store = TStructValEx::CreateById(kShopStore);
        std::unique_ptr<TCustomVal> value = store->GetAttrVal(kStoreGoods, 0);
        auto* list = dynamic_cast<TListVal*>(value.get());
        ASSERT_NE(list, nullptr);
        for (int32_t i = from; i < std::min(goods, from + kPerSession); ++i) {
          const uint32_t ido = kShopFirstGoods + static_cast<uint32_t>(i);
          std::unique_ptr<TStructValEx> good = New(d.Goods, ido);
          char name[16];
          std::snprintf(name, sizeof name, "%03d", i);
          TAtomVal text(std::make_unique<TAtomString>(std::string("Т"_cp) + name), nullptr);
          good->WriteValue(kGoodsName, 0, &text);
          SetNumber(*good, kGoodsPrice, i + 1);
          SetNumber(*good, kGoodsCount, 2 * i + 1);
          list->Insert(nullptr, *TAtomDataAddr::CreateForObject(ido));
        }
        store->WriteValue(kStoreGoods, 0, list);
      });
    }
  }
};

// The shop behind a client group: a single-object data source at the store and the list of its goods.
class ShopFixture {
 public:
  explicit ShopFixture(int32_t goods = 3, TServiceKind kind = TServiceKind::Personal, int screenWidth = 400,
                       int screenHeight = 300)
      : m(goods, kind) {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    InitSkins();  // the pages and dialogs the tests build
    backend = platform::InitHeadlessApplication(screenWidth, screenHeight);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    BindEngineEqualities();
    server->SetSeance(&seance);
    server->SetTransport(transport.get());
    client = std::make_unique<TDSClGroup>(nullptr);
    client->SetTransport(transport.get());
    AddModelVars();
  }
  ~ShopFixture() {
    client.reset();
    server.reset();
    transport.reset();
    platform::DestroyApplication();
    DoneSkins();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  TClDataSource* New(TType* type, bool list) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    platform::Application->ProcessMessages();
    return ds;
  }
  TSrvDataSource* Twin(TClDataSource* ds) { return dynamic_cast<TSrvDataSource*>(server->GetDataSource(ds->GetNumber())); }
  // The goods of the store, a window of `window` rows, with the first selection received.
  TClDataSource* GoodsList(uint32_t window = 20) {
    TClDataSource* store = New(m.d.Store, false);
    TClDataSource* goods = New(m.d.Goods, true);
    TDSLink* link = goods->CreateLink();
    link->SetMaster(store);
    platform::Application->ProcessMessages();
    TDSLink* twinLink = Twin(goods)->MasterLinks().Get(0);
    twinLink->SetMaster(Twin(store));
    twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Store->IDT, kStoreGoods, 0));
    Twin(goods)->SetActiveMasterLink(twinLink);
    std::unique_ptr<TOMDObjAddr> at = TOMDObjAddr::Create(kShopStore);
    store->GoToObject(at.get());
    goods->SetWindowSize(window);
    goods->SetGlobalVars(&globals);
    goods->Vars().Add(std::make_unique<TOMVarAddr>(DiscountVar));
    globals.Add(std::make_unique<TOMVarAddr>(RateVar));
    goods->RequestRefresh();
    return goods;
  }
  // Sets a variable of the data source's own list as another side would, with the change signal.
  static void SetNumberVar(TCustomDataSource& ds, int32_t var, long double number) {
    TOMVarAddr address(var);
    TOMValue& held = ds.GetVarValue(address);
    TOMValue value(held.TypeIndex, held.Physics);
    value.SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(number), nullptr));
    ds.SetVarValue(address, value);
  }

  TShopModel m;
  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TSCSeance seance{*m.engine, 0};
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> client;
  TSCVarList globals;
  int32_t DiscountVar = 0;
  int32_t RateVar = 0;

 private:
  void AddModelVars() {
    TOMType* number = GetOMGlobal().GetType(m.d.Types().GetNumberType()->IDT);
    auto discount = std::make_unique<TOMLocalVar>();
    discount->Name = "Скидка"_cp;
    discount->VarType = number;
    GetOMGlobal().AddVar(std::move(discount));
    DiscountVar = GetOMGlobal().GetVarCount();
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Курс"_cp;
    rate->VarType = number;
    GetOMGlobal().AddVar(std::move(rate));
    RateVar = GetOMGlobal().GetVarCount();
  }
};

}  // namespace kx::testing
