// Generated reports through the real report viewer (tools/kxrepview): the sheets of a generated listing
// drawn as PNG images against their references, the PDF beside the listing, and printing directly,
// which leaves one job holding the report's PDF on the default queue of a private CUPS scheduler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/tests/print_test_support.h"
#include "reports/tests/report_generation_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;
using namespace kx::testing::printing;

fs::path BuiltViewer() {
  std::error_code ec;
  // The test program is built in build/reports, the viewer in build/tools.
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "kxrepview";
}

class ReportViewerRunTest : public ReportGenerationFixture {
 protected:
  // A two-sheet report without print dates: running titles, a header, a table of two rows of 400 with
  // a first-sheet footer and a footer.
  TReportForm* TwoSheetReport() {
    TReportForm* form = NewReport();
    TReportPage* page = NewPage(form);
    page->SetPrintDate(false);
    AddText(AddBand(page, rptTopRunTitle, 50), {0, 0, 800, 50}, "Top title");
    AddText(AddBand(page, rptBottomRunTitle, 50), {0, 0, 800, 50}, "Bottom title");
    AddText(AddBand(page, rptHeader, 50), {0, 0, 800, 50}, "Header");
    TReportTable* table = AddTable(AddBand(page, rptMain, 400), {0, 0, 800, 400}, 0, 0, form->GetDataSource());
    TKxReportPanel* line = table->FindBand(rptLine)->Band();
    line->SetTransparent(false);
    line->SetColor(0xE0F0FF);
    line->SetFrameWidth(2);
    AddRowLabel(table, {0, 0, 800, 50});
    AddText(AddBand(page, rptFirstFooter, 100), {0, 0, 800, 100}, "First footer");
    AddText(AddBand(page, rptFooter, 50), {0, 0, 800, 50}, "Footer");
    return form;
  }
};

TEST_F(ReportViewerRunTest, GeneratedSheetsDrawAsTheirReferences) {
  ASSERT_TRUE(fs::exists(BuiltViewer())) << BuiltViewer();
  TwoSheetReport()->Generate();
  ASSERT_EQ(ViewerArguments().size(), 1u);
  const fs::path listing = platform::Cp1251ToUtf8(LastReportListing());
  const TRun run = RunIn(tmp.Path(), "'" + BuiltViewer().string() + "' --png sheets '" + listing.string() + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  for (const char* name : {"sheet_1.png", "sheet_2.png"}) {
    SCOPED_TRACE(name);
    const fs::path reference = fs::path(KX_TEST_DATA_DIR) / "generate" / name;
    if (std::getenv("KX_WRITE_REFERENCES")) fs::copy_file(tmp.Path() / "sheets" / name, reference, fs::copy_options::overwrite_existing);
    EXPECT_EQ(DifferingPixels(LoadPng(tmp.Path() / "sheets" / name), LoadPng(reference), 0), 0);
  }
  EXPECT_FALSE(fs::exists(tmp.Path() / "sheets" / "sheet_3.png"));
  // The PDF beside the listing: one page a sheet.
  fs::path pdf = listing;
  pdf.replace_extension(".pdf");
  ASSERT_TRUE(fs::exists(pdf));
  if (!HaveProgram("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  fs::copy_file(pdf, tmp.Path() / "report.pdf");
  if (const char* shot = std::getenv("KX_REPORT_SCREENSHOT"))
    RunIn(tmp.Path(), std::string("pdftoppm -r 96 -f 1 -l 1 -singlefile -png report.pdf '") + shot + "'");
  const TRun info = RunIn(tmp.Path(), "pdfinfo report.pdf");
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +2\n"))) << info.output;
}

TEST_F(ReportViewerRunTest, PrintingDirectlyLeavesOneJobHoldingTheReportsPdf) {
  ASSERT_TRUE(fs::exists(BuiltViewer())) << BuiltViewer();
  fs::create_directories(tmp.Path() / "cups");
  TPrivateScheduler cups(tmp.Path() / "cups", true);
  if (!cups.Why().empty()) GTEST_SKIP() << cups.Why();
  UseViewer(BuiltViewer().string());
  ::setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  TReportForm* form = TwoSheetReport();
  form->PrintDirectly = 1;
  form->Generate();
  fs::path pdf = platform::Cp1251ToUtf8(LastReportListing());
  pdf.replace_extension(".pdf");
  const fs::path spooled = tmp.Path() / "cups" / "spool" / "d00001-001";
  const bool printed = RunUntil([&] { return fs::exists(pdf) && ReadText(spooled) == ReadText(pdf) && !ReadText(pdf).empty(); });
  ::unsetenv("CUPS_SERVER");
  ASSERT_TRUE(printed) << ReadText(tmp.Path() / "cups" / "error_log");
  EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
  const TRun jobs = RunIn(tmp.Path(), "CUPS_SERVER='" + cups.Server() + "' lpstat -W all -o");
  EXPECT_EQ(std::count(jobs.output.begin(), jobs.output.end(), '\n'), 1) << jobs.output;
  EXPECT_FALSE(fs::exists(tmp.Path() / "cups" / "spool" / "d00002-001"));
}

}  // namespace
}  // namespace kx::testing
