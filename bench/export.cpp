// The data export in a local session: N goods on a personal store, each exported with five attributes
// (its name, its price, its supplier's name, its analogue's name and price: three of them through
// references) by the server half (command 1: one read session, a row record per object) into the
// export dialog, which writes the table through the driver of the task's format (".txt" or ".tbl").
// The messages travel as in a local session: command 1 is a call of the client's core transport in local
// mode on the endpoint "DP_ExportPlugin", whose handler serves it as the plugin's does, with the sender the
// plugin gives a local session (the class starts and rows handed to the dialog in this process).
// The reference in the same run: SQLite holding the same rows (five text columns) in one table,
// "SELECT *" written row by row through the same driver.
// Arg: N objects (CI runs the 1000-object cases only: --benchmark_filter=/1000/). Counter: rows/s.
// Split: BM_ExportReadOnly runs the server half alone (reading and text conversion, the rows dropped);
// the difference to BM_Export is the messages and the driver.
// Run on two quiet cores (taskset -c 0-1) and compare the rates within one run. Each case runs its pass
// kPasses times over the same data and reports its best pass (manual time): one pass of 100,000 rows is
// about 200 ms, which a busy machine moves by half, while the best of a few passes holds steady.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "plugins/data_export_plugin.h"
#include "plugins/export_dialog.h"
#include "plugins/tests/import_world.h"
#include "scenario/core_transport.h"
#include "values/kx_image.h"

namespace kx {
namespace {

inline constexpr int kSuppliers = 100;
inline constexpr int kPasses = 5;

// Runs pass() kPasses times, check() untimed after each, and gives the shortest pass in seconds; the
// first pass's time (the store's cache as the load left it) is the counter first_pass_ms.
template <class F, class C>
double BestPass(benchmark::State& state, F&& pass, C&& check) {
  double best = 0;
  for (int i = 0; i < kPasses; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0) state.counters["first_pass_ms"] = t * 1000;
    if (i == 0 || t < best) best = t;
    check();
  }
  return best;
}

// The goods 0..n-1: "G<i>", price i % 997, supplier i % 100, analogue the previous good.
void StoreGoods(import_tests::TImportWorld& w, int64_t n) {
  std::vector<uint32_t> suppliers;
  std::vector<std::string> names;
  for (int i = 0; i < kSuppliers; ++i) names.push_back("F" + std::to_string(i));
  suppliers = w.Store(*w.Supplier, *w.SupplierName, names);
  // In sessions of 5000 objects: one session's journal record holds a bounded number of actions.
  uint32_t previous = 0;
  for (int64_t from = 0; from < n; from += 5000) {
    testing::ModifyIn(*w.engine, [&] {
      for (int64_t i = from; i < n && i < from + 5000; ++i) {
        uint32_t ido = 0;
        DoAction_CreateObject(*w.Goods, ido);
        DoAction_SetString(w.GoodsName->IDA, 0, "G" + std::to_string(i));
        DoAction_SetFloat(w.GoodsPrice->IDA, 0, static_cast<long double>(i % 997));
        std::unique_ptr<TAtomDataAddr> supplier =
            TAtomDataAddr::CreateForObject(suppliers[static_cast<size_t>(i % kSuppliers)]);
        DoAction_SetValue(w.GoodsSupplier->IDA, 0, supplier.release(), true);
        if (previous) DoAction_SetValue(w.GoodsAnalog->IDA, 0, TAtomDataAddr::CreateForObject(previous).release(), true);
        previous = ido;
      }
    }, import_tests::kDesignerIDO);
  }
}

void AddGoodsClass(import_tests::TImportWorld& w, TExportDataScheme& task) {
  TEDSClass* goods = task.Class(task.AddClass(TOMTypeAddr(w.Goods->IDT), "goods"));
  const int32_t idt = w.Goods->IDT;
  goods->AddAttr(TOMAttrAddr(idt, w.GoodsName->IDA, 0), "name");
  goods->AddAttr(TOMAttrAddr(idt, w.GoodsPrice->IDA, 0), "price");
  TOMAttrAddr supplier(idt, w.SupplierName->IDA, 0), analogName(idt, w.GoodsName->IDA, 0), analogPrice(idt, w.GoodsPrice->IDA, 0);
  supplier.AddStep(w.GoodsSupplier->IDA, 0);
  analogName.AddStep(w.GoodsAnalog->IDA, 0);
  analogPrice.AddStep(w.GoodsAnalog->IDA, 0);
  goods->AddAttr(supplier, "supplier");
  goods->AddAttr(analogName, "analog");
  goods->AddAttr(analogPrice, "analog_price");
}

// A world with the goods and a headless dialog whose command 1 goes through a local core transport to the
// server half in-process, which posts the class starts and rows back to the dialog.
struct TExportRun {
  explicit TExportRun(int64_t n) {
    InitSkins();
    InitImageUnit();
    platform::InitHeadlessApplication(200, 200);
    w = std::make_unique<import_tests::TImportWorld>();
    StoreGoods(*w, n);
    dialog = new TKxExportDataDialog(nullptr);
    AddGoodsClass(*w, dialog->Task());
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    const std::string name(kDataExportEndpoint);
    connection = std::make_unique<TTransportConnection>(
        transport.get(), name, name, [this](int32_t command, TObjMaker& request, TObjMaker*) {
          if (command == kExportRun)
            ServeExportCommand(*w->engine, {import_tests::kDesignerIDO, 2}, request,
                               ExportSender(dialog, connection.get()));
          else
            ExportDialogMessage(*dialog, command, request);
        });
    dialog->ExportCall = [this](const TExportDataScheme& task) {
      connection->Call(kExportRun, {TMakerValue(CompactObjectCopy(task.Object()))});
    };
  }
  ~TExportRun() {
    connection.reset();
    transport.reset();
    dialog->Free();
    w.reset();
    platform::DestroyApplication();
    DoneImageUnit();
    DoneSkins();
  }
  std::unique_ptr<import_tests::TImportWorld> w;
  TKxExportDataDialog* dialog = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TTransportConnection> connection;
};

int64_t FileRows(const std::string& file) {
  std::unique_ptr<TCustomTableDriver> driver = FindTableDriverByFile(file)->Create();
  driver->SetMode(kTableModeRead);
  driver->SetFileName(file);
  return driver->RowCount();
}

void BM_Export(benchmark::State& state, const TTableDriverClass& format) {
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    TExportRun run(rows);
    run.dialog->Task().SetDriverName(format.DriverName);
    const std::string file = run.w->tmp.File("goods" + DefaultExtension(format));
    bool whole = true;
    state.SetIterationTime(BestPass(state, [&] { run.dialog->RunExport(); },
                                           [&] { whole = whole && FileRows(file) == rows; }));
    if (!whole) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
void BM_ExportText(benchmark::State& state) { BM_Export(state, TTextTableDriver::StaticDriverClass()); }
void BM_ExportTable(benchmark::State& state) { BM_Export(state, TBaseTableDriver::StaticDriverClass()); }
BENCHMARK(BM_ExportText)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExportTable)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// The server half alone: the read session, the objects' values as text, the row records.
void BM_ExportReadOnly(benchmark::State& state) {
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    TExportRun run(rows);
    int64_t sent = 0;
    TObjMaker request;
    request.SetCell(1, CompactObjectCopy(run.dialog->Task().Object()));
    state.SetIterationTime(BestPass(state, [&] {
      ServeExportCommand(*run.w->engine, {import_tests::kDesignerIDO, 2}, request,
                         [&](int32_t command, const TTransportArgs& args) {
                           if (command == kExportRow) ++sent;
                           for (const TMakerValue& v : args)
                             if (v.kind() == TMakerValue::Kind::Cell) {
                               PCell cell = v.AsCell();
                               FreeCell(cell);
                             }
                         });
    }, [] {}));
    if (sent != rows * kPasses) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_ExportReadOnly)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SqliteSelectAll(benchmark::State& state, const TTableDriverClass& format) {
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    testing::TempFolder tmp;
    InitTableDriverUnit();
    sqlite3* db = nullptr;
    sqlite3_open((tmp.Path() / "g.db").string().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE goods(name TEXT, price TEXT, supplier TEXT, analog TEXT, analog_price TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO goods VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      const std::string values[5] = {"G" + std::to_string(i), std::to_string(i % 997), "F" + std::to_string(i % kSuppliers),
                                     i ? "G" + std::to_string(i - 1) : "", i ? std::to_string((i - 1) % 997) : ""};
      for (int k = 0; k < 5; ++k) sqlite3_bind_text(insert, k + 1, values[k].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const std::string file = tmp.File("goods" + DefaultExtension(format));
    bool whole = true;
    state.SetIterationTime(BestPass(state, [&] {
      std::unique_ptr<TCustomTableDriver> driver = format.Create();
      driver->SetFileName(file);
      sqlite3_stmt* select = nullptr;
      sqlite3_prepare_v2(db, "SELECT * FROM goods", -1, &select, nullptr);
      for (int k = 0; k < sqlite3_column_count(select); ++k) driver->AddColumn().Name = sqlite3_column_name(select, k);
      while (sqlite3_step(select) == SQLITE_ROW) {
        for (int k = 0; k < 5; ++k) {
          const unsigned char* text = sqlite3_column_text(select, k);
          driver->SetCell(k, MakeStrCell(text ? reinterpret_cast<const char*>(text) : ""));
        }
        driver->PostRow();
      }
      sqlite3_finalize(select);
    }, [&] { whole = whole && FileRows(file) == rows; }));
    sqlite3_close(db);
    if (!whole) state.SkipWithError("rows missing");
    DoneTableDriverUnit();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
void BM_SqliteSelectAllText(benchmark::State& state) { BM_SqliteSelectAll(state, TTextTableDriver::StaticDriverClass()); }
void BM_SqliteSelectAllTable(benchmark::State& state) { BM_SqliteSelectAll(state, TBaseTableDriver::StaticDriverClass()); }
BENCHMARK(BM_SqliteSelectAllText)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SqliteSelectAllTable)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace kx
