// The gallery program's pages against the references in data/gallery/, and pages shown in real windows
// on a virtual X server with a window manager and the Russian keyboard layout (window_driver.h),
// driven by xdotool and compared with their headless images. Pixels must match exactly: the text page
// draws with the installed fonts, so its reference belongs to the build machine's font set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "controls/tests/window_driver.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"

namespace kx {
namespace {

using platform::TBitmap;

std::filesystem::path Gallery() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "tools" / "kx_gallery";
}

// Number of differing pixels (all when the sizes differ).
int Differences(const std::string& a, const std::string& b) {
  TBitmap x, y;
  x.LoadFromFile(a);
  y.LoadFromFile(b);
  if (x.Width() != y.Width() || x.Height() != y.Height()) return x.Width() * x.Height() + 1;
  int n = 0;
  for (int j = 0; j < x.Height(); ++j)
    for (int i = 0; i < x.Width(); ++i) n += x.GetPixel(i, j) != y.GetPixel(i, j);
  return n;
}

TEST(Gallery, PagesMatchTheirReferences) {
  const auto gallery = Gallery();
  ASSERT_TRUE(std::filesystem::exists(gallery)) << gallery;
  kx::testing::TempFolder tmp;
  ASSERT_EQ(std::system(("'" + gallery.string() + "' '" + tmp.Path().string() + "'").c_str()), 0);
  const std::filesystem::path refs = KX_TEST_DATA_DIR "/gallery";
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    const auto ref = refs / e.path().filename();
    ASSERT_TRUE(std::filesystem::exists(ref)) << "no reference for " << e.path().filename();
    EXPECT_EQ(Differences(e.path().string(), ref.string()), 0) << e.path().filename();
    ++pages;
  }
  // Every page of the gallery wrote its shot (a page that writes none would go unnoticed otherwise).
  EXPECT_EQ(pages, 73);
}

// At a screen scale of 1.5 every page is laid out half as large again: its size grows by that factor
// (the page's own edge rounded once).
TEST(Gallery, PagesAtOneAndAHalfGrowByTheScale) {
  const auto gallery = Gallery();
  ASSERT_TRUE(std::filesystem::exists(gallery)) << gallery;
  kx::testing::TempFolder tmp;
  ASSERT_EQ(std::system(("'" + gallery.string() + "' --scale 1.5 '" + tmp.Path().string() + "'").c_str()), 0);
  const std::filesystem::path refs = KX_TEST_DATA_DIR "/gallery";
  // Shots whose size is not the page's: the whole screen, or the page with a popup reaching past it.
  const std::set<std::string> notThePage = {"dialogs_live.png", "menu_edge.png", "popup_edge.png",
                                            "tree_combo_live.png"};
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    ++pages;
    if (notThePage.count(e.path().filename().string())) continue;
    TBitmap large, plain;
    large.LoadFromFile(e.path().string());
    plain.LoadFromFile((refs / e.path().filename()).string());
    ASSERT_GT(plain.Width(), 0) << e.path().filename();
    EXPECT_NEAR(large.Width(), plain.Width() * 1.5, 1.0) << e.path().filename();
    EXPECT_NEAR(large.Height(), plain.Height() * 1.5, 1.0) << e.path().filename();
  }
  EXPECT_EQ(pages, 73);
  // A factor outside the kept range is refused before anything is written.
  EXPECT_NE(std::system(("'" + gallery.string() + "' --scale 9 '" + tmp.Path().string() + "/x' 2>/dev/null").c_str()), 0);
}

// Shows gallery page `page` in a real window and compares the shot with the page's headless reference.
void CheckRealWindow(const std::string& page, const char* reference) {
  kx::testing::TempFolder tmp;
  auto shots = kx::testing::TDrive(page).Snap().Run();
  ASSERT_EQ(shots.size(), 1u);
  const std::string shot = (tmp.Path() / "real.png").string();
  shots[0].image.SaveToFile(shot);
  EXPECT_EQ(Differences(shot, std::string(KX_TEST_DATA_DIR "/gallery/") + reference), 0);
}

TEST(Gallery, RealWindowShowsTheHeadlessPage) {
  KX_NEED_X_SESSION();
  CheckRealWindow("skin_02", "skin_02.png");
}

TEST(Gallery, RealWindowShowsTheHeadlessScrollPanelPage) {
  KX_NEED_X_SESSION();
  CheckRealWindow("scroll_panel", "scroll_panel.png");
}

// Shows a page in a real window, drives it with xdotool steps given as one quoted list
// ("'mousemove --window $wid 1 2' 'click 1'") and answers what the window shows at the end.
TBitmap DriveWindow(const kx::testing::TempFolder&, const std::string& page, const std::string& steps) {
  kx::testing::TDrive drive(page);
  for (size_t i = steps.find('\''); i != std::string::npos; i = steps.find('\'', i)) {
    const size_t end = steps.find('\'', i + 1);
    if (end == std::string::npos) break;
    drive.Step(steps.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  auto shots = drive.Snap().Run();
  return shots.empty() ? TBitmap() : shots.back().image;
}

TEST(Gallery, RealWindowFormsFollowMouseAndKeys) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  constexpr platform::TColor kDesktop = 0x808000;
  // The active header is a blue gradient: strongly blue, little red.
  auto activeHeader = [](platform::TColor c) {
    const int r = c & 0xFF, b = (c >> 16) & 0xFF;
    return b >= 0xC0 && r <= 0x60;
  };
  // The form's header dragged: it moves by the way the mouse went after the drag was detected.
  TBitmap moved = DriveWindow(tmp, "form_live",
                              "'mousemove --window $wid 120 18' 'mousedown 1' 'mousemove --window $wid 140 30' "
                              "'mousemove --window $wid 220 96' 'mouseup 1'");
  ASSERT_GT(moved.Width(), 0);
  EXPECT_EQ(moved.GetPixel(20, 40), kDesktop);                  // the old place is empty
  EXPECT_TRUE(activeHeader(moved.GetPixel(10 + 80 + 100, 10 + 66 + 8)));  // the header at the new place
  EXPECT_FALSE(activeHeader(moved.GetPixel(10 + 100, 10 + 8)));
  // A double click on the header maximizes the form; Tab moves the focus to the second panel.
  TBitmap maximized = DriveWindow(tmp, "form_live", "'mousemove --window $wid 120 18' 'click --repeat 2 --delay 80 1' 'key Tab'");
  ASSERT_GT(maximized.Width(), 0);
  EXPECT_TRUE(activeHeader(maximized.GetPixel(maximized.Width() - 60, 8)));
  EXPECT_EQ(maximized.GetPixel(maximized.Width() - 60, maximized.Height() - 8), platform::clSilver);
  EXPECT_EQ(maximized.GetPixel(130, 45), platform::clYellow);  // the second panel has the focus
  EXPECT_EQ(maximized.GetPixel(40, 45), 0xE0E0E0);
  // In design mode the primary editor's bottom handle drags the panel taller (snapped to the grid).
  TBitmap design = DriveWindow(tmp, "form_design",
                               "'mousemove --window $wid 60 81' 'mousedown 1' 'mousemove --window $wid 60 95' "
                               "'mousemove --window $wid 60 121' 'mouseup 1'");
  ASSERT_GT(design.Width(), 0);
  EXPECT_EQ(design.GetPixel(40, 112), 0xE0E0E0);  // inside the grown panel
  EXPECT_EQ(design.GetPixel(40, 135), platform::clSilver);
}

TEST(Gallery, RealWindowCheckBoxTogglesOnClick) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // The first check box (unchecked) is clicked; the mouse then leaves the boxes.
  TBitmap shot = DriveWindow(tmp, "check_boxes", "'mousemove --window $wid 60 16' 'click 1' 'mousemove --window $wid 100 165'");
  ASSERT_GT(shot.Width(), 0);
  TBitmap reference;
  reference.LoadFromFile(KX_TEST_DATA_DIR "/gallery/check_boxes.png");
  // Dark pixels of the check image cell of the box in row `row`: the check mark adds many.
  auto dark = [](TBitmap& b, int row) {
    int n = 0;
    const int top = 6 + row * 27;
    for (int y = top; y < top + 21; ++y)
      for (int x = 6; x < 26; ++x) {
        const platform::TColor c = b.GetPixel(x, y);
        n += (c & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && ((c >> 16) & 0xFF) < 0x80;
      }
    return n;
  };
  EXPECT_GT(dark(shot, 0), dark(reference, 0) + 10);
  EXPECT_EQ(dark(shot, 0), dark(reference, 1));  // it looks like the checked box below it
}

// The tree and combo page fills the work area. A selected row is drawn in the accent blue.
TEST(Gallery, RealWindowTreeAndComboFollowKeysTypingAndTheMouse) {
  KX_NEED_X_SESSION();
  auto accent = [](platform::TColor c) {
    const int r = c & 0xFF, b = (c >> 16) & 0xFF;
    return b >= 0xC0 && r <= 0x80;
  };
  // Right expands "Alpha", Down moves to "A1", typing "gam" finds "Gamma" (now the fifth row). Then the
  // mouse opens the combo and picks "two"; Enter, Down, Enter take "three" (lime; a failed mouse pick
  // would leave "one", yellow).
  kx::testing::TDrive drive("tree_combo_live");
  drive.Steps({"key Right", "key Down", "type --delay 100 gam", "key Escape", "snap", "mousemove --window $wid 400 22",
               "click 1", "mousemove --window $wid 400 71", "click 1", "key Return", "key Down", "key Return", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  const TBitmap& tree = s[0].image;
  EXPECT_GE(tree.Width(), 1000);  // the window fills the screen's work area
  EXPECT_TRUE(accent(tree.GetPixel(38, 12 + 4 * 24 + 16)));  // "Gamma", left of its text
  EXPECT_FALSE(accent(tree.GetPixel(62, 12 + 1 * 24 + 16)));  // "A1" no longer selected
  EXPECT_EQ(s[1].image.GetPixel(470, 14), platform::clLime);
  // The combo near the bottom edge opens its list upwards: the list's frame stands above it.
  const int top = tree.Height() - 40;
  kx::testing::TDrive bottom("tree_combo_live");
  bottom.Steps({"mousemove --window $wid 400 0", "snap", "mousemove --window $wid 400 " + std::to_string(top + 12),
                "click 1", "snap"});
  const auto b = bottom.Run();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].image.GetPixel(330, top - 30), 0xFFFFFF);
  EXPECT_NE(b[1].image.GetPixel(330, top - 30), 0xFFFFFF);
  EXPECT_EQ(b[1].image.GetPixel(330, top + 30), 0xFFFFFF);  // nothing below
}

TEST(Gallery, RealWindowDragDropsOnThePanelUnderTheCursor) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  constexpr platform::TColor kSource = 0xA0A0A0, kTarget = 0xE0E0E0, kDropped = 0x00C000;
  // Pressed on the source, moved past the threshold and released over the target: the target takes
  // the dropped colour.
  TBitmap dropped = DriveWindow(tmp, "drag_drop",
                                "'mousemove --window $wid 60 50' 'mousedown 1' 'mousemove --window $wid 80 52' "
                                "'mousemove --window $wid 200 50' 'mouseup 1'");
  ASSERT_GT(dropped.Width(), 0);
  EXPECT_EQ(dropped.GetPixel(200, 50), kDropped);
  EXPECT_EQ(dropped.GetPixel(60, 50), kSource);
  // A press without movement drags nothing, and a press on the target drops nothing there.
  TBitmap clicked = DriveWindow(tmp, "drag_drop",
                                "'mousemove --window $wid 60 50' 'click 1' 'mousemove --window $wid 200 50' 'click 1'");
  ASSERT_GT(clicked.Width(), 0);
  EXPECT_EQ(clicked.GetPixel(200, 50), kTarget);
}

// ---- the edit and the popup menu driven in a real window

// Dark pixels (text) in a rectangle of a shot.
int DarkPixels(const TBitmap& b, const kx::TRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += (b.GetPixel(x, y) & 0xFF) < 0x60;
  return n;
}

TEST(Gallery, RealWindowEditCopiesAndPastesThroughItsContextMenu) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // Right click on the second edit, choose "Скопировать" by the keyboard, then paste into the empty first
  // edit with Ctrl+V.
  TBitmap shot = DriveWindow(tmp, "edits",
                             "'mousemove --window $wid 120 50' 'click 3' 'key Down' 'key Return' "
                             "'mousemove --window $wid 120 20' 'click 1' 'key ctrl+v'");
  ASSERT_GT(shot.Width(), 0);
  const kx::TRect first{12, 12, 70, 28}, second{12, 42, 70, 58};
  EXPECT_GT(DarkPixels(shot, first), 20) << "the pasted text shows in the first edit";
  // The pasted text is drawn exactly as the copied one (its head: the caret stands after the text).
  int differing = 0;
  for (int y = first.Top; y < first.Bottom; ++y)
    for (int x = first.Left; x < first.Right; ++x) differing += shot.GetPixel(x, y) != shot.GetPixel(x, y + 30);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(DarkPixels(shot, second), 20);
}

TEST(Gallery, RealWindowMenuOpensASubmenuByTheKeyboardOverTheWindow) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // The right click opens the menu at the point the headless page opens it; the keys open the submenu.
  TBitmap shot = DriveWindow(tmp, "menu_open",
                             "'mousemove --window $wid 40 40' 'click 3' 'key Down' 'key Down' 'key Down' 'key Right'");
  ASSERT_GT(shot.Width(), 0);
  const std::string shotFile = (tmp.Path() / "menu_shot.png").string();
  shot.SaveToFile(shotFile);
  // Menu, submenu and their shadows are drawn over the window as on the headless page.
  EXPECT_EQ(Differences(shotFile, std::string(KX_TEST_DATA_DIR "/gallery/menu_open.png")), 0);
}

// The docking page: a toolbar Shift-dragged out of the top host floats; over the right host the
// blue drop preview shows (first shot, the button still down); released there it docks (second shot).
TEST(Gallery, RealWindowToolbarShiftDraggedIntoAnotherHost) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  TBitmap reference;
  reference.LoadFromFile(KX_TEST_DATA_DIR "/gallery/docking.png");
  // Pixels of a colour inside a rectangle of the page.
  auto count = [](const TBitmap& b, int l, int t, int r, int bottom, platform::TColor c) {
    int n = 0;
    for (int y = t; y < bottom; ++y)
      for (int x = l; x < r; ++x) n += b.GetPixel(x, y) == c;
    return n;
  };
  // Pixels that differ from the reference inside a rectangle.
  auto changed = [&](const TBitmap& b, int l, int t, int r, int bottom) {
    int n = 0;
    for (int y = t; y < bottom; ++y)
      for (int x = l; x < r; ++x) n += b.GetPixel(x, y) != reference.GetPixel(x, y);
    return n;
  };
  kx::testing::TDrive drive("docking");
  drive.Steps({"keydown shift", "mousemove --window $wid 20 2", "mousedown 1", "mousemove --window $wid 32 8",
               "mousemove --window $wid 40 80", "mousemove --window $wid 440 150", "mousemove --window $wid 442 152",
               "snap", "mouseup 1", "keyup shift", "snap"});
  const auto shots = drive.Run();
  ASSERT_EQ(shots.size(), 2u);
  const TBitmap &preview = shots[0].image, &docked = shots[1].image;
  ASSERT_GT(preview.Width(), 0);
  EXPECT_EQ(count(reference, 400, 40, 480, 280, platform::clBlue), 0);
  EXPECT_GT(count(preview, 400, 40, 480, 280, platform::clBlue), 1000);  // the placeholder in the right host
  EXPECT_GT(changed(preview, 0, 0, 70, 36), 200);                       // "Файл" has left the top host
  ASSERT_GT(docked.Width(), 0);
  EXPECT_EQ(count(docked, 400, 40, 480, 280, platform::clBlue), 0);  // the preview is gone
  EXPECT_GT(changed(docked, 430, 40, 480, 200), 300);                // the toolbar stands in the right host
  EXPECT_GT(changed(docked, 0, 0, 70, 36), 200);
}

TEST(Gallery, RealWindowCellGridFollowsKeysButtonsTheScrollBarAndShowsHints) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // The grid's client panel starts at (8, 8): a header of 20, rows of 24, columns of 100.
  auto accent = [](platform::TColor c) { return ((c >> 16) & 0xFF) > (c & 0xFF) + 60; };
  // The first button of cell (1, 1) colours cell (1, 2); the arrows then move the current cell from
  // (1, 1) to (3, 2); resting on the cut text of cell (2, 1) shows its hint (the square under the grid
  // turns green while it shows).
  TBitmap driven = DriveWindow(tmp, "cell_grid",
                               "'mousemove --window $wid 172 64' 'click 1' 'key Right' 'key Right' 'key Down' "
                               "'mousemove --window $wid 255 60' 'mousemove --window $wid 260 64' "
                               "'wait pixel 16 207 00FF00'");
  ASSERT_GT(driven.Width(), 0);
  EXPECT_EQ(driven.GetPixel(150, 88), platform::clYellow);
  EXPECT_TRUE(accent(driven.GetPixel(350, 88)));
  EXPECT_FALSE(accent(driven.GetPixel(150, 40)));  // the first current cell lost its highlight
  EXPECT_EQ(driven.GetPixel(16, 207), platform::clLime);
  // Dragging the thumb of the horizontal bar to its end brings the last column's green cell in.
  TBitmap dragged = DriveWindow(tmp, "cell_grid",
                                "'mousemove --window $wid 140 185' 'mousedown 1' 'mousemove --window $wid 200 185' "
                                "'mousemove --window $wid 420 185' 'mouseup 1'");
  ASSERT_GT(dragged.Width(), 0);
  EXPECT_EQ(dragged.GetPixel(350, 40), 0x80FF80);
  EXPECT_EQ(dragged.GetPixel(16, 207), platform::clWhite);  // no hint
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The dialogs page fills the work area: a question answered with Return on its focused Yes button, a
// line typed into the input dialog and confirmed with Ctrl+Enter, then a notice at the work area's
// bottom left over the window, gone after its two seconds.
TEST(Gallery, RealWindowDialogsAnswerKeysAndShowANoticeThatPasses) {
  KX_NEED_X_SESSION();
  const platform::TColor noticeBack = platform::ColorToRGB(platform::clInfoBk);
  kx::testing::TDrive drive("dialogs_live");
  drive.Steps({"key Return", "type abc", "key ctrl+Return", "wait state popup1!=", "snap", "wait state popup1=", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].image.GetPixel(60, 30), platform::clLime);   // Yes
  EXPECT_EQ(s[0].image.GetPixel(170, 30), platform::clAqua);  // "abc" confirmed
  // The notice: 10 from the work area's left and bottom edges, its frame, then its margin in its own
  // colour (the point in the page's coordinates: the window manager's frame moves the page).
  std::vector<int> origin, work;
  for (const auto& [key, out] : {std::pair{"origin", &origin}, {"workarea", &work}}) {
    std::stringstream text(s[0].State(key));
    for (std::string n; std::getline(text, n, ',');) out->push_back(std::atoi(n.c_str()));
  }
  ASSERT_EQ(origin.size(), 2u);
  ASSERT_EQ(work.size(), 4u);
  const int x = work[0] + 10 + 150 - origin[0], y = work[1] + work[3] - 10 - 4 - origin[1];
  EXPECT_EQ(s[0].image.GetPixel(x, y), noticeBack);
  EXPECT_EQ(s[1].image.GetPixel(60, 30), platform::clLime);
  EXPECT_NE(s[1].image.GetPixel(x, y), noticeBack);
}

TEST(Gallery, RealWindowWizardStepsForwardAndBack) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // Each page carries a mark of its own colour and width: 120, 180 and 240 wide from x 24, y 87. Each
  // click waits for the page it shows. A second click on the spot of the first within the double-click
  // time is a double click, which a button takes as one press: the second Next lands 10 pixels aside.
  constexpr platform::TColor kSecondPage = 0xC0FFC0, kThirdPage = 0xFFE0C0;
  const std::string toSecond = "'mousemove --window $wid 136 284' 'click 1' 'wait pixel 170 105 C0FFC0' ";
  const std::string toThird = "'mousemove --window $wid 146 284' 'click 1' 'wait pixel 230 105 FFE0C0' ";
  const std::string back = "'mousemove --window $wid 56 284' 'click 1' 'wait pixel 230 105 !FFE0C0' ";
  TBitmap last = DriveWindow(tmp, "wizard", toSecond + toThird);
  ASSERT_GT(last.Width(), 0);
  EXPECT_EQ(last.GetPixel(230, 105), kThirdPage);
  TBitmap stepped = DriveWindow(tmp, "wizard", toSecond + toThird + back);
  ASSERT_GT(stepped.Width(), 0);
  EXPECT_EQ(stepped.GetPixel(170, 105), kSecondPage);
  EXPECT_NE(stepped.GetPixel(230, 105), kThirdPage);
}

TEST(Gallery, RealWindowProgressDialogFollowsALongLoop) {
  KX_NEED_X_SESSION();
  kx::testing::TempFolder tmp;
  // A click on the desktop under the dialog runs 300 steps of 10 ms; at the end the bar is full.
  TBitmap done = DriveWindow(tmp, "progress_live",
                             "'mousemove --window $wid 200 260' 'click 1' 'wait state progress=299'");
  ASSERT_GT(done.Width(), 0);
  EXPECT_NE(done.GetPixel(430, 150), platform::clWhite);  // the right end of the bar is filled
  TBitmap reference;
  reference.LoadFromFile(KX_TEST_DATA_DIR "/gallery/progress_live.png");
  EXPECT_EQ(reference.GetPixel(430, 150), platform::clWhite);  // empty before the loop
}

// The file-open dialog page in a real window: a double click opens the folder "Отчёты", a click picks
// the file with a Russian name into the file-name edit, and Cancel closes the dialog. Rows of the file
// list are 24 high from y 47 of the page; the Cancel button is at the dialog's bottom right.
TEST(Gallery, RealWindowFileOpenDialogOpensAFolderPicksAFileAndCancels) {
  KX_NEED_X_SESSION();
  constexpr platform::TColor kDesktop = 0x808000;
  kx::testing::TDrive drive("file_open_dialog");
  drive.Steps({"mousemove --window $wid 265 83", "click --repeat 2 --delay 80 1", "wait state folder=Отчёты",
               "mousemove --window $wid 290 59", "click 1", "wait state filename!=", "snap",
               "mousemove --window $wid 455 324", "click 1", "wait pixel 455 324 808000", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("folder"), "Отчёты");
  EXPECT_EQ(s[0].State("filename"), "Итоги 2026.txt");
  EXPECT_EQ(s[0].State("result"), "0");
  EXPECT_NE(s[0].image.GetPixel(455, 324), kDesktop);  // the dialog is still there
  EXPECT_EQ(s[1].image.GetPixel(455, 324), kDesktop);
  EXPECT_EQ(s[1].image.GetPixel(100, 100), kDesktop);
}

// Several files chosen at once in a real window: a click, a Ctrl click, a Shift click and Shift with the up
// arrow. The top folder lists "Архив" and "Отчёты", then "readme.txt", "план.txt" and "Сводка.txt" in
// rows 24 high from y 47.
TEST(Gallery, RealWindowFileOpenDialogTakesSeveralFilesWithCtrlAndShift) {
  KX_NEED_X_SESSION();
  kx::testing::TDrive drive("file_open_dialog");
  drive.Steps({"mousemove --window $wid 290 107", "click 1", "wait state filename=readme.txt",
               "mousemove --window $wid 295 155", "keydown ctrl", "click 1", "keyup ctrl",
               "wait state filename=\"readme.txt\" \"Сводка.txt\"", "snap",
               "mousemove --window $wid 290 131", "keydown shift", "click 1", "keyup shift",
               "wait state filename=\"план.txt\" \"Сводка.txt\"", "snap",
               "key shift+Up", "wait state filename=\"readme.txt\" \"план.txt\" \"Сводка.txt\"", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].State("filename"), "\"readme.txt\" \"Сводка.txt\"");
  EXPECT_EQ(s[1].State("filename"), "\"план.txt\" \"Сводка.txt\"");
  EXPECT_EQ(s[2].State("filename"), "\"readme.txt\" \"план.txt\" \"Сводка.txt\"");
  EXPECT_EQ(s[2].State("result"), "0");
}

}  // namespace
}  // namespace kx
