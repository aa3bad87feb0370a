// kxrepview on the hand-written two-sheet listing: each sheet's PNG against its reference (pixels must
// match exactly, as the gallery's do: the text draws with the installed fonts), the PDF's pages and
// sizes through pdfinfo, its first page through pdftoppm against the PNG, printing through a private
// CUPS scheduler started by the test, and the errors that reach the user with a non-zero exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/zstream.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"
#include "platform/ui/tests/print_test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace kx::testing::printing;

fs::path Viewer() {
  std::error_code ec;
  // The test program is built in build/tools/repview, the viewer in build/tools.
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "kxrepview";
}

// The listing copied into the folder (as "report.krp" unless named otherwise).
fs::path CopyListing(const fs::path& folder, const std::string& name = "report.krp") {
  const fs::path listing = folder / name;
  fs::copy_file(KX_TEST_DATA_DIR "/two_sheets.krp", listing, fs::copy_options::overwrite_existing);
  return listing;
}

TEST(ReportViewer, SheetImagesMatchTheirReferences) {
  ASSERT_TRUE(fs::exists(Viewer())) << Viewer();
  testing::TempFolder tmp;
  CopyListing(tmp.Path());
  const TRun run = RunIn(tmp.Path(), "'" + Viewer().string() + "' --png sheets report.krp");
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, "");
  for (const char* name : {"sheet_1.png", "sheet_2.png"}) {
    SCOPED_TRACE(name);
    const platform::TBitmap shot = LoadPng(tmp.Path() / "sheets" / name);
    const platform::TBitmap reference = LoadPng(fs::path(KX_TEST_DATA_DIR) / "viewer" / name);
    EXPECT_EQ(DifferingPixels(shot, reference, 0), 0);
  }
  EXPECT_FALSE(fs::exists(tmp.Path() / "sheets" / "sheet_3.png"));
  // The same listing as a "KxZL" file draws the same sheets.
  {
    const std::string text = ReadText(tmp.Path() / "report.krp");
    auto packed = TZCompressionStream::CreateFile(tmp.File("packed.krp"), 3);
    packed->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    packed->Finish();
  }
  const TRun packed = RunIn(tmp.Path(), "'" + Viewer().string() + "' --png packed packed.krp");
  ASSERT_EQ(packed.code, 0) << packed.output;
  for (const char* name : {"sheet_1.png", "sheet_2.png"})
    EXPECT_EQ(DifferingPixels(LoadPng(tmp.Path() / "packed" / name), LoadPng(tmp.Path() / "sheets" / name), 0), 0) << name;
  // A4 at 96 dots per inch, the second sheet landscape.
  EXPECT_EQ(LoadPng(tmp.Path() / "sheets" / "sheet_1.png").Width(), 794);
  EXPECT_EQ(LoadPng(tmp.Path() / "sheets" / "sheet_2.png").Height(), 794);
}

TEST(ReportViewer, PdfHasOnePagePerSheetAtTheSheetsSizes) {
  if (!HaveProgram("pdfinfo") || !HaveProgram("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
  testing::TempFolder tmp;
  // Named as the system names listings: the PDF gets the same name.
  CopyListing(tmp.Path(), "отчет_'Склад'.krp");
  ASSERT_EQ(RunIn(tmp.Path(), "'" + Viewer().string() + "' --png sheets \"отчет_'Склад'.krp\"").code, 0);
  ASSERT_TRUE(fs::exists(tmp.Path() / "отчет_'Склад'.pdf"));
  fs::rename(tmp.Path() / "отчет_'Склад'.pdf", tmp.Path() / "report.pdf");
  const TRun info = RunIn(tmp.Path(), "pdfinfo -f 1 -l 2 report.pdf");
  ASSERT_EQ(info.code, 0) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +2\n"))) << info.output;
  // 2100 x 2970 tenths of a millimetre are 595.28 x 841.89 points; the second sheet lies the other way.
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +1 size: +595\\.2\\d* x 841\\.8\\d* pts"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +2 size: +841\\.8\\d* x 595\\.2\\d* pts"))) << info.output;
  // The first page drawn by another renderer at 96 dots per inch shows the sheet's image, up to the
  // smoothing of edges and glyphs.
  ASSERT_EQ(RunIn(tmp.Path(), "pdftoppm -r 96 -f 1 -l 1 -png report.pdf page").code, 0);
  fs::path page;
  for (const auto& e : fs::directory_iterator(tmp.Path()))
    if (e.path().filename().string().rfind("page", 0) == 0) page = e.path();
  ASSERT_FALSE(page.empty());
  const platform::TBitmap rendered = LoadPng(page), drawn = LoadPng(tmp.Path() / "sheets" / "sheet_1.png");
  const int differing = DifferingPixels(rendered, drawn, 96, 1);
  EXPECT_LT(differing, rendered.Width() * rendered.Height() / 100) << "of " << rendered.Width() * rendered.Height();
}

TEST(ReportViewer, PrintingLeavesOneJobHoldingThePdfOnTheDefaultQueue) {
  testing::TempFolder tmp;
  fs::create_directories(tmp.Path() / "cups");
  TPrivateScheduler cups(tmp.Path() / "cups", true);
  if (!cups.Why().empty()) GTEST_SKIP() << cups.Why();
  CopyListing(tmp.Path());
  const TRun run = RunIn(tmp.Path(), "CUPS_SERVER='" + cups.Server() + "' '" + Viewer().string() + "' -q report.krp");
  ASSERT_EQ(run.code, 0) << run.output;
  // One job whose file is the PDF, titled with the report's name (the scheduler writes the job's control
  // file a moment after accepting it).
  const fs::path control = tmp.Path() / "cups" / "spool" / "c00001";
  for (int i = 0; i < 100 && ReadText(control).find("Остатки \"Склад\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const TRun jobs = RunIn(tmp.Path(), "CUPS_SERVER='" + cups.Server() + "' lpstat -W all -o");
  EXPECT_EQ(std::count(jobs.output.begin(), jobs.output.end(), '\n'), 1) << jobs.output;
  EXPECT_NE(jobs.output.find("kxtest-1"), std::string::npos) << jobs.output;
  const std::string pdf = ReadText(tmp.Path() / "report.pdf");
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(ReadText(tmp.Path() / "cups" / "spool" / "d00001-001"), pdf);
  EXPECT_NE(ReadText(control).find("Остатки \"Склад\""), std::string::npos);
}

TEST(ReportViewer, ErrorsReachTheUserWithANonZeroExit) {
  testing::TempFolder tmp;
  CopyListing(tmp.Path());
  const std::string viewer = "'" + Viewer().string() + "'";
  // A scheduler without any queue.
  fs::create_directories(tmp.Path() / "cups");
  TPrivateScheduler cups(tmp.Path() / "cups", false);
  // Openers of PDF files: none at all, one that fails, one that works (and notes what it was given).
  fs::create_directories(tmp.Path() / "none");
  fs::create_directories(tmp.Path() / "failing");
  fs::create_directories(tmp.Path() / "working");
  std::ofstream(tmp.Path() / "failing" / "xdg-open") << "#!/bin/sh\nexit 4\n";
  std::ofstream(tmp.Path() / "working" / "xdg-open") << "#!/bin/sh\necho \"$1\" > opened.txt\n";
  for (const char* dir : {"failing", "working"})
    fs::permissions(tmp.Path() / dir / "xdg-open", fs::perms::owner_all);
  // A listing damaged on its 21st line and one whose picture does not decode (its MD5 is wrong).
  std::string damaged = ReadText(tmp.Path() / "report.krp");
  damaged.replace(damaged.find("rect=100,100,2000,300"), 21, "rect=100,100,2000");
  std::ofstream(tmp.Path() / "damaged.krp", std::ios::binary) << damaged;
  std::string badImage = ReadText(tmp.Path() / "report.krp");
  const std::string picture = "rect=50,300,450,700 image=\"";
  // The part's MD5: after the resource cell's header, its four numbers and the part's rectangle, then the
  // image cell's header, magic, version and description.
  const size_t md5 = badImage.find(picture) + picture.size() + 2 * (4 + 16 + 16 + 4 + 4 + 4 + 26);
  badImage[md5] = badImage[md5] == '0' ? '1' : '0';
  std::ofstream(tmp.Path() / "bad_image.krp", std::ios::binary) << badImage;
  const std::string path = "PATH=/usr/bin:/bin";

  struct Case {
    std::string command;
    int code;
    const char* output;
  };
  const Case cases[] = {
      {viewer + " --help", 0, "usage: kxrepview [-q] [--png DIR] LISTING"},
      {viewer, 2, "kxrepview: no listing given\nusage: kxrepview"},
      {viewer + " --bogus a.krp", 2, "kxrepview: unknown option \"--bogus\"\nusage: kxrepview"},
      {viewer + " a.krp b.krp", 2, "kxrepview: one listing only"},
      {viewer + " --png", 2, "kxrepview: --png needs one folder"},
      {viewer + " missing.krp", 1, "kxrepview: \"missing.krp\": cannot read the listing: "},
      {viewer + " --png out damaged.krp", 1, "kxrepview: \"damaged.krp\": line 21: \",\" expected at column 20"},
      {viewer + " --png out bad_image.krp", 1, "kxrepview: \"bad_image.krp\": line 26: image: "},
      {"CUPS_SERVER=" + (tmp.Path() / "no.sock").string() + " " + viewer + " -q report.krp", 1,
       "kxrepview: cannot print \"report.pdf\": no print scheduler answers"},
      {"PATH=" + (tmp.Path() / "none").string() + " " + viewer + " report.krp", 1,
       "kxrepview: no program opens the PDF file \"report.pdf\""},
      {"PATH=" + (tmp.Path() / "failing").string() + ":/usr/bin:/bin " + viewer + " report.krp", 1,
       "kxrepview: no program opened the PDF file \"report.pdf\" (the opener ended with 4)"},
      {"PATH=" + (tmp.Path() / "working").string() + ":/usr/bin:/bin " + viewer + " report.krp", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const TRun run = RunIn(tmp.Path(), c.command);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
  }
  // A failed conversion leaves no PDF behind; the working opener was given the PDF.
  EXPECT_FALSE(fs::exists(tmp.Path() / "damaged.pdf"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "bad_image.pdf"));
  EXPECT_EQ(ReadText(tmp.Path() / "opened.txt"), (tmp.Path() / "report.pdf").string() + "\n");
  if (!cups.Why().empty()) GTEST_SKIP() << "the case of a scheduler without a queue needs cupsd: " << cups.Why();
  const TRun noQueue = RunIn(tmp.Path(), "CUPS_SERVER='" + cups.Server() + "' " + viewer + " -q report.krp");
  EXPECT_EQ(noQueue.code, 1);
  EXPECT_NE(noQueue.output.find("kxrepview: cannot print \"report.pdf\": there is no default printer"),
            std::string::npos)
      << noQueue.output;
}

}  // namespace
}  // namespace kx
