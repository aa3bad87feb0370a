// Generated reports through the real report viewer (tools/kxrepview): the sheets of a generated table
// report drawn as PNG images against their references (looked at) and as a PDF, and a report form
// printed directly, which leaves one job holding the report's PDF on the default queue of a private
// CUPS scheduler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/ui/tests/print_test_support.h"
#include "platform/tests/temp_folder.h"
#include "reports/tests/report_generation_fixture.h"
#include "reports/tests/rvs_report_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;
using namespace kx::testing::printing;

// The sheets of a generated two-page table report drawn by the viewer.
class ReportViewerDrawTest : public RvsReportFixture {
 protected:
  TempFolder tmp;
};

TEST_F(ReportViewerDrawTest, GeneratedSheetsDrawAsTheirReferences) {
  ASSERT_TRUE(fs::exists(BuiltReportViewer())) << BuiltReportViewer();
  // Running titles, a header, a table of lines of 300 (framed and tinted) with a first-sheet footer
  // and a footer: the four clients on three sheets (one, two, one and the footer).
  TKxReportPage* page = NewPage();
  AddText(AddBand(page, rptTopRunTitle, 50), {0, 0, 800, 50}, "Top title");
  AddText(AddBand(page, rptBottomRunTitle, 50), {0, 0, 800, 50}, "Bottom title");
  AddText(AddBand(page, rptHeader, 50), {0, 0, 800, 50}, "Header");
  TReportTable* table = AddTable(AddBand(page, rptMain, 300), {0, 0, 800, 300}, 0, 0, clients);
  TKxReportPanel* line = table->FindBand(rptLine)->Band();
  line->SetTransparent(false);
  line->SetColor(0xFFF0E0);
  line->SetFrameWidth(2);
  AddText(AddBand(page, rptFirstFooter, 100), {0, 0, 800, 100}, "First footer");
  AddText(AddBand(page, rptFooter, 50), {0, 0, 800, 50}, "Footer");
  StartReportCounters();
  TReportStream root;
  root.Compressed = 0;
  root.Title = "Clients";
  GenerateReportSheets(root, page, false);
  const fs::path listing = tmp.Path() / "clients.krp";
  root.SaveToFile(platform::Utf8ToCp1251(listing.string()));
  const TRun run = RunIn(tmp.Path(), "'" + BuiltReportViewer().string() + "' --png sheets clients.krp");
  ASSERT_EQ(run.code, 0) << run.output;
  for (const char* name : {"sheet_1.png", "sheet_2.png", "sheet_3.png"}) {
    SCOPED_TRACE(name);
    const fs::path reference = fs::path(KX_TEST_DATA_DIR) / "generate" / name;
    if (std::getenv("KX_WRITE_REFERENCES")) fs::copy_file(tmp.Path() / "sheets" / name, reference, fs::copy_options::overwrite_existing);
    EXPECT_EQ(DifferingPixels(LoadPng(tmp.Path() / "sheets" / name), LoadPng(reference), 0), 0);
  }
  EXPECT_FALSE(fs::exists(tmp.Path() / "sheets" / "sheet_4.png"));
  // The PDF beside the listing: one page a sheet (KX_REPORT_SCREENSHOT=<file without .png> saves its
  // first page as an image).
  ASSERT_TRUE(fs::exists(tmp.Path() / "clients.pdf"));
  if (!HaveProgram("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  if (const char* shot = std::getenv("KX_REPORT_SCREENSHOT"))
    RunIn(tmp.Path(), std::string("pdftoppm -r 96 -f 1 -l 1 -singlefile -png clients.pdf '") + shot + "'");
  const TRun info = RunIn(tmp.Path(), "pdfinfo clients.pdf");
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +3\n"))) << info.output;
}

using ReportViewerPrintTest = ReportGenerationFixture;

TEST_F(ReportViewerPrintTest, PrintingDirectlyLeavesOneJobHoldingTheReportsPdf) {
  ASSERT_TRUE(fs::exists(BuiltReportViewer())) << BuiltReportViewer();
  fs::create_directories(tmp.Path() / "cups");
  TPrivateScheduler cups(tmp.Path() / "cups", true);
  if (!cups.Why().empty()) GTEST_SKIP() << cups.Why();
  UseViewer(BuiltReportViewer().string());
  ::setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  TReportForm* form = NewReport();
  for (const char* text : {"First sheet", "Second sheet"})
    AddText(AddBand(NewPage(form), rptMain, 100), {0, 0, 800, 50}, text);
  form->PrintDirectly = 1;
  form->Generate();
  fs::path pdf = platform::Cp1251ToUtf8(LastReportListing());
  pdf.replace_extension(".pdf");
  const fs::path spooled = tmp.Path() / "cups" / "spool" / "d00001-001";
  const bool printed = RunUntil([&] { return fs::exists(spooled) && !ReadText(pdf).empty() && ReadText(spooled) == ReadText(pdf); });
  ::unsetenv("CUPS_SERVER");
  ASSERT_TRUE(printed) << ReadText(tmp.Path() / "cups" / "error_log");
  EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
  const TRun jobs = RunIn(tmp.Path(), "CUPS_SERVER='" + cups.Server() + "' lpstat -W all -o");
  EXPECT_EQ(std::count(jobs.output.begin(), jobs.output.end(), '\n'), 1) << jobs.output;
  EXPECT_FALSE(fs::exists(tmp.Path() / "cups" / "spool" / "d00002-001"));
}

}  // namespace
}  // namespace kx::testing
