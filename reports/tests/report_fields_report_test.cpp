// One page report over the four clients of the selector's model with the report fields and counting
// parts together: a running title with the page number, and a table whose data line holds the line
// number, the client, the client's type digit by digit, and the type's totals per sheet and for the
// report. Its listing against one written by hand, and its sheets drawn by the report viewer against
// references (the PDF's first page can be saved for a look, KX_REPORT_SCREENSHOT).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dataparts/dp_attr.h"
#include "platform/ui/tests/print_test_support.h"
#include "reports/tests/report_fields_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class ReportFieldsReport : public ReportFieldsFixture {
 protected:
  std::unique_ptr<TDPAttr> TypePart() {
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
    return part;
  }
  std::unique_ptr<TDPPrintAttrSumm> TypeSum(bool perSheet) {
    auto part = NewPart<TDPPrintAttrSumm>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
    part->SetClearOnPageChange(perSheet);
    return part;
  }
  // A field's line: transparent, frame 1 on the given sides, Arial 10 black, the text style.
  static std::string Field(int32_t level, const TRect& r, int32_t sides, const std::string& text, int32_t style = 18) {
    return std::string(static_cast<size_t>(level) * 2, ' ') + "rect=" + std::to_string(r.Left) + "," +
           std::to_string(r.Top) + "," + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + " frame=1,0," +
           std::to_string(sides) + ",$000000" +
           " text=\"" + text + "\"," + std::to_string(style) + ",\"Arial\",10,0,$000000,(10,0,10,0)";
  }
  // The digit field at r: its own node is transparent and has no frame side, so the writer leaves it
  // out and its cells, framed and centred one character each, stand in its place.
  static std::vector<std::string> Digits(const TRect& r, const std::vector<std::string>& cells) {
    std::vector<std::string> lines;
    const int32_t n = static_cast<int32_t>(cells.size()), w = r.Width();
    for (int32_t i = 0; i < n; ++i)
      lines.push_back(Field(1, {r.Left + i * w / n, r.Top, r.Left + (i + 1) * w / n, r.Bottom}, 15,
                            cells[static_cast<size_t>(i)]));
    return lines;
  }
};

TEST_F(ReportFieldsReport, DigitFieldCountersAndSumsPrintAsTheListingWrittenByHand) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* title = AddBand(page, rptTopRunTitle, 50);
  AddField(title, {700, 0, 800, 50}, NewPart<TDPPrintPageNum>());
  TKxReportPanel* main = AddBand(page, rptMain, 250);
  TReportTable* table = AddTable(main, {0, 0, 800, 250}, 0, 0, clients);  // three rows a sheet
  TKxReportPanel* line = table->FindBand(rptLine)->Band();
  line->GetChild(0)->SetBoundsRect({100, 0, 400, 50});  // the client: "<row>:<name>"
  auto lineNumber = NewPart<TDPPrintLineNum>();
  lineNumber->SetResetDSIndex(kResetNone);
  AddField(line, {0, 0, 100, 50}, std::move(lineNumber), clients);
  auto* digits = AddField<TReportDigitField>(line, {400, 0, 600, 50}, TypePart(), clients);
  digits->Label()->SetFillChar("-");
  digits->Label()->TextContainer().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  AddField(line, {600, 0, 700, 50}, TypeSum(true), clients);
  AddField(line, {700, 0, 800, 50}, TypeSum(false), clients);

  const std::vector<std::string> lines = Generate({page});
  // Written from the Parts: Иванов, Иваненко and Петров are clients (type 36), Smith a VIP (type 37);
  // each row shows the totals including it, the sheet's restarting on sheet 2.
  const std::string client = std::to_string(model.d.Client->IDT), vip = std::to_string(model.d.Vip->IDT);
  ASSERT_EQ(client.size(), 2u);
  const auto row = [&](int32_t top, int32_t number, int index, const std::string& type,
                       const std::string& sheetSum, const std::string& reportSum) {
    // The line's items in their order: the client label first, then the fields as they were placed.
    std::vector<std::string> out{Text({200, top, 500, top + 50}, Row(number, index)),
                                 Field(1, {100, top, 200, top + 50}, 15, std::to_string(number))};
    const std::vector<std::string> cells = Digits({500, top, 700, top + 50}, {"-", "-", type.substr(0, 1), type.substr(1)});
    out.insert(out.end(), cells.begin(), cells.end());
    out.push_back(Field(1, {700, top, 800, top + 50}, 15, sheetSum));
    out.push_back(Field(1, {800, top, 900, top + 50}, 15, reportSum));
    return out;
  };
  const int64_t c = model.d.Client->IDT;
  const std::vector<std::string> expected = Join({
      Sheet(1), {Field(1, {800, 100, 900, 150}, 15, "1")},
      row(150, 1, 0, client, client, client),
      row(400, 2, 1, client, std::to_string(2 * c), std::to_string(2 * c)),
      row(650, 3, 2, client, std::to_string(3 * c), std::to_string(3 * c)),
      Sheet(2), {Field(1, {800, 100, 900, 150}, 15, "2")},
      row(150, 4, 3, vip, vip, std::to_string(3 * c + model.d.Vip->IDT)),
  });
  EXPECT_EQ(lines, expected);

  // The viewer draws both sheets as their references (KX_WRITE_REFERENCES=1 writes new ones); the PDF's
  // first page goes to KX_REPORT_SCREENSHOT (a file name without ".png") when asked.
  ExpectDrawnAsReferences(fs::path(KX_TEST_DATA_DIR) / "fields" / "fields", 2);
  if (const char* shot = std::getenv("KX_REPORT_SCREENSHOT"); shot && printing::HaveProgram("pdftoppm"))
    printing::RunIn(drawn.Path(), std::string("pdftoppm -r 96 -f 1 -l 1 -singlefile -png generated.pdf '") + shot + "'");
}

}  // namespace
}  // namespace kx::testing
