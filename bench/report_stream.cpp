// Writing a report listing of 200 sheets of 50 labels each (a framed, texted cell of a data table, half
// of them on a coloured background), as the report generator writes it, against writing the same bytes
// straight to a file as the reference in the same run. The tree is built once; each iteration collects
// the lines and writes the file. Counter: bytes per second of listing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "reports/report_stream.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

constexpr int kListingSheets = 200;
constexpr int kLabelsPerSheet = 50;

struct TListingBench {
  TListingBench() {
    InitImageUnit();
    RegisterControls();
    InitHeadlessApplication(800, 600);
    form = new TForm(Application);
    page = new TKxReportPage(form);
    page->SetPageSize(2100, 2970);
    page->SetPrintRect({100, 100, 2000, 2870});
    // One source label a column, as a table's fields are; rows are the nodes.
    for (int c = 0; c < 5; ++c) {
      auto* label = new TKxReportLabel();
      label->SetParentObject(page);
      label->SetFrameWidth(1);
      label->SetTransparent(c % 2 == 1);
      label->SetColor(0xF0F0F0);
      sources.push_back(label);
    }
    root.Title = "Остатки на складе"_cp;
    root.Compressed = 0;
    for (int s = 1; s <= kListingSheets; ++s) {
      auto* sheet = new TRepStreamPage();
      sheet->Page = page;
      sheet->Number = s;
      root.SetChild(-1, sheet);
      for (int i = 0; i < kLabelsPerSheet; ++i) {
        const int row = i / 5, column = i % 5;
        auto* node = new TRepStreamRect();
        node->SourceItem = sources[static_cast<size_t>(column)];
        node->Rect = {100 + column * 380, 100 + row * 60, 480 + column * 380, 160 + row * 60};
        node->Text = column == 0 ? std::to_string(s * 100 + row) : std::string("Позиция \"товар\" № "_cp) + std::to_string(i);
        node->TextStyle = 8 | 2;
        node->FrameSides = 15;
        sheet->SetChild(-1, node);
      }
    }
    folder = std::filesystem::temp_directory_path() / ("kx-bench-listing-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  ~TListingBench() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    root.Clear();
    delete form;
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  std::string File(const char* name) const { return Utf8ToCp1251((folder / name).string()); }

  TForm* form;
  TKxReportPage* page;
  std::vector<TKxReportLabel*> sources;
  TReportStream root;
  std::filesystem::path folder;
};

TListingBench& Bench() {
  static TListingBench bench;
  return bench;
}

void BM_WriteReportListing(benchmark::State& state) {
  TListingBench& b = Bench();
  const std::string path = b.File("listing.krp");
  for (auto _ : state) b.root.SaveToFile(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["sheets"] = kListingSheets;
}
BENCHMARK(BM_WriteReportListing)->Unit(benchmark::kMillisecond);

// The reference: the same listing's bytes, made once, written straight to a file.
void BM_WriteSameBytesStraight(benchmark::State& state) {
  TListingBench& b = Bench();
  std::string bytes;
  for (const std::string& line : b.root.CollectAllLines()) bytes += line + "\r\n";
  const std::string path = b.File("straight.krp");
  for (auto _ : state) {
    TFileStream file(path, fmCreate);
    file.WriteString(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["sheets"] = kListingSheets;
}
BENCHMARK(BM_WriteSameBytesStraight)->Unit(benchmark::kMillisecond);

}  // namespace
