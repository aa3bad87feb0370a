// The layout of report pages into sheets over a list of four clients (both data-source halves in this
// process), each case compared with the listing written by hand from the layout rules: empty tables,
// a data line that does not fit coming again under the repeated header, a table moving whole, running
// titles, header and footers, and a dynamic table pushing and stretching what is around it; the
// listings are also drawn by the report viewer against reference images.
#include <gtest/gtest.h>

#include "platform/tests/error_text.h"
#include "reports/tests/rvs_report_fixture.h"

namespace kx::testing {
namespace {

using ReportLayoutTest = RvsReportFixture;

// Where the reference drawings of a case's sheets are: data/generate/<name>_sheet_<n>.png.
std::filesystem::path LayoutReference(const std::string& name) {
  return std::filesystem::path(KX_TEST_DATA_DIR) / "generate" / name;
}

TEST_F(ReportLayoutTest, TablesThatProduceNothingLeaveTheSheetWithItsHeadLines) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* main = AddBand(page, rptMain, 400);
  AddTable(main, {0, 0, 800, 200}, 50, 0, nullptr);  // no data source
  TReportTable* noLine = AddTable(main, {0, 200, 800, 400}, 50, 0, clients);
  noLine->SetBandPresent(rptLine, false);  // damaged: dynamic, but without a data line
  EXPECT_EQ(Generate({page}), Sheet(1));
  ExpectDrawnAsReferences(LayoutReference("empty_tables"), 1);
}

TEST_F(ReportLayoutTest, ADataLineTooHighForTheRoomLeftComesAgainOnTheNextSheetUnderTheHeader) {
  // A header of 50 and data lines of 400 in 800 of room: one row a sheet.
  TKxReportPage* first = NewPage();
  TReportTable* table = AddTable(AddBand(first, rptMain, 450), {0, 0, 800, 450}, 50, 0, clients);
  AddText(table->FindBand(rptHeader)->Band(), {0, 0, 800, 50}, "Head");
  // A second page: lines of 100, the rows numbered from 1 again, its sheet the fifth.
  TKxReportPage* second = NewPage();
  AddTable(AddBand(second, rptMain, 100), {0, 0, 800, 100}, 0, 0, clients);

  std::vector<std::vector<std::string>> sheets;
  for (int k = 0; k < 4; ++k) {
    sheets.push_back(Sheet(k + 1));
    sheets.push_back({Text({100, 100, 900, 150}, "Head"), Text({100, 150, 900, 200}, Row(k + 1, k))});
  }
  sheets.push_back(Sheet(5));
  for (int k = 0; k < 4; ++k) sheets.push_back({Text({100, 100 + 100 * k, 900, 150 + 100 * k}, Row(k + 1, k))});
  std::vector<std::string> expected;
  for (const auto& part : sheets) expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(Generate({first, second}), expected);
  EXPECT_EQ(ReportSheetCounter(), 5u);
  ExpectDrawnAsReferences(LayoutReference("line_again"), 5);
}

TEST_F(ReportLayoutTest, ATableWhoseHeaderFooterAndOneLineDoNotFitMovesWhole) {
  TKxReportPage* page = NewPage();
  AddText(AddBand(page, rptMain, 600), {0, 0, 800, 50}, "Top");
  TReportTable* table = AddTable(AddBand(page, rptMain, 250), {0, 0, 800, 250}, 50, 50, clients);
  AddText(table->FindBand(rptHeader)->Band(), {0, 0, 800, 50}, "Head");
  AddText(table->FindBand(rptFooter)->Band(), {0, 0, 800, 50}, "Foot");
  // 200 left below the first band; the table needs 250. On the next sheet: lines of 150.
  EXPECT_EQ(Generate({page}),
            Join({Sheet(1),
                  {Text({100, 100, 900, 150}, "Top")},
                  Sheet(2),
                  {Text({100, 100, 900, 150}, "Head"), Text({100, 150, 900, 200}, Row(1, 0)),
                   Text({100, 300, 900, 350}, Row(2, 1)), Text({100, 450, 900, 500}, Row(3, 2)),
                   Text({100, 600, 900, 650}, Row(4, 3)), Text({100, 750, 900, 800}, "Foot")}}));
  ExpectDrawnAsReferences(LayoutReference("table_moves"), 2);
}

TEST_F(ReportLayoutTest, RunningTitlesRepeatHeaderAndFootersComeOnceAndTheFirstFooterReservesOnlyUntilPrinted) {
  TKxReportPage* page = NewPage();
  AddText(AddBand(page, rptTopRunTitle, 50), {0, 0, 800, 50}, "Top title");
  AddText(AddBand(page, rptBottomRunTitle, 50), {0, 0, 800, 50}, "Bottom title");
  AddText(AddBand(page, rptHeader, 50), {0, 0, 800, 50}, "Header");
  AddTable(AddBand(page, rptMain, 400), {0, 0, 800, 400}, 0, 0, clients);
  AddText(AddBand(page, rptFirstFooter, 100), {0, 0, 800, 100}, "First footer");
  AddText(AddBand(page, rptFooter, 50), {0, 0, 800, 50}, "Footer");
  const std::vector<std::string> titles = {Text({100, 850, 900, 900}, "Bottom title"),
                                           Text({100, 100, 900, 150}, "Top title")};
  // Sheet 1: 750 - 200 = 550 for the main band with the first footer's 100 reserved: one row of 400.
  // Later sheets: no reserve, no header; the footer right below the main band once it has finished.
  EXPECT_EQ(Generate({page}),
            Join({Sheet(1), titles,
                  {Text({100, 150, 900, 200}, "Header"), Text({100, 200, 900, 250}, Row(1, 0)),
                   Text({100, 600, 900, 700}, "First footer")},
                  Sheet(2), titles, {Text({100, 150, 900, 200}, Row(2, 1))},
                  Sheet(3), titles, {Text({100, 150, 900, 200}, Row(3, 2))},
                  Sheet(4), titles, {Text({100, 150, 900, 200}, Row(4, 3)), Text({100, 550, 900, 600}, "Footer")}}));
  ExpectDrawnAsReferences(LayoutReference("titles_footers"), 4);
}

TEST_F(ReportLayoutTest, ADynamicTablePushesTheItemsBelowItDownAndStretchesTheBandAroundIt) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* main = AddBand(page, rptMain, 300);
  main->SetTransparent(false);
  main->SetColor(0xFFFFFF);
  AddText(main, {0, 0, 800, 50}, "Above");
  AddTable(main, {0, 50, 800, 150}, 0, 0, clients);
  AddText(main, {0, 200, 800, 250}, "Below");
  // The zone (50..150) grows to four lines of 100: 300 more.
  EXPECT_EQ(Generate({page}),
            Join({Sheet(1),
                  {"  rect=100,100,900,700 bkcolor=$FFFFFF", Text({0, 0, 800, 50}, "Above", 2),
                   Text({0, 50, 800, 100}, Row(1, 0), 2), Text({0, 150, 800, 200}, Row(2, 1), 2),
                   Text({0, 250, 800, 300}, Row(3, 2), 2), Text({0, 350, 800, 400}, Row(4, 3), 2),
                   Text({0, 500, 800, 550}, "Below", 2)}}));
  ExpectDrawnAsReferences(LayoutReference("dynamic_table"), 1);
}

TEST_F(ReportLayoutTest, ContentThatFitsNoSheetStopsWithAnErrorNamingIt) {
  struct TCase {
    const char* Name;
    std::function<void(TKxReportPage*)> Build;
  };
  const TCase cases[] = {
      {"a band higher than the print area",
       [this](TKxReportPage* page) { AddText(AddBand(page, rptMain, 850), {0, 0, 800, 50}, "Tall"); }},
      {"a data line higher than the print area",
       [this](TKxReportPage* page) { AddTable(AddBand(page, rptMain, 900), {0, 0, 800, 900}, 0, 0, clients); }},
      {"a header and a footer that leave no room for a line",
       [this](TKxReportPage* page) { AddTable(AddBand(page, rptMain, 900), {0, 0, 800, 900}, 450, 400, clients); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKxReportPage* page = NewPage();
    c.Build(page);
    const std::string error = MessageOf([&] { Generate({page}); });
    EXPECT_EQ(error.rfind(std::string(kItemFitsNoSheet), 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kx::testing
