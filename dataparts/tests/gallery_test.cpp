// The data-part gallery's pages against the references in data/gallery/, a page shown in a real window
// under a virtual X server against its headless image, and the live Gantt page driven there with
// xdotool under a window manager: a band's edge and middle dragged, the marker dragged past the right
// edge, the wheel turned and the splitter moved; the live calendar page walked there: a month and a
// year stepped, an arrow onto a grey day, a choice by Enter and one by double click; the grid placing
// wizard finished on its second data source, a multi-field column's sub-cell added and one removed, and the selection
// scenario page's depth lowered and a route marked on it. Pixels of the
// reference comparison must match exactly: text goes through the installed fonts, so the references
// belong to the build machine's font set.
// The attribute pages' model comes before the window layer, whose socket type it must not see.
#include "dataparts/tests/attr_gallery_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dataparts/tests/calendar_gallery_pages.h"
#include "dataparts/tests/design_gallery_pages.h"
#include "dataparts/tests/gantt_gallery_pages.h"
#include "dataparts/tests/gantt_fixture.h"
#include "platform/tests/temp_folder.h"
#include "scenario/form_plugin.h"
#include "tools/simple_gallery.h"

namespace kx::testing {
namespace {

std::filesystem::path Gallery() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "tools" / "kx_dataparts_gallery";
}

// Number of differing pixels (all when the sizes differ).
int Differences(TBitmap& x, TBitmap& y) {
  if (x.Width() != y.Width() || x.Height() != y.Height()) return x.Width() * x.Height() + 1;
  int n = 0;
  for (int j = 0; j < x.Height(); ++j)
    for (int i = 0; i < x.Width(); ++i) n += x.GetPixel(i, j) != y.GetPixel(i, j);
  return n;
}

int Differences(const std::string& a, const std::string& b) {
  TBitmap x, y;
  x.LoadFromFile(a);
  y.LoadFromFile(b);
  return Differences(x, y);
}

bool OnPath(const std::string& program) { return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }

std::string Reference(const std::string& page) { return std::string(KX_TEST_DATA_DIR "/gallery/") + page + ".png"; }

TEST(DataPartsGallery, PagesMatchTheirReferences) {
  const auto gallery = Gallery();
  ASSERT_TRUE(std::filesystem::exists(gallery)) << gallery;
  TempFolder tmp;
  ASSERT_EQ(std::system(("'" + gallery.string() + "' '" + tmp.Path().string() + "'").c_str()), 0);
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    const std::string ref = Reference(e.path().stem().string());
    ASSERT_TRUE(std::filesystem::exists(ref)) << "no reference for " << e.path().filename();
    EXPECT_EQ(Differences(e.path().string(), ref), 0) << e.path().filename();
    ++pages;
  }
  EXPECT_EQ(pages, 43);  // every page wrote its shot
}

// Compares a rectangle of two pictures; the number of differing pixels.
int DifferencesIn(TBitmap& x, TBitmap& y, const TRect& r) {
  if (x.Width() < r.Right || y.Width() < r.Right || x.Height() < r.Bottom || y.Height() < r.Bottom)
    return r.Width() * r.Height() + 1;
  int n = 0;
  for (int j = r.Top; j < r.Bottom; ++j)
    for (int i = r.Left; i < r.Right; ++i) n += x.GetPixel(i, j) != y.GetPixel(i, j);
  return n;
}

// Runs a page of the gallery in a real window under a virtual X server with openbox and the keyboard in
// the Russian layout (as a Russian user's desktop is), drives it with xdotool (window-relative steps, run
// once the window is there) and answers what the desktop shows of
// it. After the window shows and after every step the driver waits until the program has handled what
// it was sent: a round trip to the X server, then until the program sleeps and has used no CPU for
// 0.1 s (at most 5 s), so a loaded machine makes the run longer, not the shot early.
TBitmap DriveWindow(const TempFolder& tmp, int page, const std::string& name, const std::string& steps) {
  static int run = 0;
  const std::string stem = name + "_" + std::to_string(++run);
  const auto shot = tmp.Path() / (stem + ".png"), flag = tmp.Path() / (stem + ".go");
  const auto script = tmp.Path() / (stem + ".sh"), log = tmp.Path() / (stem + ".log");
  {
    std::ofstream out(script);
    // The program starts once the window manager has taken the screen: a window shown while it is
    // still starting may never be mapped. A program that hangs all the same is stopped after a minute.
    out << "openbox >/dev/null 2>&1 & wm=$!\n"
        << "for i in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; "
        << "sleep 0.1; done\n"
        << "setxkbmap ru,us >/dev/null 2>&1\n"
        << "timeout 60 '" << Gallery().string() << "' --window --page " << page << " --shot '" << shot.string() << "' --until '"
        << flag.string() << "' & pid=$!\n"
        << "settle() {\n"
        << "  sleep 0.1; xdotool getmouselocation >/dev/null 2>&1; last=; n=0\n"
        << "  while [ $n -lt 50 ]; do\n"
        << "    read -r st < /proc/$pid/stat 2>/dev/null || return 0\n"
        << "    set -- ${st##*) }\n"
        << "    now=\"$1 $(($12 + $13))\"\n"
        << "    [ \"$1\" = Z ] && return 0\n"
        << "    [ \"$1\" = S ] && [ \"$now\" = \"$last\" ] && return 0\n"
        << "    last=$now; n=$((n + 1)); sleep 0.1\n"
        << "  done\n"
        << "}\n"
        << "for i in $(seq 100); do wid=$(xdotool search --onlyvisible --name '^" << name << "$' 2>/dev/null | head -1); "
        << "[ -n \"$wid\" ] && break; sleep 0.1; done\n"
        << "sleep 0.4; settle\n"
        << "for s in " << steps << "; do eval \"xdotool $s\"; settle; done\n"
        << "touch '" << flag.string() << "'\n"
        << "wait $pid; rc=$?\n"
        << "kill $wm 2>/dev/null; wait $wm 2>/dev/null\n"
        << "exit $rc\n";
  }
  const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                          "xvfb-run -a -s '-screen 0 1024x768x24' sh '" + script.string() + "' > '" +
                          log.string() + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "see " << log;
  TBitmap image;
  if (std::filesystem::exists(shot)) image.LoadFromFile(shot.string());
  return image;
}

bool CanDrive() { return OnPath("xvfb-run") && OnPath("xdotool") && OnPath("openbox") && OnPath("xprop"); }

TEST(DataPartsGallery, RealWindowShowsTheHeadlessPage) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the real-window check is skipped";
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 0, "gantt_days", "");
  TBitmap reference;
  reference.LoadFromFile(Reference("gantt_days"));
  EXPECT_EQ(Differences(shot, reference), 0);
}

// The live page built headless the same way as by the gallery, to know where its parts stand (window
// coordinates: the page fills the window's client area).
class LivePage : public GanttFixture {
 protected:
  void SetUp() override {
    GanttFixture::SetUp();
    page = new TForm(Application);
    page->SetBounds(0, 0, gallery::kGanttLivePageW, gallery::kGanttLivePageH);
    page->SetClientSize(gallery::kGanttLivePageW, gallery::kGanttLivePageH);
    live = gallery::BuildGanttLivePage(page);
    page->Show();
    Run();
    TKxGanttTreeItem* first = static_cast<TKxGanttTreeItem*>(live->Tree().Items().GetItem(0));
    TKxGanttTreeItem* second = static_cast<TKxGanttTreeItem*>(live->Tree().Items().GetItem(1));
    free = static_cast<TKxGanttBand*>(first->GetElement(0));
    left = static_cast<TKxGanttBand*>(second->GetElement(0));
  }
  void TearDown() override {
    delete page;
    GanttFixture::TearDown();
  }
  // A chart client-panel point in window coordinates.
  TPoint Win(TPoint p) { return page->ScreenToClient(live->Panel().ClientPanel().ClientToScreen(p)); }
  TRect WinRect(const TRect& r) {
    const TPoint a = Win(r.TopLeft()), b = Win(r.BottomRight());
    return {a.X, a.Y, b.X, b.Y};
  }
  static std::string Move(TPoint p) { return "'mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y) + "' "; }
  // Press, pass the drag threshold, move on and release.
  static std::string DragSteps(TPoint from, int dx) {
    return Move(from) + "'mousedown 1' " + Move({from.X + (dx > 0 ? 8 : -8), from.Y}) + Move({from.X + dx, from.Y}) +
           "'mouseup 1' ";
  }
  TForm* page = nullptr;
  TKxGanttTreeCtrl* live = nullptr;
  TKxGanttBand *free = nullptr, *left = nullptr;
};

TEST_F(LivePage, RealWindowBandsFollowTheMouse) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  const TRect f = WinRect(free->PanelRect()), l = WinRect(left->PanelRect());
  const int fy = (f.Top + f.Bottom) / 2, ly = (l.Top + l.Bottom) / 2;
  TempFolder tmp;
  // The free band's right edge goes 50 pixels right, then its middle 40 more; the left-only band's
  // middle moves its left edge 30 pixels right.
  TBitmap shot = DriveWindow(tmp, 2, "gantt_live",
                             DragSteps({f.Right - 3, fy}, 50) + DragSteps({f.Left + 30, fy}, 40) +
                                 DragSteps({(l.Left + l.Right) / 2, ly}, 30) + Move({5, 5}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_NE(shot.GetPixel(f.Left + 20, fy), gallery::kGanttLiveFreeColour);  // the old start is left
  EXPECT_EQ(shot.GetPixel(f.Left + 60, fy), gallery::kGanttLiveFreeColour);
  EXPECT_EQ(shot.GetPixel(f.Right + 60, fy), gallery::kGanttLiveFreeColour);
  EXPECT_NE(shot.GetPixel(f.Right + 100, fy), gallery::kGanttLiveFreeColour);
  EXPECT_NE(shot.GetPixel(l.Left + 15, ly), gallery::kGanttLiveLeftColour);
  EXPECT_EQ(shot.GetPixel(l.Left + 45, ly), gallery::kGanttLiveLeftColour);
  EXPECT_EQ(shot.GetPixel(l.Right - 5, ly), gallery::kGanttLiveLeftColour);
  EXPECT_NE(shot.GetPixel(l.Right + 5, ly), gallery::kGanttLiveLeftColour);
}

TEST_F(LivePage, RealWindowMarkerScrollsTheChartPastTheRightEdgeAndTheWheelTurnsIt) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  TKxGanttPanel& chart = live->Panel();
  const TRect area = WinRect(chart.ClientPanel().GetContentRect());
  const TPoint marker = Win({chart.DateToPanelX(chart.CurrentDate()), chart.RowsArea().Bottom - 20});
  const int step = chart.HorzScrollBar().LineStep();
  const TRect f = WinRect(free->PanelRect());
  const int fy = (f.Top + f.Bottom) / 2;
  TBitmap reference;
  reference.LoadFromFile(Reference("gantt_live"));
  // Pixels of the header that differ from the reference.
  auto headerChanged = [&](TBitmap& b) {
    int n = 0;
    for (int y = area.Top; y < area.Top + chart.HeaderHeight(); ++y)
      for (int x = area.Left; x < area.Right; ++x) n += b.GetPixel(x, y) != reference.GetPixel(x, y);
    return n;
  };
  TempFolder tmp;
  // Held 40 pixels beyond the right edge for a while: the chart scrolls by itself.
  TBitmap dragged = DriveWindow(tmp, 2, "gantt_live",
                                Move(marker) + "'mousedown 1' " + Move({marker.X + 20, marker.Y}) +
                                    Move({area.Right + 40, marker.Y}) + "'sleep 0.6' " + "'mouseup 1' " + Move({5, 5}));
  ASSERT_GT(dragged.Width(), 0);
  EXPECT_GT(headerChanged(dragged), 200);
  EXPECT_NE(dragged.GetPixel(f.Left + 5, fy), gallery::kGanttLiveFreeColour);  // the band went out of sight
  // One notch of the wheel moves the time axis three cells.
  TBitmap wheeled = DriveWindow(tmp, 2, "gantt_live", Move({area.Left + 200, fy + 60}) + "'click 5' " + Move({5, 5}));
  ASSERT_GT(wheeled.Width(), 0);
  EXPECT_GT(headerChanged(wheeled), 200);
  EXPECT_EQ(wheeled.GetPixel(f.Left - 3 * step + 20, fy), gallery::kGanttLiveFreeColour);
  EXPECT_NE(wheeled.GetPixel(f.Right - 3 * step + 5, fy), gallery::kGanttLiveFreeColour);
}

TEST_F(LivePage, RealWindowSplitterMovesTheBoundary) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  TKxSpacer& spacer = live->Spacer();
  const TPoint s = page->ScreenToClient(spacer.ClientToScreen(TPoint{spacer.Width() / 2, spacer.Height() / 2}));
  const int x0 = page->ScreenToClient(spacer.ClientToScreen(TPoint{0, 0})).X;
  TBitmap reference;
  reference.LoadFromFile(Reference("gantt_live"));
  TempFolder tmp;
  TBitmap moved = DriveWindow(tmp, 2, "gantt_live", DragSteps(s, 80) + Move({5, 5}));
  ASSERT_GT(moved.Width(), 0);
  // The splitter's strip now stands about 80 pixels to the right, and where it stood the tree goes on.
  auto matches = [&](int dx) {
    int n = 0;
    for (int y = 10; y < spacer.Height() - 10; y += 3)
      for (int i = 0; i < spacer.Width(); ++i) n += moved.GetPixel(x0 + dx + i, y) == reference.GetPixel(x0 + i, y);
    return n;
  };
  int best = 0, bestMatches = -1;
  for (int dx = 70; dx <= 90; ++dx)
    if (const int n = matches(dx); n > bestMatches) {
      best = dx;
      bestMatches = n;
    }
  int changed = 0, total = 0;
  for (int y = 10; y < spacer.Height() - 10; y += 3)
    for (int i = 0; i < spacer.Width(); ++i, ++total) changed += moved.GetPixel(x0 + i, y) != reference.GetPixel(x0 + i, y);
  EXPECT_NEAR(best, 80, 2);
  EXPECT_EQ(bestMatches, total);  // the whole strip, moved
  EXPECT_GT(changed, total / 4);
}

// The live calendar page built headless as the gallery builds it, to know where its parts stand and to
// draw the state a walk should end in (window coordinates: the page fills the window's client area).
class CalendarLivePage : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    // The built-in pictures the gallery program draws with (the kinds' pictures in the lists).
    InstallDefaultSysImages();
    page = new TForm(Application);
    page->SetBounds(0, 0, gallery::kCalendarLivePageW, gallery::kCalendarLivePageH);
    page->SetClientSize(gallery::kCalendarLivePageW, gallery::kCalendarLivePageH);
    auto* view = new gallery::TSimplePageView(page);
    view->SetParent(page);
    view->SetAlign(alClient);
    live = gallery::BuildCalendarLivePage(view);
    page->Show();
    Run();
  }
  void TearDown() override {
    delete page;
    ImagePanelFixture::TearDown();
  }
  TPoint Win(TControl* c, TPoint p) { return page->ScreenToClient(c->ClientToScreen(p)); }
  TRect WinRect(TControl* c) {
    const TPoint a = Win(c, {0, 0});
    return {a.X, a.Y, a.X + c->Width(), a.Y + c->Height()};
  }
  // The middle of the calendar's cell of the date in the month now shown.
  TPoint CellCentre(double date) {
    TMonthGrid& grid = *live.calendar->Grid();
    const TRect r = grid.CellRect(grid.CellOfDate(date));
    return Win(&grid.ClientPanel(), {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  // The middle of the top toolbar's button of the action.
  TPoint ButtonCentre(TKxCalendar::TCalendarAction which) {
    TKxToolBar* bar = live.calendar->TopBar();
    for (int i = 0; i < bar->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TKxButton*>(bar->Controls(i)); b && b->Action() == live.calendar->Action(which))
        return Win(b, {b->Width() / 2, b->Height() / 2});
    ADD_FAILURE() << "no button for action " << which;
    return {0, 0};
  }
  static std::string Move(TPoint p) {
    return "'mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y) + "' ";
  }
  // The headless page's picture now.
  TBitmap Picture() {
    Run();
    TBitmap image;
    EXPECT_TRUE(backend->CaptureWindow(page, image));
    return image;
  }
  TForm* page = nullptr;
  gallery::TCalendarLivePage live;
};

TEST_F(CalendarLivePage, RealWindowStepsMonthsAndYearsSwitchesOnAGreyDayAndChooses) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  const TPoint nextMonth = ButtonCentre(TKxCalendar::caNextMonth), nextYear = ButtonCentre(TKxCalendar::caNextYear);
  // Where 9 January 2028 (a Sunday in the second row) stands once the walk has stepped a month and a
  // year from 9 December 2026.
  live.calendar->SetDate(CalendarEncode(2028, 1, 9));
  Run();
  const TPoint january9 = CellCentre(CalendarEncode(2028, 1, 9));
  const TRect caption = WinRect(live.calendar->CaptionLabel()), chosen = WinRect(live.chosen);
  // The state the walk should end in: Up reaches 2 January in the first row, Left 1 January and Left
  // again grey 31 December, whose month is then shown; Enter chooses it.
  live.calendar->SetDate(CalendarEncode(2027, 12, 31));
  live.calendar->Action(TKxCalendar::caSelect)->Execute();
  EXPECT_EQ(live.chosen->Text().Text(), "Выбрано: 31.12.2027"_cp);
  TBitmap expected = Picture();
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 5, "calendar_live",
                             Move(nextMonth) + "'click 1' " + Move(nextYear) + "'click 1' " + Move(january9) +
                                 "'click 1' 'key Up' 'key Left' 'key Left' 'key Return' " + Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, caption), 0);  // "Декабрь 2027"
  EXPECT_EQ(DifferencesIn(shot, expected, chosen), 0);   // "Выбрано: 31.12.2027"
}

TEST_F(CalendarLivePage, RealWindowDoubleClickChoosesTheDay) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  const TPoint day = CellCentre(CalendarEncode(2026, 12, 17));
  const TRect chosen = WinRect(live.chosen), caption = WinRect(live.calendar->CaptionLabel());
  live.calendar->SetDate(CalendarEncode(2026, 12, 17));
  live.calendar->Action(TKxCalendar::caSelect)->Execute();
  TBitmap expected = Picture();
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 5, "calendar_live", Move(day) + "'click --repeat 2 --delay 80 1' " + Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, chosen), 0);  // "Выбрано: 17.12.2026"
  EXPECT_EQ(DifferencesIn(shot, expected, caption), 0);
}


// A design page built headless as the gallery builds it (window coordinates: the page fills the window's
// client area); the design dialogs' stand-ins go again with the page.
class DesignGalleryPage : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    // The built-in pictures the gallery program draws with (the kinds' pictures in the lists).
    InstallDefaultSysImages();
    page = new TForm(Application);
    page->SetBounds(0, 0, gallery::kDesignPageW, gallery::kDesignPageH);
    page->SetClientSize(gallery::kDesignPageW, gallery::kDesignPageH);
    view = new gallery::TSimplePageView(page);
    view->SetParent(page);
    view->SetAlign(alClient);
  }
  void TearDown() override {
    delete page;
    gallery::ReleaseDesignGalleryDialogs();
    FormQuestionHook() = nullptr;
    ImagePanelFixture::TearDown();
  }
  void Show() {
    page->Show();
    Run();
  }
  TPoint Win(TControl* c, TPoint p) { return page->ScreenToClient(c->ClientToScreen(p)); }
  TRect WinRect(TControl* c) {
    const TPoint a = Win(c, {0, 0});
    return {a.X, a.Y, a.X + c->Width(), a.Y + c->Height()};
  }
  static std::string Move(TPoint p) {
    return "'mousemove --window $wid " + std::to_string(p.X) + " " + std::to_string(p.Y) + "' ";
  }
  TBitmap Picture() {
    Run();
    TBitmap image;
    EXPECT_TRUE(backend->CaptureWindow(page, image));
    return image;
  }
  TForm* page = nullptr;
  gallery::TSimplePageView* view = nullptr;
};

TEST_F(DesignGalleryPage, RealWindowFinishesTheWizardOnTheSecondDataSource) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  gallery::TGalleryPlaceDialog* wizard = gallery::BuildGridPlaceWizardPage(view);
  Show();
  TKxTree& tree = gallery::DesignGalleryWorld().dialogs->LastTree->Tree();
  ASSERT_EQ(tree.GetAllItems().size(), 2u);
  const TRect item = tree.ItemRect(tree.GetAllItems()[1]);
  const TPoint second = Win(&tree.ClientPanel(), {(item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2});
  const TRect chosen = WinRect(wizard->Chosen);
  // The state the walk should end in: the second source selected, Finish by Enter.
  wizard->Tree().SelectDataSource(gallery::DesignGalleryWorld().goods.get());
  wizard->DialogAction(TKxCustomDialog::daOk)->Execute();
  EXPECT_EQ(wizard->Chosen->Text().Text(), "Выбрано: Товары"_cp);
  TBitmap expected = Picture();
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 14, "grid_place_wizard", Move(second) + "'click 1' 'key Return' " + Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, chosen), 0);  // "Выбрано: Товары"
}

TEST_F(DesignGalleryPage, RealWindowRemovesTheSelectedSubCell) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  TGMFSubCellsPanel* cells = gallery::BuildSubCellsGalleryPage(view);
  Show();
  TKxButton* remove = nullptr;
  std::vector<TControl*> pending{cells};
  while (!pending.empty() && !remove) {
    TControl* c = pending.back();
    pending.pop_back();
    if (auto* b = dynamic_cast<TKxButton*>(c); b && b->Action() == cells->DeleteAction()) remove = b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) pending.push_back(w->Controls(i));
  }
  ASSERT_NE(remove, nullptr);
  const TPoint button = Win(remove, {remove->Width() / 2, remove->Height() / 2});
  const TRect list = WinRect(cells->List());
  // The state the walk should end in: the question answered Yes, one sub-cell left.
  FormQuestionHook() = [](std::string_view, std::string_view, TKxDialogButtons) { return mrYes; };
  cells->DeleteSubCell();
  FormQuestionHook() = nullptr;
  ASSERT_EQ(cells->List()->GetAllItems().size(), 1u);
  TBitmap expected = Picture();
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 19, "sub_cells_page", Move(button) + "'click 1' 'key Return' " + Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, list), 0);  // only "Ячейка \"Наименование\"" is left
}

// A sub-cell added as a user adds one: the add button opens the sub-cell's dialog, Enter accepts it as it
// opened, and the list shows a third sub-cell, selected, as the page shows it after the same answer
// headless.
TEST_F(DesignGalleryPage, RealWindowAddsASubCell) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  TGMFSubCellsPanel* cells = gallery::BuildSubCellsGalleryPage(view);
  Show();
  TKxButton* add = nullptr;
  std::vector<TControl*> pending{cells};
  while (!pending.empty() && !add) {
    TControl* c = pending.back();
    pending.pop_back();
    if (auto* b = dynamic_cast<TKxButton*>(c); b && b->Action() == cells->AddAction()) add = b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) pending.push_back(w->Controls(i));
  }
  ASSERT_NE(add, nullptr);
  const TPoint button = Win(add, {add->Width() / 2, add->Height() / 2});
  const TRect list = WinRect(cells->List());
  // The state the walk should end in: the dialog (shown in the main form, as in the gallery) accepted by
  // Enter, three sub-cells.
  Application->SetMainForm(page);
  backend->PressKey(VK_RETURN);
  cells->AddSubCell();
  Application->SetMainForm(nullptr);
  ASSERT_EQ(cells->List()->GetAllItems().size(), 3u);
  TBitmap expected = Picture();
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 19, "sub_cells_page", Move(button) + "'click 1' 'key Return' " + Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, list), 0);  // "Ячейка" added under the two
}

// The selection scenario page walked as a user would: the depth lowered by Shift+Down in its edit (the
// tree is built again), back in the tree the client opened and its town chosen by the keys, the route
// marked by its button. The tree and the depth show what the page built in that state shows in a real
// window ("setting_route_page"). The places come from a bare page laid out as the gallery lays it out.
TEST_F(DesignGalleryPage, RealWindowChangesTheDepthAndMarksARoute) {
  if (!CanDrive()) GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed: the driven check is skipped";
  page->SetBounds(0, 0, gallery::kAttrPagesW, gallery::kAttrPagesH);
  page->SetClientSize(gallery::kAttrPagesW, gallery::kAttrPagesH);
  gallery::DesignGalleryWorld();  // the form combo's stand-in, as in the gallery
  TSettingPropPanel* setting = gallery::ShowAttrGalleryPage<TSettingPropPanel>(view);
  Show();
  TKxButton* route = nullptr;
  std::vector<TControl*> pending{setting};
  while (!pending.empty() && !route) {
    TControl* c = pending.back();
    pending.pop_back();
    if (auto* b = dynamic_cast<TKxButton*>(c); b && b->Action() == setting->RouteAction()) route = b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) pending.push_back(w->Controls(i));
  }
  ASSERT_NE(route, nullptr);
  const TPoint depth = Win(setting->Depth(), {12, setting->Depth()->Height() / 2});
  const TPoint button = Win(route, {route->Width() / 2, route->Height() / 2});
  const TRect tree = WinRect(setting->Steps()), depthRect = WinRect(setting->Depth());
  TempFolder tmp;
  TBitmap shot = DriveWindow(tmp, 31, "setting_page",
                             Move(depth) + "'click 1' 'key shift+Down' 'key shift+Tab' 'key Right' 'key Down' " +
                                 Move(button) + "'click 1' " + Move({2, 2}));
  TBitmap expected = DriveWindow(tmp, 38, "setting_route_page", Move({2, 2}));
  ASSERT_GT(shot.Width(), 0);
  ASSERT_GT(expected.Width(), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, tree), 0);
  EXPECT_EQ(DifferencesIn(shot, expected, depthRect), 0);
}

}  // namespace
}  // namespace kx::testing
