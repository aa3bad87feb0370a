// The advanced import dialog: reading the picture, the frame count as typed, the division, and the image
// cell OK makes (frames, flags, speed, mode), with its refusals.
#include "designdialogs/image_import_dialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/kx_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "values/picture_codecs.h"

namespace kx::test {
namespace {

class ImageImportDialogTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    DialogFixture::SetUp();
    dialog = new TKxImageImportDialog(form);
    dialog->SetParent(desktop);
  }
  void TearDown() override {
    dialog->Free();
    Run();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // A picture file written into the temporary folder.
  std::string PngFile(const std::string& name, int width, int height, bool alpha) {
    TPicture picture;
    picture.Allocate(width, height, alpha ? 32 : 24);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = picture.Row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 7;
        p[3] = alpha ? 128 : 255;
      }
    const std::string path = (tmp.Path() / name).string();
    std::ofstream(path, std::ios::binary) << EncodePng(picture);
    return path;
  }
  void TypeFrames(std::string_view text) { dialog->FrameCountEdit()->Text().SetText(text); }

  TKxImageImportDialog* dialog = nullptr;
};

TEST_F(ImageImportDialogTest, TheFrameCountTextCountsAsOneUnlessAPositiveNumber) {
  EXPECT_EQ(dialog->FrameCount(), 3);
  EXPECT_EQ(dialog->FrameCountEdit()->Text().Text(), "3");
  // A bad text changing the count is rewritten at once to the 1 used.
  for (std::string_view typed : {"0", "-4", "abc"}) {
    TypeFrames("5");
    ASSERT_EQ(dialog->FrameCount(), 5);
    TypeFrames(typed);
    EXPECT_EQ(dialog->FrameCount(), 1) << typed;
    EXPECT_EQ(dialog->FrameCountEdit()->Text().Text(), "1") << typed;
  }
  // With the count already 1 the typed text stays.
  TypeFrames("x");
  EXPECT_EQ(dialog->FrameCount(), 1);
  EXPECT_EQ(dialog->FrameCountEdit()->Text().Text(), "x");
}

TEST_F(ImageImportDialogTest, OkCutsThePictureIntoFramesWithTheFlagsSpeedAndMode) {
  dialog->LoadPictureFile(PngFile("strip.png", 100, 10, false));
  EXPECT_EQ(dialog->NameEdit()->Text().Text(), "strip");
  EXPECT_FALSE(dialog->TransparencyBox()->Checked());  // a 24-bit picture
  // The division's lines fall every width div n pixels over the picture.
  dialog->NameEdit()->Text().SetText("walk");
  dialog->SpeedEdit()->Text().SetText("12");
  dialog->ModeCombo()->SelectByData(2);
  dialog->Apply();
  ASSERT_NE(dialog->ResultCell(), nullptr);
  EXPECT_EQ(dialog->ResultName(), "walk");
  TKxBitmap frames(dialog->ResultCell());
  EXPECT_EQ(frames.Width, 33);  // 100 / 3: the last column is dropped
  EXPECT_EQ(frames.Height, 10);
  EXPECT_EQ(frames.FrameCount, 3);
  EXPECT_EQ(frames.Flags, kImageJpeg);
  EXPECT_EQ(frames.Speed, 12);
  EXPECT_EQ(frames.Mode, kAnimBackAndForth);
  // Vertical division with transparency: rows are cut and both flags are set.
  dialog->VerticalButton()->SetChecked(true);
  EXPECT_FALSE(dialog->Horizontal());
  TypeFrames("2");
  dialog->TransparencyBox()->SetChecked(true);
  dialog->Apply();
  TKxBitmap rows(dialog->ResultCell());
  EXPECT_EQ(rows.Width, 100);
  EXPECT_EQ(rows.Height, 5);
  EXPECT_EQ(rows.Flags, kImageJpeg | kImageAlpha);
}

TEST_F(ImageImportDialogTest, RefusalsLeaveThePictureAndTheResultAsTheyWere) {
  // No picture yet.
  EXPECT_THROW(dialog->Apply(), EKxException);
  EXPECT_EQ(dialog->ResultCell(), nullptr);
  // A picture with alpha checks "прозрачность" and gets the alpha flag.
  dialog->LoadPictureFile(PngFile("glass.png", 6, 4, true));
  EXPECT_TRUE(dialog->TransparencyBox()->Checked());
  TypeFrames("1");
  dialog->Apply();
  TKxBitmap glass(dialog->ResultCell());
  EXPECT_EQ(glass.Flags, kImageAlpha);
  const std::string before(reinterpret_cast<const char*>(dialog->ResultCell()), GetCellSize(dialog->ResultCell()));
  // A speed that is no number fails the apply and keeps the result.
  dialog->SpeedEdit()->Text().SetText("fast");
  EXPECT_THROW(dialog->Apply(), EKxException);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog->ResultCell()), GetCellSize(dialog->ResultCell())),
            before);
  // A file that does not decode, or a kind the dialog does not read, keeps the picture there was.
  const std::string broken = (tmp.Path() / "broken.png").string();
  std::ofstream(broken, std::ios::binary) << "\x89PNG broken";
  EXPECT_THROW(dialog->LoadPictureFile(broken), EKxException);
  EXPECT_THROW(dialog->LoadPictureFile((tmp.Path() / "cell.kxi").string()), EKxException);
  ASSERT_TRUE(dialog->Picture().has_value());
  EXPECT_EQ(dialog->Picture()->Width, 6);
}

}  // namespace
}  // namespace kx::test
