// The counting parts: line numbers with and without a resetting master, page numbers over sheets and
// generations, running sums per report and per sheet over the clients list with the footer's total, the
// ordinary selection's total, and
// bad input (no floats, a reset index naming no data source, damaged parameter cells); the sum's page
// offering the attribute's functions with their typed parameter rows.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/signals.h"
#include "platform/tests/error_text.h"
#include "reports/tests/report_fields_fixture.h"
#include "scenario/ds_selection.h"
#include "scenario/sc_entity.h"
#include "values/component_saver.h"
// After the fixture, whose test object model comes before the window layer.
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "dataparts/out_func_rows.h"
#include "dataparts/tests/out_func_world.h"

namespace kx::testing {
namespace {

// The texts of the listing's items, in order, one list per sheet.
std::vector<std::vector<std::string>> SheetTexts(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> sheets;
  static const std::regex text(R"re(text="([^"]*)")re");
  for (const std::string& line : lines) {
    if (line.rfind("page size=", 0) == 0) sheets.emplace_back();
    std::smatch m;
    if (!sheets.empty() && std::regex_search(line, m, text)) sheets.back().push_back(m[1]);
  }
  return sheets;
}

class PrintCounters : public ReportFieldsFixture {
 protected:
  // The listing's lines of the page generated as a report form generates: counters to 0 and the
  // global report signal first.
  std::vector<std::string> GenerateAsForm(TKxReportPage* page) {
    StartReportCounters();
    GlobalReportSignal()->Emit(nullptr);
    TReportStream root;
    root.Compressed = 0;
    TReportPrintManager manager;
    GenerateReportSheets(root, page, false);
    return root.CollectAllLines();
  }
  // A page with a table on the clients whose data line (of the height) holds a field with the part.
  TReportField* TableWithField(TKxReportPage*& page, int32_t lineHeight, std::unique_ptr<TCustomDataPart> part) {
    page = NewPage();
    TKxReportPanel* main = AddBand(page, rptMain, lineHeight);
    TReportTable* table = AddTable(main, {0, 0, 800, lineHeight}, 0, 0, clients);
    TKxReportPanel* line = table->FindBand(rptLine)->Band();
    // The row label of the fixture stays out of the way: the field's text is the one looked at.
    line->GetChild(0)->SetBoundsRect({0, 0, 0, 0});
    auto* field = AddField(line, {0, 0, 200, 50}, std::move(part), clients);
    field->Label()->SetFrameWidth(0);
    return field;
  }
  std::string Shown(TReportFieldCustom* field) { return field->FieldLabel()->Text(); }
  const std::string clientType = std::to_string(model.d.Client->IDT);
};

// Row and master selections in order: 'r' a row of the clients, 'm' the catalog moving on.
struct TLineNumCase {
  const char* Name;
  int32_t ResetDSIndex;
  bool RunMode;
  const char* Steps;
  std::vector<std::string> Shown;  // the field's text after each row
};

TEST_F(PrintCounters, LineNumbersCountRowsAndRestartWithTheirMaster) {
  const TLineNumCase cases[] = {
      {"automatic master in run mode", kResetAuto, true, "rrmr", {"1", "2", "1"}},
      {"no reset", kResetNone, true, "rrmr", {"1", "2", "3"}},
      {"automatic in design mode binds nothing", kResetAuto, false, "rrmr", {"1", "2", "3"}},
      {"master before every row", kResetAuto, true, "mrmrr", {"1", "1", "2"}},
  };
  for (const TLineNumCase& c : cases) {
    SCOPED_TRACE(c.Name);
    session.RunMode = c.RunMode;
    auto part = NewPart<TDPPrintLineNum>();
    part->SetResetDSIndex(c.ResetDSIndex);
    TDPPrintLineNum* raw = part.get();
    TReportField* field = AddField(nullptr, {0, 0, 200, 50}, std::move(part), clients);
    raw->ModeChanged();
    EXPECT_EQ(raw->ResetSource(), c.RunMode && c.ResetDSIndex == kResetAuto ? catalog : nullptr);
    session.RunMode = true;  // the field shows values in run mode only
    std::vector<std::string> shown;
    for (const char* s = c.Steps; *s; ++s) {
      if (*s == 'm') {
        catalog->SelectionArrivedSignal().Emit(nullptr);
        continue;
      }
      clients->SelectionArrivedSignal().Emit(nullptr);
      shown.push_back(Shown(field));
    }
    EXPECT_EQ(shown, c.Shown);
  }
}

TEST_F(PrintCounters, DesignModeReleasesAnAutomaticResetSourceAndStartFromIsTheFirstNumber) {
  auto part = NewPart<TDPPrintLineNum>();
  part->SetStartFrom(10);
  TDPPrintLineNum* raw = part.get();
  TReportField* field = AddField(nullptr, {0, 0, 200, 50}, std::move(part), clients);
  raw->ModeChanged();
  ASSERT_EQ(raw->ResetSource(), catalog);
  EXPECT_TRUE(raw->AutoBound());
  EXPECT_EQ(raw->GetResetDSIndex(), kResetAuto);
  clients->SelectionArrivedSignal().Emit(nullptr);
  clients->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(Shown(field), "11");
  session.RunMode = false;
  raw->ModeChanged();
  EXPECT_EQ(raw->ResetSource(), nullptr);
  EXPECT_FALSE(raw->AutoBound());
  catalog->SelectionArrivedSignal().Emit(nullptr);  // no longer resets
  clients->SelectionArrivedSignal().Emit(nullptr);
  std::string text;
  raw->GetText(text);
  EXPECT_EQ(text, "13");  // the next row would show 13
}

TEST_F(PrintCounters, AResetIndexNamingNoDataSourceNumbersOnAndLogsOnce) {
  auto owner = std::make_unique<TReportField>(nullptr);
  owner->SetDirectory(std::make_unique<TDSDirectory>());
  auto part = NewPart<TDPPrintLineNum>();
  part->SetResetDSIndex(7);
  part->SetOwningEntity(owner.get());
  part->SetDataSource(clients);
  TLogCapture log;
  part->AfterLoad();
  EXPECT_EQ(part->ResetSource(), nullptr);
  EXPECT_EQ(part->GetResetDSIndex(), 7);
  const std::vector<std::string> lines = log.Get();
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("DP_PrintCounters") == 0; }),
            1);
  for (int i = 0; i < 3; ++i) clients->SelectionArrivedSignal().Emit(nullptr);
  std::string text;
  part->GetText(text);
  EXPECT_EQ(text, "4");  // three rows counted from 1, none reset
}

TEST_F(PrintCounters, PageNumbersCountSheetsAndStartAgainOnTheNextGeneration) {
  TKxReportPage* page = NewPage();
  TKxReportPanel* title = AddBand(page, rptTopRunTitle, 50);
  AddField(title, {0, 0, 200, 50}, NewPart<TDPPrintPageNum>())->Label()->SetFrameWidth(0);
  TKxReportPanel* main = AddBand(page, rptMain, 500);
  AddTable(main, {0, 0, 800, 500}, 0, 0, clients);  // one client a sheet
  for (int generation = 0; generation < 2; ++generation) {
    SCOPED_TRACE(generation);
    const auto sheets = SheetTexts(GenerateAsForm(page));
    ASSERT_EQ(sheets.size(), 4u);
    for (size_t n = 0; n < sheets.size(); ++n) {
      ASSERT_FALSE(sheets[n].empty());
      EXPECT_EQ(sheets[n][0], std::to_string(n + 1));
    }
  }
}

TEST_F(PrintCounters, LineNumbersOfATableStartAgainOnEveryGeneration) {
  auto part = NewPart<TDPPrintLineNum>();
  part->SetResetDSIndex(kResetNone);
  TKxReportPage* page = nullptr;
  TableWithField(page, 300, std::move(part));  // two rows a sheet
  for (int generation = 0; generation < 2; ++generation) {
    SCOPED_TRACE(generation);
    const auto sheets = SheetTexts(GenerateAsForm(page));
    const std::vector<std::vector<std::string>> expected{{"1", "2"}, {"3", "4"}};
    EXPECT_EQ(sheets, expected);
  }
}

// A data line shows the running total including its row, the table's footer the total of the rows
// printed so far (per sheet: on its sheet); a row that does not fit is counted on the sheet it is
// printed on. The footer's sum is a part of its own over the same list.
TEST_F(PrintCounters, ASumShowsEachRowsRunningTotalAndTheFooterTheRowsPrinted) {
  const auto n = [&](int64_t clients, int64_t vips) {
    return std::to_string(clients * model.d.Client->IDT + vips * model.d.Vip->IDT);
  };
  struct TCase {
    bool PerSheet;
    int32_t LineHeight;
    std::vector<std::vector<std::string>> Sheets;  // the lines' texts, then the footer's
  };
  // Иванов, Иваненко and Петров are clients, Smith a VIP; the footer is 100 high in a print height of
  // 800, so lines of 100 all fit on one sheet and lines of 300 two a sheet.
  const TCase cases[] = {
      {false, 100, {{n(1, 0), n(2, 0), n(3, 0), n(3, 1), n(3, 1)}}},
      {true, 100, {{n(1, 0), n(2, 0), n(3, 0), n(3, 1), n(3, 1)}}},
      {false, 300, {{n(1, 0), n(2, 0), n(2, 0)}, {n(3, 0), n(3, 1), n(3, 1)}}},
      {true, 300, {{n(1, 0), n(2, 0), n(2, 0)}, {n(1, 0), n(1, 1), n(1, 1)}}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.PerSheet << " " << k.LineHeight);
    const auto sum = [&] {
      auto part = NewPart<TDPPrintAttrSumm>();
      part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
      part->SetClearOnPageChange(k.PerSheet);
      return part;
    };
    TKxReportPage* page = NewPage();
    TKxReportPanel* main = AddBand(page, rptMain, k.LineHeight + 100);
    TReportTable* table = AddTable(main, {0, 0, 800, k.LineHeight + 100}, 0, 100, clients);
    TKxReportPanel* line = table->FindBand(rptLine)->Band();
    line->GetChild(0)->SetBoundsRect({0, 0, 0, 0});  // the fixture's row label stays out of the listing
    AddField(line, {0, 0, 200, 50}, sum(), clients)->Label()->SetFrameWidth(0);
    auto footerPart = sum();
    TDPPrintAttrSumm* footerSum = footerPart.get();
    AddField(table->FindBand(rptFooter)->Band(), {0, 0, 200, 50}, std::move(footerPart), clients)
        ->Label()
        ->SetFrameWidth(0);
    for (int generation = 0; generation < 2; ++generation) {
      SCOPED_TRACE(generation);
      EXPECT_EQ(SheetTexts(GenerateAsForm(page)), k.Sheets);
    }
    EXPECT_EQ(std::to_string(static_cast<int64_t>(footerSum->Total())), k.Sheets.back().back());
  }
}

TEST_F(PrintCounters, AnOrdinarySelectionTotalsAllItsRowsAndShowsThem) {
  auto part = NewPart<TDPPrintAttrSumm>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
  TDPPrintAttrSumm* raw = part.get();
  TReportField* field = AddField(nullptr, {0, 0, 200, 50}, std::move(part), clients);
  clients->SetWindowSize(10);  // the whole list in one selection
  clients->RequestRefresh();
  platform::Application->ProcessMessages();
  ASSERT_EQ(clients->Selection().GetRowCount(), 4);
  const long double all = 3.0L * model.d.Client->IDT + model.d.Vip->IDT;
  for (int firing = 0; firing < 2; ++firing) {  // not added twice: the total is the selection's
    clients->SelectionArrivedSignal().Emit(nullptr);
    EXPECT_EQ(Shown(field), std::to_string(static_cast<int64_t>(all)));
    EXPECT_EQ(raw->Total(), all);
  }
}

TEST_F(PrintCounters, ASumWithoutDataSourceOrValidAttributeHasNoValue) {
  auto part = NewPart<TDPPrintAttrSumm>();
  TDPPrintAttrSumm* raw = part.get();
  AddField(nullptr, {0, 0, 200, 50}, std::move(part), clients);
  clients->SelectionArrivedSignal().Emit(nullptr);
  EXPECT_EQ(raw->CurrentValue(), nullptr);
  auto loose = NewPart<TDPPrintAttrSumm>();
  loose->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
  loose->ValueChanged();
  EXPECT_EQ(loose->CurrentValue(), nullptr);
}

TEST_F(PrintCounters, ASumOfValuesThatAreNoFloatsStopsNamingTheAttribute) {
  auto part = NewPart<TDPPrintAttrSumm>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kClientName, 0));
  AddField(nullptr, {0, 0, 200, 50}, std::move(part), clients);
  const std::string text = MessageOf([&] { clients->SelectionArrivedSignal().Emit(nullptr); });
  EXPECT_NE(text.find(std::string("Сумма"_cp)), std::string::npos) << text;
  EXPECT_NE(text.find("TAtomString"), std::string::npos) << text;
}

TEST_F(PrintCounters, ParametersAndAddressRoundTripAndDamagedCellsAreRefusedClearly) {
  auto part = NewPart<TDPPrintAttrSumm>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
  part->SetClearOnPageChange(true);
  part->SetOutFuncNearParam(std::make_unique<TAtomFloat>(2));
  part->SetOutFuncFarParam(std::make_unique<TAtomString>("far"));
  TCellPtr saved(part->SaveToRecord());
  auto copy = NewPart<TDPPrintAttrSumm>();
  copy->LoadFromRecord(saved.get());
  ASSERT_NE(copy->GetAttrAddr(), nullptr);
  EXPECT_TRUE(copy->GetAttrAddr()->IsEqualData(*part->GetAttrAddr()));
  EXPECT_TRUE(copy->GetClearOnPageChange());
  ASSERT_NE(copy->OutFuncNearParam(), nullptr);
  EXPECT_EQ(copy->OutFuncNearParam()->GetText(), "2");
  ASSERT_NE(copy->OutFuncFarParam(), nullptr);
  EXPECT_EQ(copy->OutFuncFarParam()->GetText(), "far");

  for (const char* key : {"OutFuncNearParam", "OutFuncFarParam", "AttrAddr"}) {
    SCOPED_TRACE(key);
    TObjMaker record(CloneCell(saved.get()), true);
    TComponentSaver::StoreValue(record, key, MakeStrCell("damaged"));
    TCellPtr damaged(record.ExtractObject(true));
    auto broken = NewPart<TDPPrintAttrSumm>();
    const std::string text = MessageOf([&] { broken->LoadFromRecord(damaged.get()); });
    EXPECT_NE(text.find(key), std::string::npos) << text;
  }
}

TEST_F(PrintCounters, CaptionsAndRegistration) {
  auto sum = NewPart<TDPPrintAttrSumm>();
  sum->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kIdaType, 0));
  std::string text;
  sum->GetReceiverText(text);
  EXPECT_EQ(text.rfind(std::string("Сумма \""_cp), 0), 0u) << text;
  sum->SetClearOnPageChange(true);
  sum->GetReceiverText(text);
  EXPECT_EQ(text.rfind(std::string("Сумма по странице \""_cp), 0), 0u) << text;
  TDPPrintPageNum page(nullptr);
  page.GetSourceCaption(text);
  EXPECT_EQ(text, kPageNumCaption);
  std::unique_ptr<TAtomVal> first = page.CreateValue();
  EXPECT_EQ(first->GetText(), "1");
  for (const TClassInfo* cls : {&TDPPrintAttrSumm::StaticClass(), &TDPPrintPageNum::StaticClass(),
                                &TDPPrintLineNum::StaticClass()})
    EXPECT_NE(DataPartClasses().FindClassOrNil(cls->Name()), nullptr) << cls->Name();
}

// The sum's page offers the functions the constructor offers for the attribute (those with a result) and
// the typed parameter rows of the chosen one; a parameter the part never stored is entered and applied.
TEST_F(PrintCounters, TheSumPageOffersTheAttributesFunctionsAndAppliesTypedParameters) {
  test::TOutFuncWorld functionals(model.constructor);
  auto part = NewPart<TDPPrintAttrSumm>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kClientName, 0));
  auto* page = new TDPPrintAttrSummPropPanel(nullptr);
  page->SetDataPart(part.get());
  TKxComboBox* combo = page->Functions().Combo();
  std::vector<std::string> texts;
  for (int32_t i = 0; i < combo->GetCount(); ++i) texts.push_back(combo->GetItem(i)->Text());
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("[Нет функции]"_cp), std::string("Количество"_cp),
                                             std::string("Флаг"_cp), std::string("Верхний"_cp)}));
  EXPECT_FALSE(page->Functions().NearEdit()->Visible());
  combo->SelectByData(functionals.Count);
  ASSERT_TRUE(page->Functions().NearEdit()->Visible());
  page->Functions().NearEdit()->Text().SetText("2");
  page->Functions().FarEdit()->Text().SetText("x");
  page->ApplyChanges();
  EXPECT_EQ(part->GetOutFunc(), functionals.Count);
  ASSERT_NE(part->OutFuncNearParam(), nullptr);
  EXPECT_NE(dynamic_cast<const TAtomFloat*>(part->OutFuncNearParam()), nullptr);
  EXPECT_EQ(part->OutFuncNearParam()->GetText(), "2");
  ASSERT_NE(part->OutFuncFarParam(), nullptr);
  EXPECT_EQ(part->OutFuncFarParam()->GetText(), "x");
  page->Free();
}

}  // namespace
}  // namespace kx::testing
