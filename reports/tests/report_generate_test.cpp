// Report forms generated whole in a designer's local session: forms without report pages, pages on
// sheets numbered across them, the viewer's argument vectors, and the errors, each of which leaves the
// desktop enabled, no print manager and no half-made listing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "objmodel/tests/test_constructor.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "reports/report_placement.h"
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

// Report forms generated whole: the listing written and the viewer started with it.
class ReportFormGenerateTest : public ReportGenerationFixture {
 protected:
  void SetUp() override {
    ReportGenerationFixture::SetUp();
    if (HasFatalFailure()) return;
    form = NewReport();
    ASSERT_NE(form, nullptr);
    data = form->GetDataSource();
  }

  TReportForm* form = nullptr;
  TCustomDataSource* data = nullptr;
};

TEST_F(ReportFormGenerateTest, PagesGoOnSheetsNumberedAcrossThemAndTheViewerGetsTheListing) {
  TReportPage* first = NewPage(form);
  TReportPanel* band = AddBand(first, rptMain, 100);
  AddText(band, {0, 0, 800, 50}, "First");
  auto* probe = new TDesktopProbeLabel();
  probe->SetParentObject(band->Band());
  probe->SetBoundsRect({0, 50, 800, 100});
  TReportPage* second = NewPage(form);
  second->SetPrintDate(false);
  AddText(AddBand(second, rptTopRunTitle, 50), {0, 0, 800, 50}, "Second");
  form->Generate();
  const std::string listing = LastReportListing();
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{platform::Cp1251ToUtf8(listing)}));
  std::vector<std::string> expected = Sheet(1);
  expected.push_back(Text({100, 100, 900, 150}, "First"));
  expected.push_back(Text({100, 150, 900, 200}, "Probe"));
  for (const std::string& line : Sheet(2, false)) expected.push_back(line);
  expected.push_back(Text({100, 100, 900, 150}, "Second"));
  EXPECT_EQ(SheetLines(listing), expected);
  // The listing is named after the form's title.
  EXPECT_NE(listing.find(ReportListingBaseName(form->GetTitle()).substr(0, 10)), std::string::npos) << listing;
  // The desktop was disabled while the report was generated, and is enabled again.
  EXPECT_FALSE(probe->DesktopEnabledWhilePrinted);
  EXPECT_TRUE(ClientApplication()->GetDesktop()->Enabled());
  EXPECT_EQ(TReportPrintManager::Current(), nullptr);
}

TEST_F(ReportFormGenerateTest, PrintingDirectlyStartsTheViewerWithTheQuietSwitch) {
  AddText(AddBand(NewPage(form), rptMain, 100), {0, 0, 800, 50}, "Only");
  form->PrintDirectly = 1;
  form->Generate();
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{"-q", platform::Cp1251ToUtf8(LastReportListing())}));
}

// A label of a data line that shows the number of the row it was printed for.
class TRowNumberLabel : public TKxReportLabel {
  KX_CLASS(TRowNumberLabel, TKxReportLabel)
 public:
  TRowNumberLabel() {
    SetTransparent(true);
    SetFrameWidth(0);
  }
  void StreamRectCreated(TObject* streamRect) override {
    auto* band = dynamic_cast<TKxReportPanel*>(GetParentItem());
    static_cast<TRepStreamRect*>(streamRect)->Text = "row " + std::to_string(band ? band->RowNumber : 0);
  }
};

// The rows of the form's own list data source (the two persons of the session's base, listed by the root
// at the other end of their «суперобъект») reach a table bound to it, numbered from 1.
TEST_F(ReportFormGenerateTest, TheFormsListSourceSendsItsRowsToATable) {
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->GetIsList());
  TReportTable* table = AddTable(AddBand(NewPage(form), rptMain, 700), {0, 0, 800, 700}, 0, 0, data);
  TKxReportPanel* line = table->FindBand(rptLine)->Band();
  line->SetBoundsRect({line->Left(), line->Top(), line->BoundsRect().Right, line->Top() + 50});
  auto* number = new TRowNumberLabel();
  number->SetParentObject(line);
  number->SetBoundsRect({0, 0, 400, 50});
  form->Generate();
  const std::string listing = LastReportListing();
  ASSERT_FALSE(listing.empty());
  std::vector<std::string> rows;
  for (const std::string& l : SheetLines(listing))
    if (const size_t at = l.find("text=\"row "); at != std::string::npos)
      rows.push_back(l.substr(at + 6, l.find('"', at + 6) - at - 6));
  EXPECT_EQ(rows, (std::vector<std::string>{"row 1", "row 2"}));
}

// Two pages over the same list: the sheets are numbered across the pages, the rows from 1 on each page.
TEST_F(ReportFormGenerateTest, SheetsAreNumberedAcrossPagesAndRowsFromOneOnEachPage) {
  for (int page = 0; page < 2; ++page) {
    TReportTable* table = AddTable(AddBand(NewPage(form), rptMain, 50), {0, 0, 800, 50}, 0, 0, data);
    TKxReportPanel* line = table->FindBand(rptLine)->Band();
    line->SetBoundsRect({line->Left(), line->Top(), line->BoundsRect().Right, line->Top() + 50});
    auto* number = new TRowNumberLabel();
    number->SetParentObject(line);
    number->SetBoundsRect({0, 0, 400, 50});
  }
  form->Generate();
  const std::string listing = LastReportListing();
  ASSERT_FALSE(listing.empty());
  std::vector<std::string> seen;
  for (const std::string& l : SheetLines(listing)) {
    if (l.rfind(std::string("; страница "_cp), 0) == 0) seen.push_back(l.substr(l.rfind(' ') + 1));
    if (const size_t at = l.find("text=\"row "); at != std::string::npos)
      seen.push_back(l.substr(at + 6, l.find('"', at + 6) - at - 6));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "row 1", "row 2", "2", "row 1", "row 2"}));
}

// The server cannot list the report's rows (the relation to the root's list unknown to it): its error
// answer ends the generation at once with its text, long before the report wait of 20 s on the clock,
// and the generation ends cleanly.
TEST_F(ReportFormGenerateTest, AServerErrorForTheRowsEndsTheGenerationAtOnceWithItsText) {
  auto* constructor = dynamic_cast<TTestConstructor*>(GetMetaConstructor());
  ASSERT_NE(constructor, nullptr);
  constructor->Opposite.clear();
  auto* client = dynamic_cast<TClDataSource*>(data);
  ASSERT_NE(client, nullptr);
  client->SetReportWaitTime(20000);
  AddTable(AddBand(NewPage(form), rptMain, 700), {0, 0, 800, 700}, 0, 0, data);
  platform::TFixedClock clock({2026, 12, 15, 10, 0, 0});
  clock.SetStep(1000);
  platform::SetClock(&clock);
  const uint64_t start = clock.TickMs();
  const std::string error = MessageOf([&] { form->Generate(); });
  const uint64_t ticks = clock.TickMs() - start;
  platform::SetClock(nullptr);
  EXPECT_EQ(error, "Не удалось получить список объектов"_cp);
  EXPECT_LT(ticks, 20000u);
  EXPECT_TRUE(ClientApplication()->GetDesktop()->Enabled());
  EXPECT_EQ(TReportPrintManager::Current(), nullptr);
  EXPECT_EQ(ListingCount(tmp.Path()), 0u);
}

// Data sources linked in a cycle (each the other's master): collecting them for the report rows ends,
// each data source listed once per path that reaches it, never followed back into one on the path.
TEST_F(ReportFormGenerateTest, DataSourcesLinkedInACycleAreCollectedOncePerPathAndGenerationEnds) {
  TCustomDataSource* a = form->CreateOwnDataSource(true);
  TCustomDataSource* b = form->CreateOwnDataSource(true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(form->GetClassAddr(), nullptr);
  for (TCustomDataSource* d : {a, b}) d->SetClassAddr(std::make_unique<TOMTypeAddr>(*form->GetClassAddr()));
  ASSERT_NE(b->AddMasterLink(a, nullptr, false), nullptr);
  ASSERT_NE(a->AddMasterLink(b, nullptr, false), nullptr);
  ASSERT_TRUE(a->IsRoot());
  ASSERT_TRUE(b->IsRoot());
  EXPECT_EQ(CollectReportDataSources(*form), (std::vector<TCustomDataSource*>{a, b, b, a}));
}

// Each error: a clear message, the desktop enabled again, no print manager, no sheet left in a listing.
TEST_F(ReportFormGenerateTest, ErrorsEndTheGenerationCleanly) {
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
         AddTable(AddBand(page, rptMain, 900), {0, 0, 800, 900}, 0, 0, data);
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
