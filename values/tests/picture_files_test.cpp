#include "values/picture_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_services.h"
#include "platform/byte_order.h"
#include "platform/tests/peak_memory.h"
#include "platform/tests/temp_folder.h"
#include "values/jpeg_codec.h"
#include "values/resample.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

// A Windows bitmap file: info header (40 bytes) with the given fields, then `tables` and `rows` as given.
std::string MakeBmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& tables,
                        const std::string& rows, uint32_t colorsUsed = 0) {
  std::string f(14 + 40, '\0');
  auto* p = reinterpret_cast<uint8_t*>(f.data());
  p[0] = 'B';
  p[1] = 'M';
  EncodeFixed32(p + 10, static_cast<uint32_t>(54 + tables.size()));
  EncodeFixed32(p + 14, 40);
  EncodeFixed32(p + 18, static_cast<uint32_t>(width));
  EncodeFixed32(p + 22, static_cast<uint32_t>(height));
  EncodeFixed16(p + 26, 1);
  EncodeFixed16(p + 28, bits);
  EncodeFixed32(p + 30, compression);
  EncodeFixed32(p + 46, colorsUsed);
  f += tables;
  f += rows;
  EncodeFixed32(f.data() + 2, static_cast<uint32_t>(f.size()));
  return f;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Pixel (x, y) as 0xAARRGGBB.
uint32_t PixelAt(const TPicture& p, int x, int y) {
  const uint8_t* o = p.Row(y) + 4 * x;
  return uint32_t{o[3]} << 24 | uint32_t{o[2]} << 16 | uint32_t{o[1]} << 8 | o[0];
}

// A picture whose pixel (x, y) has blue x, green y, red 7 and the given alpha.
TPicture Gradient(int w, int h, int bits, uint8_t alpha = 255) {
  TPicture p;
  p.Allocate(w, h, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* o = p.Row(y) + 4 * x;
      o[0] = static_cast<uint8_t>(x);
      o[1] = static_cast<uint8_t>(y);
      o[2] = 7;
      o[3] = alpha;
    }
  return p;
}

TEST(PictureFiles, BitmapsOfEveryDepthDecodeToTheirPixels) {
  // 24 bits, bottom to top, rows padded to 4 bytes: 2 x 2.
  TPicture p = DecodeBmp(MakeBmpFile(2, 2, 24, 0, "", Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0})));
  EXPECT_EQ(p.BitsPerPixel, 24);
  EXPECT_EQ(PixelAt(p, 0, 1), 0xFF030201u);  // the first row stored is the bottom one
  EXPECT_EQ(PixelAt(p, 1, 0), 0xFF0C0B0Au);

  // 32 bits top to bottom (negative height), alpha kept; all-zero alpha counts as opaque.
  p = DecodeBmp(MakeBmpFile(1, -2, 32, 0, "", Bytes({1, 2, 3, 128, 4, 5, 6, 0})));
  EXPECT_EQ(p.BitsPerPixel, 32);
  EXPECT_EQ(PixelAt(p, 0, 0), 0x80030201u);
  EXPECT_EQ(PixelAt(p, 0, 1), 0x00060504u);
  p = DecodeBmp(MakeBmpFile(1, 1, 32, 0, "", Bytes({1, 2, 3, 0})));
  EXPECT_EQ(PixelAt(p, 0, 0), 0xFF030201u);

  // 8 bits through a two-entry table; an index past the table is black.
  p = DecodeBmp(MakeBmpFile(3, 1, 8, 0, Bytes({10, 20, 30, 0, 40, 50, 60, 0}), Bytes({1, 0, 9, 0}), 2));
  EXPECT_EQ(PixelAt(p, 0, 0), 0xFF3C3228u);
  EXPECT_EQ(PixelAt(p, 1, 0), 0xFF1E140Au);
  EXPECT_EQ(PixelAt(p, 2, 0), 0xFF000000u);

  // 1 bit: the high bit is the leftmost pixel.
  p = DecodeBmp(MakeBmpFile(3, 1, 1, 0, Bytes({0, 0, 0, 0, 255, 255, 255, 0}), Bytes({0xA0, 0, 0, 0})));
  EXPECT_EQ(PixelAt(p, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(p, 1, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(p, 2, 0), 0xFFFFFFFFu);

  // 16 bits with 5-6-5 masks after the header: pure red and pure green.
  p = DecodeBmp(MakeBmpFile(2, 1, 16, 3, Bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
                            Bytes({0x00, 0xF8, 0xE0, 0x07})));
  EXPECT_EQ(PixelAt(p, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(p, 1, 0), 0xFF00FF00u);
}

TEST(PictureFiles, DamagedOrOversizedFilesRaiseTheirReadersError) {
  const std::string good = MakeBmpFile(2, 2, 24, 0, "", std::string(16, '\1'));
  struct TCase {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"no signature", "XX" + good.substr(2)},
      {"header only", good.substr(0, 20)},
      {"rows cut short", good.substr(0, good.size() - 1)},
      {"huge sides claim no memory", MakeBmpFile(100000, 100000, 24, 0, "", "")},
      {"the widest int", MakeBmpFile(INT32_MAX, INT32_MIN, 32, 0, "", "")},
      {"negative width", MakeBmpFile(-2, 2, 24, 0, "", std::string(16, '\1'))},
      {"bit depth 7", MakeBmpFile(2, 2, 7, 0, "", std::string(16, '\1'))},
      {"run-length compression", MakeBmpFile(2, 2, 8, 1, std::string(1024, '\0'), std::string(16, '\1'))},
      {"colour table cut short", MakeBmpFile(2, 2, 8, 0, std::string(12, '\0'), "", 200)},
      {"masks on 24 bits", MakeBmpFile(2, 2, 24, 3, std::string(12, '\xff'), std::string(16, '\1'))},
  };
  for (const auto& c : cases) EXPECT_THROW(DecodeBmp(c.Bytes), EPictureError) << c.What;
  std::string badOffset = good;
  EncodeFixed32(badOffset.data() + 10, 1u << 30);
  EXPECT_THROW(DecodeBmp(badOffset), EPictureError);

  const std::string icons[] = {"", Bytes({0, 0, 1, 0, 0, 0}), Bytes({0, 0, 1, 0, 5, 0, 1}),
                               Bytes({0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 200, 0, 0, 0})};
  for (const auto& i : icons) EXPECT_THROW(DecodeIco(i), EPictureError);
  EXPECT_THROW(DecodePng("\x89PNG\r\n\x1a\n-cut"), EPictureError);
  EXPECT_THROW(TKxImageImport::DecodePicture(kPictureJpeg, "\xFF\xD8\xFF"), EKxException);
}

// An icon file of one w x h DIB image of `bits` bits (colour rows given) with its mask rows.
std::string MakeIcoFile(int w, int h, uint16_t bits, const std::string& colour, const std::string& mask) {
  std::string dib(40, '\0');
  auto* d = reinterpret_cast<uint8_t*>(dib.data());
  EncodeFixed32(d, 40);
  EncodeFixed32(d + 4, static_cast<uint32_t>(w));
  EncodeFixed32(d + 8, static_cast<uint32_t>(2 * h));
  EncodeFixed16(d + 12, 1);
  EncodeFixed16(d + 14, bits);
  dib += colour + mask;
  std::string f = Bytes({0, 0, 1, 0, 1, 0, w, h, 0, 0, 1, 0, bits, 0});
  f += std::string(8, '\0');
  EncodeFixed32(f.data() + 14, static_cast<uint32_t>(dib.size()));
  EncodeFixed32(f.data() + 18, 22);
  return f + dib;
}

// A header announcing a picture within the pixel limit (16,646,912 x 4, 254 MiB of pixels) over a few
// bytes of rows: refused as cut short before the picture is allocated, so the peak memory stays where
// it was (it rose by the whole picture when the rows were checked only after allocating).
TEST(PictureFiles, RowsTheFileCannotHoldAreRefusedBeforeAllocating) {
  struct TCase {
    const char* What;
    std::string Bytes;
    TPicture (*Decode)(std::string_view);
  } cases[] = {
      {"32-bit bitmap of 82 bytes", MakeBmpFile(16646912, 4, 32, 0, "", std::string(28, '\0')), DecodeBmp},
      {"1-bit bitmap, top down", MakeBmpFile(16646912, -4, 1, 0, std::string(8, '\0'), std::string(64, '\0')), DecodeBmp},
      {"32-bit icon bitmap", MakeIcoFile(16646912, 4, 32, std::string(64, '\0'), ""), DecodeIco},
  };
  ASSERT_EQ(cases[0].Bytes.size(), 82u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const int64_t growth = testing::PeakGrowthOf([&] { EXPECT_THROW(c.Decode(c.Bytes), EPictureError); });
    if (growth < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_LT(growth, int64_t{16} << 20);
  }
}

TEST(PictureFiles, IconsKeepTheirAlphaOrTakeItFromTheMask) {
  // 1 x 2, 32 bits with alpha: the mask is ignored.
  TPicture p = DecodeIco(MakeIcoFile(1, 2, 32, Bytes({1, 2, 3, 200, 4, 5, 6, 100}), std::string(8, '\xff')));
  EXPECT_EQ(p.BitsPerPixel, 32);
  EXPECT_EQ(PixelAt(p, 0, 1), 0xC8030201u);  // rows bottom to top
  EXPECT_EQ(PixelAt(p, 0, 0), 0x64060504u);
  // 24 bits: a set mask bit is transparent, a clear one opaque.
  p = DecodeIco(MakeIcoFile(2, 1, 24, Bytes({1, 2, 3, 4, 5, 6, 0, 0}), Bytes({0x40, 0, 0, 0})));
  EXPECT_EQ(p.BitsPerPixel, 32);
  EXPECT_EQ(PixelAt(p, 0, 0), 0xFF030201u);
  EXPECT_EQ(PixelAt(p, 1, 0), 0x00060504u);
  // A PNG inside the icon.
  const std::string png = EncodePng(Gradient(3, 2, 32, 90));
  std::string ico = Bytes({0, 0, 1, 0, 1, 0, 3, 2, 0, 0, 1, 0, 32, 0});
  ico += std::string(8, '\0');
  EncodeFixed32(ico.data() + 14, static_cast<uint32_t>(png.size()));
  EncodeFixed32(ico.data() + 18, 22);
  p = DecodeIco(ico + png);
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(PixelAt(p, 2, 1), 0x5A070102u);
}

TEST(PictureFiles, WrittenBitmapsAndPngsReadBackTheSame) {
  for (int bits : {24, 32}) {
    const TPicture src = Gradient(5, 3, bits, bits == 32 ? 77 : 255);
    const TPicture bmp = DecodeBmp(EncodeBmp(src));
    EXPECT_EQ(bmp.Pixels, src.Pixels) << bits;
    const TPicture png = DecodePng(EncodePng(src));
    EXPECT_EQ(png.BitsPerPixel, bits);
    EXPECT_EQ(png.Pixels, src.Pixels) << bits;
  }
}

TEST(PictureFiles, KindsComeFromTheExtensionInAnyCase) {
  const std::pair<const char*, int> cases[] = {{"a.jpg", 1}, {"b.JPEG", 1}, {"c.Png", 2}, {"d/e.BMP", 3},
                                               {"f.ico", 4}, {"g.kxi", 5}, {"h.gif", 0}, {"noext", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(TKxImageImport::GetImageKind(name), kind) << name;
  EXPECT_THROW(TKxImageImport::DecodePicture(kPictureKxi, "x"), EPictureError);
}

TEST(PictureFiles, ImageCellsFromFiles) {
  testing::TempFolder dir;
  // A ".kxi" is taken byte for byte; one whose size field lies is refused.
  TCellPtr cell(testing::MakeTestImageCell(4, 3, 10, 2, kImageAlpha));
  SaveCellToFile(cell.get(), "a.kxi");
  TCellPtr back(TKxImageImport::LoadImageCell("a.kxi"));
  EXPECT_TRUE(CellsEqual(back.get(), cell.get()));
  std::string bytes(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
  WriteWholeFile("bad.kxi", bytes + "tail");
  EXPECT_THROW(TKxImageImport::LoadImageCell("bad.kxi"), EKxImage);

  // A PNG with alpha gets flag bit 0, a BMP of 24 bits bit 1 (JPEG storage).
  WriteWholeFile("p.png", EncodePng(Gradient(6, 4, 32, 50)));
  TKxBitmap png(TCellPtr(TKxImageImport::LoadImageCell("p.png")).get());
  EXPECT_EQ(png.Flags, kImageAlpha);
  EXPECT_EQ(png.Width, 6);
  WriteWholeFile("Картинка.BMP"_cp, EncodeBmp(Gradient(6, 4, 24)));
  TKxBitmap bmp(TCellPtr(TKxImageImport::LoadImageCell(std::string("Картинка.BMP"_cp))).get());
  EXPECT_EQ(bmp.Flags, kImageJpeg);
  EXPECT_EQ(bmp.Height, 4);
  EXPECT_THROW(TKxImageImport::LoadImageCell("missing.png"), EKxException);
}

TEST(PictureFiles, FramesAreCutSideBySideOrAboveEachOther) {
  const TPicture p = Gradient(100, 6, 24);
  auto h = TKxImageImport::BitmapToFrames(p, 3, true);
  EXPECT_EQ(h->Width, 33);  // the last column is dropped
  EXPECT_EQ(h->FrameCount, 3);
  EXPECT_EQ(h->FramePixels(2)[0], 66);  // blue = x of the frame's first column
  auto v = TKxImageImport::BitmapToFrames(p, 2, false);
  EXPECT_EQ(v->Height, 3);
  EXPECT_EQ(v->FramePixels(1)[1], 3);  // green = y of the frame's first row
  EXPECT_THROW(TKxImageImport::BitmapToFrames(p, 200, true), EPictureError);
}

TEST(PictureFiles, ImagesAreSavedByTheirExtension) {
  testing::TempFolder dir;
  InitImageUnit();
  {
    TCellPtr cell(testing::MakeSolidImageCell(8, 4, 10, 20, 30, 128, kImageAlpha));
    auto image = ImageOfCell(cell.get());
    // ".jpeg" is refused before a file is made.
    EXPECT_THROW(TKxImageImport::SaveImageFile(*image, "x.jpeg", 100), EKxException);
    EXPECT_FALSE(FileExists("x.jpeg"));

    TKxImageImport::SaveImageFile(*image, "x.kxi", 100);
    TCellPtr kxi(LoadCellFromFile("x.kxi"));
    EXPECT_TRUE(CellsEqual(kxi.get(), cell.get()));

    TKxImageImport::SaveImageFile(*image, "x.PNG", 100);  // over transparency: the alpha stays
    const TPicture png = TKxImageImport::LoadPicture("x.PNG");
    EXPECT_EQ(png.BitsPerPixel, 32);
    EXPECT_EQ(png.Width, 8);
    EXPECT_EQ(png.Row(2)[3], 128);
    EXPECT_NEAR(png.Row(2)[0], 10, 2);  // the colour itself, not weighed by its alpha

    TKxImageImport::SaveImageFile(*image, "x.bmp", 100);  // over white: half-covered white
    const TPicture bmp = TKxImageImport::LoadPicture("x.bmp");
    EXPECT_NEAR(bmp.Row(1)[0], (10 + 255) / 2, 3);
    EXPECT_EQ(bmp.Row(1)[3], 255);

    TKxImageImport::SaveImageFile(*image, "x.jpg", 100);
    EXPECT_EQ(TKxImageImport::LoadPicture("x.jpg").Height, 4);

    TKxImageImport::SaveBitmapFile(*image, "thumb.dat", 16, 2);  // a bitmap whatever the extension
    const TPicture thumb = DecodeBmp(TKxImageImport::ReadPictureFile("thumb.dat"));
    EXPECT_EQ(thumb.Width, 16);
    EXPECT_EQ(thumb.Height, 2);
  }
  DoneImageUnit();
}

TEST(PictureFiles, FittingCutsTheMiddleToTheProportionThenScales) {
  // 1000 x 1000 into 640 x 480: the middle 1000 x 750 (rows 125 .. 874), scaled.
  TPicture square = Gradient(1000, 1000, 24);
  for (int y = 0; y < 1000; ++y) square.Row(y)[2] = (y >= 125 && y < 875) ? 200 : 0;
  const TPicture fitted = FitPicture(square, 640, 480);
  EXPECT_EQ(fitted.Width, 640);
  EXPECT_EQ(fitted.Height, 480);
  // Exactly the middle rows scaled: nothing of the cut-off rows reaches the edges.
  EXPECT_EQ(fitted.Pixels, ResamplePixels(square.Row(125), 1000, 750, 640, 480));

  struct TCase {
    int W, H, MaxW, MaxH, OutW, OutH;
  } cases[] = {
      {600, 450, 640, 480, 600, 450},    // already the proportion and smaller: kept
      {480, 1000, 640, 480, 480, 360},   // tall: cut to 480 x 360, narrower than the limit
      {1001, 100, 4, 3, 4, 3},           // 133.33 -> 133 wide, then scaled
      {5, 4, 10, 5, 5, 2},               // height 2.5 rounds to the even 2
      {7, 4, 10, 5, 7, 4},               // height 3.5 rounds to the even 4
      {2000, 1000, 640, 0, 640, 320},    // one limit 0: no cut, aspect kept
      {1000, 2000, 0, 500, 250, 500},
      {300, 200, 640, 0, 300, 200},      // within the one limit: kept
      {300, 200, 0, 0, 300, 200},        // no limits
  };
  for (const auto& c : cases) {
    const TPicture out = FitPicture(Gradient(c.W, c.H, 24), c.MaxW, c.MaxH);
    EXPECT_EQ(out.Width, c.OutW) << c.W << "x" << c.H << " in " << c.MaxW << "x" << c.MaxH;
    EXPECT_EQ(out.Height, c.OutH) << c.W << "x" << c.H << " in " << c.MaxW << "x" << c.MaxH;
  }
}

}  // namespace
}  // namespace kx
