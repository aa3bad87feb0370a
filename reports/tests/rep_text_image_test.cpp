// The image field: pictures fitted into the field's box keeping their proportions and written as
// Windows bitmaps whatever the name's extension; an empty value deletes the file; values that are not
// pictures are refused with a clear error.
#include <gtest/gtest.h>

#include "foundation/cells.h"
#include "platform/tests/error_text.h"
#include "reports/tests/rep_text_fixture.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

class RepTextImageTest : public RepTextFixture {
 protected:
  void SetUp() override {
    RepTextFixture::SetUp();
    InitImageUnit();
    NewPage();
    TRepTextLine* line = Line(false);
    part = Field<TRepTextImageField>(line, "", &field);
  }
  void TearDown() override {
    RepTextFixture::TearDown();
    DoneImageUnit();
  }
  // An external value holding the bytes.
  void Value(std::string bytes) {
    part->MakeAtom = [bytes] {
      auto atom = std::make_unique<TAtomExternal>();
      atom->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
      return atom;
    };
  }
  // The bytes of an image cell of a w x h red picture.
  static std::string Picture(int32_t w, int32_t h) {
    TKxBitmap bitmap;
    bitmap.Width = w;
    bitmap.Height = h;
    bitmap.SetFrameCount(1);
    uint8_t* p = bitmap.FramePixels(0);
    for (int32_t i = 0; i < w * h; ++i) {
      p[i * 4 + 2] = 255;
      p[i * 4 + 3] = 255;
    }
    TCellPtr cell(bitmap.ToCell());
    return std::string(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
  }
  // "BM", then width and height of the bitmap's info header; {-1, -1} for a file that is no bitmap.
  std::pair<int32_t, int32_t> BitmapSize(const std::string& name) const {
    const std::string b = Bytes(name);
    if (b.size() < 26 || b.compare(0, 2, "BM") != 0) return {-1, -1};
    const auto at = [&](size_t o) {
      return static_cast<int32_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8 |
                                  static_cast<uint8_t>(b[o + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[o + 3])) << 24);
    };
    return {at(18), std::abs(at(22))};
  }

  TRepTextImageField* field = nullptr;
  TRepTextTestPart* part = nullptr;
};

TEST_F(RepTextImageTest, PicturesAreFittedIntoTheBoxKeepingTheirProportions) {
  struct TCase {
    int32_t w, h, boxW, boxH;
    std::pair<int32_t, int32_t> written;
  };
  for (const TCase& c : {TCase{320, 240, 640, 480, {640, 480}}, TCase{1000, 1000, 640, 480, {480, 480}},
                         TCase{3, 2, 5, 100, {5, 3}}}) {  // 3.333 rounds to 3
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Value(Picture(c.w, c.h));
    field->SetWidth(c.boxW);
    field->SetHeight(c.boxH);
    PrintTextPage(*page);
    EXPECT_EQ(BitmapSize("img.bmp"), c.written);
  }
  EXPECT_TRUE(notices.empty());  // nothing went into a text file
}

TEST_F(RepTextImageTest, TheFitRoundsHalvesToEvenAndANonPositiveSideCountsAsZero) {
  EXPECT_EQ(FitTextImageSize(4, 2, 5, 100), (TSize{5, 2}));   // 2.5 -> 2
  EXPECT_EQ(FitTextImageSize(4, 6, 6, 100), (TSize{6, 9}));   // 1.5 x 6 = 9
  EXPECT_EQ(FitTextImageSize(0, 10, 640, 480), (TSize{0, 0}));
  EXPECT_EQ(FitTextImageSize(10, 10, -5, 480), (TSize{0, 0}));
}

TEST_F(RepTextImageTest, AnyExtensionGetsAWindowsBitmapAndAnEmptyValueDeletesTheFile) {
  field->SetFileName("pics/photo.jpg");
  Value(Picture(10, 20));
  PrintTextPage(*page);
  EXPECT_EQ(BitmapSize("pics/photo.jpg"), (std::pair<int32_t, int32_t>{240, 480}));
  Value("");
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("pics/photo.jpg"), "<missing>");
  PrintTextPage(*page);  // nothing to delete: no error
}

TEST_F(RepTextImageTest, ValuesThatAreNoPicturesStopTheGenerationWithAClearError) {
  part->MakeAtom = [] { return std::make_unique<TAtomString>("photo"); };
  EXPECT_EQ(MessageOf([&] { PrintTextPage(*page); }), std::string(kTextImageNotExternal) + "TAtomString");
  std::string cell = Picture(4, 4);
  for (const std::string& bad : {std::string("xy"), std::string("\xff\xff\xff\x04" "abcd", 8),
                                 cell.substr(0, cell.size() - 1)}) {
    Value(bad);
    EXPECT_NE(MessageOf([&] { PrintTextPage(*page); }), "<nothing raised>");
  }
  std::string damaged = cell;
  damaged[damaged.size() - 1] ^= 0x55;  // the checksum no longer matches
  Value(damaged);
  EXPECT_NE(MessageOf([&] { PrintTextPage(*page); }), "<nothing raised>");
  EXPECT_EQ(Bytes("img.bmp"), "<missing>");
}

}  // namespace
}  // namespace kx::testing
