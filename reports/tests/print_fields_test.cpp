// A report field's paged print part in a table's data line over the four clients of the selector's
// model: each row prints the value the field showed for that row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataparts/dp_attr.h"
#include "reports/print_engine.h"
#include "reports/print_parts.h"
#include "reports/tests/report_fields_fixture.h"

namespace kx::testing {
namespace {

using PrintFieldsTest = ReportFieldsFixture;

TEST_F(PrintFieldsTest, AFieldInADataLinePrintsEachRowsValue) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* band = AddBand(page, rptNone, 100);  // across the print width, 100 .. 200
  TReportTable* table = AddTable(band, {0, 0, 800, 100}, 0, 0, clients);
  TReportPanel* line = table->FindBand(rptLine);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
  TReportFieldCustom* field = AddField(line->Band(), {0, 0, 300, 100}, std::move(part), clients);
  field->SetParentEntity(line);

  TRPPPage pagePart(nullptr);
  pagePart.SetPageControl(page);
  TRPPPanel bandPart(nullptr);
  bandPart.SetReportItem(band);
  pagePart.AddChild(&bandPart);
  bandPart.AddChild(static_cast<TRepPrintPartCustom*>(table->GetPagedPrintPart()));
  TRepPrintJobContext context;
  pagePart.Print(context);
  auto* job = static_cast<TRPJob*>(context.FindJob(TRPJob::StaticClass()));
  ASSERT_NE(job, nullptr);
  std::vector<std::string> lines = job->ListingLines();
  lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));

  // Иванов, Иваненко and Петров are clients, Smith a VIP; the rows follow one another from 100. The
  // band, the table and the line show nothing: the field's lines stand on the sheet.
  const std::string client = std::to_string(model.d.Client->IDT), vip = std::to_string(model.d.Vip->IDT);
  const auto row = [](int32_t top, const std::string& type) {
    return "  rect=100," + std::to_string(top) + ",400," + std::to_string(top + 100) +
           " frame=1,0,15,$000000 text=\"" + type + "\",18,\"Arial\",10,0,$000000,(10,0,10,0)";
  };
  EXPECT_EQ(lines, (std::vector<std::string>{"", std::string("; страница 1"_cp),
                                             "page size=1000,1000 printrect=100,100,900,900 align=0",
                                             row(100, client), row(200, client), row(300, client), row(400, vip)}));
  field->SetParentEntity(nullptr);
}

}  // namespace
}  // namespace kx::testing
