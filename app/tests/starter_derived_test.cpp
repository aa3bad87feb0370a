// The starter's derived attributes as the engine keeps them: the good's amount, the delivery's line total
// and the supplier's stock sum follow a changed price, quantity and supplier at once, stay after a
// restart, and a direct write of one is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "engine/struct_val.h"
#include "objmodel/shown_value_text.h"
#include "objmodel/meta_obj.h"
#include "objmodel/meta_files.h"
#include "foundation/file_services.h"
#include "construction/meta_constructor.h"
#include "app/starter_derived.h"
#include "plugins/blob_attr.h"
#include "app/starter_gantt.h"
#include "app/startup.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

class StarterDerived : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
    MakeStarterApplication(goodsCount_);
    DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  }
  void TearDown() override {
    DataStarter()->Stop();
    platform::DestroyApplication();
    startup_.EndAll();
  }
  static std::vector<std::string> Utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(platform::Cp1251ToUtf8(line));
    return out;
  }
  static const TType& Type(std::string_view name) {
    return *SessionDataEngine().GetDeclaration()->Types().FindByName(name);
  }
  static int32_t IDA(std::string_view type, std::string_view attr) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const int32_t ida = Type(type).FindAttrByName(attr)->IDA;
    engine.EndRead();
    return ida;
  }
  // The work in one modify session on the object, committed when it answers true.
  static bool Modify(uint32_t ido, const std::function<bool()>& work) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(0);
    bool done = false;
    try {
      done = DoAction_SetCurrent(ido) && work();
    } catch (...) {
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(done);
    return done;
  }
  static std::vector<uint32_t> Objects(std::string_view type) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    std::vector<uint32_t> found = StarterObjectsOf(&Type(type));
    engine.EndRead();
    return found;
  }

  // A number attribute of an object, read in a read session of its own.
  static long double Number(uint32_t ido, int32_t ida) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    auto end = ScopeExit([&] { engine.EndRead(); });
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    std::unique_ptr<TCustomVal> value = object->GetAttrVal(ida, 0);
    const auto* atom = dynamic_cast<const TAtomVal*>(value.get());
    return atom && atom->GetValue() ? atom->GetValue()->AsFloat() : 0;
  }

  int32_t goodsCount_ = 3;
  testing::TempFolder tmp_;
  TStartup startup_;
};

TEST_F(StarterDerived, NewStoreComputesTheAmountsAndTheSuppliersSums) {
  // Карандаш 12.5 × 100, Тетрадь 45 × 40, Ручка 30.9 × 0 under the three suppliers in turn.
  EXPECT_EQ(Utf8(StarterSupplierLines()),
            (std::vector<std::string>{"Северный склад | 1250", "Уральская фабрика | 1800", "Южная торговля | 0"}));
  EXPECT_EQ(Utf8(StarterDeliveryTotalLines()),
            (std::vector<std::string>{"Карандаш | 10 | 125", "Тетрадь в клетку | 4 | 180", "Карандаш | 6 | 75",
                                      "Тетрадь в клетку | 8 | 360"}));
}

// A price, a good's quantity, a delivery's quantity, a good's supplier and a delivery's good changed each
// in a session of its own: every value that depends on it follows at once, and the same values come back after a
// restart.
TEST_F(StarterDerived, ChangedSourcesReachEveryDependantAndSurviveARestart) {
  const std::vector<uint32_t> goods = Objects(kSampleGoodsClass);
  const std::vector<uint32_t> suppliers = Objects(kSampleSupplierClass);
  const std::vector<uint32_t> deliveries = Objects(kSampleDeliveryClass);
  ASSERT_EQ(goods.size(), 3u);
  ASSERT_EQ(suppliers.size(), 3u);
  ASSERT_EQ(deliveries.size(), 4u);
  const int32_t price = IDA(kSampleGoodsClass, kSampleGoodsPrice);
  const int32_t quantity = IDA(kSampleGoodsClass, kSampleGoodsQuantity);
  const int32_t supplier = IDA(kSampleGoodsClass, kSampleGoodsSupplier);
  const int32_t deliveryQuantity = IDA(kSampleDeliveryClass, kSampleDeliveryQuantity);
  const int32_t deliveryGoods = IDA(kSampleDeliveryClass, kSampleDeliveryGoods);
  struct TStep {
    const char* What;
    std::function<bool()> Change;
    uint32_t On;
    std::vector<std::string> Suppliers, Deliveries;
  };
  const TStep steps[] = {
      {"Карандаш costs 20", [&] { return DoAction_SetFloat(price, 0, 20); }, goods[0],
       {"Северный склад | 2000", "Уральская фабрика | 1800", "Южная торговля | 0"},
       {"Карандаш | 10 | 200", "Тетрадь в клетку | 4 | 180", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 360"}},
      {"10 Тетрадь in stock", [&] { return DoAction_SetFloat(quantity, 0, 10); }, goods[1],
       {"Северный склад | 2000", "Уральская фабрика | 450", "Южная торговля | 0"},
       {"Карандаш | 10 | 200", "Тетрадь в клетку | 4 | 180", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 360"}},
      {"5 Тетрадь delivered", [&] { return DoAction_SetFloat(deliveryQuantity, 0, 5); }, deliveries[1],
       {"Северный склад | 2000", "Уральская фабрика | 450", "Южная торговля | 0"},
       {"Карандаш | 10 | 200", "Тетрадь в клетку | 5 | 225", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 360"}},
      {"Тетрадь from Южная торговля", [&] { return DoAction_SetObject(supplier, 0, suppliers[2]); }, goods[1],
       {"Северный склад | 2000", "Уральская фабрика | 0", "Южная торговля | 450"},
       {"Карандаш | 10 | 200", "Тетрадь в клетку | 5 | 225", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 360"}},
      {"Тетрадь costs 50", [&] { return DoAction_SetFloat(price, 0, 50); }, goods[1],
       {"Северный склад | 2000", "Уральская фабрика | 0", "Южная торговля | 500"},
       {"Карандаш | 10 | 200", "Тетрадь в клетку | 5 | 250", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 400"}},
      // The line's own reference moves: the new good's price counts once.
      {"the first line delivers Тетрадь", [&] { return DoAction_SetObject(deliveryGoods, 0, goods[1]); }, deliveries[0],
       {"Северный склад | 2000", "Уральская фабрика | 0", "Южная торговля | 500"},
       {"Тетрадь в клетку | 10 | 500", "Тетрадь в клетку | 5 | 250", "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 400"}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    ASSERT_TRUE(Modify(step.On, step.Change));
    EXPECT_EQ(Utf8(StarterSupplierLines()), step.Suppliers);
    EXPECT_EQ(Utf8(StarterDeliveryTotalLines()), step.Deliveries);
  }
  DataStarter()->Stop();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  EXPECT_EQ(Utf8(StarterSupplierLines()), steps[std::size(steps) - 1].Suppliers);
  EXPECT_EQ(Utf8(StarterDeliveryTotalLines()), steps[std::size(steps) - 1].Deliveries);
}

// A thousand goods under ten suppliers, a hundred price changes each in a session of its own: after
// each, every supplier's stock sum and every delivery's line total equal the ones computed from scratch
// from the prices, quantities and suppliers the test set; at the end every good's amount does too.
class StarterDerivedScale : public StarterDerived {
 protected:
  StarterDerivedScale() { goodsCount_ = 1000; }
};

TEST_F(StarterDerivedScale, AThousandGoodsKeepEverySumThroughAHundredPriceChanges) {
  const std::vector<uint32_t> goods = Objects(kSampleGoodsClass);
  std::vector<uint32_t> suppliers = Objects(kSampleSupplierClass);
  const std::vector<uint32_t> deliveries = Objects(kSampleDeliveryClass);
  ASSERT_EQ(goods.size(), 1000u);
  ASSERT_EQ(deliveries.size(), 4u);
  const int32_t price = IDA(kSampleGoodsClass, kSampleGoodsPrice);
  const int32_t quantity = IDA(kSampleGoodsClass, kSampleGoodsQuantity);
  const int32_t supplier = IDA(kSampleGoodsClass, kSampleGoodsSupplier);
  const int32_t amount = IDA(kSampleGoodsClass, kSampleGoodsAmount);
  const int32_t stockSum = IDA(kSampleSupplierClass, kSampleSupplierStockSum);
  const int32_t lineTotal = IDA(kSampleDeliveryClass, kSampleDeliveryAmount);
  // Seven suppliers more; good i goes to supplier i mod 10 with a price and a quantity the test knows.
  std::vector<long double> prices(goods.size()), quantities(goods.size());
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  {
    const TType& supplierType = Type(kSampleSupplierClass);
    const int32_t name = supplierType.FindAttrByName(kSampleSupplierName)->IDA;
    while (suppliers.size() < 10) {
      uint32_t ido = 0;
      ASSERT_TRUE(DoAction_CreateObject(supplierType, ido));
      ASSERT_TRUE(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
      ASSERT_TRUE(DoAction_SetString(name, 0, std::string("Поставщик "_cp) + std::to_string(suppliers.size() + 1)));
      suppliers.push_back(ido);
    }
    for (size_t i = 0; i < goods.size(); ++i) {
      prices[i] = 1 + i % 50;
      quantities[i] = i % 7;
      ASSERT_TRUE(DoAction_SetCurrent(goods[i]));
      ASSERT_TRUE(DoAction_SetFloat(price, 0, prices[i]));
      ASSERT_TRUE(DoAction_SetFloat(quantity, 0, quantities[i]));
      ASSERT_TRUE(DoAction_SetObject(supplier, 0, suppliers[i % 10]));
    }
  }
  engine.EndModify(true);
  // The sample deliveries: 10 and 6 of the first good, 4 and 8 of the second.
  const size_t deliveryGood[] = {0, 1, 0, 1};
  const long double deliveryQuantity[] = {10, 4, 6, 8};
  auto checkSums = [&] {
    for (size_t s = 0; s < suppliers.size(); ++s) {
      long double expected = 0;
      for (size_t i = s; i < goods.size(); i += 10) expected += prices[i] * quantities[i];
      EXPECT_EQ(Number(suppliers[s], stockSum), expected) << "supplier " << s;
    }
    for (size_t d = 0; d < deliveries.size(); ++d)
      EXPECT_EQ(Number(deliveries[d], lineTotal), deliveryQuantity[d] * prices[deliveryGood[d]]) << "delivery " << d;
  };
  checkSums();
  for (int k = 0; k < 100; ++k) {
    SCOPED_TRACE(k);
    const size_t g = k == 1 ? 1 : (size_t(k) * 37) % goods.size();
    prices[g] = 100 + k;
    ASSERT_TRUE(Modify(goods[g], [&] { return DoAction_SetFloat(price, 0, prices[g]); }));
    EXPECT_EQ(Number(goods[g], amount), prices[g] * quantities[g]);
    checkSums();
  }
  for (size_t i = 0; i < goods.size(); ++i) EXPECT_EQ(Number(goods[i], amount), prices[i] * quantities[i]) << i;
}

// Deleting a good deletes its deliveries with it (the back list's deletion trigger), and its amount
// leaves its supplier's sum.
TEST_F(StarterDerived, DeletingAGoodDeletesItsDeliveries) {
  const std::vector<uint32_t> goods = Objects(kSampleGoodsClass);
  ASSERT_FALSE(goods.empty());
  ASSERT_TRUE(Modify(goods[0], [&] {
    TActionDObjDelete remove;
    remove.Object = TAtomDataAddr::CreateForObject(goods[0]);
    return ThreadContext->ExecuteAction(remove);
  }));
  EXPECT_EQ(Objects(kSampleGoodsClass).size(), 2u);
  EXPECT_EQ(Utf8(StarterDeliveryTotalLines()),
            (std::vector<std::string>{"Тетрадь в клетку | 4 | 180", "Тетрадь в клетку | 8 | 360"}));
  EXPECT_EQ(Utf8(StarterSupplierLines()),
            (std::vector<std::string>{"Северный склад | 0", "Уральская фабрика | 1800", "Южная торговля | 0"}));
}

// A store an older starter made, whose references are no relations yet and which has no derived
// attributes: the next making gives each good its amount (computed for the goods stored before) and each
// delivery its quantity; the line total and the stock sum, which read through relations, it cannot get.
class StarterDerivedUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
  }
  void TearDown() override {
    platform::DestroyApplication();
    startup_.EndAll();
  }
  // The declaration an older starter wrote: the sample's classes with plain references.
  static void WriteOlderMetadata() {
    const std::string file = MetaFileOfMode(kStarterModeLocal);
    TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
    std::unique_ptr<TDeclaration> standard = constructor.CreateStandardDeclaration();
    constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
    constructor.Alteration().InitCIDCounter();
    constructor.EnsureSystemEntities();
    constructor.Alter([&] {
      TTypes& types = constructor.GetTypes();
      const uint8_t kind = types.GetType(kIdtStandardClass)->kind;
      auto attr = [&](int32_t IDT, std::string_view name, const TType& type, uint8_t physic = 0) {
        constructor.CreateAttrObj(IDT, name, 0, type.Exactness, "", 0, 0, nullptr, nullptr, physic, type);
      };
      const int32_t supplier = constructor.CreateTypeObj(kSampleSupplierClass, kind, kIdtStandardClass)->IDT;
      attr(supplier, kSampleSupplierName, *types.GetType(kIdtString));
      attr(supplier, kSampleSupplierCity, *types.GetType(kIdtString));
      const int32_t goods = constructor.CreateTypeObj(kSampleGoodsClass, kind, kIdtStandardClass)->IDT;
      attr(goods, kSampleGoodsName, *types.GetType(kIdtString));
      attr(goods, kSampleGoodsPrice, *types.GetNumberType());
      attr(goods, kSampleGoodsQuantity, *types.GetNumberType());
      attr(goods, kSampleGoodsArrival, *types.GetType(kIdtDate));
      attr(goods, kSampleGoodsMonth, *types.GetType(8));
      attr(goods, kSampleGoodsInStock, *types.GetType(kIdtLogic));
      attr(goods, kSampleGoodsSupplier, *types.GetType(supplier), 0x08);
      const int32_t delivery = constructor.CreateTypeObj(kSampleDeliveryClass, kind, kIdtStandardClass)->IDT;
      attr(delivery, kSampleDeliveryGoods, *types.GetType(goods), 0x08);
      attr(delivery, kSampleDeliverySupplier, *types.GetType(supplier), 0x08);
      for (std::string_view date : {kSampleDeliveryPlannedStart, kSampleDeliveryPlannedEnd, kSampleDeliveryStart,
                                    kSampleDeliveryEnd, kSampleDeliveryExpected})
        attr(delivery, date, *types.GetType(kIdtDate));
    });
    std::unique_ptr<TDeclaration> declaration(constructor.GetMetaRef()->TakeDeclaration());
    for (TType* type = nullptr; declaration->NextType(type);)
      for (TAttr* attr = nullptr; type->NextAttr(attr);)
        if (type->Attrs().GetOrder(attr->IDA) == 0) type->Attrs().SetOrder(attr->IDA, attr->IDA);
    ForceDirectories(ExtractFilePath(file));
    TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration, file);
  }
  // In a read session: the named attribute's shown text of every object of the class.
  static std::vector<std::string> Texts(std::string_view className, std::string_view attrName) {
    std::vector<std::string> texts;
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const TType* type = SessionDataEngine().GetDeclaration()->Types().FindByName(className);
    const TAttr* attr = type ? type->FindAttrByName(attrName) : nullptr;
    for (uint32_t ido : StarterObjectsOf(type))
      texts.push_back(attr ? ShownValueText(TStructValEx::CreateById(ido)->GetAttrVal(attr->IDA, 0).get()) : "-");
    engine.EndRead();
    return texts;
  }

  testing::TempFolder tmp_;
  TStartup startup_;
};

TEST_F(StarterDerivedUpgrade, AnOlderStoreGetsTheAmountsItCanAndKeepsWorking) {
  WriteOlderMetadata();
  // The older starter's store with its objects.
  ASSERT_NO_THROW(DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0));
  ASSERT_TRUE(MakeStarterSampleObjects(true, 3));
  ASSERT_TRUE(MakeStarterDeliveries(true));
  EXPECT_EQ(Texts(kSampleGoodsClass, kSampleGoodsAmount), (std::vector<std::string>{"-", "-", "-"}));
  DataStarter()->Stop();
  TStarterReport report;
  ASSERT_NO_THROW(report = MakeStarterApplication(3));
  EXPECT_NE(std::find(report.Made.begin(), report.Made.end(), "derived attributes"), report.Made.end());
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  EXPECT_EQ(Texts(kSampleGoodsClass, kSampleGoodsAmount), (std::vector<std::string>{"1250", "1800", "0"}));
  EXPECT_EQ(Texts(kSampleDeliveryClass, kSampleDeliveryQuantity), (std::vector<std::string>{"0", "0", "0", "0"}));
  EXPECT_EQ(Texts(kSampleDeliveryClass, kSampleDeliveryAmount), (std::vector<std::string>{"-", "-", "-", "-"}));
  EXPECT_EQ(Texts(kSampleSupplierClass, kSampleSupplierStockSum), (std::vector<std::string>{"-", "-", "-"}));
  // The amount follows a changed price there too.
  const std::vector<uint32_t> goods = [] {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    std::vector<uint32_t> found =
        StarterObjectsOf(SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass));
    engine.EndRead();
    return found;
  }();
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  const int32_t price =
      SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass)->FindAttrByName(kSampleGoodsPrice)->IDA;
  engine.EndRead();
  engine.BeginModify(0);
  const bool done = DoAction_SetCurrent(goods[1]) && DoAction_SetFloat(price, 0, 50);
  engine.EndModify(done);
  EXPECT_TRUE(done);
  EXPECT_EQ(Texts(kSampleGoodsClass, kSampleGoodsAmount), (std::vector<std::string>{"1250", "2000", "0"}));
  DataStarter()->Stop();
}


// A store made before documents existed gains the good's passport once; what it holds is kept.
TEST_F(StarterDerivedUpgrade, AnOlderStoreGainsThePassportOnce) {
  WriteOlderMetadata();
  ASSERT_NO_THROW(DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0));
  ASSERT_TRUE(MakeStarterSampleObjects(true, 3));
  const std::vector<std::string> names = Texts(kSampleGoodsClass, kSampleGoodsName);
  EXPECT_EQ(Texts(kSampleGoodsClass, kSampleGoodsPassport), (std::vector<std::string>{"-", "-", "-"}));
  DataStarter()->Stop();
  auto passport = [] {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const TType* goods = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass);
    const TAttr* attr = goods ? goods->FindAttrByName(kSampleGoodsPassport) : nullptr;
    const TType* type = attr ? attr->GetValueType() : nullptr;
    const std::string found = attr ? std::to_string(attr->IDA) + " " + (type ? type->GUID : std::string("?")) : "";
    engine.EndRead();
    return found;
  };
  TStarterReport report;
  ASSERT_NO_THROW(report = MakeStarterApplication(3));
  EXPECT_NE(std::find(report.Made.begin(), report.Made.end(), "document attribute"), report.Made.end());
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  const std::string first = passport();
  EXPECT_NE(first.find(std::string(kDocumentTypeGUID)), std::string::npos) << first;
  EXPECT_EQ(Texts(kSampleGoodsClass, kSampleGoodsName), names);
  DataStarter()->Stop();
  // A second making finds it: nothing made again, the same attribute.
  ASSERT_NO_THROW(report = MakeStarterApplication(3));
  EXPECT_EQ(std::find(report.Made.begin(), report.Made.end(), "document attribute"), report.Made.end());
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  EXPECT_EQ(passport(), first);
  DataStarter()->Stop();
}

}  // namespace
}  // namespace kx