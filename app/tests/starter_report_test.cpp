// The starter application's report as a user's local session runs it: the two report buttons under the
// goods grid, and the first one pressed with a good current, which generates the listing of the goods
// report and starts the viewer on it (a recording program stands in for the viewer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/starter_app.h"
#include "app/tests/starter_session.h"
#include "app/starter_report.h"
#include "app/startup.h"
#include "controls/button.h"
#include "controls/message_box.h"
#include "foundation/tests/log_capture.h"
#include "designer/design_forms.h"
#include "foundation/config.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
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
    MakeStarter(goods_);
    // The viewer: a program that writes its arguments, one a line.
    const fs::path recorder = tmp_.Path() / "recorder.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/viewer_args.$$.tmp\"\n"
                               "mv \"$(dirname \"$0\")/viewer_args.$$.tmp\" \"$(dirname \"$0\")/viewer_args.txt\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    if (ownViewer_) std::ofstream(tmp_.Path() / "config.ini", std::ios::binary) << "[reperts]\r\nviewer=recorder.sh\r\n";
    FreeAppConfig();
    OpenDesktop();
  }
  void TearDown() override {
    StarterSessionTest::TearDown();
    FreeAppConfig();
  }
  // The first (or the given) report button pressed with the first good current; the listing's file.
  fs::path PressFirstButton(size_t index = 0) {
    app_->MainForm()->Show();
    backend_->RunUntilIdle();
    auto* goods = dynamic_cast<TClDataSource*>(desktop_->OwnDataSources().back());
    if (!goods) return {};
    goods->Navigate(0, 1);
    backend_->RunUntilIdle();
    TDReportButton* button = ReportButtons().at(index);
    button->UpdateHint();
    if (!button->Button()->Enabled()) return {};
    TKxButton* control = button->Button();
    backend_->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
    backend_->RunUntilIdle();
    const std::string listing = LastReportListing();
    return listing.empty() ? fs::path() : fs::path(platform::Cp1251ToUtf8(listing));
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

  int32_t goods_ = kStarterTestGoodsCount;
  bool ownViewer_ = true;  // false: the system's own viewer, kxrepview
};

// The system's own viewer, with a print scheduler that is not there.
class StarterReportNoPrinter : public StarterReport {
 protected:
  StarterReportNoPrinter() { ownViewer_ = false; }
  void SetUp() override {
    ::setenv("CUPS_SERVER", (tmp_.Path() / "no-scheduler.sock").c_str(), 1);
    StarterReport::SetUp();
  }
  void TearDown() override {
    ::unsetenv("CUPS_SERVER");
    StarterReport::TearDown();
  }
};

// The goods the starter ships: the report runs over more than one sheet.
class StarterReportShipped : public StarterReport {
 protected:
  StarterReportShipped() { goods_ = kStarterSampleGoodsCount; }
};

// The texts of the listing's items, in order, one list per sheet.
std::vector<std::vector<std::string>> SheetTexts(const std::string& listing) {
  std::vector<std::vector<std::string>> sheets;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("page size=", 0) == 0) sheets.emplace_back();
    const size_t at = line.find("text=\"");
    if (sheets.empty() || at == std::string::npos) continue;
    const size_t end = line.find('"', at + 6);
    if (end != std::string::npos) sheets.back().push_back(line.substr(at + 6, end - at - 6));
  }
  return sheets;
}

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
  const fs::path file = PressFirstButton();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(fs::exists(file));
  // Named after the report form.
  EXPECT_EQ(file.filename().string(), "отчет_'Товары'.krp");
  EXPECT_EQ(file.parent_path().filename(), "reports");
  EXPECT_EQ(ViewerArguments(), (std::vector<std::string>{file.string()}));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("text=\"" + std::string("Страница"_cp) + "\""), std::string::npos) << platform::Cp1251ToUtf8(text);
}

// Every item of the listing lies within its sheet's width: the digit field's cells share their column
// instead of running past the sheet's right edge. Item lines nest by two blanks a level, their rectangles
// relative to the item above.
TEST_F(StarterReport, EveryItemOfTheListingLiesWithinItsSheet) {
  const fs::path file = PressFirstButton();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  int32_t sheetWidth = 0, items = 0;
  std::vector<int32_t> lefts;  // the absolute left of each level's last item
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;  // the head's comments
    if (line.rfind("page size=", 0) == 0) {
      sheetWidth = std::stoi(line.substr(10));
      lefts.clear();
      continue;
    }
    const size_t at = line.find("rect=");
    if (at == std::string::npos || at % 2 != 0 || at == 0) continue;
    const size_t level = at / 2;
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "rect=%d,%d,%d,%d", &l, &t, &r, &b), 4) << line;
    lefts.resize(level);
    const int32_t base = level > 1 ? lefts[level - 2] : 0;
    lefts[level - 1] = base + l;
    EXPECT_LE(base + r, sheetWidth) << platform::Cp1251ToUtf8(line);
    ++items;
  }
  EXPECT_GT(sheetWidth, 0);
  EXPECT_GT(items, 40);  // the three goods' lines with their cells
}

// An item of a listing that holds a text: its width, the text (unescaped) and its font and borders.
struct TListedText {
  int32_t Width = 0;
  std::string Text, Font;
  int32_t Points = 0, Style = 0, Left = 0, Right = 0;
};

// The item line's text part read (doc/report_listing.md); false for a line without one.
bool ReadListedText(const std::string& line, TListedText& listed) {
  const size_t rect = line.find("rect="), text = line.find(" text=\"");
  if (rect == std::string::npos || text == std::string::npos) return false;
  int32_t l = 0, t = 0, r = 0, b = 0;
  if (std::sscanf(line.c_str() + rect, "rect=%d,%d,%d,%d", &l, &t, &r, &b) != 4) return false;
  listed.Width = r - l;
  size_t at = text + 7;
  listed.Text.clear();
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 2 < line.size()) {
      listed.Text += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      listed.Text += line[at];
    }
  }
  // ",<text style>,"<font>",<points>,<font style>,<colour>,(<left>,<top>,<right>,<bottom>)"
  const size_t fontAt = line.find(",\"", at);
  if (fontAt == std::string::npos) return false;
  const size_t fontEnd = line.find('"', fontAt + 2);
  listed.Font = line.substr(fontAt + 2, fontEnd - fontAt - 2);
  int32_t colour = 0, top = 0, bottom = 0;
  return std::sscanf(line.c_str() + fontEnd + 1, ",%d,%d,$%x,(%d,%d,%d,%d)", &listed.Points, &listed.Style,
                     reinterpret_cast<unsigned*>(&colour), &listed.Left, &top, &listed.Right, &bottom) == 7;
}

// Every text of the listing of the shipped goods fits its item: measured in its font at the sheet's
// scale (a pixel a tenth of a millimetre), no value of the data lines (a good's name, its date, its amount
// and the amount's digits) and no caption is wider than its item's room inside the text's borders.
TEST_F(StarterReportShipped, EveryTextOfTheListingFitsItsItem) {
  const fs::path file = PressFirstButton();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  platform::TBitmap bitmap(8, 8, platform::pf32bit);
  int32_t texts = 0;
  std::string cut;
  TListedText listed;
  for (std::string line; std::getline(in, line);) {
    if (!ReadListedText(line, listed) || listed.Text.empty()) continue;
    platform::TFont font;
    font.SetName(listed.Font);
    font.SetSize(listed.Points);
    font.SetStyle(static_cast<platform::TFontStyles>(listed.Style));
    font.SetPixelsPerInch(254);
    bitmap.Canvas().SetFont(font);
    const int32_t room = listed.Width - listed.Left - listed.Right;
    const int32_t width = bitmap.Canvas().TextExtent(listed.Text).cx;
    ++texts;
    if (width > room)
      cut += platform::Cp1251ToUtf8(listed.Text) + ": " + std::to_string(width) + " in " + std::to_string(room) + "\n";
  }
  EXPECT_GT(texts, kStarterSampleGoodsCount * 4);
  EXPECT_EQ(cut, "");
}

// The shipped goods fill more than one sheet: each sheet has its running title with its number, and the
// footer under the table shows the prices of the rows printed so far, all 25 on the last sheet.
TEST_F(StarterReportShipped, TheReportOfTheShippedGoodsRunsOverSheetsWithTheirNumbersAndTotals) {
  const fs::path file = PressFirstButton();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::vector<std::string>> sheets =
      SheetTexts(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  ASSERT_GE(sheets.size(), 2u);
  const std::vector<std::string> lines = StarterGoodsLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kStarterSampleGoodsCount));
  const std::string footer(std::string_view("Итого по цене"_cp)), page(std::string_view("Страница"_cp));
  size_t printed = 0;
  long double total = 0;
  for (size_t n = 0; n < sheets.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const std::vector<std::string>& texts = sheets[n];
    // The running title at the sheet's bottom: "Страница" and the sheet's number.
    const auto title = std::find(texts.begin(), texts.end(), page);
    ASSERT_NE(title, texts.end());
    ASSERT_NE(title + 1, texts.end());
    EXPECT_EQ(*(title + 1), std::to_string(n + 1));
    // The goods printed on this sheet, in order, and their prices added up.
    for (; printed < lines.size(); ++printed) {
      const std::string name = lines[printed].substr(0, lines[printed].find(" | "));
      if (std::find(texts.begin(), texts.end(), name) == texts.end()) break;
      const size_t priceAt = lines[printed].find(" | ") + 3;
      std::string price = lines[printed].substr(priceAt, lines[printed].find(" | ", priceAt) - priceAt);
      std::replace(price.begin(), price.end(), ',', '.');
      total += std::stold(price);
    }
    const auto sum = std::find(texts.begin(), texts.end(), footer);
    ASSERT_NE(sum, texts.end());
    ASSERT_NE(sum + 1, texts.end());
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2Lf", total);
    std::string shown = *(sum + 1);
    shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return c == ' ' || c == '\xA0'; }),
                shown.end());
    std::replace(shown.begin(), shown.end(), ',', '.');
    EXPECT_EQ(shown, expected) << "after " << printed << " goods";
  }
  EXPECT_EQ(printed, lines.size()) << "every good on a sheet";
  EXPECT_GT(sheets.size(), 1u);
}

// «Сумма поразрядно» fills its cells from the right, so that the places of every amount stand one under
// another: after each amount of a data line come its digit cells, one character (or none) each, and the
// amount's last character is in the last cell, its first one as many cells from the end as it is long.
TEST_F(StarterReportShipped, TheDigitsOfEveryAmountFillTheirCellsFromTheRight) {
  const fs::path file = PressFirstButton();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> items;  // the text of each item line, in order; empty for an item without one
  TListedText listed;
  for (std::string line; std::getline(in, line);)
    if (line.find("rect=") != std::string::npos) items.push_back(ReadListedText(line, listed) ? listed.Text : "");
  constexpr size_t kCells = 10;
  size_t amounts = 0;
  for (size_t i = 0; i + kCells < items.size(); ++i) {
    const std::string& amount = items[i];
    if (amount.size() < 2 || amount.size() > kCells || amount.find(',') == std::string::npos) continue;
    const auto cells = items.begin() + static_cast<std::ptrdiff_t>(i) + 1;
    if (!std::all_of(cells, cells + kCells, [](const std::string& text) { return text.size() <= 1; })) continue;
    ++amounts;
    std::string shown;
    for (size_t c = kCells - amount.size(); c < kCells; ++c) shown += cells[static_cast<std::ptrdiff_t>(c)];
    EXPECT_EQ(platform::Cp1251ToUtf8(shown), platform::Cp1251ToUtf8(amount)) << "the cells after amount " << amounts;
    EXPECT_EQ(cells[kCells - 1], amount.substr(amount.size() - 1));
  }
  EXPECT_EQ(amounts, static_cast<size_t>(kStarterSampleGoodsCount));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// «Печать списка» when no print scheduler answers: the program's own error box names the listing's
// file and the reason in Russian, the program's log keeps the same line, the listing stays and no
// viewer is started to fail unseen.
TEST_F(StarterReportNoPrinter, PrintingWithoutASchedulerIsToldInTheProgramsBoxAndLogged) {
  testing::TLogCapture log;
  backend_->SetAutoAdvance(true);
  std::string caption, text;
  const uint32_t timer = platform::Application->AddTimer(50, [&] {
    for (int i = 0; i < app_->MainForm()->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(app_->MainForm()->Controls(i)); box && box->Visible()) {
        caption = box->GetCaption()->Text();
        text = box->TextPanel()->Text().Text();
        box->SetModalResult(mrOk);
      }
  });
  const fs::path file = PressFirstButton(1);
  platform::Application->RemoveTimer(timer);
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(fs::exists(file)) << "the listing stays";
  EXPECT_EQ(platform::Cp1251ToUtf8(caption), "Печать отчёта");
  const std::string expected = "Отчёт \"отчет_'Печать списка'.krp\" не напечатан: служба печати не отвечает.";
  EXPECT_EQ(platform::Cp1251ToUtf8(text), expected);
  const std::vector<std::string> lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "reports: " + expected), lines.end());
  EXPECT_FALSE(fs::exists(file.parent_path() / (file.stem().string() + ".pdf"))) << "no viewer ran";
}

}  // namespace
}  // namespace kx
