// The report viewer's work on a listing of 2,500 sheets of 40 rows (each row a framed band with three
// framed, texted cells, as a data table prints), and of a tenth of it: reading alone, and reading with
// drawing every sheet as a PDF page (what kxrepview does). Counters: sheets per second and the peak
// resident memory of the run (VmHWM, reset before each run through /proc/self/clear_refs). The peak
// must follow the largest sheet, not the listing: the 2,500-sheet run stays at the 250-sheet one's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/ui/page_canvas.h"
#include "reports/listing_forms.h"
#include "tools/repview/listing_reader.h"
#include "tools/repview/sheet_drawing.h"
#include "values/kx_image.h"

namespace {

using namespace kx;

constexpr int kRowsPerSheet = 40;

std::filesystem::path BenchFolder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("kx-bench-repview-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kx-bench-repview-" + std::to_string(getpid())), ec);
    });
    return p;
  }();
  return folder;
}

// Writes (once) the listing of `sheets` sheets and answers its path.
std::string ListingOf(int sheets) {
  const auto path = BenchFolder() / ("listing_" + std::to_string(sheets) + ".krp");
  if (std::filesystem::exists(path)) return path.string();
  std::ofstream out(path, std::ios::binary);
  auto put = [&out](int level, const std::string& line) {
    out << std::string(static_cast<size_t>(2 * level), ' ') << line << "\r\n";
  };
  for (const auto& line : ListingHeadLines("Ведомость"_cp, 46370.5)) put(0, line);
  const TRect print{100, 100, 2000, 2870};
  for (int s = 1; s <= sheets; ++s) {
    for (const auto& line : ListingSheetLines(s, 2100, 2970, print, 0, true)) put(0, line);
    for (int r = 0; r < kRowsPerSheet; ++r) {
      const int top = 100 + r * 60;
      put(1, "rect=" + ListingRectText({100, top, 2000, top + 60}) + " frame=1,0,15,$000000");
      const int widths[] = {0, 300, 1400, 1900};
      for (int c = 0; c < 3; ++c) {
        const std::string text = c == 0 ? std::to_string((s - 1) * kRowsPerSheet + r + 1)
                                        : c == 1 ? std::string("Наименование позиции номер "_cp) + std::to_string(r)
                                                 : std::to_string(r * 137 % 10000) + ",50";
        put(2, "rect=" + ListingRectText({widths[c], 0, widths[c + 1], 60}) + " frame=1,0,15,$000000 text=\"" + text +
                   "\"," + std::to_string(c == 2 ? 34 : 10) + ",\"Arial\",9,0,$000000,(10,0,10,0)");
      }
    }
  }
  return path.string();
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

void RunViewer(benchmark::State& state, bool draw) {
  const int sheets = static_cast<int>(state.range(0));
  const std::string listing = ListingOf(sheets);
  InitImageUnit();
  double peak = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    TFileStream file(listing, fmOpenRead);
    TListingReader reader(file);
    std::unique_ptr<platform::TPageCanvas> pdf;
    if (draw) pdf = platform::TPageCanvas::CreatePdf(platform::Utf8ToCp1251((BenchFolder() / "out.pdf").string()));
    TListingSheet sheet;
    int read = 0;
    while (reader.NextSheet(sheet)) {
      ++read;
      if (draw) {
        pdf->BeginPage(sheet.Width, sheet.Height);
        DrawListingSheet(sheet, reader.Date(), *pdf);
        pdf->EndPage();
      }
    }
    if (pdf) pdf->Finish();
    if (read != sheets) state.SkipWithError("the listing did not read whole");
    peak = std::max(peak, PeakMemoryMiB());
  }
  DoneImageUnit();
  state.counters["sheets_per_s"] = benchmark::Counter(double(sheets), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = peak;
  state.counters["listing_MiB"] = double(std::filesystem::file_size(listing)) / (1 << 20);
}

void BM_ReadListing(benchmark::State& state) { RunViewer(state, false); }
void BM_ListingToPdf(benchmark::State& state) { RunViewer(state, true); }

BENCHMARK(BM_ReadListing)->Arg(250)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListingToPdf)->Arg(250)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
