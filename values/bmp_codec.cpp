// Windows bitmap and icon files (values/picture_codecs.h). Both hold a device-independent bitmap: an
// information header, an optional colour table or bit-field masks, then rows bottom to top (top to bottom
// for a negative height), each padded to four bytes. An icon's bitmap is twice its height: the colour rows,
// then a one-bit mask of the same size.
#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/format.h"
#include "platform/byte_order.h"
#include "values/picture_codecs.h"

namespace kx {

namespace {

constexpr uint32_t kBmpRgb = 0, kBmpBitFields = 3, kBmpAlphaBitFields = 6;
constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;

[[noreturn]] void BmpFail(std::string_view why) {
  throw EPictureError(Format("Неверный файл изображения BMP: %s"_cp, {why}));
}
[[noreturn]] void IcoFail(std::string_view why) {
  throw EPictureError(Format("Неверный файл иконки ICO: %s"_cp, {why}));
}

// One colour channel of a bit-field pixel: its mask's shift and the largest value it holds.
struct TBmpChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  explicit TBmpChannel(uint32_t mask = 0) : Mask(mask) {
    if (!mask) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;  // a mask with holes counts as its span
  }
  // The channel's value scaled to 0..255; `none` without a mask.
  uint8_t Get(uint32_t pixel, uint8_t none) const {
    if (!Mask) return none;
    return static_cast<uint8_t>(uint64_t{(pixel & Mask) >> Shift} * 255 / Max);
  }
};

// What the information header says, checked against the bytes it came from.
struct TDibLayout {
  int64_t Width = 0;
  int64_t Height = 0;  // rows, always positive
  bool TopDown = false;
  int Bits = 0;
  uint32_t Compression = kBmpRgb;
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool HasAlphaMask = false;
  const uint8_t* Palette = nullptr;
  int PaletteCount = 0;
  int PaletteEntrySize = 4;
  size_t EndOfTables = 0;  // offset just past the header, masks and colour table
};

// Reads the information header at the start of `dib` (n bytes). `rowsDivisor` is 2 for an icon.
TDibLayout ReadDibLayout(const uint8_t* dib, size_t n, int rowsDivisor, void (*fail)(std::string_view)) {
  TDibLayout d;
  if (n < 4) fail("нет заголовка");
  const uint32_t headerSize = DecodeFixed32(dib);
  if (headerSize != 12 && (headerSize < kBmpInfoHeaderSize || headerSize > 1024) ) fail("неизвестный заголовок");
  if (headerSize > n) fail("заголовок обрезан");
  size_t at = headerSize;
  size_t extraEntries = 0;
  int64_t rawHeight = 0;
  if (headerSize == 12) {
    d.Width = DecodeFixed16(dib + 4);
    rawHeight = DecodeFixed16(dib + 6);
    d.Bits = DecodeFixed16(dib + 10);
    d.PaletteEntrySize = 3;
  } else {
    d.Width = DecodeFixedSigned32(dib + 4);
    rawHeight = DecodeFixedSigned32(dib + 8);
    d.Bits = DecodeFixed16(dib + 14);
    d.Compression = DecodeFixed32(dib + 16);
    const uint32_t colorsUsed = DecodeFixed32(dib + 32);
    if (d.Compression == kBmpBitFields || d.Compression == kBmpAlphaBitFields) {
      const size_t maskCount = d.Compression == kBmpAlphaBitFields ? 4 : 3;
      if (headerSize >= kBmpInfoHeaderSize + 4 * maskCount) {
        for (size_t i = 0; i < maskCount; ++i) d.Masks[i] = DecodeFixed32(dib + 40 + 4 * i);
        if (headerSize >= 56) d.Masks[3] = DecodeFixed32(dib + 52);  // V4 and V5 carry the alpha mask
      } else {
        if (at + 4 * maskCount > n) fail("маски обрезаны");
        for (size_t i = 0; i < maskCount; ++i) d.Masks[i] = DecodeFixed32(dib + at + 4 * i);
        at += 4 * maskCount;
      }
      d.HasAlphaMask = d.Masks[3] != 0;
      if (d.Bits != 16 && d.Bits != 32) fail("маски при недопустимой глубине цвета");
    } else if (d.Compression != kBmpRgb) {
      fail("сжатие не поддерживается");
    }
    if (d.Bits <= 8 && d.Bits > 0) {
      d.PaletteCount = static_cast<int>(std::min<uint32_t>(colorsUsed ? colorsUsed : 1u << d.Bits, 1u << d.Bits));
      // The table's stated length counts even where it is longer than the indices can reach.
      if (colorsUsed > (1u << d.Bits)) extraEntries = std::min<uint32_t>(colorsUsed, 65536) - (1u << d.Bits);
    }
  }
  if (headerSize == 12 && d.Bits <= 8 && d.Bits > 0) d.PaletteCount = 1 << d.Bits;
  if (d.Bits != 1 && d.Bits != 4 && d.Bits != 8 && d.Bits != 16 && d.Bits != 24 && d.Bits != 32)
    fail("недопустимая глубина цвета");
  if (d.PaletteCount > 0) {
    const size_t tableBytes = static_cast<size_t>(d.PaletteCount) * d.PaletteEntrySize;
    if (at > n || n - at < tableBytes) fail("таблица цветов обрезана");
    d.Palette = dib + at;
    // The extra entries of an overlong table sit after the reachable ones.
    at += tableBytes + extraEntries * 4;
    if (at > n) fail("таблица цветов обрезана");
  }
  if (rawHeight < 0) {
    d.TopDown = true;
    rawHeight = -rawHeight;
  }
  d.Height = rawHeight / rowsDivisor;
  if (d.Width <= 0 || d.Height <= 0) fail("недопустимый размер");
  // Divided, not multiplied: two sides near 2^31 would pass 64 bits.
  if (d.Width > kMaxPicturePixelBytes / 4 / d.Height) fail("слишком большое изображение");
  d.EndOfTables = at;
  return d;
}

int64_t DibStride(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// The colour rows the header announces must be in the n bytes that follow the tables. Checked before
// the picture is allocated: a few bytes announcing a huge picture cost nothing.
void CheckDibRowsFit(const TDibLayout& d, size_t n, void (*fail)(std::string_view)) {
  if (static_cast<uint64_t>(DibStride(d.Width, d.Bits)) * static_cast<uint64_t>(d.Height) > n)
    fail("данные изображения обрезаны");
}

// Decodes the colour rows at `pixels` (n bytes available) into the picture; true when some alpha byte
// came out non-zero (32-bit rows only).
bool DecodeDibRows(const TDibLayout& d, const uint8_t* pixels, size_t n, TPicture& out,
                   void (*fail)(std::string_view)) {
  const int64_t stride = DibStride(d.Width, d.Bits);
  CheckDibRowsFit(d, n, fail);
  const bool bitFields = d.Compression != kBmpRgb;
  uint32_t masks[4] = {d.Masks[0], d.Masks[1], d.Masks[2], d.Masks[3]};
  if (!bitFields && d.Bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const TBmpChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  bool anyAlpha = false;
  const int w = static_cast<int>(d.Width);
  for (int64_t r = 0; r < d.Height; ++r) {
    const uint8_t* s = pixels + static_cast<size_t>(r * stride);
    uint8_t* o = out.Row(static_cast<int>(d.TopDown ? r : d.Height - 1 - r));
    for (int x = 0; x < w; ++x, o += 4) {
      if (d.Bits <= 8) {
        const int perByte = 8 / d.Bits;
        const int shift = 8 - d.Bits * (x % perByte + 1);
        const int index = (s[x / perByte] >> shift) & ((1 << d.Bits) - 1);
        if (index < d.PaletteCount) {
          const uint8_t* e = d.Palette + static_cast<size_t>(index) * d.PaletteEntrySize;
          o[0] = e[0];
          o[1] = e[1];
          o[2] = e[2];
        } else {
          o[0] = o[1] = o[2] = 0;  // an index past the table is black
        }
        o[3] = 0;
      } else if (d.Bits == 24) {
        std::memcpy(o, s + 3 * x, 3);
        o[3] = 0;
      } else if (d.Bits == 32 && !bitFields) {
        std::memcpy(o, s + 4 * x, 4);
        anyAlpha = anyAlpha || o[3] != 0;
      } else {
        const uint32_t v = d.Bits == 16 ? DecodeFixed16(s + 2 * x) : DecodeFixed32(s + 4 * x);
        o[0] = blue.Get(v, 0);
        o[1] = green.Get(v, 0);
        o[2] = red.Get(v, 0);
        o[3] = alpha.Get(v, 0);
        anyAlpha = anyAlpha || o[3] != 0;
      }
    }
  }
  return anyAlpha;
}

void SetOpaque(TPicture& p) {
  for (size_t i = 3; i < p.Pixels.size(); i += 4) p.Pixels[i] = 255;
}

TPicture DecodeIconBitmap(const uint8_t* dib, size_t n) {
  const TDibLayout d = ReadDibLayout(dib, n, 2, IcoFail);
  CheckDibRowsFit(d, n - d.EndOfTables, IcoFail);
  TPicture out;
  out.Allocate(d.Width, d.Height, 32);
  const bool anyAlpha = DecodeDibRows(d, dib + d.EndOfTables, n - d.EndOfTables, out, IcoFail);
  if (anyAlpha) return out;
  // The mask follows the colour rows; an icon cut short of it is taken as opaque.
  const size_t maskAt = d.EndOfTables + static_cast<size_t>(DibStride(d.Width, d.Bits) * d.Height);
  const int64_t maskStride = DibStride(d.Width, 1);
  if (maskAt > n || static_cast<uint64_t>(n - maskAt) < static_cast<uint64_t>(maskStride * d.Height)) {
    SetOpaque(out);
    return out;
  }
  for (int64_t r = 0; r < d.Height; ++r) {
    const uint8_t* m = dib + maskAt + static_cast<size_t>(r * maskStride);
    uint8_t* o = out.Row(static_cast<int>(d.TopDown ? r : d.Height - 1 - r));
    for (int64_t x = 0; x < d.Width; ++x) o[4 * x + 3] = ((m[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
  }
  return out;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

void TPicture::Allocate(int64_t width, int64_t height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      width > kMaxPicturePixelBytes / 4 / height)
    throw EPictureError(Format("Недопустимый размер изображения %dx%d"_cp, {width, height}));
  Width = static_cast<int>(width);
  Height = static_cast<int>(height);
  BitsPerPixel = bitsPerPixel;
  Pixels.assign(static_cast<size_t>(width * height * 4), 0);
  if (bitsPerPixel != 32) SetOpaque(*this);
}

TPicture DecodeBmp(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < kBmpFileHeaderSize || p[0] != 'B' || p[1] != 'M') BmpFail("нет подписи BM");
  const uint32_t pixelsAt = DecodeFixed32(p + 10);
  const TDibLayout d = ReadDibLayout(p + kBmpFileHeaderSize, n - kBmpFileHeaderSize, 1, BmpFail);
  if (pixelsAt < kBmpFileHeaderSize + d.EndOfTables || pixelsAt > n) BmpFail("неверное смещение данных");
  CheckDibRowsFit(d, n - pixelsAt, BmpFail);
  TPicture out;
  out.Allocate(d.Width, d.Height, d.Bits == 32 ? 32 : 24);
  const bool anyAlpha = DecodeDibRows(d, p + pixelsAt, n - pixelsAt, out, BmpFail);
  // Most 32-bit bitmaps leave the fourth byte 0: without any alpha the picture is opaque.
  if (!anyAlpha || d.Bits != 32 || (d.Compression != kBmpRgb && !d.HasAlphaMask)) SetOpaque(out);
  return out;
}

TPicture DecodeIco(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 6 || DecodeFixed16(p) != 0 || (DecodeFixed16(p + 2) != 1 && DecodeFixed16(p + 2) != 2))
    IcoFail("нет заголовка иконки");
  const size_t count = DecodeFixed16(p + 4);
  if (count == 0) IcoFail("нет изображений");
  if (n < 6 + 16 * count) IcoFail("каталог обрезан");
  // The largest image, then the one with most bits a pixel (a 0 side byte means 256).
  size_t best = 0;
  int64_t bestArea = -1;
  int bestBits = -1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 6 + 16 * i;
    const int64_t area = int64_t{e[0] ? e[0] : 256} * (e[1] ? e[1] : 256);
    const int bits = DecodeFixed16(e + 6);
    if (area > bestArea || (area == bestArea && bits > bestBits)) {
      best = i;
      bestArea = area;
      bestBits = bits;
    }
  }
  const uint8_t* e = p + 6 + 16 * best;
  const uint32_t size = DecodeFixed32(e + 8);
  const uint32_t at = DecodeFixed32(e + 12);
  if (at < 6 + 16 * count || at >= n) IcoFail("неверное смещение изображения");
  // Some writers overstate an image's length at the end of the file: what is there is read.
  const size_t available = std::min<size_t>(size, n - at);
  if (available >= sizeof(kPngSignature) && std::memcmp(p + at, kPngSignature, sizeof(kPngSignature)) == 0) {
    TPicture png = DecodePng(std::string_view(bytes.data() + at, available));
    if (png.BitsPerPixel != 32) png.BitsPerPixel = 32;  // an icon is always drawn with its alpha
    return png;
  }
  return DecodeIconBitmap(p + at, available);
}

std::string EncodeBmp(const TPicture& picture) {
  if (picture.Empty()) throw EPictureError(std::string("Пустое изображение"_cp));
  const int bits = picture.BitsPerPixel == 32 ? 32 : 24;
  const int64_t rowBytes = DibStride(picture.Width, bits);
  const int64_t dataBytes = rowBytes * picture.Height;
  const int64_t total = static_cast<int64_t>(kBmpFileHeaderSize + kBmpInfoHeaderSize) + dataBytes;
  if (total > UINT32_MAX) throw EPictureError(std::string("Слишком большое изображение"_cp));
  std::string out(static_cast<size_t>(total), '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  o[0] = 'B';
  o[1] = 'M';
  EncodeFixed32(o + 2, static_cast<uint32_t>(total));
  EncodeFixed32(o + 10, static_cast<uint32_t>(kBmpFileHeaderSize + kBmpInfoHeaderSize));
  uint8_t* h = o + kBmpFileHeaderSize;
  EncodeFixed32(h, kBmpInfoHeaderSize);
  EncodeFixed32(h + 4, static_cast<uint32_t>(picture.Width));
  EncodeFixed32(h + 8, static_cast<uint32_t>(picture.Height));  // positive: rows bottom to top
  EncodeFixed16(h + 12, 1);
  EncodeFixed16(h + 14, static_cast<uint16_t>(bits));
  EncodeFixed32(h + 16, kBmpRgb);
  EncodeFixed32(h + 20, static_cast<uint32_t>(dataBytes));
  EncodeFixed32(h + 24, 3780);  // 96 dots an inch
  EncodeFixed32(h + 28, 3780);
  uint8_t* rows = h + kBmpInfoHeaderSize;
  for (int y = 0; y < picture.Height; ++y) {
    uint8_t* row = rows + (picture.Height - 1 - y) * rowBytes;
    const uint8_t* s = picture.Row(y);
    if (bits == 32) {
      std::memcpy(row, s, static_cast<size_t>(picture.Width) * 4);
    } else {
      for (int x = 0; x < picture.Width; ++x) std::memcpy(row + 3 * x, s + 4 * x, 3);
    }
  }
  return out;
}

}  // namespace kx
