// The designer gallery's pages against their references in data/gallery/, and pages in a real window under
// a virtual X server: the start of a font name typed into the combo opens its list on that font, and the
// property toolbar's editors are used as a new user would.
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

TEST(DesignerGallery, PagesMatchTheirReferences) {
  EXPECT_EQ(CheckGalleryPages(DesignerGallery(), KX_TEST_DATA_DIR "/gallery"), 21);  // every page wrote its shot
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

}  // namespace
}  // namespace kx::testing
