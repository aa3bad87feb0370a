// Report generation in a designer's local session over the list of persons: the listings of the
// layout cases compared with listings written by hand, the viewer's argument vectors, and the errors,
// each of which leaves the desktop enabled and no print manager behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/error_text.h"
#include "reports/expander.h"
#include "reports/tests/report_generation_fixture.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"

namespace kx::testing {
namespace {

using ReportGenerateTest = ReportGenerationFixture;

// A child entity of a report form that the text report engine would print.
class TTestTextPage : public TScenarioEntity {
  KX_CLASS(TTestTextPage, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
};

size_t ListingCount(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder / "reports", ec)) return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder / "reports"), {}));
}

TEST_F(ReportGenerateTest, FormsWithoutReportPagesWriteNoListing) {
  TReportForm* empty = NewReport();
  empty->Generate();
  EXPECT_EQ(NoticeText(), std::string("Отчёт пока не реализован"_cp));
  EXPECT_EQ(ListingCount(tmp.Path()), 0u);
  EXPECT_EQ(LastReportListing(), "");
  ClearNotice();

  // Text pages only: each goes to the text printer; no listing, no viewer, no notice.
  std::vector<TCustomScenarioEntity*> printed;
  SetIsTextPageHook([](const TCustomScenarioEntity* e) { return dynamic_cast<const TTestTextPage*>(e) != nullptr; });
  SetPrintTextPageHook([&](TCustomScenarioEntity* page) { printed.push_back(page); });
  TReportForm* text = NewReport();
  auto* first = new TTestTextPage(text);
  first->SetParentEntity(text);
  auto* second = new TTestTextPage(text);
  second->SetParentEntity(text);
  text->Generate();
  SetIsTextPageHook(nullptr);
  SetPrintTextPageHook(nullptr);
  EXPECT_EQ(printed, (std::vector<TCustomScenarioEntity*>{first, second}));
  EXPECT_EQ(NoticeText(), "<no notice>");
  EXPECT_EQ(ListingCount(tmp.Path()), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "viewer_args.txt"));
}

// The rows of the form's own list data source (the users of the test application), with the expected
// lines built from them.
class ReportLayoutTest : public ReportGenerationFixture {
 protected:
  void SetUp() override {
    ReportGenerationFixture::SetUp();
    if (HasFatalFailure()) return;
    form = NewReport();
    ASSERT_NE(form, nullptr);
    data = form->GetDataSource();
    rows = ReportRows(data);
    ASSERT_EQ(rows.size(), 2u) << "the cases below are laid out for two rows";
  }
  std::string Row(int32_t number, size_t index) const { return std::to_string(number) + ":" + std::to_string(rows[index]); }
  // Generates, answers the listing's sheet lines; the viewer must have been started with the listing.
  std::vector<std::string> Generated() {
    form->Generate();
    const std::string listing = LastReportListing();
    EXPECT_FALSE(listing.empty());
    EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{platform::Cp1251ToUtf8(listing)}));
    return SheetLines(listing);
  }
  static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  TReportForm* form = nullptr;
  TCustomDataSource* data = nullptr;
  std::vector<uint32_t> rows;
};

TEST_F(ReportLayoutTest, TablesThatProduceNothingLeaveTheSheetWithItsHeadLines) {
  TReportPage* page = NewPage(form);
  TReportPanel* main = AddBand(page, rptMain, 400);
  AddTable(main, {0, 0, 800, 200}, 50, 0, nullptr);  // no data source
  TReportTable* noLine = AddTable(main, {0, 200, 800, 400}, 50, 0, data);
  noLine->SetBandPresent(rptLine, false);  // damaged: dynamic, but without a data line
  EXPECT_EQ(Generated(), Sheet(1));
}

TEST_F(ReportLayoutTest, ADataLineTooHighForTheRoomLeftComesAgainOnTheNextSheetUnderTheHeader) {
  // Page 1: a header of 50 and data lines of 400 in 800 of room: the second row does not fit.
  TReportPage* first = NewPage(form);
  TReportPanel* main = AddBand(first, rptMain, 450);
  TReportTable* table = AddTable(main, {0, 0, 800, 450}, 50, 0, data);
  AddText(table->FindBand(rptHeader), {0, 0, 800, 50}, "Head");
  TRowLabel* rowLabel = AddRowLabel(table, {0, 0, 800, 50});
  // Page 2: the same rows in lines of 100, numbered from 1 again; its sheet is the third.
  TReportPage* second = NewPage(form);
  TReportTable* small = AddTable(AddBand(second, rptMain, 100), {0, 0, 800, 100}, 0, 0, data);
  AddRowLabel(small, {0, 0, 800, 50});

  EXPECT_EQ(Generated(), Join({Sheet(1),
                               {Text({100, 100, 900, 150}, "Head"), Text({100, 150, 900, 200}, Row(1, 0))},
                               Sheet(2),
                               {Text({100, 100, 900, 150}, "Head"), Text({100, 150, 900, 200}, Row(2, 1))},
                               Sheet(3),
                               {Text({100, 100, 900, 150}, Row(1, 0)), Text({100, 200, 900, 250}, Row(2, 1))}}));
  EXPECT_FALSE(rowLabel->DesktopEnabledWhilePrinted);
  EXPECT_TRUE(ClientApplication()->GetDesktop()->Enabled());
  EXPECT_EQ(ReportSheetCounter(), 3u);
  EXPECT_EQ(TReportPrintManager::Current(), nullptr);
}

TEST_F(ReportLayoutTest, ATableWhoseHeaderFooterAndOneLineDoNotFitMovesWhole) {
  TReportPage* page = NewPage(form);
  AddText(AddBand(page, rptMain, 600), {0, 0, 800, 50}, "Top");
  TReportTable* table = AddTable(AddBand(page, rptMain, 250), {0, 0, 800, 250}, 50, 50, data);
  AddText(table->FindBand(rptHeader), {0, 0, 800, 50}, "Head");
  AddText(table->FindBand(rptFooter), {0, 0, 800, 50}, "Foot");
  AddRowLabel(table, {0, 0, 800, 50});
  // 200 left below the first band; the table needs 250.
  EXPECT_EQ(Generated(), Join({Sheet(1),
                               {Text({100, 100, 900, 150}, "Top")},
                               Sheet(2),
                               {Text({100, 100, 900, 150}, "Head"), Text({100, 150, 900, 200}, Row(1, 0)),
                                Text({100, 300, 900, 350}, Row(2, 1)), Text({100, 450, 900, 500}, "Foot")}}));
}

TEST_F(ReportLayoutTest, RunningTitlesRepeatHeaderAndFootersComeOnceAndTheFirstFooterReservesOnlyUntilPrinted) {
  TReportPage* page = NewPage(form);
  AddText(AddBand(page, rptTopRunTitle, 50), {0, 0, 800, 50}, "Top title");
  AddText(AddBand(page, rptBottomRunTitle, 50), {0, 0, 800, 50}, "Bottom title");
  AddText(AddBand(page, rptHeader, 50), {0, 0, 800, 50}, "Header");
  TReportTable* table = AddTable(AddBand(page, rptMain, 400), {0, 0, 800, 400}, 0, 0, data);
  AddRowLabel(table, {0, 0, 800, 50});
  AddText(AddBand(page, rptFirstFooter, 100), {0, 0, 800, 100}, "First footer");
  AddText(AddBand(page, rptFooter, 50), {0, 0, 800, 50}, "Footer");
  // Sheet 1: 750 - 200 = 550 for the main band with the first footer's 100 reserved: one row of 400.
  // Sheet 2: no reserve; the second row, then the footer right below the main band.
  EXPECT_EQ(Generated(), Join({Sheet(1),
                               {Text({100, 850, 900, 900}, "Bottom title"), Text({100, 100, 900, 150}, "Top title"),
                                Text({100, 150, 900, 200}, "Header"), Text({100, 200, 900, 250}, Row(1, 0)),
                                Text({100, 600, 900, 700}, "First footer")},
                               Sheet(2),
                               {Text({100, 850, 900, 900}, "Bottom title"), Text({100, 100, 900, 150}, "Top title"),
                                Text({100, 150, 900, 200}, Row(2, 1)), Text({100, 550, 900, 600}, "Footer")}}));
}

TEST_F(ReportLayoutTest, ADynamicTablePushesTheItemsBelowItDownAndStretchesTheBandAroundIt) {
  TReportPage* page = NewPage(form);
  TReportPanel* main = AddBand(page, rptMain, 300);
  main->Band()->SetTransparent(false);
  main->Band()->SetColor(0xFFFFFF);
  AddText(main, {0, 0, 800, 50}, "Above");
  TReportTable* table = AddTable(main, {0, 50, 800, 150}, 0, 0, data);
  AddRowLabel(table, {0, 0, 800, 50});
  AddText(main, {0, 200, 800, 250}, "Below");
  // The zone (50..150) grows to two lines of 100: 100 more.
  EXPECT_EQ(Generated(), Join({Sheet(1),
                               {"  rect=100,100,900,500 bkcolor=$FFFFFF", Text({0, 0, 800, 50}, "Above", 2),
                                Text({0, 50, 800, 100}, Row(1, 0), 2), Text({0, 150, 800, 200}, Row(2, 1), 2),
                                Text({0, 300, 800, 350}, "Below", 2)}}));
}

TEST_F(ReportLayoutTest, PrintingDirectlyStartsTheViewerWithTheQuietSwitch) {
  AddText(AddBand(NewPage(form), rptMain, 100), {0, 0, 800, 50}, "Only");
  form->PrintDirectly = 1;
  form->Generate();
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{"-q", platform::Cp1251ToUtf8(LastReportListing())}));
}

// Each error: a clear message, the desktop enabled again, no print manager, no sheet left in a listing.
TEST_F(ReportLayoutTest, ErrorsEndTheGenerationCleanly) {
  struct TCase {
    std::string Name;
    std::function<void(TReportPage*)> Build;
    std::string Message;  // the beginning of the error
    size_t Listings;      // listings in the folder afterwards
  };
  const std::vector<TCase> cases = {
      {"a label where a band belongs",
       [](TReportPage* page) {
         auto* label = new TKxReportLabel();
         label->SetParentObject(page->PageControl());
         label->SetText("Stray");
       },
       std::string(kItemNotBand) + "Stray", 0},
      {"two headers in a table",
       [this](TReportPage* page) {
         TReportTable* table = AddTable(AddBand(page, rptMain, 300), {0, 0, 800, 300}, 50, 0, data);
         Place<TReportPanel>(table, [](TReportPanel* p) { p->SetPanelType(rptHeader); });
       },
       std::string("Повтор заголовка"_cp), 0},
      {"a band higher than the sheet",
       [this](TReportPage* page) { AddText(AddBand(page, rptMain, 850), {0, 0, 800, 50}, "Tall"); },
       std::string(kItemFitsNoSheet), 0},
      {"a data line higher than the sheet",
       [this](TReportPage* page) {
         TReportTable* table = AddTable(AddBand(page, rptMain, 900), {0, 0, 800, 900}, 0, 0, data);
         AddRowLabel(table, {0, 0, 800, 50});
       },
       std::string(kItemFitsNoSheet), 0},
      {"a band of negative height",
       [this](TReportPage* page) {
         TKxReportPanel* band = AddBand(page, rptMain, 100)->Band();
         band->SetBoundsRect({100, 300, 900, 200});
       },
       std::string(kNegativeBandHeight), 0},
      {"a missing viewer",
       [this](TReportPage* page) {
         UseViewer("absent_viewer");
         AddText(AddBand(page, rptMain, 100), {0, 0, 800, 50}, "Kept");
       },
       std::string("Отсутствует утилита просмотра отчётов absent_viewer"_cp), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReportForm* broken = NewReport();
    c.Build(NewPage(broken));
    const std::string error = MessageOf([&] { broken->Generate(); });
    EXPECT_EQ(error.substr(0, c.Message.size()), c.Message) << error;
    EXPECT_TRUE(ClientApplication()->GetDesktop()->Enabled());
    EXPECT_EQ(TReportPrintManager::Current(), nullptr);
    EXPECT_EQ(ListingCount(tmp.Path()), c.Listings);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "viewer_args.txt"));
    UseViewer("recorder.sh");
  }
}

}  // namespace
}  // namespace kx::testing
