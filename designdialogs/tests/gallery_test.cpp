// The design-dialog gallery's pages against the references in data/gallery/, and one page shown in a
// real window under a virtual X server, which must show what the headless page shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/tests/window_driver.h"
#include "controls/tests/x_session.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

std::filesystem::path DesignDialogsGallery() {
  return GalleryProgram().parent_path() / "kx_designdialogs_gallery";
}

std::string Reference(const std::string& page) { return std::string(KX_TEST_DATA_DIR "/gallery/") + page + ".png"; }

// Shows gallery page `page` in a real window, clicks at (x, y) of it and types `typed` in the Russian layout:
// before the typing the window shows what the headless page shows and the state line `key` holds `before`;
// after it, `typed`.
void CheckTypedInTheRussianLayout(const std::string& page, int x, int y, const std::string& key,
                                  const std::string& before, const std::string& typed) {
  TDrive drive(page, DesignDialogsGallery());
  drive.Steps({"snap", "mousemove --window $wid " + std::to_string(x) + " " + std::to_string(y), "click 1",
               "key ctrl+Cyrillic_ef", "type '" + typed + "'", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State(key), before);
  TBitmap reference;
  reference.LoadFromFile(Reference(page));
  EXPECT_EQ(DifferentPixels(s[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
  EXPECT_EQ(s[1].State(key), typed);
}

TEST(DesignDialogsGallery, PagesMatchTheirReferences) {
  EXPECT_EQ(CheckGalleryPages(DesignDialogsGallery(), KX_TEST_DATA_DIR "/gallery"), 26);  // every page wrote its shot
}

// The creation dialog in a real window: a name typed in the Russian layout replaces the proposed one, and
// the window shows what the headless page shows before the typing.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheCreationDialog) {
  KX_NEED_X_SESSION();
  CheckTypedInTheRussianLayout("form_create", 200, 113, "name", "Печать списка", "Счёт клиента");
}

// The visual property editor in a real window: a text typed in the Russian layout into its "Текст" memo
// replaces the caption of the panel it edits at once, and the window shows what the headless page shows.
TEST(DesignDialogsGallery, TextTypedIntoTheVisualEditorReachesTheEditedPanel) {
  KX_NEED_X_SESSION();
  CheckTypedInTheRussianLayout("visual_editor", 300, 270, "label", "Метка", "Склад");
}

// The data-source properties in a real window: a name typed in the Russian layout replaces the source's
// name in "Имя", and the window shows what the headless page shows.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheDataSourceProperties) {
  KX_NEED_X_SESSION();
  CheckTypedInTheRussianLayout("ds_props", 350, 130, "dsname", "Заказы", "Штат отдела");
}

// The attribute properties dialog in a real window: a name typed in the Russian layout over the selected
// one reaches its "Имя" edit, and the window shows what the headless page shows before the typing.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheAttributeProperties) {
  KX_NEED_X_SESSION();
  CheckTypedInTheRussianLayout("attr_props_relation", 620, 112, "attrname", "Работники", "Сотрудники");
}

}  // namespace
}  // namespace kx::testing
