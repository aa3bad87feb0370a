// A page report with a Gantt chart over the four clients of the selector's model: a header over ten
// days and, in the table's data line, two Gantt rows (plan and fact) whose bands take their dates and
// labels from parts that follow the clients list row by row. Its listing against one written by hand,
// and its sheet drawn by the report viewer against a reference (the PDF's first page can be saved for a
// look, KX_REPORT_SCREENSHOT).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include "objmodel/signals.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/tests/print_test_support.h"
#include "reports/rep_gantt_fields.h"
#include "reports/tests/rvs_report_fixture.h"
#include "values/date_atoms.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;
using namespace kx::testing::printing;

// A part whose value is made from the client name of the list's current row each time a selection
// arrives, as an attribute part reads its attribute.
class TGanttClientPart : public TCustomDataPart {
  KX_CLASS(TGanttClientPart, TCustomDataPart)
 public:
  using TMap = std::function<std::unique_ptr<TAtomValue>(const std::string& name)>;
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void DataSourceChanged(TClDataSource* old) override {
    TCustomDataPart::DataSourceChanged(old);
    if (old) Connections()->Disconnect(&old->SelectionArrivedSignal());
    if (TClDataSource* ds = GetDataSource())
      Connections()->Connect(&ds->SelectionArrivedSignal(), SignalMethod<&TGanttClientPart::Arrived>(this));
  }
  void Arrived(platform::TComponent*, void*) {
    TAtomVal name(std::make_unique<TAtomString>(""), nullptr);
    GetDataSource()->ReadValue(*Name, name);
    std::unique_ptr<TAtomValue> atom = Map(name.GetText());
    ReplaceValue(atom ? std::make_unique<TAtomVal>(std::move(atom), nullptr) : nullptr);
    ValueChanged();
  }
  TAttrSelectionContext* Name = nullptr;
  TMap Map;
};

std::unique_ptr<TAtomValue> GanttReportDate(int day) {
  auto atom = std::make_unique<TAtomDate>();
  if (day > 0) atom->SetPackedDate(DateTimeToPackedDate(ScaleDate(2026, 1, day)));
  return atom;  // day 0: an empty date
}

class RepGanttReport : public RvsReportFixture {
 protected:
  ~RepGanttReport() override {
    for (TReportGanttFieldCustom* field : fields) field->Free();
  }
  // A field of the kind in the parent item at r, ranging over 5 .. 15 January 2026 with automatic scale.
  template <class TField>
  TField* AddGanttField(TKxReportItem* parent, const TRect& r) {
    auto* field = new TField(nullptr);
    fields.push_back(field);
    field->BuildControl();
    field->GanttItem()->SetParentObject(parent);
    field->GanttItem()->SetBoundsRect(r);
    field->GanttItem()->SetAutoScale(true);
    field->GanttItem()->SetStart(ScaleDate(2026, 1, 5));
    field->GanttItem()->SetEnd(ScaleDate(2026, 1, 15));
    field->GanttItem()->EnsureBuilt();
    return field;
  }
  // A band of the row whose parts follow the clients: dates by client, the label its name.
  TReportGanttBand* AddClientBand(TReportGanttItemField* row, const std::map<std::string, std::pair<int, int>>& days) {
    auto* band = new TReportGanttBand(row);
    band->SetParentEntity(row);
    band->BuildControl();
    const auto part = [&](TGanttClientPart::TMap map) {
      auto p = std::make_unique<TGanttClientPart>(nullptr);
      p->Name = name.get();
      p->Map = std::move(map);
      return p;
    };
    band->SetStartPart(part([days](const std::string& n) { return GanttReportDate(days.at(n).first); }));
    band->SetEndPart(part([days](const std::string& n) { return GanttReportDate(days.at(n).second); }));
    band->SetLabelPart(part([](const std::string& n) { return std::make_unique<TAtomString>(n); }));
    band->SetDataSource(clients);
    return band;
  }
  std::vector<TReportGanttFieldCustom*> fields;
  TempFolder tmp;
};

const std::string kIvanov(std::string("Иванов"_cp)), kIvanenko(std::string("Иваненко"_cp)), kPetrov(std::string("Петров"_cp));

TEST_F(RepGanttReport, AHeaderAndTwoRowsPrintForEveryClient) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* main = AddBand(page, rptMain, 250);
  auto* header = AddGanttField<TReportGanttHeaderField>(main, {0, 0, 800, 100});
  TReportTable* table = AddTable(main, {0, 100, 800, 250}, 0, 0, clients);
  TKxReportPanel* line = table->FindBand(rptLine)->Band();
  auto* plan = AddGanttField<TReportGanttItemField>(line, {0, 50, 800, 100});
  auto* fact = AddGanttField<TReportGanttItemField>(line, {0, 100, 800, 150});
  for (auto* row : {plan, fact}) {
    row->Row()->RunMode = true;
    row->Row()->SetLinesWidth(1);
  }
  AddClientBand(plan, {{kIvanov, {5, 8}}, {kIvanenko, {7, 11}}, {kPetrov, {10, 14}}, {"Smith", {12, 20}}});
  // Петров's work has no end date yet: its fact band is hidden and the report goes on.
  TReportGanttBand* done =
      AddClientBand(fact, {{kIvanov, {5, 9}}, {kIvanenko, {8, 13}}, {kPetrov, {11, 0}}, {"Smith", {1, 3}}});
  done->BandItem()->SetLabelPos(glpRight);
  done->BandItem()->SetColor(0x00A000);

  StartReportCounters();
  TReportStream root;
  root.Compressed = 0;
  root.Title = "Gantt";
  GenerateReportSheets(root, page, false);
  std::vector<std::string> lines = root.CollectAllLines();
  lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));
  ASSERT_FALSE(lines.empty());
  // Written from the layout rules: 80 units a day from 5 January; bands 10 % .. 90 % of a row of 50;
  // grid lines a day wide with their right side drawn (none for the last); header cells framed inside.
  // Written from the layout rules: 80 units a day from Monday 5 January (800 / 10 days); the header's
  // week and day cells framed inside (sides 1 left, 2 top, 4 right, 8 bottom), the cut week cell with
  // an ellipsis (style 18 + 128); grid lines one day wide, each moved to the front, their right side
  // drawn (the last, without sides, shows nothing); bands from 10 % to 90 % of a row of 50; the fact
  // row's labels to the right of their bands; Петров's fact (no end date) and Smith's (before the
  // range) hidden.
  const auto item = [](int32_t top) {
    return "  rect=100," + std::to_string(top) + ",900," + std::to_string(top + 50) + " bkcolor=$FFFFFF frame=2,0,15,$000000";
  };
  const auto cell = [](const TRect& r, int sides, std::string_view text, int style) {
    return "    rect=" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + " frame=2,0," + std::to_string(sides) + ",$000000 text=\"" + std::string(text) +
           "\"," + std::to_string(style) + ",\"Tahoma\",8,0,$000000,(0,0,0,0)";
  };
  const auto grid = [](std::vector<std::string>& out) {
    for (int32_t x = 640; x >= 0; x -= 80)
      out.push_back("    rect=" + std::to_string(x) + ",0," + std::to_string(x + 80) + ",50 frame=1,0,4,$C0C0C0");
  };
  const auto bar = [](int32_t x1, int32_t x2, std::string_view color, std::string_view text) {
    std::string line = "    rect=" + std::to_string(x1) + ",5," + std::to_string(x2) + ",45 bkcolor=" + std::string(color);
    if (!text.empty()) line += " text=\"" + std::string(text) + "\",18,\"Tahoma\",8,0,$000000,(10,0,10,0)";
    return line;
  };
  const auto beside = [](int32_t x1, int32_t x2, std::string_view text) {
    return "    rect=" + std::to_string(x1) + ",5," + std::to_string(x2) + ",45 text=\"" + std::string(text) +
           "\",18,\"Tahoma\",8,0,$000000,(10,0,10,0)";
  };
  std::vector<std::string> expected{"", std::string("; страница 1"_cp),
                                    "page size=1000,1000 printrect=100,100,900,900 align=0 printdate=0",
                                    "  rect=100,100,900,200 bkcolor=$FFFFFF frame=2,0,15,$000000",
                                    cell({0, 0, 560, 50}, 12, "5 Янв 2026"_cp, 18),
                                    cell({560, 0, 800, 50}, 9, "12 Янв 2026"_cp, 146)};
  const std::string_view days[] = {"Пнд"_cp, "Втр"_cp, "Срд"_cp, "Чтв"_cp, "Птн"_cp, "Суб"_cp, "Вск"_cp};
  for (int32_t d = 0; d < 10; ++d)
    expected.push_back(cell({d * 80, 50, d * 80 + 80, 100}, d == 0 ? 6 : d == 9 ? 3 : 7, days[d % 7], 18));
  struct TClientLines {
    std::string number;
    int32_t planFrom, planTo;
    std::string factLine, besideLine;
  } clientsShown[] = {
      {"1:" + kIvanov, 0, 240, bar(0, 320, "$00A000", ""), beside(320, 436, kIvanov)},
      {"2:" + kIvanenko, 160, 480, bar(240, 640, "$00A000", ""), beside(640, 784, kIvanenko)},
      {"3:" + kPetrov, 400, 720, "", ""},
      {"4:Smith", 560, 800, "", ""},
  };
  int32_t top = 200;
  for (const TClientLines& c : clientsShown) {
    expected.push_back(Text({100, top, 900, top + 50}, c.number));
    expected.push_back(item(top + 50));
    grid(expected);
    expected.push_back(bar(c.planFrom, c.planTo, "$FF0000", c.number.substr(2)));
    expected.push_back(item(top + 100));
    grid(expected);
    if (!c.factLine.empty()) expected.insert(expected.end(), {c.factLine, c.besideLine});
    top += 150;
  }
  EXPECT_EQ(lines, expected);

  // The report viewer draws the sheet as its reference (KX_WRITE_REFERENCES=1 writes a new one); the
  // PDF's first page goes to KX_REPORT_SCREENSHOT (a file name without ".png") when asked.
  fs::path viewer = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "kxrepview";
  ASSERT_TRUE(fs::exists(viewer)) << viewer;
  root.SaveToFile(platform::Utf8ToCp1251((tmp.Path() / "gantt.krp").string()));
  const TRun run = RunIn(tmp.Path(), "'" + viewer.string() + "' --png sheets gantt.krp");
  ASSERT_EQ(run.code, 0) << run.output;
  const fs::path reference = fs::path(KX_TEST_DATA_DIR) / "gantt" / "sheet_1.png";
  if (std::getenv("KX_WRITE_REFERENCES")) {
    fs::create_directories(reference.parent_path());
    fs::copy_file(tmp.Path() / "sheets" / "sheet_1.png", reference, fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(DifferingPixels(LoadPng(tmp.Path() / "sheets" / "sheet_1.png"), LoadPng(reference), 0), 0);
  EXPECT_FALSE(fs::exists(tmp.Path() / "sheets" / "sheet_2.png"));
  if (const char* shot = std::getenv("KX_REPORT_SCREENSHOT"); shot && HaveProgram("pdftoppm"))
    RunIn(tmp.Path(), std::string("pdftoppm -r 96 -f 1 -l 1 -singlefile -png gantt.pdf '") + shot + "'");
  EXPECT_EQ(header->GanttItem()->Pool(0).size(), 12u);
}

}  // namespace
}  // namespace kx::testing
