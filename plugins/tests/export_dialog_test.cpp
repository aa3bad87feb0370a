// The data export dialog over the import test model (plugins/tests/import_world.h), its command 1 served
// by the server half in-process: each message the server half sends reaches the dialog as the
// transport would hand it over. What the tables hold is read back through the drivers and compared
// with what the store holds.
#include "plugins/export_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/kx_tree.h"
#include "controls/progress_bar.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/format.h"
#include "plugins/data_export_plugin.h"
#include "plugins/tests/import_world.h"
#include "values/kx_image.h"

namespace kx::import_tests {
namespace {

namespace fs = std::filesystem;
using TRows = std::vector<std::vector<std::string>>;

// The table as its driver reads it: the header (column names) first, then the rows; the column types
// into `types` when asked.
TRows ReadTable(const std::string& file, std::vector<uint32_t>* types = nullptr) {
  const TTableDriverClass* driverClass = FindTableDriverByFile(file);
  if (!driverClass) return {{"<no driver>"}};
  std::unique_ptr<TCustomTableDriver> driver = driverClass->Create();
  driver->SetMode(kTableModeRead);
  driver->SetFileName(file);
  TRows rows(1);
  for (int32_t c = 0; c < driver->ColumnCount(); ++c) {
    rows[0].push_back(driver->Column(c).Name);
    if (types) types->push_back(driver->Column(c).Type);
  }
  for (int32_t r = 0; r < driver->RowCount(); ++r) {
    driver->GoToRow(r);
    std::vector<std::string> row;
    for (int32_t c = 0; c < driver->ColumnCount(); ++c) row.push_back(ReadStrCell(driver->GetCell(c)));
    rows.push_back(row);
  }
  return rows;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class ExportDialogTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    DialogFixture::SetUp();
    w = std::make_unique<TImportWorld>(extend);
    d = new TKxExportDataDialog(form);
    d->SetParent(desktop);
    d->Show();
    Run();
    Serve(kDesignerIDO, 2);
  }
  void TearDown() override {
    if (d) d->Free();
    d = nullptr;
    w.reset();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // Command 1 served by the server half as the user of that kind; its messages are handed to the dialog as
  // a local session's are (the messages' own way is taken by Send and the network tests).
  void Serve(uint32_t user, int32_t kind) {
    d->ExportCall = [this, user, kind](const TExportDataScheme& task) {
      ++calls;
      TObjMaker request;
      request.SetCell(1, CompactObjectCopy(task.Object()));
      ServeExportCommand(*w->engine, {user, kind}, request, ExportSender(d, nullptr));
    };
  }
  // The messages given in place of the server's.
  void Send(std::vector<std::pair<int32_t, TTransportArgs>> messages) {
    d->ExportCall = [this, messages](const TExportDataScheme&) {
      for (const auto& [command, args] : messages) {
        TObjMaker message;
        message.WriteValues(0, args);
        d->ServerMessage(command, message);
      }
    };
  }
  std::string Out(const std::string& name) const { return w->tmp.File(name); }
  bool Exists(const std::string& name) const { return fs::exists(w->tmp.Path() / name); }
  int32_t FormatIndex(const TTableDriverClass& driverClass) {
    const std::vector<const TTableDriverClass*> classes = TableDriverClasses();
    for (size_t i = 0; i < classes.size(); ++i)
      if (classes[i] == &driverClass) return static_cast<int32_t>(i);
    return -1;
  }
  // A class of the task with attributes of its own (no path).
  void AddClassWith(TType& type, std::string_view element, const std::vector<TAttr*>& attrs) {
    TEDSClass* record = d->Task().Class(d->Task().AddClass(TOMTypeAddr(type.IDT), element));
    for (TAttr* attr : attrs) record->AddAttr(TOMAttrAddr(type.IDT, attr->IDA, 0), attr->Name);
    d->Refresh();
  }
  bool Enabled(TExportAction a) const { return d->Action(a)->Enabled(); }

  std::unique_ptr<TImportWorld> w;
  TKxExportDataDialog* d = nullptr;
  int calls = 0;
  std::function<void(TImportWorld&, TTypes&)> extend;  // what a test adds to the model
};

// The goods gain a logic attribute "В наличии".
class ExportValueTextTest : public ExportDialogTest {
 protected:
  ExportValueTextTest() {
    extend = [this](TImportWorld& world, TTypes& types) {
      inStock = testing::AddNumberedTestAttr(*world.Goods, "В наличии"_cp, types.GetLogicType());
    };
  }
  TAttr* inStock = nullptr;
};

TEST_F(ExportDialogTest, TheDialogShowsItsPageTheEightActionsAndTheFormats) {
  EXPECT_EQ(d->GetCaption()->Text(), std::string("Новое задание - Экспорт данных"_cp));
  EXPECT_EQ(d->DialogAction(TKxCustomDialog::daOk)->Caption(), std::string("Закрыть"_cp));
  ASSERT_NE(d->CurrentPage(), nullptr);
  EXPECT_EQ(d->CurrentPage()->Caption, std::string("Укажите экспортируемые значения"_cp));
  const std::vector<std::vector<std::string>> actions = {
      {"Новое задание", "list:new", "New"},       {"Открыть задание", "fileopen", "Open"},
      {"Сохранить задание", "filesave", "Save"}, {"Добавить класс", "classes:add", "Add"},
      {"Добавить атрибут", "attribute:add", "Add"}, {"Автозаполнение", "execution", "Auto"},
      {"Удалить", "delete", "Del"},             {"Запуск процесса экспорта", "res>ok", "Start"}};
  for (int32_t a = 0; a < eaCount; ++a) {
    TKxAction* action = d->Action(static_cast<TExportAction>(a));
    EXPECT_EQ(action->Caption(), platform::Utf8ToCp1251(actions[static_cast<size_t>(a)][0]));
    EXPECT_EQ(action->ImageName(), actions[static_cast<size_t>(a)][1]);
    EXPECT_EQ(action->Name(), actions[static_cast<size_t>(a)][2]);
  }
  // The formats are the drivers by description; a new task writes text.
  ASSERT_EQ(d->FormatCombo()->GetCount(), 2);
  EXPECT_EQ(d->FormatCombo()->GetItemIndex(), FormatIndex(TTextTableDriver::StaticDriverClass()));
  d->SetFormat(FormatIndex(TBaseTableDriver::StaticDriverClass()));
  EXPECT_EQ(d->Task().DriverName(), std::string(TBaseTableDriver::StaticDriverClass().DriverName));
  // Nothing selected: only "Автозаполнение" and the class commands; the element name is off.
  EXPECT_FALSE(Enabled(eaAddAttr));
  EXPECT_TRUE(Enabled(eaAuto));
  EXPECT_FALSE(Enabled(eaDelete));
  EXPECT_FALSE(d->ElementEdit()->Enabled());
}

// The goods task imported into the store, then exported through a task built in the dialog, saved,
// opened again and run, in each format: one table per class, one row per object, one column per
// attribute, each cell the value's text and each column typed by the class that owns its attribute.
TEST_F(ExportDialogTest, ATaskBuiltSavedAndOpenedWritesWhatTheStoreHolds) {
  fs::create_directories(w->tmp.Path() / "in");
  RunGoodsTask(*w->importer, *w->task, w->tmp.File("in"), w->Model());
  ASSERT_EQ(w->StoredGoods(), ExpectedGoods());
  TRows goods = {{std::string("Название"_cp), std::string("Цена"_cp), std::string("Поставщик.Название"_cp)}};
  for (uint32_t ido : w->Listed(*w->Goods))
    goods.push_back({w->Text(ido, *w->GoodsName), w->Text(ido, *w->GoodsPrice),
                     w->Text(w->Ref(ido, *w->GoodsSupplier), *w->SupplierName)});
  TRows suppliers = {{std::string("Название"_cp)}};
  for (uint32_t ido : w->Listed(*w->Supplier)) suppliers.push_back({w->Text(ido, *w->SupplierName)});

  for (const TTableDriverClass* format : {&TTextTableDriver::StaticDriverClass(), &TBaseTableDriver::StaticDriverClass()}) {
    SCOPED_TRACE(std::string(format->ClassName));
    d->NewTask();
    d->AddClass(TOMTypeAddr(w->Goods->IDT));
    EXPECT_EQ(d->SelectedClass(), 1);
    d->AddAttr(TOMAttrAddr(w->Goods->IDT, w->GoodsName->IDA, 0));
    d->Select(1);
    d->AddAttr(TOMAttrAddr(w->Goods->IDT, w->GoodsPrice->IDA, 0));
    d->Select(1);
    TOMAttrAddr supplierName(w->Goods->IDT, w->SupplierName->IDA, 0);
    supplierName.AddStep(w->GoodsSupplier->IDA, 0);
    d->AddAttr(supplierName);
    EXPECT_EQ(d->SelectedAttr(), 3);
    d->AddClass(TOMTypeAddr(w->Supplier->IDT));
    d->AddAttr(TOMAttrAddr(w->Supplier->IDT, w->SupplierName->IDA, 0));
    d->SetFormat(FormatIndex(*format));
    fs::create_directories(w->tmp.Path() / "out");
    d->SetFolder(Out("out"));
    d->SaveTask(Out("goods.sde"));
    EXPECT_EQ(d->GetCaption()->Text(), std::string("goods - Экспорт данных"_cp));
    d->NewTask();
    d->OpenTask(Out("goods.sde"));
    ASSERT_EQ(d->Task().ClassCount(), 2);

    d->RunExport();
    const std::string ext = DefaultExtension(*format);
    std::vector<uint32_t> types;
    EXPECT_EQ(ReadTable(Out("out/" + std::string("Товар"_cp) + ext), &types), goods);
    if (format == &TBaseTableDriver::StaticDriverClass()) {
      EXPECT_EQ(types, (std::vector<uint32_t>{static_cast<uint32_t>(w->Goods->IDT), static_cast<uint32_t>(w->Goods->IDT),
                                              static_cast<uint32_t>(w->Supplier->IDT)}));
    }
    EXPECT_EQ(ReadTable(Out("out/" + std::string("Поставщик"_cp) + ext)), suppliers);
    EXPECT_EQ(d->Progress()->Max(), 2);
    EXPECT_EQ(d->Progress()->Position(), 2);
    EXPECT_EQ(d->Driver(), nullptr);
    EXPECT_TRUE(Enabled(eaStart) && Enabled(eaNew) && Enabled(eaOpen));
  }
}

// "Автозаполнение" on a class takes its live attributes but "Тип", "Удален" and relation bases; with
// nothing selected it takes every user class that is not deleted, in IDT order.
TEST_F(ExportDialogTest, AutoFillTakesUserClassesAndTheirPlainAttributes) {
  // The fixture's declaration holds further user classes, one of them deleted ("Удаленный").
  auto classes = [&] {
    std::vector<int32_t> idts;
    for (int32_t n = 1; n <= d->Task().ClassCount(); ++n) idts.push_back(d->Task().Class(n)->Class()->IDT);
    return idts;
  };
  int32_t deletedIDT = 0;
  for (int32_t idt = 32; idt <= GetOMGlobal().GetTypeCount() && !deletedIDT; ++idt)
    if (TOMType* type = GetOMGlobal().GetType(idt); type && type->IsDeleted()) deletedIDT = idt;
  ASSERT_NE(deletedIDT, 0);
  w->Goods->Deleted = true;
  d->AutoFill();
  std::vector<int32_t> idts = classes();
  EXPECT_TRUE(std::is_sorted(idts.begin(), idts.end()));
  EXPECT_GT(idts.front(), 31) << "no standard type";
  EXPECT_EQ(std::count(idts.begin(), idts.end(), w->Goods->IDT), 0);
  EXPECT_EQ(std::count(idts.begin(), idts.end(), deletedIDT), 0);
  EXPECT_EQ(std::count(idts.begin(), idts.end(), w->Supplier->IDT), 1);
  EXPECT_EQ(d->Task().Class(1)->ElementName(), GetOMGlobal().GetType(idts.front())->Type->name);
  w->Goods->Deleted = false;
  d->NewTask();
  d->AutoFill();
  const std::vector<int32_t> all = classes();
  EXPECT_EQ(all.size(), idts.size() + 1);
  EXPECT_EQ(all.back(), w->Goods->IDT);
  EXPECT_EQ(d->SelectedClass(), 1);

  d->Select(static_cast<int32_t>(all.size()));
  d->AutoFill();
  TEDSClass* goods = d->Task().Class(static_cast<int32_t>(all.size()));
  std::vector<std::string> names;
  for (int32_t a = 1; a <= goods->AttrCount(); ++a) names.push_back(goods->Attr(a)->ColumnName());
  std::vector<std::string> expected;
  for (TAttr* attr : {w->GoodsName, w->GoodsPrice, w->GoodsSupplier, w->GoodsAnalog}) expected.push_back(attr->Name);
  for (const std::string& name : {std::string("Тип"_cp), std::string("Удален"_cp)})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << platform::Cp1251ToUtf8(name);
  // The class's own attributes come last, in attribute order.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(expected.size()), names.end()), expected);
  EXPECT_TRUE(d->Tree()->Items().GetItem(static_cast<int32_t>(all.size()) - 1)->Expanded());
}

TEST_F(ExportDialogTest, EditingFollowsTheSelection) {
  AddClassWith(*w->Goods, "goods", {w->GoodsName, w->GoodsPrice});
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  EXPECT_EQ(ErrorOf([&] { d->AddAttr(TOMAttrAddr(w->Goods->IDT, w->GoodsName->IDA, 0)); }),
            std::string("Необходимо указать класс"_cp));
  d->Select(1, 2);
  EXPECT_FALSE(Enabled(eaAddAttr));
  EXPECT_FALSE(Enabled(eaAuto));
  EXPECT_TRUE(Enabled(eaDelete));
  EXPECT_EQ(ErrorOf([&] { d->AddAttr(TOMAttrAddr(w->Goods->IDT, w->GoodsName->IDA, 0)); }),
            std::string("Необходимо указать класс"_cp));
  // The element-name edit shows and stores field 2 of the selected record.
  EXPECT_EQ(d->ElementEdit()->Text().Text(), std::string("Цена"_cp));
  d->ElementEdit()->Text().SetText("Price");
  d->ElementEdit()->DoTextChange();
  EXPECT_EQ(d->Task().Class(1)->Attr(2)->ColumnName(), "Price");
  d->Select(2);
  EXPECT_EQ(d->ElementEdit()->Text().Text(), "firms");
  EXPECT_TRUE(Enabled(eaAddAttr) && Enabled(eaAuto) && Enabled(eaDelete));
  // The folder chooser stores its answer in field 1.
  d->ChooseFolderHook = [](std::string& folder) {
    folder = "/data/Выгрузка"_cp;
    return true;
  };
  d->FolderEdit()->DoButtonClick();
  EXPECT_EQ(d->Task().Folder(), std::string("/data/Выгрузка"_cp));
  EXPECT_EQ(d->FolderEdit()->Text().Text(), std::string("/data/Выгрузка"_cp));
  // Deleting an attribute, then the first class, keeps the rest.
  d->Select(1, 1);
  d->DeleteSelected();
  ASSERT_EQ(d->Task().Class(1)->AttrCount(), 1);
  EXPECT_EQ(d->Task().Class(1)->Attr(1)->ColumnName(), "Price");
  d->Select(1);
  d->DeleteSelected();
  ASSERT_EQ(d->Task().ClassCount(), 1);
  EXPECT_EQ(d->Task().Class(1)->ElementName(), "firms");
  ASSERT_EQ(d->Tree()->Items().Count(), 1);
  EXPECT_EQ(d->Tree()->Items().GetItem(0)->GetCount(), 1);
  EXPECT_EQ(d->SelectedClass(), 0);
}

// Edge cases of the tables written, each on its own small task.
TEST_F(ExportDialogTest, EdgeCasesOfTheTablesWritten) {
  w->Store(*w->Supplier, *w->SupplierName, {"Alpha", "Beta"});
  w->Store(*w->Goods, *w->GoodsName, {"Saw"});
  // An empty folder writes into the working folder.
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  d->RunExport();
  EXPECT_EQ(ReadTable(Out("firms.txt")), (TRows{{std::string("Название"_cp)}, {"Alpha"}, {"Beta"}}));
  // Two classes with one element name write one file: the second replaces the first.
  d->NewTask();
  AddClassWith(*w->Supplier, "same", {w->SupplierName});
  AddClassWith(*w->Goods, "same", {w->GoodsName, w->GoodsPrice});
  d->RunExport();
  EXPECT_EQ(ReadTable(Out("same.txt")), (TRows{{std::string("Название"_cp), std::string("Цена"_cp)}, {"Saw", ""}}));
  // An element name from the task cannot lead out of the folder.
  d->NewTask();
  fs::create_directories(w->tmp.Path() / "out");
  d->SetFolder(Out("out"));
  AddClassWith(*w->Supplier, "..\\..\\escape", {w->SupplierName});
  d->RunExport();
  EXPECT_TRUE(Exists("out/escape.txt"));
  EXPECT_FALSE(Exists("escape.txt"));
  EXPECT_FALSE(fs::exists(w->tmp.Path().parent_path() / "escape.txt"));
}

// More goods than the server half keeps open between rows, each referring to the good before it and to
// one of three suppliers (every seventh to none): rows read objects opened long before, closed and opened
// again, and each row still holds its own object's values and those its references lead to; a row whose
// reference is empty writes an empty cell, not what the row before it reached.
TEST_F(ExportDialogTest, AnExportOfManyObjectsWritesEachObjectsOwnValues) {
  constexpr int kGoods = 9000;
  const std::vector<uint32_t> suppliers = w->Store(*w->Supplier, *w->SupplierName, {"F0", "F1", "F2"});
  uint32_t previous = 0;
  for (int from = 0; from < kGoods; from += 3000) {
    testing::ModifyIn(*w->engine, [&] {
      for (int i = from; i < from + 3000; ++i) {
        uint32_t ido = 0;
        DoAction_CreateObject(*w->Goods, ido);
        DoAction_SetString(w->GoodsName->IDA, 0, "G" + std::to_string(i));
        if (i % 7 != 3)
          DoAction_SetValue(w->GoodsSupplier->IDA, 0, TAtomDataAddr::CreateForObject(suppliers[size_t(i % 3)]).release(), true);
        if (previous) DoAction_SetValue(w->GoodsAnalog->IDA, 0, TAtomDataAddr::CreateForObject(previous).release(), true);
        previous = ido;
      }
    }, kDesignerIDO);
  }
  const int32_t idt = w->Goods->IDT;
  TEDSClass* goods = d->Task().Class(d->Task().AddClass(TOMTypeAddr(idt), "goods"));
  goods->AddAttr(TOMAttrAddr(idt, w->GoodsName->IDA, 0), "name");
  TOMAttrAddr analog(idt, w->GoodsName->IDA, 0), supplier(idt, w->SupplierName->IDA, 0);
  analog.AddStep(w->GoodsAnalog->IDA, 0);
  supplier.AddStep(w->GoodsSupplier->IDA, 0);
  goods->AddAttr(analog, "analog");
  goods->AddAttr(supplier, "supplier");
  d->RunExport();
  TRows expected = {{"name", "analog", "supplier"}};
  for (uint32_t ido : w->Listed(*w->Goods)) {
    const int i = std::stoi(w->Text(ido, *w->GoodsName).substr(1));
    expected.push_back({"G" + std::to_string(i), i ? "G" + std::to_string(i - 1) : "", i % 7 != 3 ? "F" + std::to_string(i % 3) : ""});
  }
  ASSERT_EQ(expected.size(), size_t(kGoods) + 1);
  EXPECT_EQ(ReadTable(Out("goods.txt")), expected);
}

// A value written is its own text also when it is its kind's zero (false, 0); a value never written is an
// empty cell.
TEST_F(ExportValueTextTest, AFalseOrZeroValueIsWrittenAsItsTextAndAnUnwrittenOneAsAnEmptyCell) {
  struct TGood {
    const char* name;
    bool withPrice;
    long double price;
    int stock;  // -1: never written
  };
  const std::vector<TGood> goods = {{"Saw", true, 0, 0}, {"Nail", true, 2, 1}, {"Bolt", false, 0, -1}};
  testing::ModifyIn(*w->engine, [&] {
    for (const TGood& good : goods) {
      uint32_t ido = 0;
      ASSERT_TRUE(DoAction_CreateObject(*w->Goods, ido));
      ASSERT_TRUE(DoAction_SetString(w->GoodsName->IDA, 0, good.name));
      if (good.withPrice) {
        ASSERT_TRUE(DoAction_SetFloat(w->GoodsPrice->IDA, 0, good.price));
      }
      if (good.stock >= 0) {
        ASSERT_TRUE(DoAction_SetLogic(inStock->IDA, 0, good.stock == 1));
      }
    }
  }, kDesignerIDO);
  AddClassWith(*w->Goods, "goods", {w->GoodsName, w->GoodsPrice, inStock});
  for (const TTableDriverClass* format : {&TTextTableDriver::StaticDriverClass(), &TBaseTableDriver::StaticDriverClass()}) {
    SCOPED_TRACE(std::string(format->ClassName));
    d->SetFormat(FormatIndex(*format));
    d->RunExport();
    EXPECT_EQ(ReadTable(Out("goods" + DefaultExtension(*format))),
              (TRows{{std::string("Название"_cp), std::string("Цена"_cp), std::string("В наличии"_cp)},
                     {"Saw", "0", "false"},
                     {"Nail", "2", "true"},
                     {"Bolt", "", ""}}));
  }
}

TEST_F(ExportDialogTest, AClassWithoutObjectsWritesNoFile) {
  w->Store(*w->Supplier, *w->SupplierName, {"Alpha"});
  AddClassWith(*w->Goods, "goods", {w->GoodsName});
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  d->RunExport();
  EXPECT_FALSE(Exists("goods.txt"));
  EXPECT_TRUE(Exists("firms.txt"));
  EXPECT_EQ(d->Progress()->Position(), 2);
}

// A value with a TAB or a line break would break a ".txt" row: the export stops there with the driver's
// error naming the table, the row and the column; the rows before stay, closed and whole. ".tbl" keeps it.
TEST_F(ExportDialogTest, AValueThatBreaksATextRowStopsTheTextExportOnly) {
  w->Store(*w->Supplier, *w->SupplierName, {"ok", "tab\there", "after"});
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  const std::string error = ErrorOf([&] { d->RunExport(); });
  EXPECT_NE(error.find("строка 2"_cp), std::string::npos) << platform::Cp1251ToUtf8(error);
  EXPECT_NE(error.find("Название"_cp), std::string::npos) << platform::Cp1251ToUtf8(error);
  EXPECT_NE(error.find("firms.txt"), std::string::npos) << platform::Cp1251ToUtf8(error);
  EXPECT_EQ(d->Driver(), nullptr);
  EXPECT_TRUE(Enabled(eaStart) && Enabled(eaNew) && Enabled(eaOpen));
  EXPECT_EQ(ReadTable(Out("firms.txt")), (TRows{{std::string("Название"_cp)}, {"ok"}}));

  d->SetFormat(FormatIndex(TBaseTableDriver::StaticDriverClass()));
  d->RunExport();
  EXPECT_EQ(ReadTable(Out("firms.tbl")), (TRows{{std::string("Название"_cp)}, {"ok"}, {"tab\there"}, {"after"}}));
}

// The server half serves designers only; the client refuses a format no driver has before calling.
TEST_F(ExportDialogTest, RefusalsComeBeforeAnythingIsWritten) {
  w->Store(*w->Supplier, *w->SupplierName, {"Alpha"});
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  Serve(kDesignerIDO, 1);
  EXPECT_EQ(ErrorOf([&] { d->RunExport(); }), std::string(kExportNotDesigner));
  EXPECT_FALSE(Exists("firms.txt"));
  EXPECT_TRUE(Enabled(eaStart));

  Serve(kDesignerIDO, 2);
  calls = 0;
  d->Task().SetDriverName("Excel");
  const std::string error = ErrorOf([&] { d->RunExport(); });
  EXPECT_NE(error.find("\"Excel\""), std::string::npos) << platform::Cp1251ToUtf8(error);
  EXPECT_NE(error.find(std::string(TTextTableDriver::StaticDriverClass().DriverName)), std::string::npos);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Enabled(eaStart));

  // A task record that is not one: the server half says so.
  TObjMaker request;
  request.SetInt(1, 7);
  EXPECT_NE(ErrorOf([&] { ServeExportCommand(*w->engine, {kDesignerIDO, 2}, request, [](int32_t, const TTransportArgs&) {}); })
                .find("Задание экспорта повреждено"_cp),
            std::string::npos);
}

// Messages out of order or damaged: a clear error once the call ends, the table written so far whole.
TEST_F(ExportDialogTest, DamagedMessagesEndTheRunWithAClearError) {
  AddClassWith(*w->Supplier, "firms", {w->SupplierName});
  EXPECT_EQ(ErrorOf([&] { d->WriteExportRow(nullptr); }), std::string("Не было посылки о типе класса"_cp));

  auto row = [](std::vector<TMakerValue> fields) {
    TObjMaker record;
    record.WriteValues(0, fields);
    return TMakerValue(CompactObjectCopy(record.Object()));
  };
  struct TCase {
    const char* what;
    std::function<std::vector<std::pair<int32_t, TTransportArgs>>()> messages;
    std::string error;
  };
  const std::vector<TCase> cases = {
      {"a row before any class", [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{3, {row({"x"}), 1}}}; },
       std::string(kNoClassMessage)},
      {"a class number beyond the task",
       [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{2, {9, 1}}}; }, "9"},
      {"a class number that is no number",
       [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{2, {"one", 1}}}; }, "STR"},
      {"a row cell that is no text",
       [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{2, {1, 2}}, {3, {row({"ok"}), 1}}, {3, {row({5}), 2}}}; },
       "INT"},
      {"a row with more cells than columns",
       [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{2, {1, 1}}, {3, {row({"a", "b"}), 1}}}; }, "2"},
      {"a row that is no record",
       [&] { return std::vector<std::pair<int32_t, TTransportArgs>>{{2, {1, 1}}, {3, {"text", 1}}}; }, "STR"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(w->tmp.Path() / "firms.txt");
    Send(c.messages());
    const std::string error = ErrorOf([&] { d->RunExport(); });
    EXPECT_NE(error.find(c.error), std::string::npos) << platform::Cp1251ToUtf8(error);
    EXPECT_EQ(d->Driver(), nullptr);
    EXPECT_TRUE(Enabled(eaStart) && Enabled(eaNew) && Enabled(eaOpen));
  }
  // The bad row came after a good one: that one is in the file, whole.
  Send(cases[3].messages());
  ErrorOf([&] { d->RunExport(); });
  EXPECT_EQ(ReadTable(Out("firms.txt")), (TRows{{std::string("Название"_cp)}, {"ok"}}));
  // Messages outside a run change nothing.
  TObjMaker stray;
  stray.WriteValues(0, {1, 1});
  d->ServerMessage(kExportClassStart, stray);
  EXPECT_EQ(d->Driver(), nullptr);
}

}  // namespace
}  // namespace kx::import_tests
