// The report gallery's pages against the references in data/gallery/, and the report page driven in a
// real window under a virtual X server with openbox and xdotool, as a new user would: a click, a second
// click that climbs to the band, Shift-click, a rubber band, a drag of two items, a corner handle, and
// Alt+Left; the hint and the move frames follow the mouse, and the shots agree with the headless pages.
// The preview form is driven the same way: zoom, tabs, moving labels, and the page properties dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/tests/window_driver.h"
#include "controls/tests/x_session.h"
#include "platform/tests/temp_folder.h"
#include "reports/tests/report_fixture.h"
#include "reports/tests/rep_text_gallery_page.h"
#include "reports/tests/report_gallery_pages.h"
#include "controls/combo_box.h"
#include "controls/tab_control.h"

namespace kx::testing {
namespace {

std::filesystem::path ReportsGallery() { return GalleryProgram().parent_path() / "kx_reports_gallery"; }

std::string ReportReference(const std::string& page) { return std::string(KX_TEST_DATA_DIR "/gallery/") + page + ".png"; }

TEST(ReportsGallery, PagesMatchTheirReferences) {
  EXPECT_EQ(CheckGalleryPages(ReportsGallery(), KX_TEST_DATA_DIR "/gallery"), 11);  // every page wrote its shot
}

// The bands page built headless as the gallery builds it, to know where its items stand in window
// coordinates (the page view fills the window's client area).
class ReportsDriven : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    view = new TForm(Application);
    view->SetBounds(0, 0, gallery::kReportPageW, gallery::kReportPageH);
    view->SetClientSize(gallery::kReportPageW, gallery::kReportPageH);
    gallery::BuildReportBandsPage(view);
    view->Show();
    Run();
    for (int i = 0; i < view->ControlCount(); ++i)
      if (auto* p = dynamic_cast<TKxReportPage*>(view->Controls(i))) bands = p;
  }
  void TearDown() override {
    delete view;
    ReportFixture::TearDown();
  }
  // A page point (0.1 mm) in the window's client coordinates.
  TPoint Win(TPoint pagePoint) {
    return view->ScreenToClient(bands->ClientPanel().ClientToScreen(bands->PageToClient(pagePoint)));
  }
  TPoint MiddleOf(TKxReportItem* item) {
    const TRect a = item->GetAbsoluteRect();
    return Win({(a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2});
  }
  static std::string Move(TPoint p) {
    return "mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  // The band's items: the header band and its three labels, the main band's two labels, the footer's total.
  TKxReportItem* Band(int i) { return bands->GetItem(i); }
  TForm* view = nullptr;
  TKxReportPage* bands = nullptr;
};

TEST_F(ReportsDriven, RealWindowSelectsMovesAndSizesAsAUserDoes) {
  ASSERT_NE(bands, nullptr);
  TKxReportItem* header = Band(1);
  TKxReportItem* main = Band(2);
  TKxReportItem* framed = header->GetChild(0);
  TKxReportItem* picture = header->GetChild(1);
  TKxReportItem* cell = main->GetChild(0);
  TKxReportItem* dotted = main->GetChild(1);
  const TRect framedStart = framed->BoundsRect(), cellStart = cell->BoundsRect(), dottedStart = dotted->BoundsRect();
  const TPoint framedAt = MiddleOf(framed), pictureAt = MiddleOf(picture), cellAt = MiddleOf(cell);
  // Far from the items, on the sheet inside the main band's empty lower part.
  const TRect mainAbs = main->GetAbsoluteRect();
  const TPoint bandFrom = Win({mainAbs.Left + 50, mainAbs.Top + 20}), bandTo = Win({mainAbs.Right - 50, mainAbs.Bottom - 20});
  TDrive drive("report_bands", ReportsGallery());
  drive.Steps({Move(framedAt), "click 1", "snap"})                                   // 1: one label
      .Steps({Move({framedAt.X + 3, framedAt.Y}), "click 1", "snap"})               // 2: its band
      .Steps({Move(pictureAt), "click 1", Move(framedAt), "keydown shift", "click 1", "keyup shift", "snap"})  // 3
      .Steps({"keydown shift", Move({framedAt.X + 2, framedAt.Y}), "click 1", "keyup shift", "snap"})         // 4
      .Steps({Move(bandFrom), "mousedown 1", Move({bandFrom.X + 20, bandFrom.Y + 10}), Move(bandTo), "mouseup 1",
              "snap"})  // 5: the rubber band takes both labels of the main band
      .Steps({Move(cellAt), "mousedown 1", Move({cellAt.X + 10, cellAt.Y + 4}), Move({cellAt.X + 17, cellAt.Y + 9}),
              "snap"})  // 6: frames follow the mouse
      .Steps({"mouseup 1", "snap"});  // 7: both moved alike
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_EQ(shots[0].State("selected"), "1");
  EXPECT_EQ(shots[0].State("item1"), std::to_string(framedStart.Left) + "," + std::to_string(framedStart.Top) + "," +
                                         std::to_string(framedStart.Right) + "," + std::to_string(framedStart.Bottom));
  EXPECT_EQ(shots[1].State("selected"), "1");
  EXPECT_EQ(shots[1].State("item1"), "100,250,2000,500");  // the header band
  EXPECT_EQ(shots[2].State("selected"), "2");
  EXPECT_EQ(shots[3].State("selected"), "1");  // Shift-click took the framed label out again
  EXPECT_EQ(shots[4].State("selected"), "2");
  EXPECT_EQ(shots[4].State("item1"), std::to_string(cellStart.Left) + "," + std::to_string(cellStart.Top) + "," +
                                         std::to_string(cellStart.Right) + "," + std::to_string(cellStart.Bottom));
  EXPECT_EQ(shots[5].State("moving"), "1");
  EXPECT_NE(shots[5].State("status"), "");
  EXPECT_EQ(shots[6].State("moving"), "0");
  // 17 x 9 pixels at the page's scale, snapped through the first selected label.
  const std::string item1 = shots[6].State("item1"), item2 = shots[6].State("item2");
  ASSERT_FALSE(item1.empty());
  ASSERT_FALSE(item2.empty());
  int l1, t1, r1, b1, l2, t2, r2, b2;
  ASSERT_EQ(std::sscanf(item1.c_str(), "%d,%d,%d,%d", &l1, &t1, &r1, &b1), 4);
  ASSERT_EQ(std::sscanf(item2.c_str(), "%d,%d,%d,%d", &l2, &t2, &r2, &b2), 4);
  EXPECT_NE(l1, cellStart.Left);
  EXPECT_EQ(l1 - cellStart.Left, l2 - dottedStart.Left);
  EXPECT_EQ(t1 - cellStart.Top, t2 - dottedStart.Top);
  EXPECT_EQ((main->GetAbsoluteRect().Left + l1 - 100) % bands->GridStep(), 0);
}

TEST_F(ReportsDriven, RealWindowHintCornerHandleAndAltLeft) {
  ASSERT_NE(bands, nullptr);
  TKxReportItem* footer = Band(3);
  TKxReportItem* total = footer->GetChild(0);
  const TRect start = total->BoundsRect();
  const TPoint at = MiddleOf(total);
  const TRect abs = total->GetAbsoluteRect();
  const TPoint corner = Win({abs.Right, abs.Bottom});
  const TRect footerAbs = footer->GetAbsoluteRect();
  const TPoint empty = Win({footerAbs.Left + 50, footerAbs.Bottom + 300});
  TDrive drive("report_bands", ReportsGallery());
  // A click on the empty sheet clears the selection the page starts with; then the total alone.
  drive.Steps({Move(empty), "click 1", Move(at), "click 1", Move({at.X + 2, at.Y + 1}), "wait state hint!=",
               "snap"})  // 1: the hint
      .Steps({Move({corner.X - 1, corner.Y - 1}), "mousedown 1", Move({corner.X + 10, corner.Y + 6}),
              Move({corner.X + 24, corner.Y + 12}), "mouseup 1", "snap"})  // 2: sized by its corner
      .Steps({"key alt+Left", "snap"});                                    // 3: one tenth of a millimetre left
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].State("hint").rfind("X=", 0), 0u) << shots[0].State("hint");
  int l, t, r, b;
  ASSERT_EQ(std::sscanf(shots[1].State("item1").c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4);
  EXPECT_EQ(l, start.Left);
  EXPECT_EQ(t, start.Top);
  EXPECT_GT(r, start.Right);
  EXPECT_GT(b, start.Bottom);
  int l2, t2, r2, b2;
  ASSERT_EQ(std::sscanf(shots[2].State("item1").c_str(), "%d,%d,%d,%d", &l2, &t2, &r2, &b2), 4);
  EXPECT_EQ(l2, l - 1);
  EXPECT_EQ(r2, r - 1);
}

TEST(ReportsGallery, RealWindowShowsTheHeadlessPage) {
  TempFolder tmp;
  TDrive drive("report_zoomed", ReportsGallery());
  drive.Snap();
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 1u);
  TBitmap reference;
  reference.LoadFromFile(ReportReference("report_zoomed"));
  EXPECT_EQ(DifferentPixels(shots[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
}

// The preview form of a two-page report built headless as the gallery builds it, to know where its
// controls and labels stand in window coordinates.
class ReportPreviewDriven : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    view = new TForm(Application);
    view->SetBounds(0, 0, gallery::kReportPageW, gallery::kReportPageH);
    view->SetClientSize(gallery::kReportPageW, gallery::kReportPageH);
    report = gallery::BuildReportPreviewPage(view);
    view->Show();
    Run();
  }
  void TearDown() override {
    delete view;
    ReportFixture::TearDown();
  }
  TPoint WinOf(TControl* c, TPoint client) { return view->ScreenToClient(c->ClientToScreen(client)); }
  TPoint MiddleOf(TControl* c) { return WinOf(c, {c->Width() / 2, c->Height() / 2}); }
  TPoint MiddleOf(TKxReportItem* item) {
    TKxReportPageCustom* page = item->GetPage();
    const TRect a = item->GetAbsoluteRect();
    return view->ScreenToClient(page->ClientPanel().ClientToScreen(page->PageToClient(TPoint{(a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2})));
  }
  static std::string Move(TPoint p) {
    return "mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  TForm* view = nullptr;
  TReportForm* report = nullptr;
};

TEST_F(ReportPreviewDriven, RealWindowZoomsSwitchesTabsAndMovesLabelsAsAUserDoes) {
  ASSERT_NE(report, nullptr);
  TKxReportForm* preview = report->Preview();
  TReportPage* first = report->GetReportPage(0);
  ASSERT_NE(first, nullptr);
  auto* header = first->GetChild(0);
  TKxReportItem* surname = dynamic_cast<TReportDecor*>(header->GetChild(0))->Item();
  TKxReportItem* name = dynamic_cast<TReportDecor*>(header->GetChild(1))->Item();
  const TRect surnameStart = surname->BoundsRect();
  const TPoint surnameAt = MiddleOf(surname), nameAt = MiddleOf(name);
  // The second tab near its right end: the tabs' widths follow their pictures, which the gallery program
  // shows and this headless copy may lack, so the middle of the headless tab can fall on the first.
  TControl* tab2 = preview->Tabs()->GetTab(1);
  const TPoint zoomAt = MiddleOf(preview->ZoomBox()), secondTab = WinOf(tab2, {tab2->Width() - 4, tab2->Height() / 2});
  TDrive drive("report_preview", ReportsGallery());
  drive.Steps({Move(surnameAt), "click 1", "snap"})  // 1: the label alone
      .Steps({Move(surnameAt), "mousedown 1", Move({surnameAt.X + 10, surnameAt.Y + 4}),
              Move({surnameAt.X + 17, surnameAt.Y + 9}), "snap"})  // 2: the status shows the moved rectangle
      .Steps({"mouseup 1", "snap"})                                  // 3: moved, snapped to the grid
      .Steps({Move(nameAt), "keydown shift", "click 1", "keyup shift", "snap"})  // 4: Shift adds the second
      .Steps({Move(zoomAt), "click 1", "key Up", "key Up", "key Return", "snap"})  // 5: "200 %"
      .Steps({Move(secondTab), "click 1", "snap"})                                 // 6: the second page
      .Steps({Move(MiddleOf(preview->Tabs()->GetTab(0))), "click 1", "snap"});     // 7: back to the first
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_EQ(shots[0].State("selected"), "1");
  EXPECT_EQ(shots[1].State("moving"), "1");
  EXPECT_NE(shots[1].State("formstatus"), "");
  EXPECT_EQ(shots[1].State("formstatus"), shots[1].State("status"));
  int l, t, r, b;
  ASSERT_EQ(std::sscanf(shots[2].State("item1").c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4);
  EXPECT_NE(l, surnameStart.Left);
  EXPECT_EQ(r - l, surnameStart.Width());
  EXPECT_EQ(shots[3].State("selected"), "2");
  EXPECT_EQ(shots[4].State("zoom"), "200 %");
  EXPECT_EQ(shots[4].State("pagezoom"), "200");
  EXPECT_EQ(shots[5].State("tab"), "1");
  EXPECT_EQ(shots[5].State("zoom"), "100%");
  EXPECT_EQ(shots[6].State("tab"), "0");
  EXPECT_EQ(shots[6].State("zoom"), "200 %");
}

// "Свойства страницы" clicked on the toolbar opens the page properties over the preview; A5 picked from
// the paper box's list and "Альбомная" clicked turn the sample, OK turns the current page's sheet. The places to
// click are read from the state the program writes with each snapshot (a shell step sets x and y). The
// preview fills a window large enough for the dialog.
TEST(ReportsGallery, RealWindowPagePropertiesTurnTheSheetToA5Landscape) {
  TDrive drive("report_preview_large", ReportsGallery());
  const std::string snaps = (drive.Folder() / "snaps").string();
  auto clickAt = [&snaps](int shot, const std::string& key) -> std::vector<std::string> {
    return {"sh:set -- $(sed -n 's/^" + key + "=//p' '" + snaps + "/state-" + std::to_string(shot) +
                ".txt' | tr , ' '); x=$1; y=$2",
            "mousemove --window $wid $x $y", "click 1"};
  };
  auto steps = [&drive](const std::vector<std::string>& list) {
    for (const auto& s : list) drive.Step(s);
  };
  drive.Snap();  // 1: the preview, its "Свойства страницы" button
  steps(clickAt(1, "propsat"));
  drive.Steps({"wait state props=1", "snap"});  // 2: the dialog over the preview
  steps(clickAt(2, "paperat"));
  drive.Steps({"wait state popup1!=", "snap"});  // 3: the paper list open
  // "A5", the fourth of the six papers in the list.
  drive.Steps({"sh:set -- $(sed -n 's/^popup1=//p' '" + snaps + "/state-3.txt' | tr , ' '); x=$(($1 + $3 / 2)); "
               "y=$(($2 + $4 * 7 / 12))",
               "mousemove --window $wid $x $y", "click 1", "snap"});  // 4: A5
  steps(clickAt(2, "landscapeat"));
  drive.Snap();  // 5: landscape
  steps(clickAt(2, "okat"));
  drive.Steps({"wait state props=0", "snap"});  // 6: applied and closed
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 6u);
  EXPECT_EQ(shots[0].State("sheet"), "2100x2980");
  EXPECT_EQ(shots[0].State("props"), "0");
  EXPECT_EQ(shots[1].State("props"), "1");
  EXPECT_EQ(shots[1].State("paper").rfind("A4", 0), 0u) << shots[1].State("paper");
  EXPECT_EQ(shots[1].State("landscape"), "0");
  EXPECT_NE(shots[2].State("popup1"), "");
  EXPECT_EQ(shots[3].State("paper").rfind("A5", 0), 0u) << shots[3].State("paper");
  EXPECT_EQ(shots[3].State("samplesheet"), "1490x2100");
  EXPECT_EQ(shots[3].State("sheet"), "2100x2980");  // nothing applied yet
  EXPECT_EQ(shots[4].State("landscape"), "1");
  EXPECT_EQ(shots[4].State("samplesheet"), "2100x1490");
  EXPECT_EQ(shots[5].State("props"), "0");
  EXPECT_EQ(shots[5].State("sheet"), "2100x1490");
  EXPECT_EQ(shots[5].State("orientation"), "1");
  EXPECT_EQ(shots[5].State("tab"), "0");
  // The dialog's shots for the documentation, when asked for.
  if (const char* folder = std::getenv("KX_REPORT_SCREENSHOTS")) {
    for (int i = 0; i < 6; ++i)
      shots[static_cast<size_t>(i)].image.SaveToFile(
          (std::filesystem::path(folder) / ("report-page-properties-" + std::to_string(i + 1) + ".png")).string());
  }
}

TEST(ReportsGallery, RealWindowShowsTheHeadlessPreview) {
  TDrive drive("report_preview", ReportsGallery());
  drive.Snap();
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 1u);
  TBitmap reference;
  reference.LoadFromFile(ReportReference("report_preview"));
  EXPECT_EQ(DifferentPixels(shots[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
}

// The text report page built headless as the gallery builds it: where its labels and the list's expand
// button stand in window coordinates.
class TextReportDriven : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    view = new TForm(Application);
    view->SetBounds(0, 0, gallery::kReportPageW, gallery::kReportPageH);
    view->SetClientSize(gallery::kReportPageW, gallery::kReportPageH);
    built = gallery::BuildTextReportPage(view, gallery::kReportPageW, gallery::kReportPageH);
    view->Show();
    Run();
  }
  void TearDown() override {
    delete view;
    ReportFixture::TearDown();
  }
  TPoint MiddleOf(TKxReportItem* item) {
    TKxReportPageCustom* page = item->GetPage();
    const TRect a = item->GetAbsoluteRect();
    return view->ScreenToClient(page->ClientPanel().ClientToScreen(page->PageToClient(TPoint{(a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2})));
  }
  static TKxReportItem* Item(TCustomScenarioEntity* e) { return dynamic_cast<TKxReportItem*>(e->GetControl()); }
  static std::string Move(TPoint p) { return "mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y); }
  TForm* view = nullptr;
  gallery::TTextGalleryPage built;
};

TEST_F(TextReportDriven, RealWindowDragReordersTwoLabelsAndTheExpandButtonCollapsesTheList) {
  const TPoint first = MiddleOf(Item(built.First)), second = MiddleOf(Item(built.Second));
  auto* list = dynamic_cast<TRepTextListCtl*>(Item(built.List));
  ASSERT_NE(list, nullptr);
  const TPoint expand = MiddleOf(&list->ExpandButton());
  TDrive drive("text_report_page", ReportsGallery());
  drive.Steps({"snap"})                                                                    // 1: as built
      .Steps({Move(first), "click 1", Move(first), "mousedown 1", Move({first.X + 5, first.Y}),
              Move({(first.X + second.X) / 2, second.Y}), Move(second), "mouseup 1", "snap"})  // 2: dropped
      .Steps({Move(expand), "click 1", "snap"});                                           // 3: collapsed
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 3u);
  if (const char* keep = std::getenv("KX_TEXT_REPORT_SHOTS"))
    for (size_t i = 0; i < shots.size(); ++i) shots[i].image.SaveToFile(std::string(keep) + "/text_report_" + std::to_string(i + 1) + ".png");
  EXPECT_EQ(shots[0].State("line2"), "Name:|Total|\"Ivanov\"|<TAB>");
  EXPECT_EQ(shots[1].State("line2"), "Total|Name:|\"Ivanov\"|<TAB>");
  EXPECT_EQ(shots[1].State("expanded1"), "1");
  EXPECT_EQ(shots[2].State("expanded1"), "0");
  // The first shot is the headless page.
  TBitmap reference;
  reference.LoadFromFile(ReportReference("text_report_page"));
  EXPECT_EQ(DifferentPixels(shots[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
}

}  // namespace
}  // namespace kx::testing
