// A table report over a list of 10,000, 30,000 and 100,000 clients of the selector's stored model
// (scenario/tests/rvs_model.h), both data-source halves in this process (local mode). The report page
// holds one main band with a table whose data line has a label and a test field showing the row's
// client name:
//   - BM_ReportRowsOnly: the reference, stepping the same report rows without layout;
//   - BM_ReportGenerate: the rows laid out into sheets and the listing written;
//   - BM_ReportGenerateFields: the same with report fields in the data line (a text field of the name,
//     a digit field of the type, a line number and a per-sheet sum of the type), BM_ReportGenerate
//     being its reference in the same run;
//   - BM_ReportViewer: the report viewer (tools/kxrepview) drawing that listing into a PDF and, as it
//     opens nothing then, into one PNG image a sheet (--png).
// Counters: ns per row (CPU time of this process; wall time for the viewer, a child process), the peak
// resident memory of this process (of the viewer, through /usr/bin/time, for BM_ReportViewer), and the
// bytes per row the listing tree holds until it is written.
// Measured 2026-12-14 (libraries at -O1, a machine shared with other builds): rows alone and generation
// both about 20 us a row at every size (the layout adds little to fetching the rows); the listing tree
// holds 510 bytes a row until written (159 bytes a row in the file); the viewer about 0.65-0.8 ms a row
// (PDF and PNG), its peak 27 MiB at every size. The process's peak (75, 174, 520 MiB) is the model's.
// Measured 2026-12-15 (same build, load average about 24 on 8 cores): the data line with report fields
// 33-44 us a row at 10,000, 38 us at 30,000 and 52 us at 100,000 against the plain line's 18-21 us at
// every size in the same run; the listing tree 1.93 KiB a row at every size (740 bytes a row in the
// file). A profile of the 100,000 run spends a quarter of its time in malloc: the per-row cost of the
// fields is constant, the growth is the allocator's with some 190 MB of tree alive.
// Measured again 2026-12-15 (-O2 -DNDEBUG, RelWithDebInfo; load average 23-30 on 8 cores): the data line
// with report fields 35, 38 and 45-52 us a row at 10,000, 30,000 and 100,000 rows, each size alone in its
// process 49-69 us at 10,000 and 37-58 us at 30,000 (the plain line 20-27 us): the spread of one size is
// larger than the differences between sizes. Counted instead of timed (callgrind, generation and writing
// the listing only): 296,761 instructions a row at 10,000 and 297,232 at 30,000, the same within 0.2 %;
// a perf profile gives the generation 26 us a row at 10,000 and 23 us at 100,000, writing the listing
// 23 and 18 us. The work a row is flat; what varies is the machine's. Nearly a third of the instructions
// a row go to Format, for the listing's lines (ItemLine, ListingRectText).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controls/skins.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "dataparts/dp_attr.h"
#include "foundation/startup.h"
#include "reports/print_counters.h"
#include "reports/report_fields.h"
#include "reports/report_generate.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "reports/report_stream.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "reports/tests/table_report_page.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/rvs_model.h"
#include "values/atoms.h"
#include "values/kx_image.h"

using namespace kx;

namespace {

constexpr uint32_t kReportFirstClient = 100000;

// The bytes the listing tree holds: every node, its slot list and its text.
int64_t TreeBytes(const TRepStreamItem& node) {
  int64_t bytes = int64_t(sizeof(TRepStreamRect)) + int64_t(node.Count()) * int64_t(sizeof(void*));
  if (auto* rect = dynamic_cast<const TRepStreamRect*>(&node)) bytes += int64_t(rect->Text.capacity());
  for (int32_t i = 0; i < node.Count(); ++i)
    if (const TRepStreamItem* child = node.Child(i)) bytes += TreeBytes(*child);
  return bytes;
}

int64_t PeakKiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// The model with n clients in the catalog, the two halves, and the report page.
struct TReportWorld {
  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  kx::testing::TempFolder folder;
  std::unique_ptr<kx::testing::TRvsModel> model;
  std::unique_ptr<TSCSeance> seance;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* catalog = nullptr;
  TClDataSource* clients = nullptr;
  std::unique_ptr<kx::testing::TTableReportPage> report;
  std::string listing;
  TStartup startup;
  kx::test::TTestEntitySession session;
  std::vector<TReportFieldCustom*> fields;

  explicit TReportWorld(uint32_t n) {
    kx::testing::RegisterReportWorldClasses();
    model = std::make_unique<kx::testing::TRvsModel>();
    model->Modify([&] {
      std::unique_ptr<TStructValEx> list = kx::testing::TRvsModel::View(kx::testing::kCatalog);
      for (uint32_t k = 0; k < n; ++k) {
        std::unique_ptr<TStructValEx> client = kx::testing::TRvsModel::New(model->d.Client, kReportFirstClient + k);
        kx::testing::TRvsModel::SetText(*client, kx::testing::kClientName, "Client " + std::to_string(k));
        kx::testing::TRvsModel::AddToList(*list, kx::testing::kCatalogClients, kReportFirstClient + k);
      }
    });
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    platform::InitHeadlessApplication(200, 200);
    InitSkins();
    InitImageUnit();
    kx::testing::BindEngineEqualities();
    SetReportBaseScale(0.25);
    seance = std::make_unique<TSCSeance>(*model->engine, 0);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    server->SetSeance(seance.get());
    server->SetTransport(transport.get());
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    catalog = group->CreateClientDataSource();
    catalog->SetClassAddr(std::make_unique<TOMTypeAddr>(model->d.Catalog->IDT));
    clients = group->CreateClientDataSource();
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(model->d.Client->IDT));
    clients->SetIsList(true);
    clients->SetReportWaitTime(60000);
    TDSLink* link = clients->CreateLink();
    link->SetMasterNumber(static_cast<uint32_t>(catalog->GetNumber()));
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(model->d.Catalog->IDT, kx::testing::kCatalogClients, 0));
    clients->SetActiveMasterLink(link);
    std::unique_ptr<TOMDObjAddr> owner = TOMDObjAddr::Create(kx::testing::kCatalog);
    catalog->GoToObject(owner.get());
    // Lines 5 mm high on an A4 page.
    report = std::make_unique<kx::testing::TTableReportPage>(
        clients, std::make_unique<TOMAttrAddr>(model->d.Client->IDT, kx::testing::kClientName, 0), 50);
    listing = folder.File("report.krp");
  }
  ~TReportWorld() {
    for (TReportFieldCustom* field : fields) field->Free();  // their labels stand in the data line
    report.reset();
    group.reset();
    server.reset();
    transport.reset();
    seance.reset();
    DoneImageUnit();
    DoneSkins();
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  // The data line's value field narrowed to 400 .. 900, then a text field of the name, a digit field of
  // the type, a line number and the type's per-sheet sum, in run mode.
  void AddFields() {
    RegisterReportsLibrary(startup);  // the global report signal the line number listens to
    SetReportBaseScale(0.25);
    session.RunMode = true;
    TKxReportPanel* line = report->table->FindBand(rptLine)->Band();
    line->GetChild(1)->SetBoundsRect({400, 0, 900, 50});
    const auto attr = [&](int32_t ida) {
      auto part = std::make_unique<TDPAttr>(nullptr);
      part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model->d.Client->IDT, ida, 0));
      return part;
    };
    auto sum = std::make_unique<TDPPrintAttrSumm>(nullptr);
    sum->SetAttrAddr(std::make_unique<TOMAttrAddr>(model->d.Client->IDT, kIdaType, 0));
    sum->SetClearOnPageChange(true);
    auto number = std::make_unique<TDPPrintLineNum>(nullptr);
    number->SetResetDSIndex(kResetNone);
    Field<TReportField>(line, {900, 0, 1300, 50}, attr(kx::testing::kClientName));
    Field<TReportDigitField>(line, {1300, 0, 1500, 50}, attr(kIdaType));
    Field<TReportField>(line, {1500, 0, 1700, 50}, std::move(number));
    Field<TReportField>(line, {1700, 0, 1900, 50}, std::move(sum));
  }
  template <class TField>
  void Field(TKxReportPanel* line, const TRect& r, std::unique_ptr<TCustomDataPart> part) {
    auto* field = new TField(nullptr);
    fields.push_back(field);
    field->SetSession(&session);
    field->BuildControl();
    field->FieldLabel()->SetParentObject(line);
    field->FieldLabel()->SetBoundsRect(r);
    field->SetDataPart(std::move(part));
    field->SetDataSource(clients);
  }

  int64_t StepRows() {
    int64_t rows = 0;
    clients->StartReport();
    for (;;) {
      clients->ReportStep();
      if (!(clients->ReportState() & kReportTook)) break;
      ++rows;
    }
    return rows;
  }
  // Generates and writes the listing; answers the resident bytes the tree held before it was written.
  int64_t Generate() {
    TReportStream root;
    root.Compressed = 0;
    root.Title = "Clients";
    GenerateReportSheets(root, report->page.get(), false);
    const int64_t held = TreeBytes(root);
    root.SaveToFile(listing);
    return held;
  }
};

std::string ViewerPath() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "kxrepview").string();
}

void BM_ReportRowsOnly(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TReportWorld world(n);
  int64_t rows = 0;
  for (auto _ : state) rows = world.StepRows();
  if (rows != int64_t{n} + 4) state.SkipWithError("the report did not deliver every client");  // 4 from the model
  state.counters["ns_per_row"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = double(PeakKiB(RUSAGE_SELF)) / 1024;
}

void BM_ReportGenerate(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TReportWorld world(n);
  int64_t held = 0;
  for (auto _ : state) held = world.Generate();
  state.counters["ns_per_row"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tree_bytes_per_row"] = double(held) / n;
  state.counters["peak_MiB"] = double(PeakKiB(RUSAGE_SELF)) / 1024;
  state.counters["listing_bytes_per_row"] = double(std::filesystem::file_size(world.listing)) / n;
}

void BM_ReportGenerateFields(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TReportWorld world(n);
  world.AddFields();
  int64_t held = 0;
  for (auto _ : state) held = world.Generate();
  state.counters["ns_per_row"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tree_bytes_per_row"] = double(held) / n;
  state.counters["peak_MiB"] = double(PeakKiB(RUSAGE_SELF)) / 1024;
  state.counters["listing_bytes_per_row"] = double(std::filesystem::file_size(world.listing)) / n;
}

void BM_ReportViewer(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  TReportWorld world(n);
  world.Generate();
  const std::string viewer = ViewerPath();
  if (!std::filesystem::exists(viewer)) {
    state.SkipWithError("kxrepview is not built");
    return;
  }
  // With --png the viewer opens nothing: it draws every sheet into the PDF and into a PNG image.
  const std::string peak = world.folder.Path().string() + "/viewer_peak.txt";
  const std::string command = "/usr/bin/time -f %M -o '" + peak + "' '" + viewer + "' --png '" + world.folder.Path().string() + "/sheets' '" + world.listing + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(("env -u DISPLAY -u WAYLAND_DISPLAY " + command).c_str()) != 0) state.SkipWithError("the viewer failed");
  state.counters["ns_per_row"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  int64_t peakKiB = 0;
  std::ifstream(peak) >> peakKiB;
  state.counters["viewer_peak_MiB"] = double(peakKiB) / 1024;
}

}  // namespace

BENCHMARK(BM_ReportRowsOnly)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportGenerate)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportGenerateFields)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportViewer)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
