#include "values/kx_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/md5.h"
#include "foundation/zstream.h"
#include "values/jpeg_codec.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// A two-frame 3 x 2 bitmap with distinct bytes everywhere.
std::unique_ptr<TKxBitmap> TwoFrameBitmap() {
  auto b = std::make_unique<TKxBitmap>();
  b->Width = 3;
  b->Height = 2;
  b->FrameCount = 2;
  b->Speed = 5;
  b->Mode = kAnimLoop;
  for (int f = 0; f < 2; ++f) {
    uint8_t* p = b->FramePixels(f);
    for (int i = 0; i < b->FrameBytes(); ++i) p[i] = static_cast<uint8_t>(f * 100 + i);
  }
  return b;
}

std::string PixelsOf(TKxBitmap& b) {
  std::string s;
  for (int f = 0; f < b.FrameCount; ++f)
    s.append(reinterpret_cast<const char*>(b.FramePixels(f)), b.FrameBytes());
  return s;
}

std::string ErrorOf(const TCell* cell) {
  TKxBitmap b;
  try {
    b.LoadFromCell(cell);
  } catch (const EKxException& e) {
    EXPECT_FALSE(b.HasPixels());
    return e.Message;
  }
  return "";
}

void PutInt(PCell cell, size_t offset, int32_t v) { std::memcpy(GetCellData(cell) + offset, &v, 4); }

TEST(ImageCell, TwoFramePixelsRoundTripThroughZlib) {
  auto src = TwoFrameBitmap();
  TCellPtr cell(src->ToCell());
  ASSERT_EQ(GetCellType(cell.get()), CELL_IMAGE);
  const std::string pixels = PixelsOf(*src);
  ASSERT_EQ(pixels.size(), 48u);
  TZBuffer z = ZCompressBuffer(pixels.data(), pixels.size(), 3);
  EXPECT_EQ(GetCellDataSize(cell.get()), 50 + z.size());

  // The header as filed: magic, version 514, the packed description.
  const uint8_t* p = GetCellData(cell.get());
  const uint8_t header[34] = {'k', 'x', 'i', 0, 0x02, 0x02, 0, 0,  // magic, 514
                              3, 0, 0, 0, 2, 0, 0, 0, 0,           // width, height, flags
                              0, 0, 0, 0, 0, 0, 0, 0,              // reserved
                              2, 0, 0, 0, 5, 0, 0, 0, 1};          // frames, speed, mode
  EXPECT_EQ(std::memcmp(p, header, sizeof header), 0);
  EXPECT_EQ(MD5OfBuffer(p + 50, GetCellDataSize(cell.get()) - 50), src->MD5);

  TKxBitmap back(cell.get());
  EXPECT_EQ(back.Width, 3);
  EXPECT_EQ(back.Height, 2);
  EXPECT_EQ(back.FrameCount, 2);
  EXPECT_EQ(back.Speed, 5);
  EXPECT_EQ(back.Mode, kAnimLoop);
  EXPECT_EQ(PixelsOf(back), pixels);
  // The decoded bitmap keeps its cell: saving again gives the same bytes without recompressing.
  EXPECT_TRUE(CellsEqual(back.GetCell(), cell.get()));
}

TEST(ImageCell, DecodingErrors) {
  auto src = TwoFrameBitmap();
  TCellPtr good(src->ToCell());

  TCellPtr changed(CloneCell(good.get()));
  GetCellData(changed.get())[55] ^= 0x01;
  EXPECT_EQ(ErrorOf(changed.get()), kImageChecksumMismatch);

  TCellPtr v515(CloneCell(good.get()));
  PutInt(v515.get(), 4, 515);
  EXPECT_EQ(ErrorOf(v515.get()), kImageVersionUnsupported);

  TCellPtr v1(CloneCell(good.get()));
  PutInt(v1.get(), 4, 1);
  TKxBitmap b(v1.get());
  EXPECT_EQ(PixelsOf(b), PixelsOf(*src));

  TCellPtr str(MakeStrCell("kxi"));
  EXPECT_EQ(ErrorOf(str.get()), kNotAnImage);
  EXPECT_EQ(ErrorOf(nullptr), kNotAnImage);
}

TEST(ImageCell, DamagedDescriptionsAndDataRaiseClearErrors) {
  auto src = TwoFrameBitmap();
  TCellPtr good(src->ToCell());
  auto withField = [&](size_t offset, int32_t v) {
    TCellPtr c(CloneCell(good.get()));
    PutInt(c.get(), offset, v);
    return c;
  };
  // Negative width, frame count 0, a description claiming gigabytes.
  EXPECT_EQ(ErrorOf(withField(8, -3).get()), kImageDescriptionInvalid);
  EXPECT_EQ(ErrorOf(withField(8 + 17, 0).get()), kImageDescriptionInvalid);
  EXPECT_EQ(ErrorOf(withField(8, 100000000).get()), kImageDescriptionInvalid);
  // More pixels described than the zlib data holds: the inflated length differs.
  EXPECT_EQ(ErrorOf(withField(8 + 17, 3).get()), kImageDataSizeInvalid);
  // Fewer pixels described than the data holds: inflating stops at the buffer with zlib's error.
  EXPECT_EQ(ErrorOf(withField(8 + 17, 1).get()), "buffer error");
  // A payload shorter than the header.
  TCellPtr shortCell(CreateCell(CELL_IMAGE, GetCellData(good.get()), 30));
  EXPECT_EQ(ErrorOf(shortCell.get()), kImageDescriptionInvalid);
}

TEST(ImageCell, JpegImageRoundTripsWithinATolerance) {
  TKxBitmap b;
  b.Width = 16;
  b.Height = 8;
  b.FrameCount = 2;
  b.Flags = kImageJpeg;
  for (int f = 0; f < 2; ++f) {
    uint8_t* p = b.FramePixels(f);
    for (int i = 0; i < b.FrameBytes(); i += 4) {
      const int x = i / 4 % b.Width, y = i / 4 / b.Width;
      p[i] = static_cast<uint8_t>(f ? 200 : 40);
      p[i + 1] = static_cast<uint8_t>(x * 8 + y * 4);
      p[i + 2] = 90;
      p[i + 3] = 255;
    }
  }
  TCellPtr cell(b.ToCell());
  const uint8_t* data = GetCellData(cell.get()) + 50;
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xD8);
  TKxBitmap back(cell.get());
  ASSERT_EQ(back.FrameCount, 2);
  for (int f = 0; f < 2; ++f) {
    const uint8_t* p = b.FramePixels(f);
    const uint8_t* q = back.FramePixels(f);
    double err = 0;
    for (int i = 0; i < b.FrameBytes(); ++i)
      if (i % 4 != 3) err += std::abs(int(p[i]) - int(q[i]));
    EXPECT_LT(err / (b.Width * b.Height * 3), 6.0) << "frame " << f;
  }
}

// The start-of-frame segment of a JPEG stream (FF C0 or FF C2): height at +5, width at +7 (big-endian).
size_t FrameHeader(const uint8_t* jpeg, size_t size) {
  for (size_t i = 2; i + 9 < size; ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
  ADD_FAILURE() << "no frame header";
  return 0;
}

// A 16 x 16 JPEG image cell whose stream header says width x height; the MD5 is put right again.
TCellPtr JpegCellWithHeaderSize(int width, int height) {
  TKxBitmap b;
  b.Width = 16;
  b.Height = 16;
  b.FrameCount = 1;
  b.Flags = kImageJpeg;
  std::memset(b.FramePixels(0), 0x80, static_cast<size_t>(b.FrameBytes()));
  TCellPtr cell(b.ToCell());
  uint8_t* p = GetCellData(cell.get());
  const size_t n = GetCellDataSize(cell.get()) - kImageHeaderSize;
  uint8_t* jpeg = p + kImageHeaderSize;
  const size_t sof = FrameHeader(jpeg, n);
  jpeg[sof + 5] = static_cast<uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<uint8_t>(height);
  jpeg[sof + 7] = static_cast<uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<uint8_t>(width);
  const TMD5Digest md5 = MD5OfBuffer(jpeg, n);
  std::memcpy(p + 34, md5.data(), md5.size());
  return cell;
}

// The stream's own sizes are compared with the description before a pixel is decoded: a cell of a few
// hundred bytes must not make the decoder build a picture of gigabytes, nor one taller than described.
TEST(ImageCell, JpegHeaderLargerThanTheDescriptionIsRefusedBeforeDecoding) {
  EXPECT_EQ(ErrorOf(JpegCellWithHeaderSize(16, 16).get()), "");
  EXPECT_EQ(ErrorOf(JpegCellWithHeaderSize(16384, 16384).get()), kImageDataSizeInvalid);
  EXPECT_EQ(ErrorOf(JpegCellWithHeaderSize(16, 4096).get()), kImageDataSizeInvalid);
  EXPECT_EQ(ErrorOf(JpegCellWithHeaderSize(8, 16).get()), kImageDataSizeInvalid);

  // The decoder's own limit is 256 MiB of pixels, checked from the header alone.
  TCellPtr huge = JpegCellWithHeaderSize(16384, 16384);
  const std::string_view stream(reinterpret_cast<const char*>(GetCellData(huge.get())) + kImageHeaderSize,
                                GetCellDataSize(huge.get()) - kImageHeaderSize);
  bool headerSeen = false;
  try {
    DecodeJpeg(stream, [&](const TJpegHeader&) { headerSeen = true; });
    ADD_FAILURE() << "decoded";
  } catch (const EJpegError& e) {
    EXPECT_NE(e.Message.find("too large"), std::string::npos) << e.Message;
  }
  EXPECT_TRUE(headerSeen);
}

// A solid 8 x 8 four-channel JPEG as print shops write it: plain CMYK, or inverted with Adobe's marker.
std::string CmykJpeg(const uint8_t cmyk[4], bool adobe) {
  return EncodeJpegRows(8, 8, 100, TJpegLayout{4, false, adobe}, [&](int, uint8_t* row) {
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = adobe ? static_cast<uint8_t>(255 - cmyk[c]) : cmyk[c];
  });
}

TEST(Jpeg, CmykAndInvertedCmykDecodeToTheirColours) {
  struct Case {
    uint8_t Cmyk[4];  // ink amounts, 255 = full
    uint8_t Bgr[3];
  };
  const Case cases[] = {
      {{255, 0, 0, 0}, {255, 255, 0}},    // cyan
      {{0, 255, 255, 0}, {0, 0, 255}},    // magenta and yellow: red
      {{0, 0, 0, 128}, {127, 127, 127}},  // half black
      {{0, 0, 0, 0}, {255, 255, 255}},    // paper
  };
  for (bool adobe : {false, true})
    for (const Case& c : cases) {
      const TJpegPicture pic = DecodeJpeg(CmykJpeg(c.Cmyk, adobe));
      ASSERT_EQ(pic.Width, 8);
      ASSERT_EQ(pic.Height, 8);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pic.Pixels[4 * 27 + i], c.Bgr[i], 4) << "adobe " << adobe << " channel " << i;
      EXPECT_EQ(pic.Pixels[4 * 27 + 3], 255);
    }
}

TEST(ImageCell, EmptyDescriptionIsTheAbsenceOfAnImage) {
  TKxBitmap empty;
  TCellPtr cell(empty.ToCell());
  TKxBitmap back(cell.get());
  EXPECT_EQ(back.Width, 0);
  EXPECT_EQ(back.FrameCount, 0);
  EXPECT_FALSE(back.HasPixels());
}

TEST(ImageResample, SizeRulesAndFilters) {
  TKxBitmap thin;
  thin.Width = 1;
  thin.Height = 4;
  thin.FrameCount = 1;
  EXPECT_EQ(thin.Resample(0, 4, 4), nullptr);
  auto src = TwoFrameBitmap();
  EXPECT_EQ(src->Resample(0, 1, 4), nullptr);
  auto grown = src->Resample(1, 6, 4);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->Width, 6);
  EXPECT_EQ(grown->Height, 4);
  EXPECT_EQ(grown->FrameCount, 1);
  EXPECT_EQ(grown->Flags, src->Flags);
  // A size past the pixel limit (read from a damaged cell) makes no bitmap instead of allocating it.
  EXPECT_EQ(src->Resample(0, 800000, 900000), nullptr);
  EXPECT_EQ(src->Enlarge(0, 800000, 900000), nullptr);
  EXPECT_EQ(src->Resample(0, 8193, 8192), nullptr);
  EXPECT_NE(src->Enlarge(0, 64, 64), nullptr);

  // Same size uses the Mitchell filter: a flat frame stays flat, up to truncation.
  TKxBitmap flat;
  flat.Width = flat.Height = 4;
  flat.FrameCount = 1;
  std::memset(flat.FramePixels(0), 100, flat.FrameBytes());
  auto same = flat.Resample(0, 4, 4);
  for (int i = 0; i < same->FrameBytes(); ++i) EXPECT_NEAR(same->FramePixels(0)[i], 100, 1);
}

// A 4 x 4 frame of 2 x 2 blocks: black and white in a checker, alpha 255.
std::unique_ptr<TKxBitmap> Checker() {
  auto b = std::make_unique<TKxBitmap>();
  b->Width = b->Height = 4;
  b->FrameCount = 1;
  uint8_t* p = b->FramePixels(0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x, p += 4) {
      const uint8_t v = ((x / 2 + y / 2) & 1) ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return b;
}

TEST(ImageEnlarge, KeepsEdges) {
  auto checker = Checker();
  TKxBitmap& src = *checker;
  auto pixel = [](TKxBitmap& b, int x, int y) { return b.FramePixels(0)[(y * b.Width + x) * 4]; };
  // Twice the size: every source pixel becomes a 2 x 2 block of its own bytes, nothing in between.
  auto twice = src.Enlarge(0, 8, 8);
  ASSERT_NE(twice, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(*twice, x, y), pixel(src, x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(twice->FramePixels(0)[3], 255);
  // 4 to 5: the block boundary falls inside the middle pixel, which mixes the two blocks half and
  // half; every other pixel keeps one block's bytes (a cubic filter would blur and ring further).
  auto grown = src.Enlarge(0, 5, 5);
  ASSERT_NE(grown, nullptr);
  int mixed = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t v = pixel(*grown, x, y);
      if (v != 0 && v != 255) ++mixed;
      if (y == 0) {
        EXPECT_EQ(v, x == 2 ? 128 : x < 2 ? 0 : 255) << x;
      }
    }
  EXPECT_EQ(mixed, 5 + 5 - 1);  // the middle column and row
  // The same size copies the frame; shrinking is not enlarging; small sides give nothing.
  auto same = src.Enlarge(0, 4, 4);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(std::memcmp(same->FramePixels(0), src.FramePixels(0), 64), 0);
  EXPECT_EQ(src.Enlarge(0, 3, 8), nullptr);
  TKxBitmap thin;
  thin.Width = 1;
  thin.Height = 4;
  thin.FrameCount = 1;
  EXPECT_EQ(thin.Enlarge(0, 4, 4), nullptr);
}

TEST(ImageAddressCell, RoundTripAndErrors) {
  TKxImageAddress a;
  SetImageAddress(a, 3, "\xCA\xEE\xF2");  // "Кот"
  TCellPtr cell(MakeImageAddressCell(a));
  EXPECT_EQ(CellToHex(cell.get()), "0c0000" "0e" "03000000" "caeef2" "00");
  TKxImageAddress back;
  ReadImageAddressCell(cell.get(), back);
  EXPECT_EQ(back, a);
  TKxImageAddress other;
  SetImageAddress(other, 3, "\xEA\xEE\xF2");  // case differs
  EXPECT_FALSE(other == a);

  ReadImageAddressCell(nullptr, back);
  EXPECT_EQ(back.StoreIndex, 0);
  EXPECT_EQ(back.Name, "");
  TCellPtr str(MakeStrCell("x"));
  try {
    ReadImageAddressCell(str.get(), back);
    FAIL();
  } catch (const EKxImage& e) {
    EXPECT_EQ(e.Message, kNotAnImageAddress);
  }
}

TEST(ImageResourceCell, PartsRoundTripAndEmptyPartHasNoImage) {
  auto bmp = TwoFrameBitmap();
  TKxImageResource r;
  r.Width = 32;
  r.Height = 16;
  r.Parts.push_back({TRect{0, 0, 500, 1000}, TCellPtr(bmp->ToCell())});
  r.Parts.push_back({TRect{500, 0, 1000, 1000}, nullptr});
  TCellPtr cell(MakeImageResourceCell(r));
  TKxImageResource back = ReadImageResourceCell(cell.get());
  EXPECT_EQ(back.Width, 32);
  EXPECT_EQ(back.Height, 16);
  ASSERT_EQ(back.Parts.size(), 2u);
  EXPECT_EQ(back.Parts[0].Rect, (TRect{0, 0, 500, 1000}));
  EXPECT_TRUE(CellsEqual(back.Parts[0].Image.get(), r.Parts[0].Image.get()));
  EXPECT_EQ(back.Parts[1].Image, nullptr);
  // The empty part is filed as the 4-byte empty cell.
  const uint8_t* p = GetCellData(cell.get());
  const uint32_t size = GetCellDataSize(cell.get());
  EXPECT_EQ(std::memcmp(p + size - 4, "\x04\0\0\0", 4), 0);

  // A damaged part count or a truncated part raises instead of reading past the cell.
  TCellPtr badCount(CloneCell(cell.get()));
  PutInt(badCount.get(), 12, 1000000);
  EXPECT_THROW(ReadImageResourceCell(badCount.get()), EKxException);
  TCellPtr truncated(CreateCell(CELL_IMAGE_RESOURCE, p, size - 6));
  EXPECT_THROW(ReadImageResourceCell(truncated.get()), EKxException);
}

TEST(ImageFile, KxiFileHoldsTheWholeCell) {
  kx::testing::TempFolder tmp;
  auto src = TwoFrameBitmap();
  SaveImageToFile(*src, "picture.kxi");
  TKxBitmap back;
  LoadImageFromFile(back, "picture.kxi");
  EXPECT_EQ(PixelsOf(back), PixelsOf(*src));
  TCellPtr fromFile(LoadCellFromFile("picture.kxi"));
  EXPECT_TRUE(CellsEqual(fromFile.get(), src->GetCell()));
}

}  // namespace
}  // namespace kx
