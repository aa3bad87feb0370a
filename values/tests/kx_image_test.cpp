/*
 * Checks images assembled from parts: a text such as "list:new" is split at its colons, each item
 * becomes a part with a source and a rectangle, and the image is then measured, saved, cloned,
 * animated or given a colour table. The fixture registers the stores first, so that sources
 * resolve to store 1 for "res", 2 for "sys" and 3 for "col". Tests needing their own pictures
 * write them to store 2 and then build the image by name, with 2 as the default store.
 */
#include "values/kx_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using testing::MakeSolidImageCell;
using testing::MakeTestImageCell;
using testing::TMemoryImageStore;

class KxImage : public ::testing::Test {
 protected:
  // The registry is opened before the registry-backed stores are registered, and TearDown goes the
  // other way round, finishing the image unit while the registry is still open.
  void SetUp() override {
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitImageUnit();
    auto res = std::make_unique<TMemoryImageStore>(std::string("Встроенные системные иконы"_cp), "res");
    // Taken before the move below, after which res is null; the fixture does not own the store.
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
    // Takes over the cell, which is freed on return; a caller must not use it afterwards.
    TCellPtr owned(cell);
    ImageMan().StoreAt(2)->WriteImage(owned.get(), name);
  }

  kx::testing::TempFolder folder_;
  TMemoryImageStore* res_ = nullptr;
};

// Rectangles are in thousandths of the image: the base spans 0 to 1000, the item at position 1
// spans 200 to 800. The test stores no cell under either name, and 64 x 64 is then the expected
// size.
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

// A prefix overrides the default store 2. It is looked for within a single item, so the error
// quotes "xyz>new" and not the whole text; an empty prefix is refused too, not taken as the
// default.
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

// The position in the text, counted from 0, picks the rectangle: 0 and 6 cover everything, 1 the
// centre, 2 to 5 the corners, which overlap between 400 and 600. Part indexes differ from
// positions because the centre goes last.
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

  // The three empty items make no parts but use up positions 1 to 3, so "down2" lands at position
  // 4.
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

TEST_F(KxImage, APartWithoutSourceMeasuresNothingAndSavesTheEmptyCell) {
  TKxImage image;
  image.GetMainPart();
  EXPECT_TRUE(image.GetMainPart().IsEmpty());
  // Without a bitmap the measured size is 0 x 0, yet the saved cell below carries 64 x 64.
  EXPECT_EQ(image.GetSize(), (TSize{0, 0}));
  TCellPtr cell(image.SaveToCell());
  // 1, 64, 64, one part, the whole area, the empty cell.
  const uint8_t expected[] = {0x28, 0, 0, 13, 1, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0,
                              0,    0, 0, 0,  0, 0, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 4, 0, 0, 0};
  ASSERT_EQ(GetCellSize(cell.get()), sizeof expected);
  EXPECT_EQ(std::memcmp(cell.get(), expected, sizeof expected), 0);
}

// The pictures differ in width, 6 against 5, so parts mixed up on loading would show. The part
// without a source must survive as well, and saving the loaded image again has to give an equal
// cell.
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
  // This cell describes two parts while the image holds one, so a load that stored parts before
  // noticing the missing 8 bytes would show in the count.
  auto two = TKxImage::CreateFromText("res>ok:res>ok", 2);
  TCellPtr resource(two->SaveToCell());
  TCellPtr cut(CreateCell(CELL_IMAGE_RESOURCE, GetCellData(resource.get()), GetCellDataSize(resource.get()) - 8));
  EXPECT_THROW(image.LoadFromCell(cut.get()), EKxException);
  EXPECT_EQ(image.GetPartCount(), 1);
  EXPECT_EQ(image.GetMainPart().GetSource().Name, "ok");
}

// ---- animation ----

TEST_F(KxImage, TickRateIsTheLeastCommonMultipleOfTheSpeeds) {
  // The least common multiple of 10 and 4 is 20, so a frame lasts 20 / 10 = 2 ticks for "ten" and
  // 20 / 4 = 5 for "four". Frames are read after the step: "ten" reaches frame 1 on the second
  // tick and wraps to 0 on the sixth.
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
  // Rate and speed are both 5, so each tick moves one frame. Three frames cycle as 0, 1, 2, 1,
  // without repeating an end; a single frame stays at 0.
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

// Speeds 0 and -3 are left out of the multiple, so "four" alone sets the rate to 4 and after four
// ticks has gone 0, 1, 2, 0, 1. With no usable speed the rate is 1, not 0.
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
  // Other images may already be alive, so counts are compared with this starting value; the inner
  // block destroys image and clone before the last check.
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

TEST_F(KxImage, BrightnessMovesEveryEntryByItsOffsetAndClamps) {
  TKxImage image;
  image.SetAdjustment(kBrightnessItem, 50, 0);
  const auto* table = image.ColorTable();
  ASSERT_NE(table, nullptr);
  // Entry 205 is the first to reach 255; those above it stay there instead of wrapping.
  for (int i = 0; i < 256; ++i) EXPECT_EQ((*table)[i], std::min(255, 50 + i)) << i;
  image.SetAdjustment(kBrightnessItem, 0, 0);
  EXPECT_EQ(image.ColorTable(), nullptr);
  image.SetAdjustment(kGammaItem, 127, 0);  // exponent 0: everything but entry 0 at full
  // A plain power formula would give 255 here, as std::pow(0, 0) is 1; entry 0 must stay 0.
  EXPECT_EQ((*image.ColorTable())[0], 0);
  EXPECT_EQ((*image.ColorTable())[1], 255);
}

}  // namespace
}  // namespace kx
