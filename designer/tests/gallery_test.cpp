// The designer gallery's pages against their references in data/gallery/, and pages in a real window under
// a virtual X server: the start of a font name typed into the combo opens its list on that font, the
// property toolbar's editors and the property grid are used as a new user would, and the Gantt band dialog
// of the data parts gallery edits its band through the designer's property grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/tests/window_driver.h"
#include "controls/tests/x_session.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

std::filesystem::path DesignerGallery() { return GalleryProgram().parent_path() / "kx_designer_gallery"; }
std::filesystem::path DataPartsGallery() { return GalleryProgram().parent_path() / "kx_dataparts_gallery"; }

TEST(DesignerGallery, PagesMatchTheirReferences) {
  EXPECT_EQ(CheckGalleryPages(DesignerGallery(), KX_TEST_DATA_DIR "/gallery"), 23);  // every page wrote its shot
}

TEST(DesignerGallery, TypingAFontNamesStartOpensTheListOnThatFont) {
  KX_NEED_X_SESSION();
  TDrive drive("font_combo", DesignerGallery());
  drive.Steps({"snap", "type 'Ti'", "snap", "key Return", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].State("combo"), "");
  EXPECT_EQ(s[0].State("popup1"), "");
  // The list dropped down in recent mode, the typed start found.
  EXPECT_EQ(s[1].State("hot"), "Times New Roman");
  EXPECT_NE(s[1].State("popup1"), "");
  // Enter takes it: the combo shows it and it became the most recent font.
  EXPECT_EQ(s[2].State("combo"), "Times New Roman");
  EXPECT_EQ(s[2].State("recent"), "DejaVu Sans Mono|Arial|DejaVu Serif|Times New Roman");
}

// A new user on the property editors' toolbar: takes red from the colour button's grid, another colour
// through "Другой цвет" typed as a code in the colour dialog, types a font size and picks the bottom-right
// text alignment.
TEST(DesignerGallery, TheToolbarEditorsTakeAGridColourATypedColourAFontSizeAndAnAlignment) {
  KX_NEED_X_SESSION();
  TDrive drive("prop_editors", DesignerGallery());
  const std::string snaps = (drive.Folder() / "snaps").string();
  const auto clickAt = [](int x, int y) {
    return "mousemove --window $wid " + std::to_string(x) + " " + std::to_string(y);
  };
  // The toolbar row: the colour button at (8, 8), the alignment button at (44, 8), both 30 by 30, the font
  // size combo from (116, 10); a drop-down opens under its button.
  drive.Steps({"snap", clickAt(23, 23), "click 1", "wait state popup1!=", clickAt(45, 84), "click 1",
               "wait state color=0000FF", "snap",
               clickAt(23, 23), "click 1", "wait state popup1!=", clickAt(58, 126), "click 1", "wait state code!=",
               "snap",
               "sh:xdotool mousemove --window $wid $(sed -n 's/^code=//p' '" + snaps + "/state-3.txt') click 1",
               "type 'FF8000'",
               "sh:xdotool mousemove --window $wid $(sed -n 's/^ok=//p' '" + snaps + "/state-3.txt') click 1",
               "wait state code=", "snap",
               clickAt(140, 22), "click 1", "key ctrl+a", "type '18'", "key Tab", "wait state size=18",
               clickAt(59, 23), "click 1", "wait state popup1!=", clickAt(127, 121), "click 1", "wait state align=36",
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].State("color"), "00C0FF");
  EXPECT_EQ(s[0].State("size"), "10");
  EXPECT_EQ(s[1].State("color"), "0000FF");
  EXPECT_EQ(s[1].State("popup1"), "") << "the drop-down closed with the choice";
  EXPECT_NE(s[2].State("code"), "") << "the colour dialog is open";
  EXPECT_EQ(s[3].State("color"), "FF8000");
  EXPECT_EQ(s[4].State("size"), "18");
  EXPECT_EQ(s[4].State("align"), "36");
}

// A driver step setting x and y to the point the state line `key` of snapshot `shot` (in `snaps`) gives.
std::string PointOf(const std::string& snaps, int shot, const std::string& key) {
  return "sh:set -- $(sed -n 's/^" + key + "=//p' '" + snaps + "/state-" + std::to_string(shot) + ".txt'); x=$1; y=$2";
}

// A new user on the property grid over a panel and a label (both selected at first), in the Russian
// layout: a click on the label selects it alone and the grid shows its text rows; a caption typed in
// Russian reaches the label; Ctrl and a click add the panel, and the text rows go; a background colour
// taken from the colour row's list reaches both; a click on the frame group's header collapses it and its
// twin in the editors' column; the splitter dragged to the left narrows the names column. Where to click
// is read from the state written with each snapshot. With KX_DESIGNER_SCREENSHOTS set the shots are saved
// there.
TEST(DesignerGallery, ThePropertyGridSelectsTypesInRussianColoursCollapsesAndSplits) {
  KX_NEED_X_SESSION();
  TDrive drive("prop_grid", DesignerGallery());
  const std::string snaps = (drive.Folder() / "snaps").string();
  const auto pointOf = [&snaps](int shot, const std::string& key) { return PointOf(snaps, shot, key); };
  const std::string moveThere = "mousemove --window $wid $x $y";
  drive.Snap();  // 1: both selected
  drive.Steps({pointOf(1, "labelat"), moveThere, "click 1", "wait state selected=Надпись", "snap"});  // 2
  drive.Steps({pointOf(2, "textat"), moveThere, "click 1", "key ctrl+Cyrillic_ef", "type 'Итог за декабрь'",
               "key Return", "wait state labeltext=Итог за декабрь", "snap"});  // 3
  drive.Steps({pointOf(1, "panelat"), moveThere, "keydown Control_L", "click 1", "keyup Control_L",
               "wait state selected=Панель,Надпись", "snap"});  // 4
  drive.Steps({pointOf(4, "colorat"), moveThere, "click 1", "wait state popup1!=", "snap"});  // 5: the colour list
  // The third colour of the list (green; the items are 24 pixels apart).
  drive.Steps({"sh:set -- $(sed -n 's/^popup1=//p' '" + snaps + "/state-5.txt' | tr , ' '); x=$(($1 + $3 / 2)); "
               "y=$(($2 + 12 + 24 * 2))",
               moveThere, "click 1", "wait state popup1=", "snap"});  // 6
  drive.Steps({pointOf(6, "frameat"), moveThere, "click 1", "wait state frame=0", "snap"});  // 7
  drive.Steps({pointOf(7, "splitterat"), moveThere, "mousedown 1", "sh:xdotool mousemove --window $wid $((x - 30)) $y",
               "sh:xdotool mousemove --window $wid $((x - 60)) $y", "mouseup 1", "snap"});  // 8
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0].State("selected"), "Панель,Надпись");
  EXPECT_EQ(s[0].State("header"), "Выделено 2 объектов");
  EXPECT_EQ(s[0].State("textat"), "") << "no text row for a panel";
  EXPECT_EQ(s[1].State("header"), "Надпись");
  EXPECT_NE(s[1].State("textat"), "");
  EXPECT_EQ(s[2].State("labeltext"), "Итог за декабрь");
  EXPECT_EQ(s[3].State("header"), "Выделено 2 объектов");
  EXPECT_EQ(s[3].State("textat"), "") << "the text rows hidden again";
  EXPECT_EQ(s[3].State("labeltext"), "Итог за декабрь");
  EXPECT_NE(s[4].State("popup1"), "");
  EXPECT_EQ(s[5].State("panelcolor"), "008000") << "green taken from the list";
  EXPECT_EQ(s[5].State("labelcolor"), s[5].State("panelcolor")) << "the colour reaches both";
  EXPECT_EQ(s[5].State("frame"), "1");
  EXPECT_EQ(s[6].State("frame"), "0");
  EXPECT_EQ(s[6].State("frametwin"), "0") << "the twin collapses with it";
  const auto xOf = [](const std::string& point) { return point.empty() ? -1 : std::stoi(point); };
  const int before = xOf(s[6].State("splitterat")), after = xOf(s[7].State("splitterat"));
  EXPECT_GT(before, 0);
  EXPECT_NEAR(after, before - 60, 4) << "the splitter follows the drag";
  if (const char* folder = std::getenv("KX_DESIGNER_SCREENSHOTS"))
    for (size_t i = 0; i < s.size(); ++i)
      s[i].image.SaveToFile((std::filesystem::path(folder) / ("prop-grid-" + std::to_string(i + 1) + ".png")).string());
}

// The Gantt band dialog of the data parts, with the designer's services installed: its "Визуальные свойства"
// page shows the band's entries in the designer's property grid. A new user takes "Внутри по центру" from
// the label place row's list, collapses the label group to reach the band's own rows and takes green from
// the colour row's list; each reaches the band at once (the page's preview follows), and OK keeps them.
// With KX_DESIGNER_SCREENSHOTS set the shots are saved there.
TEST(DesignerGallery, TheGanttBandDialogEditsItsBandThroughThePropertyGrid) {
  KX_NEED_X_SESSION();
  TDrive drive("gantt_band_grid", DataPartsGallery());
  const std::string snaps = (drive.Folder() / "snaps").string();
  const auto pointOf = [&snaps](int shot, const std::string& key) { return PointOf(snaps, shot, key); };
  // The middle of item `index` of a drop-down list of `count` items, the list's place from snapshot `shot`.
  const auto listItem = [&snaps](int shot, int index, int count) {
    return "sh:set -- $(sed -n 's/^popup1=//p' '" + snaps + "/state-" + std::to_string(shot) +
           ".txt' | tr , ' '); x=$(($1 + $3 / 2)); y=$(($2 + $4 * " + std::to_string(2 * index + 1) + " / " +
           std::to_string(2 * count) + "))";
  };
  const std::string moveThere = "mousemove --window $wid $x $y";
  drive.Snap();  // 1: the visual page with the grid
  drive.Steps({pointOf(1, "placeat"), moveThere, "click 1", "wait state popup1!=", "snap"});  // 2: the places
  drive.Steps({listItem(2, 2, 3), moveThere, "click 1", "wait state labelplace=2", "snap"});  // 3
  drive.Steps({pointOf(3, "labelgroupat"), moveThere, "click 1", "wait state labelgroup=0", "snap"});  // 4
  drive.Steps({pointOf(4, "colorat"), moveThere, "click 1", "wait state popup1!=", "snap"});  // 5: the colours
  // Green, the third of the colours (their items are 24 pixels apart).
  drive.Steps({"sh:set -- $(sed -n 's/^popup1=//p' '" + snaps + "/state-5.txt' | tr , ' '); x=$(($1 + $3 / 2)); "
               "y=$(($2 + 12 + 24 * 2))",
               moveThere, "click 1", "wait state bandcolor=008000", "snap"});  // 6
  drive.Steps({pointOf(6, "okat"), moveThere, "click 1", "wait state shown=0", "snap"});  // 7: applied
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0].State("bandcolor"), "E0A040");
  EXPECT_EQ(s[0].State("labelplace"), "1");
  EXPECT_NE(s[0].State("placeat"), "") << "the grid shows the band's label place";
  EXPECT_EQ(s[2].State("labelplace"), "2") << "the place reaches the band at once";
  EXPECT_EQ(s[3].State("labelgroup"), "0");
  EXPECT_NE(s[3].State("colorat"), "");
  EXPECT_EQ(s[5].State("bandcolor"), "008000") << "the colour reaches the band at once";
  EXPECT_EQ(s[5].State("previewcolor"), "008000") << "and the page's preview follows";
  EXPECT_EQ(s[6].State("shown"), "0");
  EXPECT_EQ(s[6].State("bandcolor"), "008000") << "OK keeps what the grid changed";
  EXPECT_EQ(s[6].State("labelplace"), "2");
  if (const char* folder = std::getenv("KX_DESIGNER_SCREENSHOTS"))
    for (size_t i = 0; i < s.size(); ++i)
      s[i].image.SaveToFile((std::filesystem::path(folder) / ("gantt-band-grid-" + std::to_string(i + 1) + ".png")).string());
}

}  // namespace
}  // namespace kx::testing
