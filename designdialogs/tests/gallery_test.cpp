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

TEST(DesignDialogsGallery, PagesMatchTheirReferences) {
  EXPECT_EQ(CheckGalleryPages(DesignDialogsGallery(), KX_TEST_DATA_DIR "/gallery"), 16);  // every page wrote its shot
}

// The creation dialog in a real window: a name typed in the Russian layout replaces the proposed one, and
// the window shows what the headless page shows before the typing.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheCreationDialog) {
  KX_NEED_X_SESSION();
  TDrive drive("form_create", DesignDialogsGallery());
  drive.Steps({"snap", "mousemove --window $wid 200 113", "click 1", "key ctrl+Cyrillic_ef", "type 'Счёт клиента'",
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("name"), "Печать списка");
  TBitmap reference;
  reference.LoadFromFile(Reference("form_create"));
  EXPECT_EQ(DifferentPixels(s[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
  EXPECT_EQ(s[1].State("name"), "Счёт клиента");
}

// The visual property editor in a real window: a text typed in the Russian layout into its "Текст" memo
// replaces the caption of the panel it edits at once, and the window shows what the headless page shows.
TEST(DesignDialogsGallery, TextTypedIntoTheVisualEditorReachesTheEditedPanel) {
  KX_NEED_X_SESSION();
  TDrive drive("visual_editor", DesignDialogsGallery());
  drive.Steps({"snap", "mousemove --window $wid 300 270", "click 1", "key ctrl+Cyrillic_ef", "type 'Склад'", "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("label"), "Метка");
  TBitmap reference;
  reference.LoadFromFile(Reference("visual_editor"));
  EXPECT_EQ(DifferentPixels(s[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
  EXPECT_EQ(s[1].State("label"), "Склад");
}

// The data-source properties in a real window: a name typed in the Russian layout replaces the source's
// name in "Имя", and the window shows what the headless page shows.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheDataSourceProperties) {
  KX_NEED_X_SESSION();
  TDrive drive("ds_props", DesignDialogsGallery());
  drive.Steps({"snap", "mousemove --window $wid 350 130", "click 1", "key ctrl+Cyrillic_ef", "type 'Штат отдела'",
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("dsname"), "Заказы");
  TBitmap reference;
  reference.LoadFromFile(Reference("ds_props"));
  EXPECT_EQ(DifferentPixels(s[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
  EXPECT_EQ(s[1].State("dsname"), "Штат отдела");
}

// The attribute properties dialog in a real window: a name typed in the Russian layout over the selected
// one reaches its "Имя" edit, and the window shows what the headless page shows before the typing.
TEST(DesignDialogsGallery, ANameTypedInTheRussianLayoutReachesTheAttributeProperties) {
  KX_NEED_X_SESSION();
  TDrive drive("attr_props_relation", DesignDialogsGallery());
  drive.Steps({"snap", "mousemove --window $wid 620 112", "click 1", "key ctrl+Cyrillic_ef", "type 'Сотрудники'",
               "snap"});
  const auto s = drive.Run();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].State("attrname"), "Работники");
  TBitmap reference;
  reference.LoadFromFile(Reference("attr_props_relation"));
  EXPECT_EQ(DifferentPixels(s[0].image, reference, {0, 0, reference.Width(), reference.Height()}), 0);
  EXPECT_EQ(s[1].State("attrname"), "Сотрудники");
}

}  // namespace
}  // namespace kx::testing
