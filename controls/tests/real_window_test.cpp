// The controls as a user meets them in a real window: gallery pages shown on a virtual X server with a
// window manager, the keyboard in the Russian layout, driven by xdotool (keys typed by their Cyrillic
// names, as a Russian user's keyboard makes them), with the clipboard read back through xclip. Each
// check looks at what the window shows and at the state the program reports (window_driver.h); where
// the look is the point, the shot is compared with the page's headless reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/tests/window_driver.h"
#include "platform/ui/graphics.h"

namespace kx::testing {
namespace {

using platform::Bounds;
using platform::Rect;
using platform::TColor;

bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TBitmap Reference(const std::string& page) {
  TBitmap b;
  b.LoadFromFile(std::string(KX_TEST_DATA_DIR "/gallery/") + page + ".png");
  return b;
}

// "L,T,W,H" or "X,Y" of a state line as numbers.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream s(text);
  for (std::string part; std::getline(s, part, ',');) out.push_back(std::atoi(part.c_str()));
  return out;
}

TRect RectOf(const std::string& text) {
  const auto n = Numbers(text);
  return n.size() == 4 ? Bounds(n[0], n[1], n[2], n[3]) : TRect{};
}

// A part of a picture as a picture of its own.
TBitmap Cut(const TBitmap& b, const TRect& r) {
  TBitmap out;
  out.SetPixelFormat(platform::pf24bit);
  out.SetSize(r.Width(), r.Height());
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) out.SetPixel(x, y, b.GetPixel(r.Left + x, r.Top + y));
  return out;
}

// Characters of a UTF-8 text.
int Characters(const std::string& utf8) {
  int n = 0;
  for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
  return n;
}

double Luminance(TColor c) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};  // red, green, blue
  for (int i = 0; i < 3; ++i) {
    const double v = ((c >> (8 * i)) & 0xFF) / 255.0;
    sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

// The contrast of two colours as the accessibility guidelines measure it (1 to 21).
double ContrastRatio(TColor a, TColor b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The best contrast any pixel of a rectangle has against the colour `ground`.
double BestContrast(const TBitmap& b, const TRect& r, TColor ground) {
  double best = 1;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) best = std::max(best, ContrastRatio(b.GetPixel(x, y), ground));
  return best;
}

double MeanLuminance(const TBitmap& b, const TRect& r) {
  double sum = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) sum += Luminance(b.GetPixel(x, y));
  return sum / std::max(1, r.Width() * r.Height());
}

// ---- 1. shortcuts by the key's position in any layout; what Ctrl or Alt make is no text

// The "edits" page: five edits 24 high at y = 8 + 30 i, the second holding "Текст в поле", the fifth
// read-only.
constexpr int kEditX = 60;
std::string EditY(int i) { return std::to_string(8 + 30 * i + 12); }

TEST(RealWindow, ShortcutsWorkInTheRussianLayoutAndTypeNothing) {
  KX_NEED_X_SESSION();
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  TDrive drive("edits");
  const std::string clip = (drive.Folder() / "clip.txt").string();
  const std::string x = std::to_string(kEditX);
  drive.Steps({"mousemove --window $wid " + x + " " + EditY(1), "click 1",  // entering selects all
               "key ctrl+Cyrillic_es",                                       // Ctrl+C
               "sh:xclip -o -selection clipboard > '" + clip + "'", "snap",
               "mousemove --window $wid " + x + " " + EditY(0), "click 1",
               "key ctrl+Cyrillic_em",  // Ctrl+V
               "snap", "key ctrl+Cyrillic_ef",  // Ctrl+A
               "key alt+Cyrillic_ka", "snap",
               "type 'щит'", "snap",
               "key ctrl+Cyrillic_ya",  // Ctrl+Z
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].State("text"), "Текст в поле");
  EXPECT_EQ(s[0].State("clipboard"), "Текст в поле");
  EXPECT_EQ(ReadFile(clip), "Текст в поле") << "another program pastes what was copied";
  EXPECT_EQ(s[1].State("text"), "Текст в поле") << "pasted, no \"м\" typed";
  EXPECT_EQ(s[2].State("text"), "Текст в поле") << "Ctrl+A and Alt+К type nothing";
  EXPECT_EQ(s[2].State("selection"), "1,13");
  EXPECT_EQ(s[3].State("text"), "щит") << "plain keys type";
  EXPECT_EQ(s[4].State("text"), "Текст в поле") << "Ctrl+Z undid the typing";
}

TEST(RealWindow, TheTreesQuickSearchOpensEmptyWithCtrlF) {
  KX_NEED_X_SESSION();
  TDrive drive("tree_combo_live");
  drive.Steps({"key ctrl+Cyrillic_a", "snap", "type 'Бе'", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("focus"), "TKxCaptionEditor") << "the search editor took the keys";
  EXPECT_EQ(s[0].State("text"), "") << "Ctrl+F typed no \"а\" into it";
  EXPECT_EQ(s[1].State("text"), "Бе");
}

// ---- 2. an edit keeps its bounds and scrolls its text

// The "edit_scroll" page: two edits 184 wide at y = 8 and 38 holding a long text; the second has the
// focus with the caret after the text's end.
TEST(RealWindow, AnEditKeepsItsBoundsAndScrollsItsText) {
  KX_NEED_X_SESSION();
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю";
  const std::string pasted = "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!";
  TDrive drive("edit_scroll");
  drive.Steps({"snap",
               // Typed again from nothing, the same text shows the same way as built.
               "key ctrl+Cyrillic_ef", "key Delete", "type --delay 20 '" + text + "'", "snap",
               "key Home", "snap", "key shift+End", "snap",
               // A drag from the middle past the edit's left edge selects back and scrolls with the mouse.
               "key End", "mousemove --window $wid 100 50", "mousedown 1", "mousemove --window $wid 40 50",
               "mousemove --window $wid 2 50", "mouseup 1", "snap",
               // Long text pasted into the other edit from another program.
               "sh:printf '%s' '" + pasted + "' | xclip -selection clipboard", "mousemove --window $wid 100 20",
               "click 1", "key ctrl+Cyrillic_em", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 6u);
  const TBitmap reference = Reference("edit_scroll");
  ASSERT_GT(reference.Width(), 0);
  const TRect edit = RectOf(s[0].State("bounds"));
  EXPECT_EQ(edit.Left, 8);
  EXPECT_EQ(edit.Width(), 184);
  EXPECT_EQ(DifferentPixels(s[0].image, reference, Rect(0, 0, reference.Width(), reference.Height())), 0)
      << "the real window draws the scrolled edit as the headless page does";
  auto caretInside = [&](const TSnapshot& shot, const TRect& bounds) {
    const int x = std::atoi(shot.State("caretx").c_str());
    return x > bounds.Left && x < bounds.Right - 1;
  };
  EXPECT_EQ(s[1].State("text"), text);
  EXPECT_EQ(RectOf(s[1].State("bounds")), edit) << "typing did not widen the edit";
  EXPECT_EQ(DifferentPixels(s[1].image, reference, Rect(0, 0, reference.Width(), reference.Height())), 0)
      << "typed, the text ends at the right edge with the caret after it";
  EXPECT_EQ(s[2].State("caret"), "1");
  EXPECT_EQ(s[2].State("scroll"), "0") << "Home brings the text's start back";
  EXPECT_TRUE(caretInside(s[2], edit));
  EXPECT_EQ(s[3].State("selection"), "1,57");
  EXPECT_TRUE(caretInside(s[3], edit));
  EXPECT_NE(s[3].State("scroll"), "0");
  EXPECT_TRUE(caretInside(s[4], edit));
  EXPECT_LT(std::atoi(s[4].State("scroll").c_str()), std::atoi(s[3].State("scroll").c_str()))
      << "the mouse past the left edge scrolled back";
  const auto dragged = Numbers(s[4].State("selection"));
  EXPECT_GT(dragged.at(0) - dragged.at(1), 10) << "the drag selected back from where it started";
  const TRect first = RectOf(s[5].State("bounds"));
  EXPECT_EQ(first.Left, 8);
  EXPECT_EQ(first.Width(), 184);
  EXPECT_EQ(s[5].State("text"), pasted);
  EXPECT_TRUE(caretInside(s[5], first));
  EXPECT_NE(s[5].State("scroll"), "0");
}

// The editable combo of the "popup_edge" page (140 x 24 at 8, 68) keeps its bounds too: a typed text
// longer than it scrolls, the caret in view left of the combo's button.
TEST(RealWindow, AnEditableComboKeepsItsBoundsAndScrollsItsText) {
  KX_NEED_X_SESSION();
  const std::string text = "Съешь же ещё этих мягких французских булок";
  TDrive drive("popup_edge");
  drive.Steps({"mousemove --window $wid 40 80", "click 1", "snap", "type --delay 20 '" + text + "'", "snap",
               "key Home", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 3u);
  const TRect combo = RectOf(s[0].State("bounds"));
  EXPECT_EQ(combo, Bounds(8, 68, 140, 24));
  EXPECT_EQ(s[1].State("focus"), "TKxComboBox");
  EXPECT_EQ(s[1].State("text"), text);
  EXPECT_EQ(RectOf(s[1].State("bounds")), combo) << "typing did not widen the combo";
  EXPECT_GT(std::atoi(s[1].State("scroll").c_str()), 0);
  const int caret = std::atoi(s[1].State("caretx").c_str());
  EXPECT_GT(caret, combo.Left + 60);
  EXPECT_LT(caret, combo.Right - 20) << "left of the button";
  EXPECT_EQ(s[1].State("popup1"), "") << "typing into an editable combo opens no list";
  EXPECT_EQ(s[2].State("scroll"), "0");
  EXPECT_EQ(s[2].State("caret"), "1");
}

// The caption editor grows with its text as far as the work area and scrolls beyond it.
TEST(RealWindow, TheCaptionEditorGrowsNoFurtherThanTheWorkArea) {
  KX_NEED_X_SESSION();
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Съешь же ещё этих мягких булок. ";
  TDrive drive("caption_editor");
  drive.Steps({"sh:printf '%s' '" + text + "' | xclip -selection clipboard", "key ctrl+Cyrillic_em", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].State("focus"), "TKxCaptionEditor");
  EXPECT_EQ(s[0].State("text"), text);
  // It stands over the label's content (the label at 10, 10 with a frame of 3), where it opened before
  // the window manager placed the window.
  EXPECT_EQ(RectOf(s[0].State("bounds")).TopLeft(), (TPoint{13, 13}));
  const auto origin = Numbers(s[0].State("origin"));
  const TRect work = RectOf(s[0].State("workarea"));
  const TRect bounds = RectOf(s[0].State("bounds")).Offset(origin.at(0), origin.at(1));
  EXPECT_LE(bounds.Right, work.Right);
  EXPECT_GT(bounds.Width(), 300) << "it grew";
  const int caret = std::atoi(s[0].State("caretx").c_str()) + origin.at(0);
  EXPECT_LT(caret, bounds.Right);
  EXPECT_GT(caret, bounds.Left);
}

// ---- 3. popups are windows of their own, placed against the work area

// The "menu_edge" page (200 x 120) opens its menu where it is right-clicked; near its bottom-right corner
// the menu reaches past the page and shows whole, as on the headless page.
TEST(RealWindow, AMenuReachesPastItsWindowAndStaysInsideTheWorkArea) {
  KX_NEED_X_SESSION();
  TDrive drive("menu_edge");
  const std::string windows = (drive.Folder() / "windows.txt").string();
  drive.Steps({"mousemove --window $wid 180 100", "click 3", "snap", "sh:xwininfo -root -tree > '" + windows + "'",
               "key Escape",
               // The window moved to the screen's bottom-right corner: the menu opens up and to the left.
               "windowmove $wid 900 660", "mousemove --window $wid 100 40", "click 3", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  const TBitmap reference = Reference("menu_edge");
  ASSERT_GT(reference.Width(), 200);
  // The menu as a window of its own: where it was asked for, past the page's 200 x 120.
  const TRect menu = RectOf(s[0].State("popup1"));
  EXPECT_EQ(menu.TopLeft(), (TPoint{180, 100}));
  EXPECT_GT(menu.Right, 200);
  EXPECT_GT(menu.Bottom, 120);
  ASSERT_EQ(reference.Width(), menu.Right);
  ASSERT_EQ(reference.Height(), menu.Bottom);
  // The X server has a window of the menu's size at the menu's place on the screen.
  const auto origin = Numbers(s[0].State("origin"));
  const std::string geometry = std::to_string(menu.Width()) + "x" + std::to_string(menu.Height()) + "+" +
                               std::to_string(origin.at(0) + menu.Left) + "+" + std::to_string(origin.at(1) + menu.Top);
  EXPECT_NE(ReadFile(windows).find(geometry), std::string::npos) << geometry;
  TBitmap screen;
  screen.LoadFromFile((drive.Folder() / "snaps" / "screen-1.png").string());
  ASSERT_GT(screen.Width(), 0) << "a menu past the page gives the whole screen";
  const TBitmap seen = Cut(screen, Bounds(origin.at(0), origin.at(1), menu.Right, menu.Bottom));
  EXPECT_EQ(DifferentPixels(seen, reference, Rect(0, 0, menu.Right, menu.Bottom)), 0)
      << "page and menu as the headless page shows them, nothing cut";
  // Near the screen's corner the menu is kept inside the work area, whole and the same.
  const TRect work = RectOf(s[1].State("workarea"));
  const auto corner = Numbers(s[1].State("origin"));
  const TRect flipped = RectOf(s[1].State("popup1")).Offset(corner.at(0), corner.at(1));
  EXPECT_EQ(flipped.Width(), menu.Width());
  EXPECT_EQ(flipped.Height(), menu.Height());
  EXPECT_GE(flipped.Left, work.Left);
  EXPECT_GE(flipped.Top, work.Top);
  EXPECT_LE(flipped.Right, work.Right);
  EXPECT_LE(flipped.Bottom, work.Bottom);
  TBitmap corner2;
  corner2.LoadFromFile((drive.Folder() / "snaps" / "screen-2.png").string());
  ASSERT_GT(corner2.Width(), 0);
  EXPECT_EQ(DifferentPixels(Cut(corner2, flipped), Cut(reference, menu), Rect(0, 0, menu.Width(), menu.Height())), 0);
}

// The "popup_edge" page (220 x 100): an editable combo at (8, 68) 140 x 24 at its bottom edge, whose list
// opens past the page as on the headless page; a panel at its right edge whose hint is wider than the
// page. Both popups are windows of their own on the screen, and kept inside the work area when the
// window stands at the screen's bottom-right corner.
TEST(RealWindow, ADropDownListAndAHintReachPastTheirWindow) {
  KX_NEED_X_SESSION();
  TDrive drive("popup_edge");
  const std::string list = (drive.Folder() / "list.txt").string(), hint = (drive.Folder() / "hint.txt").string();
  const std::string button = "mousemove --window $wid 138 80", hinted = "mousemove --window $wid 184 30";
  drive.Steps({button, "click 1", "snap", "sh:xwininfo -root -tree > '" + list + "'", "key Escape",
               "wait state popup1=", hinted, "wait state popup1!=", "snap", "sh:xwininfo -root -tree > '" + hint + "'",
               "mousemove --window $wid 60 30", "wait state popup1=", "windowmove $wid 780 640", button, "click 1",
               "snap", "key Escape", "wait state popup1=", hinted, "wait state popup1!=", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 4u);
  const TBitmap reference = Reference("popup_edge");
  const TRect page = Bounds(0, 0, 220, 100);
  // The list: below the combo, past the page's bottom, a window of its own of its size at its place.
  const TRect dropped = RectOf(s[0].State("popup1"));
  EXPECT_EQ(dropped.Left, 8);
  EXPECT_EQ(dropped.Top, 92);
  EXPECT_GT(dropped.Bottom, page.Bottom + 80) << "the whole list, five items";
  auto placeOf = [](const TSnapshot& shot, const TRect& r) {
    const auto origin = Numbers(shot.State("origin"));
    return std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + "+" + std::to_string(origin.at(0) + r.Left) +
           "+" + std::to_string(origin.at(1) + r.Top);
  };
  EXPECT_NE(ReadFile(list).find(placeOf(s[0], dropped)), std::string::npos) << placeOf(s[0], dropped);
  TBitmap screen;
  screen.LoadFromFile((drive.Folder() / "snaps" / "screen-1.png").string());
  ASSERT_GT(screen.Width(), 0);
  ASSERT_EQ(reference.Height(), dropped.Bottom);
  const auto origin = Numbers(s[0].State("origin"));
  const TBitmap seen = Cut(screen, Bounds(origin.at(0), origin.at(1), reference.Width(), reference.Height()));
  EXPECT_EQ(DifferentPixels(seen, reference, dropped), 0) << "the list as the headless page shows it, nothing cut";
  EXPECT_EQ(DifferentPixels(seen, reference, page), 0);
  // The hint: under the mouse, past the page's right edge, on the screen in the hint colour.
  const TRect tip = RectOf(s[1].State("popup1"));
  EXPECT_GT(tip.Right, page.Right + 40) << "wider than what is left of the page";
  EXPECT_GT(tip.Top, 30);
  EXPECT_NE(ReadFile(hint).find(placeOf(s[1], tip)), std::string::npos) << placeOf(s[1], tip);
  TBitmap tipScreen;
  tipScreen.LoadFromFile((drive.Folder() / "snaps" / "screen-2.png").string());
  ASSERT_GT(tipScreen.Width(), 0);
  const auto origin2 = Numbers(s[1].State("origin"));
  EXPECT_EQ(tipScreen.GetPixel(origin2.at(0) + tip.Right - 3, origin2.at(1) + tip.Top + 1),
            platform::ColorToRGB(platform::clInfoBk));
  // At the screen's corner both stay whole inside the work area: the list opens upwards over the combo.
  const TRect work = RectOf(s[2].State("workarea"));
  for (int i : {2, 3}) {
    const auto corner = Numbers(s[i].State("origin"));
    const TRect popup = RectOf(s[i].State("popup1"));
    const TRect onScreen = popup.Offset(corner.at(0), corner.at(1));
    EXPECT_GE(onScreen.Left, work.Left) << i;
    EXPECT_GE(onScreen.Top, work.Top) << i;
    EXPECT_LE(onScreen.Right, work.Right) << i;
    EXPECT_LE(onScreen.Bottom, work.Bottom) << i;
  }
  const TRect upwards = RectOf(s[2].State("popup1"));
  EXPECT_EQ(upwards.Height(), dropped.Height());
  EXPECT_LE(upwards.Bottom, 68);
  EXPECT_EQ(RectOf(s[3].State("popup1")).Width(), tip.Width());
}

// ---- 4. a selection without the focus stays readable; the tree and the grid agree

// The "selection" page: a tree (150 x 110 at 6, 6), a cell grid (200 x 110 at 162, 6), the first-generation
// grid (200 x 110 at 368, 6) and an edit below them. Clicking the second item, the middle cell and then
// the edit leaves them all without the focus.
TEST(RealWindow, ASelectionWithoutTheFocusStaysReadable) {
  KX_NEED_X_SESSION();
  TDrive drive("selection");
  drive.Steps({"mousemove --window $wid 60 38", "click 1", "snap", "mousemove --window $wid 254 60", "click 1",
               "mousemove --window $wid 430 60", "click 1", "mousemove --window $wid 60 134", "click 1", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("item"), "Второй");
  EXPECT_EQ(s[1].State("focus"), "TKxEdit");
  const TBitmap reference = Reference("selection");
  EXPECT_EQ(DifferentPixels(s[1].image, reference, Rect(0, 0, reference.Width(), reference.Height())), 0)
      << "the inactive looks as the headless page draws them";
  // Each selected text against its grey box: readable; the tree's box and the grids' cells alike.
  struct TMark {
    TRect text;
    TPoint ground;
  } marks[] = {{Rect(37, 40, 78, 50), {36, 48}}, {Rect(229, 53, 245, 62), {260, 57}}, {Rect(405, 53, 421, 62), {440, 57}}};
  for (const TMark& m : marks) {
    const TColor box = s[1].image.GetPixel(m.ground.X, m.ground.Y);
    EXPECT_LT(Luminance(box), 0.8) << m.ground.X << ": a grey box";
    EXPECT_GE(BestContrast(s[1].image, m.text, box), 4.5) << m.ground.X;
  }
}

// Other selections without the focus, in the gallery's pages: the flat list and the quick-search match of
// the "tree_items" page (the search editor holds the focus), the tree of the tree-page dialog, and a
// tree's match found by Ctrl+F and typing while the search editor holds the focus. Each selected text is
// readable on its grey box; the still pages are drawn as their headless references.
TEST(RealWindow, ListsMatchesAndDialogTreesKeepTheirSelectionReadable) {
  KX_NEED_X_SESSION();
  struct TCase {
    const char* page;
    std::vector<std::string> steps;
    TRect text;     // the selected item's text
    TPoint ground;  // a point of its box
    bool still;     // compared with the headless reference
  } cases[] = {{"tree_items", {}, Rect(10, 36, 60, 52), {120, 44}, true},
               {"tree_items", {}, Rect(368, 64, 412, 76), {366, 58}, true},
               {"tree_pages", {}, Rect(54, 54, 96, 64), {60, 50}, true},
               {"tree_combo_live", {"key ctrl+Cyrillic_a", "type --delay 50 gam"}, Rect(40, 66, 86, 78), {38, 62}, false}};
  for (const TCase& c : cases) {
    TDrive drive(c.page);
    for (const auto& step : c.steps) drive.Step(step);
    const auto s = drive.Snap().Run();
    ASSERT_EQ(s.size(), 1u) << c.page;
    const TBitmap& shot = s[0].image;
    const TColor box = shot.GetPixel(c.ground.X, c.ground.Y);
    EXPECT_LT(Luminance(box), 0.8) << c.page << ": a grey box marks the selection";
    EXPECT_GE(BestContrast(shot, c.text, box), 4.5) << c.page << ": the selected text is readable";
    if (c.still) {
      const TBitmap reference = Reference(c.page);
      EXPECT_EQ(DifferentPixels(shot, reference, Rect(0, 0, reference.Width(), reference.Height())), 0) << c.page;
    } else {
      EXPECT_EQ(s[0].State("focus"), "TKxCaptionEditor");
      EXPECT_EQ(s[0].State("item"), "Gamma");
    }
  }
}

// ---- 5. a disabled menu item is greyed

// The "menu_open" page's menu: a header and four items, "Удалить" disabled. Each text band of the menu
// is dark, but for the disabled one, which is grey.
TEST(RealWindow, ADisabledMenuItemIsGreyed) {
  KX_NEED_X_SESSION();
  TDrive drive("menu_open");
  drive.Steps({"mousemove --window $wid 40 40", "click 3", "mousemove --window $wid 10 10", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 1u);
  const TRect menu = RectOf(s[0].State("popup1"));
  ASSERT_GT(menu.Height(), 100);
  // Rows with text in the caption area (right of the image column), grouped into bands.
  std::vector<int> bandDarkest;
  bool inBand = false;
  for (int y = menu.Top + 2; y < menu.Bottom - 2; ++y) {
    int darkest = 255;
    for (int x = menu.Left + 34; x < menu.Right - 40; ++x)
      darkest = std::min<int>(darkest, s[0].image.GetPixel(x, y) & 0xFF);
    if (darkest < 0xC0) {
      if (!inBand) bandDarkest.push_back(255);
      bandDarkest.back() = std::min(bandDarkest.back(), darkest);
    }
    inBand = darkest < 0xC0;
  }
  int grey = 0, dark = 0;
  for (int d : bandDarkest) (d >= 0x60 && d <= 0x90 ? grey : d < 0x30 ? dark : grey) += 1;
  EXPECT_EQ(grey, 1) << "the disabled item";
  EXPECT_GE(dark, 4) << "the header and the enabled items";
}

// ---- 6. pressed and toggled are darker than normal; hover is never paler

// The "buttons" page: buttons 90 x 26 in rows of four at (6 + 96 i, 6 + 32 j): normal, hot, down,
// toggled down, flat, flat hot, disabled, focused. The mouse rests on the first one, then holds it down.
TEST(RealWindow, PressedButtonsAreDarkerAndHoverIsNeverPaler) {
  KX_NEED_X_SESSION();
  TDrive drive("buttons");
  drive.Steps({"mousemove --window $wid 200 67", "snap", "mousemove --window $wid 50 19", "snap", "mousedown 1",
               "snap", "mouseup 1"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 3u);
  const TRect first = Bounds(6 + 3, 6 + 3, 84, 20), toggled = Bounds(6 + 3 * 96 + 3, 6 + 3, 84, 20);
  const double normal = MeanLuminance(s[0].image, first);
  EXPECT_LE(MeanLuminance(s[1].image, first), normal + 0.005) << "hover";
  EXPECT_LT(MeanLuminance(s[2].image, first), normal - 0.02) << "pressed";
  EXPECT_LT(MeanLuminance(s[0].image, toggled), normal - 0.02) << "toggled down";
  EXPECT_EQ(DifferentPixels(s[0].image, Reference("buttons"), Rect(0, 0, 6 + 4 * 96, 6 + 2 * 32)), 0);
}

// The arrows of scroll bars, the check box's box and the split button's arrow keep their dark glyphs
// under the mouse.
TEST(RealWindow, HoverKeepsGlyphsDark) {
  KX_NEED_X_SESSION();
  struct TCase {
    const char* page;
    TPoint point;  // where the mouse rests
    TRect glyph;   // the glyph's cell
  } cases[] = {{"scroll_bars", {6 + 200 - 8, 6 + 8}, Bounds(6 + 200 - 17, 6, 17, 17)},
               {"check_boxes", {60, 16}, Bounds(6, 6, 21, 21)},
               {"group_boxes", {12 + 180 + 110, 12 + 90 + 13}, Bounds(12 + 180 + 100, 12 + 90, 20, 26)}};
  for (const TCase& c : cases) {
    TDrive drive(c.page);
    drive.Steps({"mousemove --window $wid 1 1", "snap", "mousemove --window $wid " + std::to_string(c.point.X) + " " +
                                                            std::to_string(c.point.Y), "snap"});
    const auto s = drive.Run();
    ASSERT_EQ(s.size(), 2u) << c.page;
    auto darkest = [&](const TBitmap& b) {
      int d = 255;
      for (int y = c.glyph.Top; y < c.glyph.Bottom; ++y)
        for (int x = c.glyph.Left; x < c.glyph.Right; ++x) d = std::min<int>(d, b.GetPixel(x, y) & 0xFF);
      return d;
    };
    EXPECT_LE(darkest(s[1].image), darkest(s[0].image) + 8) << c.page << ": the glyph stays as dark";
    EXPECT_LE(MeanLuminance(s[1].image, c.glyph), MeanLuminance(s[0].image, c.glyph) + 0.005) << c.page;
  }
}

// ---- 7. scroll steps: a line, a page less a line, the wheel three lines

// The "scroll_panel" page: rows of 18 pixels in a panel at (6, 6) 220 x 140 whose vertical bar stands at
// 40 of 400 with a page of 120.
TEST(RealWindow, ScrollPanelsStepByLinesAndPages) {
  KX_NEED_X_SESSION();
  TDrive drive("scroll_panel");
  const std::string arrowDown = "mousemove --window $wid " + std::to_string(6 + 220 - 2 - 8) + " " + std::to_string(6 + 140 - 2 - 17 - 8);
  drive.Steps({"mousemove --window $wid 80 60", "snap", arrowDown, "click 1", "snap", "mousemove --window $wid 80 60",
               "click 5", "snap", "mousemove --window $wid " + std::to_string(6 + 220 - 2 - 8) + " 110", "click 1",
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].State("panel0v"), "40");
  EXPECT_EQ(s[1].State("panel0v"), "58") << "an arrow click steps one row";
  EXPECT_EQ(s[2].State("panel0v"), std::to_string(58 + 3 * 18)) << "a wheel notch, three rows";
  EXPECT_EQ(s[3].State("panel0v"), std::to_string(58 + 3 * 18 + 120 - 18))
      << "a click on the track pages by the visible 120 pixels less a row";
  // One row's step moves the rows' picture by one row.
  const TRect rows = Bounds(8, 8 + 18, 150, 80);
  int moved = 0;
  for (int y = rows.Top; y < rows.Bottom; ++y)
    for (int x = rows.Left; x < rows.Right; ++x) moved += s[1].image.GetPixel(x, y) != s[0].image.GetPixel(x, y + 18);
  EXPECT_EQ(moved, 0);
}

// The "label_scroll_box" page: a scroll box (160 x 100 at 162, 6) holding panels, not lines, shown from
// (30, 20) of its 260 x 180 inner panel. It steps by a readable 20 pixels, the wheel three of them, a page
// by the visible height less a step.
TEST(RealWindow, ScrollBoxesStepByAReadableLine) {
  KX_NEED_X_SESSION();
  TDrive drive("label_scroll_box");
  drive.Steps({"mousemove --window $wid 312 16", "click 1", "snap",        // the up arrow
               "mousemove --window $wid 240 50", "click 5", "snap", "click 5", "snap",  // the wheel
               "mousemove --window $wid 312 28", "click 1", "snap",        // the track above the thumb
               "mousemove --window $wid 172 96", "click 1", "snap"});      // the left arrow
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 5u);
  const int page = std::atoi(s[0].State("panel0vpage").c_str()), end = std::atoi(s[0].State("panel0vmax").c_str()) - page;
  ASSERT_GT(page, 40);
  EXPECT_EQ(s[0].State("panel0v"), "0") << "one step up from 20";
  EXPECT_EQ(s[1].State("panel0v"), "60") << "a wheel notch, three steps";
  EXPECT_EQ(s[2].State("panel0v"), std::to_string(std::min(end, 120)));
  EXPECT_EQ(s[3].State("panel0v"), std::to_string(std::min(end, 120) - (page - 20))) << "a page less a step";
  EXPECT_EQ(s[4].State("panel0h"), "10") << "one step left from 30";
}

// ---- 8. the grids' page keys

TEST(RealWindow, GridsAnswerPageHomeAndEndKeys) {
  KX_NEED_X_SESSION();
  // The cell grid: six columns and six rows, the current cell (1, 0), the focus on it.
  TDrive cells("cell_grid");
  cells.Steps({"key End", "snap", "key ctrl+Home", "snap", "key Next", "snap", "key ctrl+End", "snap", "key Prior",
               "snap", "key Home", "snap"});
  const auto c = cells.Run();
  ASSERT_EQ(c.size(), 6u);
  const char* expected[] = {"5,0", "1,0", "1,5", "5,5", "5,0", "1,0"};
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].State("cell"), expected[i]) << i;
  // The first-generation grid: five rows shown of twenty, the focus cell (2, 1); the rows follow it.
  TDrive ext("ext_grid");
  ext.Steps({"key Next", "snap", "key Next", "snap", "key ctrl+End", "snap", "key Prior", "snap", "key ctrl+Home", "snap"});
  const auto e = ext.Run();
  ASSERT_EQ(e.size(), 5u);
  const char* cells2[] = {"2,5", "2,9", "2,19", "2,15", "1,0"};
  const char* tops[] = {"1", "5", "15", "15", "0"};
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].State("cell"), cells2[i]) << i;
    EXPECT_EQ(e[i].State("toprow"), tops[i]) << i;
  }
}

// ---- 9. icons keep their edges

// The tool bar page shows 16 x 16 icons at their own size in larger buttons and the error box its
// 16 x 16 icon in its 32-pixel image panel, enlarged twice keeping its edges (the value model's tests
// pin the enlargement); the real window draws them as the headless pages do. At twice its size every pixel of the error icon is a
// clean 2 x 2 block: a smoothing filter would blur its edges across the blocks.
TEST(RealWindow, IconsDrawnLargerStayCrisp) {
  KX_NEED_X_SESSION();
  for (const char* page : {"tool_bar", "error_box"}) {
    TDrive drive(page);
    drive.Steps({"mousemove --window $wid 370 190", "snap"});
    const auto s = drive.Run();
    ASSERT_EQ(s.size(), 1u) << page;
    const TBitmap reference = Reference(page);
    EXPECT_EQ(DifferentPixels(s[0].image, reference, Rect(0, 0, reference.Width(), reference.Height())), 0) << page;
    if (std::string(page) != "error_box") continue;
    const TRect icon = Bounds(113, 73, 32, 32);
    int mixedBlocks = 0, coloured = 0;
    for (int y = icon.Top; y < icon.Bottom; y += 2)
      for (int x = icon.Left; x < icon.Right; x += 2) {
        const TColor c = s[0].image.GetPixel(x, y);
        coloured += c != 0xFFFFFF;
        mixedBlocks += s[0].image.GetPixel(x + 1, y) != c || s[0].image.GetPixel(x, y + 1) != c ||
                       s[0].image.GetPixel(x + 1, y + 1) != c;
      }
    EXPECT_GT(coloured, 100) << "the icon is there";
    EXPECT_EQ(mixedBlocks, 0);
  }
}

// ---- 10. an edit's usual editing

TEST(RealWindow, AnEditEditsAsTheDesktopsEditsDo) {
  KX_NEED_X_SESSION();
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  TDrive drive("edits");
  const std::string clip = (drive.Folder() / "clip.txt").string();
  const std::string x = std::to_string(kEditX), y = EditY(1);
  drive.Steps({"mousemove --window $wid " + x + " " + y, "click 1", "key End", "key ctrl+Left", "snap",
               "key ctrl+shift+Left", "snap",
               // A double click on "поле" selects the word; Ctrl+X cuts it; Ctrl+Z brings it back.
               "mousemove --window $wid 90 " + y, "click --repeat 2 --delay 60 1", "snap", "key ctrl+Cyrillic_che",
               "sh:xclip -o -selection clipboard > '" + clip + "'", "snap", "key ctrl+Cyrillic_ya", "snap",
               // A click puts the caret at the point; Shift with a click stretches the selection.
               "mousemove --window $wid 16 " + y, "click 1", "snap", "keydown shift", "mousemove --window $wid 50 " + y,
               "click 1", "keyup shift", "snap", "key shift+Delete", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0].State("caret"), "9") << "Ctrl+Left: the start of \"поле\"";
  EXPECT_EQ(s[1].State("selection"), "9,7") << "Ctrl+Shift+Left selects the word before";
  EXPECT_EQ(s[2].State("selection"), "9,13") << "the double-clicked word";
  EXPECT_EQ(s[3].State("text"), "Текст в ");
  EXPECT_EQ(ReadFile(clip), "поле");
  EXPECT_EQ(s[4].State("text"), "Текст в поле");
  const int clicked = std::atoi(s[5].State("caret").c_str());
  EXPECT_GE(clicked, 1);
  EXPECT_LE(clicked, 3) << "the caret where the click was, not all selected";
  EXPECT_EQ(Numbers(s[5].State("selection")).at(0), Numbers(s[5].State("selection")).at(1));
  const auto stretched = Numbers(s[6].State("selection"));
  ASSERT_EQ(stretched.size(), 2u);
  EXPECT_EQ(stretched[0], clicked);
  EXPECT_GT(stretched[1], clicked + 2);
  const int cut = stretched[1] - stretched[0];
  EXPECT_EQ(Characters(s[7].State("text")), 12 - cut);
  EXPECT_EQ(Characters(s[7].State("clipboard")), cut) << "Shift+Delete cut it";
}

// A read-only edit takes the focus but gives nothing to Ctrl+X or Shift+Delete: its text stays as it was
// and the clipboard keeps what another program put there.
TEST(RealWindow, AReadOnlyEditCutsNothing) {
  KX_NEED_X_SESSION();
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
  TDrive drive("edits");
  const std::string x = std::to_string(kEditX), y = EditY(4);
  drive.Steps({"sh:printf '%s' 'прежнее' | xclip -selection clipboard", "mousemove --window $wid " + x + " " + y,
               "click 1", "snap", "key ctrl+Cyrillic_che", "key shift+Delete", "key ctrl+shift+Left",
               "key shift+Delete", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("focus"), "TKxEdit");
  const TRect edit = RectOf(s[0].State("bounds"));
  EXPECT_EQ(edit.TopLeft(), (TPoint{8, 128}));
  EXPECT_EQ(s[1].State("clipboard"), "прежнее");
  EXPECT_EQ(DifferentPixels(s[0].image, s[1].image, edit), 0) << "the text stays whole";
  // Inside its frame (focused, with the focus mark at the right) its text shows as on the headless page.
  const TBitmap reference = Reference("edits");
  EXPECT_EQ(DifferentPixels(s[1].image, reference, Rect(edit.Left + 2, edit.Top + 2, edit.Right - 10, edit.Bottom - 2)), 0);
}

}  // namespace
}  // namespace kx::testing
