#pragma once
// A data engine on a personal store (or another kind of store) in a temporary folder with a small model for the import tests,
// the outward model over it, and the server half of the import called in-process:
//   "Поставщик" : "Стандартный класс"; "Название" (строка)
//   "Товар"     : "Стандартный класс"; "Название" (строка), "Цена" (Число), "Поставщик" (a reference to
//                 "Поставщик" kept outside the object), "Аналог" (a reference to "Товар")
// The root ("Суперкласс") lists the objects of each class in "Поставщики" and "Товары", the other end of
// each class's own super-object attribute, as metadata construction makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "plugins/data_import_plugin.h"
#include "plugins/import_sync.h"
#include "plugins/import_task.h"
#include "plugins/table_drivers.h"
#include "values/physics.h"

namespace kx::import_tests {

inline constexpr uint32_t kDesignerIDO = 3;

// The data engine, which also lists every new object in the root's list of its class, as the model's
// relation functionals do in the application.
class TListingDataEngine : public TDataEngine {
 public:
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    TDataEngine::RunAction(action, recordMode);
    auto* create = dynamic_cast<TActionCreateNewObject*>(&action);
    if (!create || create->IDO == kRootObjectId) return;
    TType* type = GetDeclaration()->Types().GetType(create->IDT);
    TAttr* super = type ? type->GetSuperObjectAttr() : nullptr;
    TAttr* list = super ? super->RelatedAttr : nullptr;
    if (!list) return;
    const uint32_t ido = create->IDO;
    DoAction_SetCurrent(kRootObjectId);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
    TActionListInsert insert;
    insert.SetPath(list->IDA, 0);
    insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
    ThreadContext->ExecuteAction(insert);
    DoAction_SetCurrent(ido);
  }
};

// The server half called directly, through the command handler, counting the calls.
class TInProcessServer : public TImportServer {
 public:
  TInProcessServer(TTransactionEngine& engine, TImportRequester requester) : engine_(engine), requester_(requester) {}

  uint32_t FindByKey(int32_t idt, int32_t ida, int32_t element, std::string_view text) override {
    ++Finds;
    TObjMaker request, reply;
    request.WriteValues(0, {idt, ida, element, text});
    ServeImportCommand(engine_, requester_, kImportFindByKey, request, &reply);
    return reply.GetCardinal(1);
  }
  TImportApplyReply ApplyRow(PCell transaction) override {
    ++Applies;
    TObjMaker request, reply;
    request.SetCell(1, transaction);
    ServeImportCommand(engine_, requester_, kImportApplyRow, request, &reply);
    TImportApplyReply answer;
    if (reply.FindCell(2)) answer.IDO = reply.GetCardinal(2);
    if (reply.FindCell(3)) answer.Error = reply.GetStr(3);
    return answer;
  }

  int Finds = 0;
  int Applies = 0;

 private:
  TTransactionEngine& engine_;
  TImportRequester requester_;
};

// What the import showed.
class TRecordingUI : public TImportUI {
 public:
  void Message(std::string_view text) override { Messages.emplace_back(text); }
  void ErrorNotice(std::string_view text, std::string_view caption) override {
    Notices.push_back(std::string(caption) + "|" + std::string(text));
  }
  void ProgressOpen(std::string_view text, int32_t) override { Progress.emplace_back(text); }
  void ProgressText(std::string_view text) override { Progress.emplace_back(text); }

  std::vector<std::string> Messages, Notices, Progress;
};

// The goods task, the same in every mode, over the ids of the model it runs on:
//   goods.txt (name unique, price, firm linked by its name to the stored firms)
//   firms.tbl (name unique)
// The firms are not stored at first, so the goods' firm cells block the full import: the firms table is
// imported alone, the task synchronised again, the firms' rows skipped, and then everything imported.
struct TGoodsModel {
  int32_t GoodsIDT = 0, GoodsName = 0, GoodsPrice = 0, GoodsFirm = 0, FirmIDT = 0, FirmName = 0;
};

// The stored goods as read back: name, price and the firm's name, in the goods' name order.
using TGoodsRows = std::vector<std::vector<std::string>>;

inline TGoodsRows ExpectedGoods() {
  return {{std::string("Болт"_cp), "2", std::string("Север"_cp)}, {std::string("Пила"_cp), "10", std::string("Юг"_cp)}};
}

inline void WriteGoodsTables(const std::string& folder) {
  {
    TTextTableDriver goods;
    goods.SetFileName(folder + "/goods.txt");
    for (const char* c : {"Name", "Price", "Firm"}) goods.AddColumn().Name = c;
    const std::string saw("Пила"_cp), bolt("Болт"_cp), north("Север"_cp), south("Юг"_cp);
    const std::vector<std::vector<std::string>> rows = {{saw, "10", south}, {bolt, "2", north}, {saw, "11", north}};
    for (const auto& row : rows) {
      for (size_t k = 0; k < row.size(); ++k) goods.SetCell(static_cast<int32_t>(k), MakeStrCell(row[k]));
      goods.PostRow();
    }
  }
  TBaseTableDriver firms;
  firms.SetFileName(folder + "/firms.tbl");
  firms.AddColumn().Name = "Name";
  for (std::string_view name : {"Север"_cp, "Юг"_cp, "Север"_cp}) {
    firms.SetCell(0, MakeStrCell(name));
    firms.PostRow();
  }
}

inline void RunGoodsTask(TDataImporter& importer, TImportDataScheme& task, const std::string& folder,
                         const TGoodsModel& m) {
  WriteGoodsTables(folder);
  task.SetDataFolder(folder);
  TIDSTable* goods = task.Table(task.AddTableFromFile(folder + "/goods.txt"));
  TIDSTable* firms = task.Table(task.AddTableFromFile(folder + "/firms.tbl"));
  TOMTypeAddr goodsClass(m.GoodsIDT), firmClass(m.FirmIDT);
  goods->SetAddr(6, &goodsClass);
  firms->SetAddr(6, &firmClass);
  TOMAttrAddr name(m.GoodsIDT, m.GoodsName, 0), price(m.GoodsIDT, m.GoodsPrice, 0), firm(m.GoodsIDT, m.FirmName, 0),
      firmName(m.FirmIDT, m.FirmName, 0);
  firm.AddStep(m.GoodsFirm, 0);
  goods->Column(1)->SetAddr(5, &name);
  goods->Column(1)->SetBool(6, true);
  goods->Column(2)->SetAddr(5, &price);
  goods->Column(3)->SetAddr(5, &firm);
  firms->Column(1)->SetAddr(5, &firmName);
  firms->Column(1)->SetBool(6, true);
  ASSERT_TRUE(importer.Synchronise(task));
  ASSERT_FALSE(importer.CanImportAll(task)) << "no firm is stored yet";
  importer.ImportTable(task, 2);
  task.Changed(true);
  ASSERT_TRUE(importer.Synchronise(task));
  ASSERT_TRUE(importer.CanImportAll(task));
  for (int32_t r = 0; r < firms->RowCount(); ++r) {
    ASSERT_NE(firms->RowStateOrDefault(r).LinkedObject(), 0u) << "the stored firm is found";
    firms->RowState(r).SetRowAction(kRowActionSkip);
  }
  importer.ImportAll(task);
}

class TImportWorld {
 public:
  // `extend`, when given, adds to the model before the engine starts (attributes of its own test).
  explicit TImportWorld(const std::function<void(TImportWorld&, TTypes&)>& extend = nullptr,
                        testing::TServiceKind kind = testing::TServiceKind::Personal)
      : constructor_(declaration_.Decl.get()) {
    InitTableDriverUnit();
    RegisterOMAddrClasses();
    TDeclaration& d = *declaration_.Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    Supplier = AddClass("Поставщик"_cp);
    SupplierName = testing::AddNumberedTestAttr(*Supplier, "Название"_cp, types.GetStringType());
    Goods = AddClass("Товар"_cp);
    GoodsName = testing::AddNumberedTestAttr(*Goods, "Название"_cp, types.GetStringType());
    GoodsPrice = testing::AddNumberedTestAttr(*Goods, "Цена"_cp, types.GetNumberType());
    GoodsSupplier = testing::AddNumberedTestAttr(*Goods, "Поставщик"_cp, Supplier);
    GoodsSupplier->Physic = PhysOutside;
    GoodsAnalog = testing::AddNumberedTestAttr(*Goods, "Аналог"_cp, Goods);
    GoodsAnalog->Physic = PhysOutside;
    ListUnderRoot(*Supplier, "Поставщики"_cp);
    ListUnderRoot(*Goods, "Товары"_cp);
    if (extend) extend(*this, types);
    RegisterEngineLibrary(startup_);
    testing::RegisterTestActionClasses({&testing::TWorkAction::StaticClass()});
    testing::BindEngineEqualities();
    engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TListingDataEngine>(), nullptr, 0, nullptr, nullptr,
        testing::MakeObjService(kind, platform::Utf8ToCp1251(tmp.Path().string())));
    engine->SetMeta(new TMetaObj(&d, false), true);
    engine->Start(false, false, true, false);
    testing::ModifyIn(*engine, [&] {
      TActionCreateNewObject root;
      root.IDT = types.GetSuperclassType()->IDT;
      root.IDO = kRootObjectId;
      ThreadContext->ExecuteAction(root);
    });
    GetOMGlobal().Init(1);
    server = std::make_unique<TInProcessServer>(*engine, TImportRequester{kDesignerIDO, 2});
    importer = std::make_unique<TDataImporter>(*server, &ui);
  }
  ~TImportWorld() {
    importer.reset();
    task.reset();  // the task's index lists go back before the registry is freed
    GetOMGlobal().Done();
    testing::CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
    DoneTableDriverUnit();
  }
  TImportWorld(const TImportWorld&) = delete;
  TImportWorld& operator=(const TImportWorld&) = delete;

  // ---- stored data ----
  // New objects of the class named as given, listed by the root; answers their IDOs.
  std::vector<uint32_t> Store(TType& type, TAttr& name, const std::vector<std::string>& names) {
    std::vector<uint32_t> out;
    testing::ModifyIn(*engine, [&] {
      for (const std::string& n : names) {
        uint32_t ido = 0;
        if (!DoAction_CreateObject(type, ido) || !DoAction_SetString(name.IDA, 0, n)) throw std::runtime_error("not stored");
        out.push_back(ido);
      }
    }, kDesignerIDO);
    return out;
  }
  // The IDOs the root lists for the class, in list order.
  std::vector<uint32_t> Listed(TType& type) {
    std::vector<uint32_t> out;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TCustomVal> value = RootListValue(type);
      auto* list = dynamic_cast<TListVal*>(value.get());
      if (!list || list->Count() == 0) return;
      list->First();
      do out.push_back(dynamic_cast<const TAtomDataAddr&>(*list->GetData()).GetObjectID());
      while (MoveListValNext(*list, true));
    });
    return out;
  }
  // The text of the attribute of the object ("" when empty).
  std::string Text(uint32_t ido, const TAttr& attr) {
    std::string text;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> value = object ? object->GetAttrVal(attr.IDA, 0) : nullptr;
      if (value && !value->IsEmpty()) text = value->GetText();
    });
    return text;
  }
  // The object an object-reference attribute holds (0 for none).
  uint32_t Ref(uint32_t ido, const TAttr& attr) {
    uint32_t target = 0;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> value = object ? object->GetAttrVal(attr.IDA, 0) : nullptr;
      auto* atom = dynamic_cast<TAtomVal*>(value.get());
      if (atom && atom->GetValue())
        if (auto* address = dynamic_cast<const TAtomDataAddr*>(atom->GetValue())) target = address->GetObjectID();
    });
    return target;
  }
  // The user the object's header names as its last writer.
  uint32_t Writer(uint32_t ido) {
    uint32_t user = 0;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (object && object->GetHeader()) user = DecodeFixed32(object->GetHeader() + 12);
    });
    return user;
  }

  TGoodsModel Model() const {
    return {Goods->IDT, GoodsName->IDA, GoodsPrice->IDA, GoodsSupplier->IDA, Supplier->IDT, SupplierName->IDA};
  }
  // The stored goods as the goods task reads them back.
  TGoodsRows StoredGoods() {
    TGoodsRows rows;
    for (uint32_t ido : Listed(*Goods))
      rows.push_back({Text(ido, *GoodsName), Text(ido, *GoodsPrice), Text(Ref(ido, *GoodsSupplier), *SupplierName)});
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // ---- task ----
  // Writes a table file (".txt" or ".tbl", by the name) into the data folder.
  void WriteTable(const std::string& name, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
    const std::string file = tmp.File(name);
    auto write = [&](TCustomTableDriver& d) {
      d.SetFileName(file);
      for (const std::string& c : columns) d.AddColumn().Name = c;
      for (const auto& row : rows) {
        for (size_t k = 0; k < row.size(); ++k) d.SetCell(static_cast<int32_t>(k), MakeStrCell(row[k]));
        d.PostRow();
      }
      if (rows.empty()) d.CreateTable();
    };
    if (name.ends_with(".tbl")) {
      TBaseTableDriver d;
      write(d);
    } else {
      TTextTableDriver d;
      write(d);
    }
  }
  // Adds the file of the data folder as a table of the task with the class; answers its number.
  TIDSTable& AddTable(const std::string& name, TType* type) {
    if (task->DataFolder().empty()) task->SetDataFolder(tmp.Path().string());
    TIDSTable* table = task->Table(task->AddTableFromFile(tmp.File(name)));
    if (type) {
      TOMTypeAddr address(type->IDT);
      table->SetAddr(6, &address);
    }
    return *table;
  }
  // Column n fills the attribute of the table's class.
  static void Fill(TIDSTable& table, int32_t n, TType& type, const TAttr& attr, bool unique = false) {
    TOMAttrAddr address(type.IDT, attr.IDA, 0);
    table.Column(n)->SetAddr(5, &address);
    if (unique) table.Column(n)->SetBool(6, true);
  }
  // Column n links by the target's attribute through the reference attribute of the table's class.
  static void LinkByKey(TIDSTable& table, int32_t n, TType& type, const TAttr& reference, const TAttr& key) {
    TOMAttrAddr address(type.IDT, key.IDA, 0);
    address.AddStep(reference.IDA, 0);
    table.Column(n)->SetAddr(5, &address);
  }
  // Column n refers to column refColumn of table refTable and fills the reference attribute.
  static void Refer(TIDSTable& table, int32_t n, int32_t refTable, int32_t refColumn, TType& type, const TAttr* attr) {
    table.Column(n)->SetInt(3, refTable);
    table.Column(n)->SetInt(4, refColumn);
    if (attr) {
      TOMAttrAddr address(type.IDT, attr->IDA, 0);
      table.Column(n)->SetAddr(5, &address);
    }
  }

  testing::TempFolder tmp;
  std::unique_ptr<TTransactionEngine> engine;
  std::unique_ptr<TInProcessServer> server;
  TRecordingUI ui;
  std::unique_ptr<TImportDataScheme> task = std::make_unique<TImportDataScheme>();
  std::unique_ptr<TDataImporter> importer;
  TType* Supplier = nullptr;
  TType* Goods = nullptr;
  TAttr* SupplierName = nullptr;
  TAttr* GoodsName = nullptr;
  TAttr* GoodsPrice = nullptr;
  TAttr* GoodsSupplier = nullptr;
  TAttr* GoodsAnalog = nullptr;

 private:
  TType* AddClass(std::string_view name) {
    TDeclaration& d = *declaration_.Decl;
    TType* stdClass = d.Types().GetStandardClassRoot();
    TType* type = testing::AddTestType(d, name, tkClass, stdClass);
    testing::InheritAttrs(*type, *stdClass);
    // The class's own super-object attribute, so that its other end can be the class's list.
    type->Attrs().SetAttr(kIdaSuperObject, type->Attrs().GetAttr(kIdaSuperObject)->CopyAsInherited().release());
    type->Attrs().SetState(kIdaSuperObject, amrsRedefined);
    type->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    return type;
  }
  void ListUnderRoot(TType& type, std::string_view name) {
    TTypes& types = declaration_.Decl->Types();
    TAttr* list = testing::AddNumberedTestAttr(*types.GetSuperclassType(), name, &type);
    list->Physic = PhysElementList2Outside;
    TAttr* super = type.GetSuperObjectAttr();
    list->RelatedAttr = super;
    super->RelatedAttr = list;
  }

  testing::TViewDeclaration declaration_;
  testing::TTestConstructor constructor_;
  TScopedMetaConstructor useConstructor_{&constructor_};
  platform::TFixedClock clock_{{2026, 12, 12, 10, 0, 0}};
  platform::TScopedClock useClock_{&clock_};
  TStartup startup_;
};

}  // namespace kx::import_tests
