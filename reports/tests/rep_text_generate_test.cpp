// Text pages of a report form generated in a designer's local session: the generation prints each text
// page through the installed hooks, and only the last file of a page goes to quick print (a recording
// program configured for ".txt" stands for the printer).
#include <gtest/gtest.h>

#include "platform/tests/error_text.h"
#include "reports/quick_print.h"
#include "reports/tests/rep_text_fixture.h"
#include "reports/tests/report_generation_fixture.h"

namespace kx::testing {
namespace {

// Each test builds a page of file fields by hand, switches quick print on and generates the form.
// SetUp has already tied text files to the recorder, so a launch shows up as recorded arguments.
class RepTextGenerateTest : public ReportGenerationFixture {
 protected:
  void SetUp() override {
    ReportGenerationFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // setup would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    StartRepTextUnit();
    app->CreatePlugins(TDPQuickPrint::StaticClass());
    ASSERT_NE(FindQuickPrint(), nullptr);
    TDPQuickPrintSettings settings;
    // The upper-case key still serves "second.txt", because extensions are looked up without
    // regard to case; "%s" becomes the document's path.
    settings.Add(".TXT", tmp.File("recorder.sh"), "%s");
    settings.SaveToFile(QuickPrintSettingsPath());
  }
  void TearDown() override {
    UnregisterRepTextHooks();
    ReportGenerationFixture::TearDown();
  }
  TRepTextFileField* FileField(TCustomScenarioEntity* parent, const std::string& name) {
    auto* field = new TRepTextFileField(parent);
    field->SetParentEntity(parent);
    auto part = std::make_unique<TRepTextTestPart>(nullptr);
    part->Text = name;
    field->SetDataPart(std::move(part));
    return field;
  }
  TRepTextLine* Line(TRepTextPage* page) {
    auto* line = new TRepTextLine(page);
    line->SetLineFeed(false);
    line->SetParentEntity(page);
    return line;
  }
};

TEST_F(RepTextGenerateTest, OnlyThePagesLastFileGoesToQuickPrintAndThePushedFlagComesBack) {
  TReportForm* form = NewReport();
  auto* page = new TRepTextPage(form);
  page->SetParentEntity(form);
  TRepTextLine* line = Line(page);
  FileField(line, "first.txt");
  auto* label = new TRepTextLabel(line);
  label->SetText("1");
  label->SetParentEntity(line);
  FileField(line, "second.txt");

  // The two pushes nest: the first pop brings back the pushed false, the second the state before
  // both.
  PushQuickPrint(false);
  PushQuickPrint(true);
  form->Generate();
  PopQuickPrint();
  EXPECT_FALSE(FindQuickPrint()->QuickPrinting());
  PopQuickPrint();
  // "first.txt" is complete once the second field switches files, but it is only written, never
  // handed to the recorder.
  EXPECT_EQ(ViewerArguments(), std::vector<std::string>{(tmp.Path() / "second.txt").string()});
  EXPECT_EQ(NoticeText(), tmp.File("second.txt"));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "first.txt"));
  EXPECT_EQ(LastReportListing(), "");
}

TEST_F(RepTextGenerateTest, AFailingElementStopsTheGenerationAndNothingGoesToQuickPrint) {
  TReportForm* form = NewReport();
  auto* page = new TRepTextPage(form);
  page->SetParentEntity(form);
  TRepTextLine* line = Line(page);
  FileField(line, "partial.txt");
  // The control character makes the name invalid, so the failure comes when "partial.txt" is
  // already open.
  FileField(line, std::string("bad\x01name"));
  PushQuickPrint(true);
  const std::string message = MessageOf([&] { form->Generate(); });
  PopQuickPrint();
  // Searching backwards from position 0 can match only there, so this tests the message's
  // beginning and leaves its ending free.
  EXPECT_EQ(message.rfind(std::string(kTextReportBadFileName), 0), 0u);
  EXPECT_EQ(NoticeText(), tmp.File("partial.txt"));  // closed with its notice
  Run();
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "viewer_args.txt"));
}

}  // namespace
}  // namespace kx::testing
