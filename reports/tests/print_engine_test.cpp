// The paged print engine's page arithmetic, job context, sheets and listing walk, without report
// entities.
#include "reports/print_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/zstream.h"
#include "platform/tests/temp_folder.h"
#include "foundation/text.h"

namespace kx::testing {
namespace {

// Pages of 1000 x 1000: the first row prints inside (100, 50) .. (900, 900), later rows inside
// (100, 100) .. (900, 800) of their cell.
TPageSpace TwoRowKinds() {
  TPageSpace space;
  space.PageWidth = 1000;
  space.PageHeight = 1000;
  // Margins run left, top, right, bottom and are measured inward from the page edges, so the
  // bottom 200 of later rows ends their print area at 1000 - 200 = 800.
  space.FirstRowMargins = {100, 50, 100, 100};
  space.Margins = {100, 100, 100, 200};
  return space;
}

// Adds nothing to its base: it exists to give the job lookup a class that derives from TRPJob
// without being TRPJob.
class TDerivedJob : public TRPJob {
  KX_CLASS(TDerivedJob, TRPJob)
};

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "<none>";
}

// The point is column, then row, and row 0 selects the first-row margins whatever the column. {1,
// 3} therefore starts at x 1000, y 3000 and prints from 3000 + 100 to 3000 + 800 vertically.
TEST(PrintEnginePages, PageRectsUseTheirRowKindsMargins) {
  const TPageSpace space = TwoRowKinds();
  TRect r;
  space.PageRect({0, 0}, r);
  EXPECT_EQ(r, (TRect{100, 50, 900, 900}));
  space.PageRect({2, 0}, r);
  EXPECT_EQ(r, (TRect{2100, 50, 2900, 900}));
  space.PageRect({1, 3}, r);
  EXPECT_EQ(r, (TRect{1100, 3100, 1900, 3800}));
}

TEST(PrintEnginePages, TheLastSpaceOnTheStackAnswersAndUnlimitedSwitchesCuttingOff) {
  TPageSpace space = TwoRowKinds();
  TPageSpaceUnlimited unlimited;
  TRPJob job;
  // The job has a page size of its own. It is set to the space's 1000 so that both agree on where
  // each page begins.
  job.PageWidth = job.PageHeight = 1000;
  job.Axis = kAxisY;
  EXPECT_EQ(job.PageSpan(0), (TPageSpan{INT32_MIN, INT32_MAX}));  // no space: the whole plane
  job.PushSpace(&space);
  EXPECT_EQ(job.PageSpan(0), (TPageSpan{50, 900}));
  EXPECT_EQ(job.PageSpan(1), (TPageSpan{1100, 1800}));
  // The result is the index of the page whose printable end is crossed, here page 0 because 850 ..
  // 950 passes 900, or -1 when none is.
  EXPECT_EQ(job.PageOverflow({0, 850, 10, 950}), 0);
  {
    // The scoped object puts the unlimited space on top for this block only. Leaving the block
    // uncovers the earlier space, which the count of 1 below confirms.
    TPushedSpace pushed(job, unlimited);
    EXPECT_EQ(job.PageSpan(1), (TPageSpan{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(job.PageOverflow({0, 850, 10, 950}), -1);
  }
  EXPECT_EQ(job.SpaceCount(), 1);
  job.Axis = kAxisX;
  EXPECT_EQ(job.PageSpan(1), (TPageSpan{1100, 1900}));
}

TEST(PrintEnginePages, PositionsAndExtentsAcrossPageGaps) {
  TPageSpace space = TwoRowKinds();
  TRPJob job;
  job.PageWidth = job.PageHeight = 1000;
  job.Axis = kAxisY;
  job.PushSpace(&space);
  struct Case {
    int32_t position, skipped;
  };
  // Page 0 prints 50 .. 900, page 1 1100 .. 1800, page 2 2100 .. 2800.
  for (const Case& c : {Case{-20, -20}, Case{20, 20}, Case{899, 899}, Case{900, 1100}, Case{950, 1100},
                        Case{1050, 1100}, Case{1100, 1100}, Case{1850, 2100}}) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(job.SkipGap(c.position), c.skipped);
  }
  // Negative positions count as page 0. PageOf divides by whole pages, margins included, so 999 is
  // still page 0.
  EXPECT_EQ(job.PageOf(-5), 0);
  EXPECT_EQ(job.PageOf(999), 0);
  EXPECT_EQ(job.PageOf(1000), 1);
  EXPECT_EQ(job.NextPageStart(950), 1100);
  // An extent crossing printable ends gets every crossed gap's length.
  EXPECT_EQ(job.WidenByGaps(800, 900), 900);
  EXPECT_EQ(job.WidenByGaps(800, 950), 1150);            // gap 900 .. 1100
  // Gaps add up in turn: 1750 + 200 = 1950 now passes page 1's end of 1800, which brings in the
  // second gap of 300 and gives 2250.
  EXPECT_EQ(job.WidenByGaps(800, 1750), 1950 + 300);     // then 1800 .. 2100 as well
  // Touching the end at 1800 still fits; one unit more overflows page 1.
  EXPECT_EQ(job.PageOverflow({0, 1000, 0, 1800}), -1);
  EXPECT_EQ(job.PageOverflow({0, 1000, 0, 1801}), 1);
}

TEST(PrintEnginePages, SearchesStopAfterPage1000) {
  TPageSpace space = TwoRowKinds();
  TRPJob job;
  job.PageWidth = job.PageHeight = 1000;
  job.Axis = kAxisX;
  job.PushSpace(&space);
  // Page 1000 is the last one allowed and covers 1000000 .. 1000999, so the next position already
  // raises the error.
  EXPECT_EQ(job.PageOf(1000999), 1000);
  EXPECT_EQ(ErrorOf([&] { job.PageOf(1001000); }), kMaxPagesError);
  // The last page has no next page to skip to.
  EXPECT_EQ(ErrorOf([&] { job.NextPageStart(1000500); }), kMaxPagesError);
  // On the X axis page 1000 prints up to 1000900, so 1000950 lies in the gap behind it and would
  // need page 1001.
  EXPECT_EQ(ErrorOf([&] { job.SkipGap(1000950); }), kMaxPagesError);
  // Beyond the limit the overflow check answers -1 instead of raising the error.
  EXPECT_EQ(job.PageOverflow({1001000, 0, 1002000, 0}), -1);
}

TEST(PrintEngineJobs, ContextFindsJobsOfExactlyTheClass) {
  TRepPrintJobContext context;
  EXPECT_EQ(context.FindJob(TRPJob::StaticClass()), nullptr);
  // The derived job goes in first, so a lookup that also accepted subclasses would return it for
  // TRPJob and fail the check below.
  TRepPrintJobCustom* derived = context.AddJob(std::make_unique<TDerivedJob>());
  EXPECT_EQ(derived->Context, &context);
  TRepPrintJobCustom* job = context.AddJob(std::make_unique<TRPJob>());
  EXPECT_EQ(job->Context, &context);
  EXPECT_EQ(context.FindJob(TRPJob::StaticClass()), job);
  EXPECT_EQ(context.FindJob(TDerivedJob::StaticClass()), derived);
  EXPECT_EQ(context.FindJob(TRepPrintJobCustom::StaticClass()), nullptr);
}

TEST(PrintEngineJobs, SheetsAreNumberedInTheOrderTheyAreAdded) {
  TRPJob job;
  EXPECT_TRUE(job.IsEmpty());
  for (int i = 0; i < 3; ++i) job.AddSheet(std::make_unique<TRPOutItemPage>());
  EXPECT_FALSE(job.IsEmpty());
  // Sheet indexes start at 0, page numbers at 1.
  EXPECT_EQ(job.Sheet(0)->PageNumber, 1);
  EXPECT_EQ(job.Sheet(2)->PageNumber, 3);
}

// A listing walk over a hand-made tree: the head unindented, a sheet's items one level deep, an item
// that shows nothing leaves its children in its place with its offset added.
TEST(PrintEngineListing, ItemsAreWrittenDepthFirstAndEmptyOnesLeaveTheirChildrenInPlace) {
  TRPJob job;
  job.Header = std::make_unique<TRPOutItemHeader>();
  job.Header->Title = "T\"1";
  job.Header->CreationTime = 46005.5;  // 14.12.2025 12:00
  auto sheet = std::make_unique<TRPOutItemPage>();
  sheet->PageSize = {1000, 2000};
  sheet->PrintRect = {100, 100, 900, 1900};
  sheet->Orientation = 1;
  TRPOutItemPage* page = job.AddSheet(std::move(sheet));
  auto* empty = static_cast<TRPOutItemText*>(page->AddChild(std::make_unique<TRPOutItemText>()));
  // Without text this item gets no line of its own. Its offset (100, 200) moves the child's
  // 10,20,110,70 to the 110,220,210,270 expected below.
  empty->Rect = {100, 200, 900, 400};
  auto* inner = static_cast<TRPOutItemText*>(empty->AddChild(std::make_unique<TRPOutItemText>()));
  inner->Rect = {10, 20, 110, 70};
  inner->Text = "A\nB";
  inner->Alignment = 18;
  auto* deepest = static_cast<TRPOutItemText*>(inner->AddChild(std::make_unique<TRPOutItemText>()));
  // The parent is written, so this rectangle stays relative to it and is listed unchanged, one
  // level deeper.
  deepest->Rect = {1, 2, 3, 4};
  deepest->Text = "x";

  const std::vector<std::string> lines = job.ListingLines();
  // 17 head lines, 3 for the sheet (blank, comment, page) and one for each of the two items that
  // show text.
  ASSERT_EQ(lines.size(), 17u + 3u + 2u);
  EXPECT_EQ(lines[0], "; T\"1");
  // Inside quoted values a special character becomes a backslash and two hex digits: the quote is
  // \22, followed by the title's own 1. The comment line above keeps the title as it is.
  EXPECT_EQ(lines[16].substr(0, 22), "report name=\"T\\221\" da");
  const std::vector<std::string> sheetLines(lines.begin() + 17, lines.end());
  EXPECT_EQ(sheetLines, (std::vector<std::string>{
                            "",
                            std::string("; страница 1"_cp),
                            "page size=1000,2000 printrect=100,100,900,1900 align=1",
                            "  rect=110,220,210,270 text=\"A\\0AB\",18,\"Arial\",10,0,$000000,(0,0,0,0)",
                            "    rect=1,2,3,4 text=\"x\",0,\"Arial\",10,0,$000000,(0,0,0,0)",
                        }));
}

// The listing's text with CR LF after every line: plain, or inside a "KxZL" file when the header asks.
TEST(PrintEngineListing, TheListingIsWrittenPlainOrCompressed) {
  TempFolder folder;
  TRPJob job;
  job.Header = std::make_unique<TRPOutItemHeader>();
  job.Header->Title = "Z";
  job.AddSheet(std::make_unique<TRPOutItemPage>());
  std::string text;
  // Gathered before the compression flag is set, so the comparison at the end also requires that
  // the flag leaves the lines themselves unchanged.
  for (const std::string& line : job.ListingLines()) text += line + "\r\n";
  const std::string plain = (folder.Path() / "plain.krp").string(), packed = (folder.Path() / "packed.krp").string();
  job.SaveListing(plain);
  job.Header->Compressed = 1;
  job.SaveListing(packed);
  // Binary mode keeps CR LF from being translated, which would hide a wrong line ending on
  // Windows.
  std::ifstream in(plain, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  std::ifstream raw(packed, std::ios::binary);
  std::string head(4, '\0');
  raw.read(head.data(), 4);
  EXPECT_EQ(head, "KxZL");
  auto z = TZDecompressionStream::OpenFile(packed);
  // One byte more than expected, so a stream holding extra data would return a larger count and
  // fail.
  std::string back(text.size() + 1, '\0');
  EXPECT_EQ(z->Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(text.size()));
  back.resize(text.size());
  EXPECT_EQ(back, text);
}

TEST(PrintEngineListing, CopiesKeepTheItemsOwnFields) {
  TRPOutItemText text;
  text.Rect = {1, 2, 3, 4};
  text.Text = "t";
  text.FrameSides = 5;
  text.Alignment = 9;
  text.Spans[kAxisX] = {{1, 3}};
  std::unique_ptr<TRPOutItemCustom> copy = text.Clone();
  // Clone returns the base type; the cast checks that the copy is still a text item before its own
  // fields are compared.
  auto* same = dynamic_cast<TRPOutItemText*>(copy.get());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Rect, text.Rect);
  EXPECT_EQ(same->Text, "t");
  EXPECT_EQ(same->FrameSides, 5);
  EXPECT_EQ(same->Alignment, 9);
  EXPECT_EQ(same->Spans[kAxisX], text.Spans[kAxisX]);
  EXPECT_EQ(same->ChildCount(), 0);
}

}  // namespace
}  // namespace kx::testing
