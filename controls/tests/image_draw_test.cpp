// Value-model images drawn onto canvases of the window layer: the blending rules, clipping, sizes that
// draw nothing, and parts that leave the canvas showing.
#include "controls/image_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using platform::TBitmap;
using testing::MakeSolidImageCell;
using testing::MakeTestImageCell;
using testing::TMemoryImageStore;

// Draws images onto small bitmaps and reads single pixels back to check blending, clipping and
// scaling. SetUp opens the registry store before the image stores that rest on it are registered.
// A test then writes cells with PutSys, opens them by name from store 2 and draws them. Expected
// recomputes the blending in plain arithmetic, so the drawing code is compared with an independent
// result. Cells written after an image was loaded need the image unit restarted, as its cache may
// hold the earlier picture.
class ImageDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitImageUnit();
    auto res = std::make_unique<TMemoryImageStore>(std::string("Встроенные системные иконы"_cp), "res");
    res->Images["ok"].reset(MakeTestImageCell(5, 4, 1));
    ImageMan().RegisterStore(std::move(res), 1);
    RegisterRegistryImageStores();
  }
  void TearDown() override {
    // The reverse of SetUp: the image unit goes first, while the registry store beneath its stores
    // is still open.
    DoneImageUnit();
    CloseRegistryStore();
  }
  // Puts a cell into the "sys" store (registry key "SystemImages").
  static void PutSys(const std::string& name, PCell cell) {
    // Takes ownership of the cell, so callers pass a fresh one and must not free it; WriteImage
    // only gets the raw pointer.
    TCellPtr owned(cell);
    ImageMan().StoreAt(2)->WriteImage(owned.get(), name);
  }

  kx::testing::TempFolder folder_;
};

TEST_F(ImageDraw, MissingAndOverlongNamesAreLoggedEmptyImages) {
  kx::testing::TLogCapture log;
  const std::string longName(5000, 'n');
  auto image = TKxImage::CreateFromText(longName, 2);
  EXPECT_EQ(image->GetSize(), (TSize{0, 0}));
  ASSERT_EQ(log.Get().size(), 1u);
  // The full 5000-character name must appear in the message, not a shortened one.
  EXPECT_EQ(log.Get()[0], "ImageMan: Open: Не удалось загрузить изображение \"Системные иконы: " + longName + "\"");
  TBitmap canvas(4, 4);
  DrawImage(*image, canvas.Canvas(), {0, 0});  // draws nothing, raises nothing
}

TEST_F(ImageDraw, AResourceWhosePartCellIsDamagedLoadsThatPartEmptyAndKeepsItsBytes) {
  kx::testing::TLogCapture log;
  TCellPtr good(MakeTestImageCell(3, 3, 9));
  TCellPtr bad(MakeTestImageCell(3, 3, 8));
  // Flips a single bit, so the cell keeps its length and only its content is wrong.
  GetCellData(bad.get())[55] ^= 0x40;
  TKxImageResource resource;
  resource.Width = 10;
  resource.Height = 10;
  resource.Parts.push_back({{0, 0, 1000, 1000}, TCellPtr(CloneCell(good.get()))});
  // Part rectangles are in thousandths of the image: 500 of 1000 on a 10 x 10 image covers the
  // top-left 5 x 5 pixels.
  resource.Parts.push_back({{0, 0, 500, 500}, TCellPtr(CloneCell(bad.get()))});
  TCellPtr cell(MakeImageResourceCell(resource));

  auto image = TKxImage::CreateFromCell(cell.get());
  EXPECT_EQ(image->GetPart(1).SourceBitmap()->Width, 0);
  EXPECT_EQ(log.Get().size(), 1u);
  TBitmap canvas(10, 10);
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 10, 10});
  // Neither loading nor drawing may drop the damaged part's bytes: saving must give back the same
  // cell, although that part's bitmap is empty.
  TCellPtr again(image->SaveToCell());
  EXPECT_TRUE(CellsEqual(again.get(), cell.get()));
}

struct TBgr {
  int B, G, R;
};

// The blending rules, written out per pixel.
TBgr Expected(TBgr s, int a, TBgr d, const TImageParams& adj, bool alphaFlag) {
  // The order matters: tint, then gamma and brightness, then fade and alpha. Param holds blue in
  // bits 16 to 23 and red in the lowest byte. Tint 150 with 14706728 (blue 224) turns a blue of 10
  // into (150 * 224 + 106 * 10) >> 8 = 135.
  if (adj[kTintItem].Value) {
    const int g = adj[kTintItem].Value, c = adj[kTintItem].Param;
    s = {(g * ((c >> 16) & 255) + (256 - g) * s.B) >> 8, (g * ((c >> 8) & 255) + (256 - g) * s.G) >> 8,
         (g * (c & 255) + (256 - g) * s.R) >> 8};
  }
  if (adj[kGammaItem].Value || adj[kBrightnessItem].Value) {
    const int a4 = adj[kBrightnessItem].Value, b3 = adj[kGammaItem].Value;
    // Negative gamma raises the exponent and darkens: -64 gives 6, turning 200 into 59. Positive
    // gamma lowers it and brightens: 64 gives about 0.496, turning 100 into 160.
    const double c = b3 < 0 ? 1 + 10.0 * -b3 / 128 : 1 - b3 / 127.0;
    auto entry = [&](int i) {
      // Zero is handled apart because pow(0, 0) is 1, which would turn black into white at gamma
      // 127, where c is 0. With c at 1 the index is used directly, so truncation cannot lose a
      // step to rounding in pow.
      const double v = i == 0 ? a4 : a4 + (c == 1 ? i : 255 * std::pow(i / 255.0, c));
      return static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0));
    };
    s = {entry(s.B), entry(s.G), entry(s.R)};
  }
  if (adj[kFadeItem].Value || alphaFlag) {
    // o is the image's weight out of 256. Alpha 128 with fade 100 gives (156 * 128) >> 8 = 78, so
    // blue 10 over 40 becomes (178 * 40 + 78 * 10) >> 8 = 30.
    int o = alphaFlag ? a : 256;
    if (adj[kFadeItem].Value) o = ((256 - adj[kFadeItem].Value) * o) >> 8;
    s = {((256 - o) * d.B + o * s.B) >> 8, ((256 - o) * d.G + o * s.G) >> 8, ((256 - o) * d.R + o * s.R) >> 8};
  }
  return s;
}

TEST_F(ImageDraw, DrawingBlendsByTheImageRules) {
  const TBgr src{10, 100, 200}, bg{40, 80, 120};
  struct Case {
    const char* name;
    int item;
    int32_t value, param;
    bool alpha;
  } cases[] = {
      {"plain", 2, 0, 0, false},
      {"fade 150", kFadeItem, 150, 0, false},
      {"tint 150", kTintItem, 150, 14706728, false},
      {"brightness 50", kBrightnessItem, 50, 0, false},
      {"gamma 64", kGammaItem, 64, 0, false},
      {"gamma -64", kGammaItem, -64, 0, false},
      {"alpha 128", 2, 0, 0, true},
      {"alpha 128 and fade 100", kFadeItem, 100, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The alpha value 128 is stored in every case, but counts only with kImageAlpha; the cases
    // without the flag show that it is otherwise ignored.
    PutSys("px", MakeSolidImageCell(4, 3, src.B, src.G, src.R, 128, c.alpha ? kImageAlpha : 0));
    DoneImageUnit();  // a fresh cache for the changed store image
    InitImageUnit();
    RegisterRegistryImageStores();
    TBitmap canvas(8, 8);
    canvas.Canvas().Brush().SetColor(platform::RGB(bg.R, bg.G, bg.B));
    canvas.Canvas().FillRect({0, 0, 8, 8});
    auto image = TKxImage::CreateFromText("px", 2);
    image->SetAdjustment(c.item, c.value, c.param);
    DrawImage(*image, canvas.Canvas(), {2, 3});

    const TBgr e = Expected(src, 128, bg, image->Adjustments(), c.alpha);
    // The 4 x 3 image at (2, 3) covers x 2 to 5 and y 3 to 5: these are its opposite corners, and
    // the later points lie one pixel outside.
    EXPECT_EQ(canvas.GetPixel(2, 3), platform::RGB(e.R, e.G, e.B));
    EXPECT_EQ(canvas.GetPixel(5, 5), platform::RGB(e.R, e.G, e.B));
    EXPECT_EQ(canvas.GetPixel(1, 3), platform::RGB(bg.R, bg.G, bg.B));  // outside the image
    EXPECT_EQ(canvas.GetPixel(6, 3), platform::RGB(bg.R, bg.G, bg.B));
    EXPECT_EQ(canvas.GetPixel(2, 6), platform::RGB(bg.R, bg.G, bg.B));
  }
}

TEST_F(ImageDraw, DrawingIsClippedToTheCanvasAndOddSizesDrawNothing) {
  PutSys("big", MakeSolidImageCell(6, 6, 1, 2, 3));
  auto image = TKxImage::CreateFromText("big", 2);
  TBitmap canvas(4, 4);
  // Only x 0 to 2 and y 2 to 3 of the 6 x 6 image fall on the canvas, so (0, 3) must show it.
  DrawImage(*image, canvas.Canvas(), {-3, 2});
  EXPECT_EQ(canvas.GetPixel(0, 3), platform::RGB(3, 2, 1));
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 0, 5});
  DrawImageInRect(*image, canvas.Canvas(), {3, 3, 1, 1});
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 1, 1});  // below 2 x 2: nothing to draw

  auto huge = TKxImage::CreateFromText("big:big", 2);
  huge->SetSize(1 << 30, 1 << 30);
  DrawImage(*huge, canvas.Canvas(), {0, 0});  // refused, not allocated
}

TEST_F(ImageDraw, AreaASinglePartLeavesUncoveredKeepsTheCanvasNotAnEarlierImage) {
  PutSys("red", MakeSolidImageCell(8, 8, 0, 0, 255));
  PutSys("green", MakeSolidImageCell(8, 8, 0, 255, 0));
  TBitmap first(8, 8);
  DrawImage(*TKxImage::CreateFromText("red", 2), first.Canvas(), {0, 0});  // the scratch now holds red
  ASSERT_EQ(first.GetPixel(4, 4), platform::RGB(255, 0, 0));

  TBitmap canvas(8, 8);
  canvas.Canvas().Brush().SetColor(platform::clWhite);
  canvas.Canvas().FillRect({0, 0, 8, 8});
  auto green = TKxImage::CreateFromText("green", 2);
  DrawImageInRect(*green, canvas.Canvas(), {0, 0, 1, 1});  // too small to scale to: nothing drawn
  EXPECT_EQ(canvas.GetPixel(0, 0), platform::clWhite);
  green->GetMainPart().Rect = {0, 0, 500, 500};  // the part covers the top-left quarter only
  DrawImageInRect(*green, canvas.Canvas(), {0, 0, 8, 8});
  EXPECT_GT(platform::GetGValue(canvas.GetPixel(1, 1)), 240);  // green, give or take the resampling
  // Any red here would be left over from the first drawing, so this check is exact while green is
  // allowed some slack.
  EXPECT_EQ(platform::GetRValue(canvas.GetPixel(1, 1)), 0);
  EXPECT_EQ(canvas.GetPixel(6, 6), platform::clWhite);
}

TEST_F(ImageDraw, ThreePartsDrawnAt48AreSavedForTheEye) {
  PutSys("base", MakeSolidImageCell(32, 32, 200, 120, 40));
  PutSys("centre", MakeSolidImageCell(32, 32, 20, 200, 240, 255, kImageAlpha));
  PutSys("corner", MakeSolidImageCell(32, 32, 30, 30, 220));
  // Five fields give three parts, as the two empty ones between the colons add none.
  auto image = TKxImage::CreateFromText("base:centre:::corner", 2);
  ASSERT_EQ(image->GetPartCount(), 3);
  TBitmap canvas(48, 48);
  canvas.Canvas().Brush().SetColor(platform::clWhite);
  canvas.Canvas().FillRect({0, 0, 48, 48});
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 48, 48});

  // The resampling filters' weights do not add up to exactly 1, so a plain colour comes out a few
  // steps off once scaled.
  auto near = [&](int x, int y, int r, int g, int b) {
    const platform::TColor c = canvas.GetPixel(x, y);
    return std::abs(platform::GetRValue(c) - r) <= 8 && std::abs(platform::GetGValue(c) - g) <= 8 &&
           std::abs(platform::GetBValue(c) - b) <= 8;
  };
  EXPECT_TRUE(near(2, 2, 40, 120, 200));    // base
  EXPECT_TRUE(near(45, 45, 220, 30, 30));   // bottom-right corner part
  EXPECT_TRUE(near(24, 24, 240, 200, 20));  // centre, drawn last over both
  EXPECT_TRUE(near(30, 30, 240, 200, 20));

  // The picture for the eye goes next to the test's temporary folders.
  const char* tmp = std::getenv("KX_TEST_TMP");
  // With KX_TEST_TMP set to /work/tmp the picture goes to /work/eye; without it, to eye inside the
  // system's temporary folder.
  const std::filesystem::path dir =
      (tmp ? std::filesystem::path(tmp).parent_path() : std::filesystem::temp_directory_path()) / "eye";
  std::filesystem::create_directories(dir);
  canvas.SaveToFile(platform::Utf8ToCp1251((dir / "kx_image_three_parts_48.png").string()));
  EXPECT_TRUE(std::filesystem::exists(dir / "kx_image_three_parts_48.png"));
}
}  // namespace
}  // namespace kx
