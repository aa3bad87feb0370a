// The designer gallery's page against its reference in data/gallery/, and the page in a real window under
// a virtual X server: it shows what the headless page shows before the list drops down, and the start of
// a font name typed into the combo opens its list on that font.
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
  EXPECT_EQ(CheckGalleryPages(DesignerGallery(), KX_TEST_DATA_DIR "/gallery"), 1);  // the page wrote its shot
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

}  // namespace
}  // namespace kx::testing
