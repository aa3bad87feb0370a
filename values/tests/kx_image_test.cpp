#include "values/kx_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using platform::TBitmap;
using testing::MakeSolidImageCell;
using testing::MakeTestImageCell;
using testing::TMemoryImageStore;

class KxImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitImageUnit();
    auto res = std::make_unique<TMemoryImageStore>(std::string("Встроенные системные иконы"_cp), "res");
    res_ = res.get();
    res->Images["ok"].reset(MakeTestImageCell(5, 4, 1));
    ImageMan().RegisterStore(std::move(res), 1);
    RegisterRegistryImageStores();
  }
  void TearDown() override {
    DoneImageUnit();
    CloseRegistryStore();
  }
  // Puts a cell into the "sys" store (registry key "SystemImages").
  static void PutSys(const std::string& name, PCell cell) {
    TCellPtr owned(cell);
    ImageMan().StoreAt(2)->WriteImage(owned.get(), name);
  }

  kx::testing::TempFolder folder_;
  TMemoryImageStore* res_ = nullptr;
};

TEST_F(KxImage, TwoItemsGiveABaseAndACentrePartDrawnLast) {
  auto image = TKxImage::CreateFromText("list:new", 2);
  ASSERT_EQ(image->GetPartCount(), 2);
  EXPECT_EQ(image->GetPart(0).GetSource().Name, "list");
  EXPECT_EQ(image->GetPart(0).GetSource().StoreIndex, 2);
  EXPECT_EQ(image->GetPart(0).Rect, (TRect{0, 0, 1000, 1000}));
  EXPECT_EQ(image->GetPart(1).GetSource().Name, "new");
  EXPECT_EQ(image->GetPart(1).Rect, (TRect{200, 200, 800, 800}));
  EXPECT_EQ(image->GetSize(), (TSize{64, 64}));
  EXPECT_TRUE(image->IsMulti());
}

TEST_F(KxImage, PrefixesNameTheirStore) {
  auto image = TKxImage::CreateFromText("res>ok", 2);
  ASSERT_EQ(image->GetPartCount(), 1);
  EXPECT_EQ(image->GetMainPart().GetSource().StoreIndex, 1);
  EXPECT_EQ(image->GetMainPart().GetSource().Name, "ok");
  EXPECT_EQ(image->GetSize(), (TSize{5, 4}));
  EXPECT_EQ(TKxImage::CreateFromText("col>a\\b", 2)->GetMainPart().GetSource().StoreIndex, 3);
  EXPECT_EQ(ImageMan().IndexOfPrefix("RES"), 0);  // case-sensitive

  EXPECT_EQ(MessageOf([] { TKxImage::CreateFromText("base:xyz>new", 2); }),
            "Неверный префикс хранилища в имени \"xyz>new\""_cp);
  EXPECT_EQ(MessageOf([] { TKxImage::CreateFromText(">new", 2); }), "Неверный префикс хранилища в имени \">new\""_cp);
}

TEST_F(KxImage, ItemPositionsPlaceThePartsAndEmptyItemsCount) {
  auto seven = TKxImage::CreateFromText("a:b:c:d:e:f:g", 2);
  ASSERT_EQ(seven->GetPartCount(), 7);
  const TRect expected[] = {{0, 0, 1000, 1000},   {0, 0, 600, 600},       {400, 0, 1000, 600},
                            {400, 400, 1000, 1000}, {0, 400, 600, 1000},  {0, 0, 1000, 1000},
                            {200, 200, 800, 800}};  // "b" (position 1) moved to the end
  const char* names[] = {"a", "c", "d", "e", "f", "g", "b"};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seven->GetPart(i).Rect, expected[i]);
    EXPECT_EQ(seven->GetPart(i).GetSource().Name, names[i]);
  }

  auto corner = TKxImage::CreateFromText("base::::down2", 2);
  ASSERT_EQ(corner->GetPartCount(), 2);
  EXPECT_EQ(corner->GetPart(1).Rect, (TRect{400, 400, 1000, 1000}));

  struct Case {
    const char* text;
    int parts;
  } cases[] = {{"", 0}, {":", 0}, {"::::::::", 0}, {"a:::", 1}, {"sys>", 1}, {":::::::::x", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TKxImage::CreateFromText(c.text, 2)->GetPartCount(), c.parts);
  }
}

TEST_F(KxImage, MissingAndOverlongNamesAreLoggedEmptyImages) {
  kx::testing::TLogCapture log;
  const std::string longName(5000, 'n');
  auto image = TKxImage::CreateFromText(longName, 2);
  EXPECT_EQ(image->GetSize(), (TSize{0, 0}));
  ASSERT_EQ(log.Get().size(), 1u);
  EXPECT_EQ(log.Get()[0], "ImageMan: Open: Не удалось загрузить изображение \"Системные иконы: " + longName + "\"");
  TBitmap canvas(4, 4);
  image->Draw(canvas.Canvas(), {0, 0});  // draws nothing, raises nothing
}

TEST_F(KxImage, APartWithoutSourceMeasuresNothingAndSavesTheEmptyCell) {
  TKxImage image;
  image.GetMainPart();
  EXPECT_TRUE(image.GetMainPart().IsEmpty());
  EXPECT_EQ(image.GetSize(), (TSize{0, 0}));
  TCellPtr cell(image.SaveToCell());
  // 1, 64, 64, one part, the whole area, the empty cell.
  const uint8_t expected[] = {0x28, 0, 0, 13, 1, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0,
                              0,    0, 0, 0,  0, 0, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 4, 0, 0, 0};
  ASSERT_EQ(GetCellSize(cell.get()), sizeof expected);
  EXPECT_EQ(std::memcmp(cell.get(), expected, sizeof expected), 0);
}

TEST_F(KxImage, SaveToCellThenLoadFromCellRoundTrips) {
  PutSys("base", MakeTestImageCell(6, 6, 20));
  auto image = TKxImage::CreateFromText("base:res>ok", 2);
  image->SetSize(30, 40);
  image->AddPart();  // a part without a source
  TCellPtr cell(image->SaveToCell());

  auto back = TKxImage::CreateFromCell(cell.get());
  EXPECT_EQ(back->Width, 30);
  EXPECT_EQ(back->Height, 40);
  ASSERT_EQ(back->GetPartCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back->GetPart(i).Rect, image->GetPart(i).Rect);
  EXPECT_TRUE(back->GetPart(0).Source().HasCell());  // store images are carried along as cells
  EXPECT_EQ(back->GetPart(0).SourceBitmap()->Width, 6);
  EXPECT_EQ(back->GetPart(1).SourceBitmap()->Width, 5);
  EXPECT_TRUE(back->GetPart(2).IsEmpty());
  TCellPtr again(back->SaveToCell());
  EXPECT_TRUE(CellsEqual(again.get(), cell.get()));
}

TEST_F(KxImage, AddressCellsAndForeignCells) {
  TKxImage image;
  TCellPtr address(MakeImageAddressCell({1, "ok"}));
  image.LoadFromCell(address.get());
  EXPECT_EQ(image.GetMainPart().GetSource().Name, "ok");
  EXPECT_EQ(image.GetSize(), (TSize{5, 4}));

  TCellPtr other(MakeIntCell(3));
  EXPECT_EQ(MessageOf([&] { image.LoadFromCell(other.get()); }), "Ячейка не является ресурсом изображения"_cp);
  EXPECT_EQ(MessageOf([&] { image.LoadFromCell(nullptr); }), "Ячейка не является ресурсом изображения"_cp);

  // An address cell without its name, and a resource cell cut short, raise and leave the image as it was.
  const uint8_t shortAddress[] = {1, 0};
  TCellPtr badAddress(CreateCell(CELL_IMAGE_ADDRESS, shortAddress, sizeof shortAddress));
  EXPECT_THROW(image.LoadFromCell(badAddress.get()), EKxException);
  auto two = TKxImage::CreateFromText("res>ok:res>ok", 2);
  TCellPtr resource(two->SaveToCell());
  TCellPtr cut(CreateCell(CELL_IMAGE_RESOURCE, GetCellData(resource.get()), GetCellDataSize(resource.get()) - 8));
  EXPECT_THROW(image.LoadFromCell(cut.get()), EKxException);
  EXPECT_EQ(image.GetPartCount(), 1);
  EXPECT_EQ(image.GetMainPart().GetSource().Name, "ok");
}

TEST_F(KxImage, AResourceWhosePartCellIsDamagedLoadsThatPartEmptyAndKeepsItsBytes) {
  kx::testing::TLogCapture log;
  TCellPtr good(MakeTestImageCell(3, 3, 9));
  TCellPtr bad(MakeTestImageCell(3, 3, 8));
  GetCellData(bad.get())[55] ^= 0x40;
  TKxImageResource resource;
  resource.Width = 10;
  resource.Height = 10;
  resource.Parts.push_back({{0, 0, 1000, 1000}, TCellPtr(CloneCell(good.get()))});
  resource.Parts.push_back({{0, 0, 500, 500}, TCellPtr(CloneCell(bad.get()))});
  TCellPtr cell(MakeImageResourceCell(resource));

  auto image = TKxImage::CreateFromCell(cell.get());
  EXPECT_EQ(image->GetPart(1).SourceBitmap()->Width, 0);
  EXPECT_EQ(log.Get().size(), 1u);
  TBitmap canvas(10, 10);
  image->DrawInRect(canvas.Canvas(), {0, 0, 10, 10});
  TCellPtr again(image->SaveToCell());
  EXPECT_TRUE(CellsEqual(again.get(), cell.get()));
}

// ---- animation ----

TEST_F(KxImage, TickRateIsTheLeastCommonMultipleOfTheSpeeds) {
  PutSys("ten", MakeTestImageCell(2, 2, 0, 3, 0, 0, 10, kAnimLoop));
  PutSys("four", MakeTestImageCell(2, 2, 0, 3, 0, 0, 4, kAnimLoop));
  auto image = TKxImage::CreateFromText("ten:four", 2);
  ASSERT_TRUE(image->IsAnimated());
  EXPECT_EQ(image->TickRate(), 20);
  TImagePart& ten = image->GetPart(0);
  TImagePart& four = image->GetPart(1);
  std::vector<int> tenFrames, fourFrames;
  for (int tick = 0; tick < 10; ++tick) {
    image->AnimateStep();
    tenFrames.push_back(ten.Frame());
    fourFrames.push_back(four.Frame());
  }
  EXPECT_EQ(tenFrames, (std::vector<int>{0, 1, 1, 2, 2, 0, 0, 1, 1, 2}));  // every 2 ticks
  EXPECT_EQ(fourFrames, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));  // every 5 ticks
}

TEST_F(KxImage, BackAndForthTurnsAtBothEnds) {
  PutSys("bf", MakeTestImageCell(2, 2, 0, 3, 0, 0, 5, kAnimBackAndForth));
  PutSys("one", MakeTestImageCell(2, 2, 0, 1, 0, 0, 5, kAnimBackAndForth));
  auto image = TKxImage::CreateFromText("bf", 2);
  EXPECT_EQ(image->TickRate(), 5);
  std::vector<int> frames{image->GetMainPart().Frame()};
  for (int i = 0; i < 6; ++i) {
    image->AnimateStep();
    frames.push_back(image->GetMainPart().Frame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 1, 0, 1, 2}));
  auto single = TKxImage::CreateFromText("one", 2);
  single->AnimateStep();
  EXPECT_EQ(single->GetMainPart().Frame(), 0);
}

TEST_F(KxImage, AnAnimatedPartOfSpeedZeroStaysOnItsFrameAndDoesNotCount) {
  PutSys("still", MakeTestImageCell(2, 2, 0, 3, 0, 0, 0, kAnimLoop));
  PutSys("four", MakeTestImageCell(2, 2, 0, 3, 0, 0, 4, kAnimLoop));
  PutSys("negative", MakeTestImageCell(2, 2, 0, 3, 0, 0, -3, kAnimLoop));
  auto image = TKxImage::CreateFromText("still:four:negative", 2);
  EXPECT_EQ(image->TickRate(), 4);
  for (int i = 0; i < 4; ++i) image->AnimateStep();
  EXPECT_EQ(image->GetPart(0).Frame(), 0);
  EXPECT_EQ(image->GetPart(1).Frame(), 0);  // "negative": "four" (position 1) was moved to the end
  EXPECT_EQ(image->GetPart(2).Frame(), 1);
  auto alone = TKxImage::CreateFromText("still", 2);
  EXPECT_EQ(alone->TickRate(), 1);
  alone->AnimateStep();
  EXPECT_EQ(alone->GetMainPart().Frame(), 0);
}

TEST_F(KxImage, FramesOutsideTheBitmapAreRefused) {
  PutSys("three", MakeTestImageCell(2, 2, 0, 3));
  auto image = TKxImage::CreateFromText("three", 2);
  image->GetMainPart().SetFrame(2);
  EXPECT_EQ(image->GetMainPart().Frame(), 2);
  EXPECT_EQ(MessageOf([&] { image->GetMainPart().SetFrame(3); }), "Попытка установить недопустимый номер кадра"_cp);
  EXPECT_EQ(MessageOf([&] { image->GetMainPart().SetFrame(-1); }), "Попытка установить недопустимый номер кадра"_cp);
}

TEST_F(KxImage, LiveImagesAreCountedAndClonesCopyParts) {
  const int before = ImageMan().LiveImages();
  {
    auto image = TKxImage::CreateFromText("res>ok:res>ok", 2);
    image->SetAdjustment(kFadeItem, 10, 0);
    auto copy = image->Clone();
    EXPECT_EQ(ImageMan().LiveImages(), before + 2);
    EXPECT_EQ(copy->GetPartCount(), 2);
    EXPECT_EQ(copy->GetPart(1).Rect, image->GetPart(1).Rect);
    EXPECT_EQ(copy->Adjustments()[kFadeItem].Value, 10);
    // Both images' parts hold the one cached source.
    EXPECT_EQ(res_->Reads, 1);
  }
  EXPECT_EQ(ImageMan().LiveImages(), before);
}

// ---- drawing ----

struct TBgr {
  int B, G, R;
};

// The blending rules, written out per pixel.
TBgr Expected(TBgr s, int a, TBgr d, const TImageParams& adj, bool alphaFlag) {
  if (adj[kTintItem].Value) {
    const int g = adj[kTintItem].Value, c = adj[kTintItem].Param;
    s = {(g * ((c >> 16) & 255) + (256 - g) * s.B) >> 8, (g * ((c >> 8) & 255) + (256 - g) * s.G) >> 8,
         (g * (c & 255) + (256 - g) * s.R) >> 8};
  }
  if (adj[kGammaItem].Value || adj[kBrightnessItem].Value) {
    const int a4 = adj[kBrightnessItem].Value, b3 = adj[kGammaItem].Value;
    const double c = b3 < 0 ? 1 + 10.0 * -b3 / 128 : 1 - b3 / 127.0;
    auto entry = [&](int i) {
      const double v = i == 0 ? a4 : a4 + (c == 1 ? i : 255 * std::pow(i / 255.0, c));
      return static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0));
    };
    s = {entry(s.B), entry(s.G), entry(s.R)};
  }
  if (adj[kFadeItem].Value || alphaFlag) {
    int o = alphaFlag ? a : 256;
    if (adj[kFadeItem].Value) o = ((256 - adj[kFadeItem].Value) * o) >> 8;
    s = {((256 - o) * d.B + o * s.B) >> 8, ((256 - o) * d.G + o * s.G) >> 8, ((256 - o) * d.R + o * s.R) >> 8};
  }
  return s;
}

TEST_F(KxImage, DrawingBlendsByTheImageRules) {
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
    PutSys("px", MakeSolidImageCell(4, 3, src.B, src.G, src.R, 128, c.alpha ? kImageAlpha : 0));
    DoneImageUnit();  // a fresh cache for the changed store image
    InitImageUnit();
    RegisterRegistryImageStores();
    TBitmap canvas(8, 8);
    canvas.Canvas().Brush().SetColor(platform::RGB(bg.R, bg.G, bg.B));
    canvas.Canvas().FillRect({0, 0, 8, 8});
    auto image = TKxImage::CreateFromText("px", 2);
    image->SetAdjustment(c.item, c.value, c.param);
    image->Draw(canvas.Canvas(), {2, 3});

    const TBgr e = Expected(src, 128, bg, image->Adjustments(), c.alpha);
    EXPECT_EQ(canvas.GetPixel(2, 3), platform::RGB(e.R, e.G, e.B));
    EXPECT_EQ(canvas.GetPixel(5, 5), platform::RGB(e.R, e.G, e.B));
    EXPECT_EQ(canvas.GetPixel(1, 3), platform::RGB(bg.R, bg.G, bg.B));  // outside the image
    EXPECT_EQ(canvas.GetPixel(6, 3), platform::RGB(bg.R, bg.G, bg.B));
    EXPECT_EQ(canvas.GetPixel(2, 6), platform::RGB(bg.R, bg.G, bg.B));
  }
}

TEST_F(KxImage, BrightnessMovesEveryEntryByItsOffsetAndClamps) {
  TKxImage image;
  image.SetAdjustment(kBrightnessItem, 50, 0);
  const auto* table = image.ColorTable();
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 256; ++i) EXPECT_EQ((*table)[i], std::min(255, 50 + i)) << i;
  image.SetAdjustment(kBrightnessItem, 0, 0);
  EXPECT_EQ(image.ColorTable(), nullptr);
  image.SetAdjustment(kGammaItem, 127, 0);  // exponent 0: everything but entry 0 at full
  EXPECT_EQ((*image.ColorTable())[0], 0);
  EXPECT_EQ((*image.ColorTable())[1], 255);
}

TEST_F(KxImage, DrawingIsClippedToTheCanvasAndOddSizesDrawNothing) {
  PutSys("big", MakeSolidImageCell(6, 6, 1, 2, 3));
  auto image = TKxImage::CreateFromText("big", 2);
  TBitmap canvas(4, 4);
  image->Draw(canvas.Canvas(), {-3, 2});
  EXPECT_EQ(canvas.GetPixel(0, 3), platform::RGB(3, 2, 1));
  image->DrawInRect(canvas.Canvas(), {0, 0, 0, 5});
  image->DrawInRect(canvas.Canvas(), {3, 3, 1, 1});
  image->DrawInRect(canvas.Canvas(), {0, 0, 1, 1});  // below 2 x 2: nothing to draw

  auto huge = TKxImage::CreateFromText("big:big", 2);
  huge->SetSize(1 << 30, 1 << 30);
  huge->Draw(canvas.Canvas(), {0, 0});  // refused, not allocated
}

TEST_F(KxImage, AreaASinglePartLeavesUncoveredKeepsTheCanvasNotAnEarlierImage) {
  PutSys("red", MakeSolidImageCell(8, 8, 0, 0, 255));
  PutSys("green", MakeSolidImageCell(8, 8, 0, 255, 0));
  TBitmap first(8, 8);
  TKxImage::CreateFromText("red", 2)->Draw(first.Canvas(), {0, 0});  // the scratch now holds red
  ASSERT_EQ(first.GetPixel(4, 4), platform::RGB(255, 0, 0));

  TBitmap canvas(8, 8);
  canvas.Canvas().Brush().SetColor(platform::clWhite);
  canvas.Canvas().FillRect({0, 0, 8, 8});
  auto green = TKxImage::CreateFromText("green", 2);
  green->DrawInRect(canvas.Canvas(), {0, 0, 1, 1});  // too small to scale to: nothing drawn
  EXPECT_EQ(canvas.GetPixel(0, 0), platform::clWhite);
  green->GetMainPart().Rect = {0, 0, 500, 500};  // the part covers the top-left quarter only
  green->DrawInRect(canvas.Canvas(), {0, 0, 8, 8});
  EXPECT_GT(platform::GetGValue(canvas.GetPixel(1, 1)), 240);  // green, give or take the resampling
  EXPECT_EQ(platform::GetRValue(canvas.GetPixel(1, 1)), 0);
  EXPECT_EQ(canvas.GetPixel(6, 6), platform::clWhite);
}

TEST_F(KxImage, ThreePartsDrawnAt48AreSavedForTheEye) {
  PutSys("base", MakeSolidImageCell(32, 32, 200, 120, 40));
  PutSys("centre", MakeSolidImageCell(32, 32, 20, 200, 240, 255, kImageAlpha));
  PutSys("corner", MakeSolidImageCell(32, 32, 30, 30, 220));
  auto image = TKxImage::CreateFromText("base:centre:::corner", 2);
  ASSERT_EQ(image->GetPartCount(), 3);
  TBitmap canvas(48, 48);
  canvas.Canvas().Brush().SetColor(platform::clWhite);
  canvas.Canvas().FillRect({0, 0, 48, 48});
  image->DrawInRect(canvas.Canvas(), {0, 0, 48, 48});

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
  const std::filesystem::path dir =
      (tmp ? std::filesystem::path(tmp).parent_path() : std::filesystem::temp_directory_path()) / "eye";
  std::filesystem::create_directories(dir);
  canvas.SaveToFile(platform::Utf8ToCp1251((dir / "kx_image_three_parts_48.png").string()));
  EXPECT_TRUE(std::filesystem::exists(dir / "kx_image_three_parts_48.png"));
}

}  // namespace
}  // namespace kx
