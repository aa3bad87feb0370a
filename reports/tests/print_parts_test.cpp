// The paged print engine's parts printing a 1000 x 1000 page (printing inside 100 .. 900 both ways):
// items in place, a label cut at the right margin, table rows against the page's printable end, the
// table errors and the page limit. The listings are compared with hand-written ones
// (data/print_engine/*.txt, from the first sheet on) and two of them drawn by the report viewer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/codepage.h"
#include "reports/print_engine.h"
#include "reports/print_parts.h"
#include "reports/tests/rvs_report_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class PrintPartsTest : public RvsReportFixture {
 protected:
  PrintPartsTest() {
    page = NewPage();
    band = Bare(new TKxReportPanel(), page, {100, 100, 900, 900});
    pagePart.SetPageControl(page);
    bandPart = PanelPart(band, &pagePart);
  }

  // An item under the parent (a page or an item), transparent and frameless unless framed.
  template <class T>
  static T* Bare(T* item, TObject* parent, const TRect& r) {
    item->SetParentObject(parent);
    item->SetTransparent(true);
    item->SetFrameWidth(0);
    item->SetBoundsRect(r);
    return item;
  }
  static void Frame(TKxReportItem* item, int32_t width) {
    item->SetFrameWidth(width);
    item->SetFrameSides(15);
  }
  TKxReportLabel* Label(TObject* parent, const TRect& r, const std::string& text) {
    auto* label = Bare(new TKxReportLabel(), parent, r);
    label->SetText(text);
    return label;
  }
  // A part of its own (no entity) for the item, a child of the parent part.
  TRPPPanel* PanelPart(TKxReportItem* item, TRepPrintPartCustom* parent) {
    parts.push_back(std::make_unique<TRPPPanel>(nullptr));
    auto* part = static_cast<TRPPPanel*>(parts.back().get());
    part->SetReportItem(item);
    parent->AddChild(part);
    return part;
  }

  // Prints the page into a new context; the listing also goes to "generated.krp" for the viewer.
  TRPJob* Print() {
    context = std::make_unique<TRepPrintJobContext>();
    context->Title = "Layout";
    pagePart.Print(*context);
    auto* job = static_cast<TRPJob*>(context->FindJob(TRPJob::StaticClass()));
    if (job && !job->IsEmpty()) {
      std::error_code ec;
      fs::remove_all(drawn.Path() / "sheets", ec);
      job->SaveListing(platform::Utf8ToCp1251((drawn.Path() / "generated.krp").string()));
    }
    return job;
  }
  // The job's listing from the first sheet on.
  static std::vector<std::string> SheetLines(TRPJob& job) {
    std::vector<std::string> lines = job.ListingLines();
    lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));
    return lines;
  }
  // A hand-written listing (UTF-8 on disk).
  static std::vector<std::string> Expected(const std::string& name) {
    std::ifstream in(fs::path(KX_TEST_DATA_DIR) / "print_engine" / (name + ".txt"), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(platform::Utf8ToCp1251(line));
    return lines;
  }
  static std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKxException& e) {
      return e.what();
    }
    return "<none>";
  }

  TKxReportPage* page = nullptr;
  TKxReportPanel* band = nullptr;
  TRPPPage pagePart{nullptr};
  TRPPPanel* bandPart = nullptr;
  std::vector<std::unique_ptr<TRPPCustom>> parts;
  std::unique_ptr<TRepPrintJobContext> context;
};

TEST_F(PrintPartsTest, APageThatFitsGivesOneSheetWithItsItemsInPlace) {
  TKxReportLabel* framed = Label(band, {0, 0, 400, 50}, "Fits");
  Frame(framed, 1);
  PanelPart(framed, bandPart);
  PanelPart(Label(band, {450, 100, 750, 200}, "B"), bandPart);
  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->SheetCount(), 1);
  EXPECT_EQ(SheetLines(*job), Expected("fits"));
}

TEST_F(PrintPartsTest, APageWithoutContentPrintsItsSheetHeadOnly) {
  TRPPPage empty{nullptr};
  empty.SetPageControl(page);
  TRepPrintJobContext own;
  empty.Print(own);
  empty.Print(own);  // the second page goes into the same job
  ASSERT_EQ(own.JobCount(), 1);
  auto* job = static_cast<TRPJob*>(own.FindJob(TRPJob::StaticClass()));
  EXPECT_EQ(SheetLines(*job), Join({{"", std::string("; страница 1"_cp), "page size=1000,1000 printrect=100,100,900,900 align=0"},
                                    {"", std::string("; страница 2"_cp), "page size=1000,1000 printrect=100,100,900,900 align=0"}}));
}

// 700 .. 1100 across the right margin (900 .. 1100 is no page's printable area): widened by that gap,
// it prints 700 .. 900 on the first sheet and 1100 .. 1300 on the second, each without the frame line
// of its cut edge.
TEST_F(PrintPartsTest, ATextAcrossTheRightMarginIsCutIntoTwoPiecesWithoutTheInnerFrameLines) {
  TKxReportLabel* wide = Label(band, {600, 100, 1000, 200}, "Wide");
  Frame(wide, 2);
  PanelPart(wide, bandPart);
  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->SheetCount(), 2);
  EXPECT_EQ(SheetLines(*job), Expected("wide"));
  ExpectDrawnAsReferences(fs::path(KX_TEST_DATA_DIR) / "print_engine" / "wide", 2);
  // The viewer's PDF pages go to KX_REPORT_SCREENSHOT-1.png and -2.png when asked, for a look.
  if (const char* shot = std::getenv("KX_REPORT_SCREENSHOT"); shot && printing::HaveProgram("pdftoppm"))
    printing::RunIn(drawn.Path(), std::string("pdftoppm -r 96 -f 1 -l 2 -png generated.pdf '") + shot + "'");
}

// A table in the band: a header of 50, four rows of 150 (the four clients) and a footer of 50, each
// with a frame of 2. The second row reaches from 800 past the printable end at 900.
struct TableCase {
  const char* name;
  int32_t top, header;
  uint8_t keepTogether, grow;  // the data line's modes along Y
  bool drawn;
};

class PrintTableTest : public PrintPartsTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(PrintTableTest, RowsMeetThePrintableEndAsTheirModesSay) {
  const TableCase& c = GetParam();
  TReportTable* table = AddTable(band, {0, c.top - 100, 800, c.top - 100 + c.header + 150 + 50}, c.header,
                                 50, clients);
  Bare(table->Table(), band, table->Table()->BoundsRect());
  for (uint8_t type : {rptHeader, rptLine, rptFooter}) Frame(table->FindBand(type)->Band(), 2);
  auto* tablePart = dynamic_cast<TRPPLineTable*>(table->GetPagedPrintPart());
  ASSERT_NE(tablePart, nullptr);
  EXPECT_EQ(tablePart->TableAxis, kAxisY);
  bandPart->AddChild(tablePart);
  auto* linePart = dynamic_cast<TRPPCustom*>(table->FindBand(rptLine)->GetPagedPrintPart());
  ASSERT_NE(linePart, nullptr);
  linePart->KeepTogether[kAxisY] = c.keepTogether;
  linePart->Grow[kAxisY] = c.grow;

  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(SheetLines(*job), Expected(c.name));
  if (c.drawn) ExpectDrawnAsReferences(fs::path(KX_TEST_DATA_DIR) / "print_engine" / c.name, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrintTableTest,
    ::testing::Values(
        // Cut: 800 .. 950 grows by the gap to 1150 and prints 800 .. 900 and 1100 .. 1150.
        TableCase{"table_cut", 600, 50, 0, 0, true},
        // Not growing, it ends at 950 inside the margins: the next row starts at 1100.
        TableCase{"table_margin", 600, 50, 0, 2, false},
        // Kept together, it moves to 1100 whole.
        TableCase{"table_keep", 600, 50, 1, 0, false},
        // A header of 100 at 870 crosses the printable end and is printed whole; the rows start at 1100.
        TableCase{"table_header", 870, 100, 0, 0, false}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// A panel kept together at 600 .. 700 holds a table whose four rows of 100 carry it past the printable
// end once laid out: it is laid out again from the next page's printable start, whole on sheet 2. The
// band around it reaches sheet 2 too, so sheet 1 is left with its head alone.
TEST_F(PrintPartsTest, APanelKeptTogetherThatGrowsPastThePrintableEndMovesOnWhole) {
  auto* kept = Bare(new TKxReportPanel(), band, {0, 500, 800, 600});
  Frame(kept, 1);
  TRPPPanel* keptPart = PanelPart(kept, bandPart);
  keptPart->KeepTogether[kAxisY] = 1;
  TReportTable* table = AddTable(kept, {0, 0, 800, 100}, 0, 0, clients);
  Bare(table->Table(), kept, table->Table()->BoundsRect());
  Frame(table->FindBand(rptLine)->Band(), 2);
  keptPart->AddChild(static_cast<TRepPrintPartCustom*>(table->GetPagedPrintPart()));

  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  const auto row = [](int32_t top) {
    return "    rect=0," + std::to_string(top) + ",800," + std::to_string(top + 100) + " frame=2,0,15,$000000";
  };
  const std::string pageLine = "page size=1000,1000 printrect=100,100,900,900 align=0";
  EXPECT_EQ(SheetLines(*job), (std::vector<std::string>{"", std::string("; страница 1"_cp), pageLine, "",
                                                        std::string("; страница 2"_cp), pageLine,
                                                        "  rect=100,100,900,500 frame=1,0,15,$000000", row(0),
                                                        row(100), row(200), row(300)}));
}

// A table of one line of 100 grows by three rows: the label below it moves down by 300, the one beside
// it stays, and the band grows with them.
TEST_F(PrintPartsTest, ItemsBelowAGrowingTableMoveDownByItsGrowth) {
  band->SetBoundsRect({100, 100, 900, 400});
  TReportTable* table = AddTable(band, {0, 0, 400, 100}, 0, 0, clients);
  Bare(table->Table(), band, table->Table()->BoundsRect());
  Frame(table->FindBand(rptLine)->Band(), 2);
  bandPart->AddChild(static_cast<TRepPrintPartCustom*>(table->GetPagedPrintPart()));
  PanelPart(Label(band, {0, 150, 400, 200}, "Below"), bandPart);
  PanelPart(Label(band, {450, 50, 800, 100}, "Beside"), bandPart);

  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  const auto row = [](int32_t top) {
    return "  rect=100," + std::to_string(top) + ",500," + std::to_string(top + 100) + " frame=2,0,15,$000000";
  };
  EXPECT_EQ(SheetLines(*job), (std::vector<std::string>{"", std::string("; страница 1"_cp),
                                                        "page size=1000,1000 printrect=100,100,900,900 align=0",
                                                        row(100), row(200), row(300), row(400),
                                                        Text({100, 550, 500, 600}, "Below"),
                                                        Text({550, 150, 900, 200}, "Beside")}));
}

// Two ways to an empty sheet that are avoided: a label whose right edge lies on the page edge (1000) but
// prints only up to 900 makes no second sheet column; a label kept together that is longer than a
// page's printable length stays where it is and is cut, rather than leaving its first page empty.
TEST_F(PrintPartsTest, NoSheetIsLeftEmptyByAnEdgeOnThePageBorderOrAnItemLongerThanAPage) {
  TKxReportLabel* edge = Label(band, {700, 0, 900, 50}, "Edge");
  PanelPart(edge, bandPart)->Grow[kAxisX] = 2;
  TKxReportLabel* tall = Label(band, {0, 50, 200, 950}, "Tall");
  Frame(tall, 1);
  TRPPPanel* tallPart = PanelPart(tall, bandPart);
  tallPart->KeepTogether[kAxisY] = 1;
  tallPart->Grow[kAxisY] = 2;
  band->SetBoundsRect({100, 100, 900, 1050});
  bandPart->Grow[kAxisY] = 2;

  TRPJob* job = Print();
  ASSERT_NE(job, nullptr);
  const std::string pageLine = "page size=1000,1000 printrect=100,100,900,900 align=0";
  // 150 .. 1050 prints 150 .. 900 on sheet 1 and 1100 .. 1050, nothing, on sheet 2: the rest of it lies
  // in the gap. Its sheet-1 piece has no bottom line.
  EXPECT_EQ(SheetLines(*job), (std::vector<std::string>{"", std::string("; страница 1"_cp), pageLine,
                                                        Text({800, 100, 900, 150}, "Edge"),
                                                        "  rect=100,150,300,900 frame=1,0,7,$000000 text=\"Tall\","
                                                        "18,\"Arial\",10,0,$000000,(10,0,10,0)"}));
}

TEST_F(PrintPartsTest, TableChildPartsAreChecked) {
  struct Case {
    std::vector<int> kinds;  // 0 header, 1 footer, 2 line, 3 main band
    std::string_view error;
  };
  for (const Case& c : {Case{{0, 2, 0}, kTableHeaderRepeated}, Case{{1, 2, 1}, kTableFooterRepeated},
                        Case{{2, 0, 2}, kTableLineRepeated}, Case{{0, 2, 3}, kTableForeignPart},
                        Case{{0, 1}, kTableLineMissing}}) {
    SCOPED_TRACE(std::string(c.error));
    TRPPPage onPage{nullptr};
    onPage.SetPageControl(page);
    TRPPLineTable table{nullptr};
    table.TableAxis = kAxisY;
    onPage.AddChild(&table);
    std::vector<std::unique_ptr<TRPPCustom>> own;
    for (int kind : c.kinds) {
      if (kind == 0) own.push_back(std::make_unique<TRPPHeader>(nullptr));
      if (kind == 1) own.push_back(std::make_unique<TRPPFooter>(nullptr));
      if (kind == 2) own.push_back(std::make_unique<TRPPPanel>(nullptr));
      if (kind == 3) own.push_back(std::make_unique<TRPPPagePanel>(nullptr));
      table.AddChild(own.back().get());
    }
    TRepPrintJobContext failing;
    EXPECT_EQ(ErrorOf([&] { onPage.Print(failing); }), std::string(c.error));
    // Nothing half-made: the job holds no sheet.
    auto* job = static_cast<TRPJob*>(failing.FindJob(TRPJob::StaticClass()));
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->IsEmpty());
  }
}

// Pages of 100 x 100 printing inside 10 .. 90: a label down to page 1000 prints on 1001 sheets; one
// that reaches page 1001 stops the print.
TEST_F(PrintPartsTest, MoreThan1001PagesStopThePrint) {
  page->SetPageSize(100, 100);
  page->SetPrintRect({10, 10, 90, 90});
  TKxReportLabel* tall = Label(page, {20, 10, 80, 1000 * 100 + 90}, "");
  Frame(tall, 1);
  TRPPPage onPage{nullptr};
  onPage.SetPageControl(page);
  TRPPPanel* part = PanelPart(tall, &onPage);
  part->Grow[kAxisY] = 2;

  TRepPrintJobContext fits;
  onPage.Print(fits);
  auto* job = static_cast<TRPJob*>(fits.FindJob(TRPJob::StaticClass()));
  ASSERT_EQ(job->SheetCount(), 1001);
  EXPECT_EQ(job->Sheet(1000)->PageNumber, 1001);
  ASSERT_EQ(job->Sheet(1000)->ChildCount(), 1);
  EXPECT_EQ(job->Sheet(1000)->Child(0)->Rect, (TRect{20, 10, 80, 90}));

  tall->SetBoundsRect({20, 10, 80, 1001 * 100 + 20});
  TRepPrintJobContext beyond;
  EXPECT_EQ(ErrorOf([&] { onPage.Print(beyond); }), std::string(kMaxPagesError));
}

}  // namespace
}  // namespace kx::testing
