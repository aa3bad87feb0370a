// The starter application's report as a user's local session runs it: the two report buttons under the
// goods grid, and the first one pressed with a good current, which generates the listing of the goods
// report and starts the viewer on it (a recording program stands in for the viewer).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/starter_app.h"
#include "app/tests/starter_session.h"
#include "app/starter_report.h"
#include "app/startup.h"
#include "controls/button.h"
#include "designer/design_forms.h"
#include "foundation/config.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "reports/report_button.h"
#include "reports/report_generate.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class StarterReport : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    // The viewer: a program that writes its arguments, one a line.
    const fs::path recorder = tmp_.Path() / "recorder.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/viewer_args.tmp\"\n"
                               "mv \"$(dirname \"$0\")/viewer_args.tmp\" \"$(dirname \"$0\")/viewer_args.txt\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    std::ofstream(tmp_.Path() / "config.ini", std::ios::binary) << "[reperts]\r\nviewer=recorder.sh\r\n";
    FreeAppConfig();
    OpenDesktop();
  }
  void TearDown() override {
    StarterSessionTest::TearDown();
    FreeAppConfig();
  }
  std::vector<TDReportButton*> ReportButtons() const {
    std::vector<TDReportButton*> buttons;
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* button = dynamic_cast<TDReportButton*>(desktop_->GetChild(i))) buttons.push_back(button);
    return buttons;
  }
  // The recorded arguments once written; empty after 20 s.
  std::vector<std::string> ViewerArguments() {
    const fs::path file = tmp_.Path() / "viewer_args.txt";
    for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
};

// The buttons tell their reports apart: each names a form of its own, whose name is its caption.
TEST_F(StarterReport, TheDesktopHasBothReportButtonsInTheRowUnderTheGrid) {
  const std::vector<TDReportButton*> buttons = ReportButtons();
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_NE(buttons[0]->GetFormAddr(), nullptr);
  ASSERT_NE(buttons[1]->GetFormAddr(), nullptr);
  EXPECT_EQ(GetEntityCaption(buttons[0]->GetFormAddr()), std::string(kStarterReportCaption));
  EXPECT_EQ(GetEntityCaption(buttons[1]->GetFormAddr()), std::string(kStarterQuickReportCaption));
  EXPECT_FALSE(buttons[0]->GetQuickPrint());
  EXPECT_TRUE(buttons[1]->GetQuickPrint());
  EXPECT_EQ(buttons[0]->Button()->Left(), kStarterReportButtonLeft);
  EXPECT_EQ(buttons[1]->Button()->Left(), kStarterQuickReportButtonLeft);
  EXPECT_EQ(buttons[0]->Button()->Top(), buttons[1]->Button()->Top());
  EXPECT_EQ(buttons[0]->Button()->Text().Text(), std::string(kStarterReportCaption));
  EXPECT_EQ(buttons[1]->Button()->Text().Text(), std::string(kStarterQuickReportCaption));
}

// The first button with a good current writes the listing and hands it to the viewer; the running
// title carries the sheet number.
TEST_F(StarterReport, TheFirstButtonWithACurrentGoodGeneratesTheListingAndStartsTheViewer) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  auto* goods = dynamic_cast<TClDataSource*>(desktop_->OwnDataSources().back());
  ASSERT_NE(goods, nullptr);
  goods->Navigate(0, 1);
  backend_->RunUntilIdle();
  TDReportButton* button = ReportButtons().at(0);
  button->UpdateHint();
  ASSERT_TRUE(button->Button()->Enabled());
  TKxButton* control = button->Button();
  backend_->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
  backend_->RunUntilIdle();
  const std::string listing = LastReportListing();
  ASSERT_FALSE(listing.empty());
  const fs::path file = platform::Cp1251ToUtf8(listing);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(file.extension(), ".krp");
  EXPECT_EQ(file.parent_path().filename(), "reports");
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{file.string()}));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("text=\"" + std::string("Страница"_cp) + "\""), std::string::npos) << platform::Cp1251ToUtf8(text);
}

}  // namespace
}  // namespace kx
