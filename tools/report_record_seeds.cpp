// Writes the seed inputs of the report record fuzz target (fuzz/report_records.cpp) with the report
// controls' own writers, on the headless back end:
//   report_record_seeds <corpus folder>      (scripts/make_fuzz_corpus.sh runs it into fuzz/corpus)
// Seeds: a page's record (panel keys, "Orientation", "PageSize", "PrintSpace"), a band's and a label's
// (item keys, "PanelType", the nested "Text" record).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "controls/controls_init.h"
#include "foundation/obj_maker.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "values/kx_image.h"

using namespace kx;
using namespace kx::platform;
namespace fs = std::filesystem;

namespace {

void WriteSeed(const fs::path& folder, const std::string& name, TObjMaker& maker) {
  TCellPtr cell(maker.ExtractObject(true));
  std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("usage: report_record_seeds <corpus folder>\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_record_seeds <corpus folder>\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]) / "report_records";
  fs::create_directories(folder);
  InitImageUnit();
  RegisterControls();
  InitHeadlessApplication();
  auto* form = new TForm(Application);
  auto* page = new TKxReportPage(form);
  page->SetParent(form);
  page->SetPageSize(1480, 2100);
  page->SetPrintRect({50, 60, 1400, 2000});
  page->SetOrientation(1);
  {
    TObjMaker maker;
    page->SaveProperties(maker);
    WriteSeed(folder, "page", maker);
  }
  auto* band = new TKxReportPanel();
  band->SetParentObject(page);
  band->SetBoundsRect({0, 0, 100, 300});
  band->SetPanelType(rptFooter);
  band->HideLastFooter = true;
  band->SetFrameWidth(3);
  band->SetFrameStyle(fsDashDot);
  {
    TObjMaker maker;
    band->SaveTo(maker);
    WriteSeed(folder, "band", maker);
  }
  auto* label = new TKxReportLabel();
  label->SetParentObject(band);
  label->SetBoundsRect({10, 20, 400, 120});
  label->SetText("Итого"_cp);
  label->SetOrder(3);
  label->SetAlign(raTop);
  label->SetColor(0x00FF00);
  label->SetTransparent(false);
  {
    TObjMaker maker;
    label->SaveTo(maker);
    WriteSeed(folder, "label", maker);
  }
  delete form;
  DestroyApplication();
  DoneControls();
  DoneImageUnit();
  return 0;
}
