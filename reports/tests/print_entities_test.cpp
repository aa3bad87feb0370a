// The report entities' paged print parts in a designer's local session: which part each entity
// answers, children following the entities, and a page printed through them, written and handed to the
// report viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "reports/print_engine.h"
#include "reports/print_parts.h"
#include "reports/report_fields.h"
#include "reports/report_placement.h"
#include "reports/tests/report_generation_fixture.h"

namespace kx::testing {
namespace {

// Takes report entities to their print parts and a page's part on to a written listing. PartOf is
// the way in: it cross-casts an entity to IPagedPrintPart and gives null for one that lacks the
// interface or has no part. SetUp leaves a fresh report in form, and the tests that need a page
// add it there. Printing a page's part only fills a TRPJob kept in the context; the job's Run then
// writes the listing and starts the viewer, so a test must print, find the job and run it in that
// order.
class PrintEntitiesTest : public ReportGenerationFixture {
 protected:
  void SetUp() override {
    ReportGenerationFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so it is asked for here
    // before a report is made on a fixture that isn't ready.
    if (HasFatalFailure()) return;
    form = NewReport();
    ASSERT_NE(form, nullptr);
  }
  static TObject* PartOf(TCustomScenarioEntity* entity) {
    auto* paged = dynamic_cast<IPagedPrintPart*>(entity);
    return paged ? paged->GetPagedPrintPart() : nullptr;
  }

  TReportForm* form = nullptr;
};

TEST_F(PrintEntitiesTest, EachEntityAnswersItsPartOnceAndChildrenFollowTheEntities) {
  TReportPage* page = NewPage(form);
  TObject* pagePart = PartOf(page);
  ASSERT_NE(dynamic_cast<TRPPPage*>(pagePart), nullptr);
  EXPECT_EQ(PartOf(page), pagePart);  // made on the first request only

  struct Case {
    TReportPanelType type;
    const TClassInfo* part;
  };
  // Filled in the order of the cases, and the checks below index it by that order: 2 is the
  // header, 3 the main band, 4 the footer.
  std::vector<TCustomScenarioEntity*> bands;
  for (const Case& c : {Case{rptTopRunTitle, &TRPPTopRunTitle::StaticClass()},
                        Case{rptBottomRunTitle, &TRPPBottomRunTitle::StaticClass()},
                        Case{rptHeader, &TRPPHeader::StaticClass()}, Case{rptMain, &TRPPPagePanel::StaticClass()},
                        Case{rptFooter, &TRPPFooter::StaticClass()}, Case{rptLine, &TRPPPanel::StaticClass()},
                        Case{rptFirstFooter, &TRPPPageFooter::StaticClass()}}) {
    TReportPanel* band = AddBand(page, c.type, 50);
    TObject* part = PartOf(band);
    ASSERT_NE(part, nullptr);
    // The class infos are compared by address, so the part must be of exactly this class; a
    // descendant would fail.
    EXPECT_EQ(&part->ClassType(), c.part) << int(c.type);
    EXPECT_EQ(static_cast<TRPPCustom*>(part)->Entity, band);
    bands.push_back(band);
  }
  auto* header = static_cast<TRPPHeader*>(PartOf(bands[2]));
  EXPECT_EQ(header->Flag, 1);
  EXPECT_EQ(static_cast<TRPPFooter*>(PartOf(bands[4]))->Flag, 1);

  TKxReportLabel* label = AddText(bands[3], {0, 0, 100, 50}, "L");
  // AddText answers the label control, which is no entity itself; the part is asked from the
  // entity that stands for the control.
  TCustomScenarioEntity* decor = EntityOfControl(label);
  ASSERT_NE(decor, nullptr);
  EXPECT_EQ(&PartOf(decor)->ClassType(), &TRPPPanel::StaticClass());
  TReportTable* table = AddTable(bands[3], {0, 100, 800, 300}, 50, 0, nullptr);
  auto* tablePart = dynamic_cast<TRPPLineTable*>(PartOf(table));
  ASSERT_NE(tablePart, nullptr);
  EXPECT_EQ(tablePart->TableAxis, kAxisY);
  EXPECT_TRUE(tablePart->Grows(kAxisX));
  EXPECT_FALSE(tablePart->Shifts(kAxisY));

  // Children in the entities' order: the page's bands, the main band's decoration and table.
  auto* pageParts = static_cast<TRPPPage*>(pagePart);
  // The page's part was fetched while the page had no bands yet, so these seven children came to
  // it afterwards. The count is asserted because the loop indexes by it.
  ASSERT_EQ(pageParts->GetChildCount(), 7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(pageParts->GetChild(i), PartOf(bands[static_cast<size_t>(i)]));
  auto* mainPart = static_cast<TRPPCustom*>(PartOf(bands[3]));
  ASSERT_EQ(mainPart->GetChildCount(), 2);
  EXPECT_EQ(mainPart->GetChild(0), PartOf(decor));
  EXPECT_EQ(mainPart->GetChild(1), tablePart);
  // A band without a type has no part.
  TReportPanel* none = AddBand(page, rptNone, 50);
  // The page's list passes over such a band instead of holding a null child, so the count below
  // stays at seven.
  EXPECT_EQ(PartOf(none), nullptr);
  EXPECT_EQ(pageParts->GetChildCount(), 7);
}

TEST_F(PrintEntitiesTest, AReportFieldHasItsPanelPart) {
  // Made without an owner, so the test frees the field itself, after the last look at the part's
  // Entity.
  auto* field = new TReportField(nullptr);
  auto* part = dynamic_cast<TRPPPanel*>(field->GetPanelPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Entity, field);
  field->Free();
}

// Printed through the entities: the text of the decoration on its band, then written into "reports"
// and given to the viewer as its one argument; without the viewer the listing stays and the error says so.
TEST_F(PrintEntitiesTest, APagePrintedThroughItsEntitiesIsWrittenAndShown) {
  TReportPage* page = NewPage(form);
  TReportPanel* band = AddBand(page, rptMain, 100);
  AddText(band, {0, 0, 800, 50}, "First");
  AddText(band, {0, 50, 400, 100}, "Second");

  TRepPrintJobContext context;
  context.Title = "Engine";
  // Printing writes no file yet: it leaves the job in the context, where it is found by its class.
  static_cast<TRPPPage*>(PartOf(page))->Print(context);
  auto* job = static_cast<TRPJob*>(context.FindJob(TRPJob::StaticClass()));
  ASSERT_NE(job, nullptr);
  job->Run();
  const std::string listing = job->ListingFile();
  ASSERT_FALSE(listing.empty());
  // The job keeps the file name in code page 1251 while the viewer's arguments are recorded in
  // UTF-8, hence the conversion.
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{platform::Cp1251ToUtf8(listing)}));
  // Rectangles in the listing are the page's, not the band's: the band starts at 100,100, so
  // {0,50,400,100} becomes {100,150,500,200}. The band adds no line of its own.
  EXPECT_EQ(SheetLines(listing), (std::vector<std::string>{
                                     "", std::string("; страница 1"_cp),
                                     "page size=1000,1000 printrect=100,100,900,900 align=0",
                                     Text({100, 100, 900, 150}, "First"), Text({100, 150, 500, 200}, "Second")}));
  // Only the first ten characters of the base name are compared, because the name isn't the same
  // for every run, as the second run below shows.
  EXPECT_NE(listing.find(ReportListingBaseName("Engine").substr(0, 10)), std::string::npos) << listing;

  // The listing is written before the viewer is started, so a viewer that can't be found still
  // leaves a new file and its name in the job.
  UseViewer("no_such_viewer");
  try {
    job->Run();
    ADD_FAILURE() << "no error without the viewer";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoReportViewer) + "no_such_viewer");
  }
  EXPECT_TRUE(std::filesystem::exists(platform::Cp1251ToUtf8(job->ListingFile())));
  // The older name was copied after the first run, so this tells the two files apart.
  EXPECT_NE(job->ListingFile(), listing);
}

TEST_F(PrintEntitiesTest, AnEmptyJobWritesNothing) {
  TRPJob job;
  // The job has a header but no sheet, and that alone doesn't count as content: Run returns before
  // even the folder is made.
  job.Header = std::make_unique<TRPOutItemHeader>();
  job.Run();
  EXPECT_EQ(job.ListingFile(), "");
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "reports"));
}

}  // namespace
}  // namespace kx::testing
