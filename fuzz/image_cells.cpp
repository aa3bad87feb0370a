// Image cells (4), image resource cells (13), image address cells (14) and ".kxi" files. The input is
// one cell written whole (a ".kxi" file holds exactly that). An image cell's MD5 is also put right in a
// copy, so the fuzzer reaches the decoder behind the checksum. What was read writes back: an address or
// a resource to the same bytes, a bitmap to a cell that decodes to the same description and (for
// pixel data) the same pixels.
//
// Besides libFuzzer's byte changes, the mutator edits an image cell's description (width, height, frame
// count, flags) and its JPEG stream's own frame header (width, height, components) apart from each
// other, then puts the MD5 right, so that every disagreement between the two reaches the decoder.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "values/kx_bitmap.h"

using namespace kx;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

void Put32(uint8_t* p, int32_t v) { EncodeFixed32(p, static_cast<uint32_t>(v)); }

// An interesting side length: small, the other side's, JPEG's largest, a negative or a huge one.
int32_t Side(std::minstd_rand& rng, int32_t other) {
  switch (rng() % 7) {
    case 0: return static_cast<int32_t>(rng() % 32);
    case 1: return other;
    case 2: return static_cast<int32_t>(static_cast<int64_t>(other) * (2 + rng() % 3));
    case 3: return 16384;
    case 4: return 65535;
    case 5: return -1 - static_cast<int32_t>(rng() % 4);
    default: return static_cast<int32_t>(rng());
  }
}

// The JPEG frame header (FF C0 / C1 / C2) in the data: offset of its marker, or 0.
size_t JpegFrameHeader(const uint8_t* jpeg, size_t n) {
  for (size_t i = 2; i + 10 <= n; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) return i;
  return 0;
}

bool SameDescription(const TKxBitmap& a, const TKxBitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Flags == b.Flags && a.Reserved == b.Reserved &&
         a.FrameCount == b.FrameCount && a.Speed == b.Speed && a.Mode == b.Mode;
}

void CheckBitmap(const TCell* cell) {
  TKxBitmap bitmap;
  try {
    bitmap.LoadFromCell(cell);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(!bitmap.HasPixels());
    return;
  }
  bitmap.MemorySize();
  if (!bitmap.HasPixels()) return;
  const int64_t bytes = int64_t{bitmap.Width} * bitmap.Height * 4 * bitmap.FrameCount;
  KX_FUZZ_CHECK(bytes > 0 && bytes <= kMaxImagePixelBytes);
  const bool jpeg = (bitmap.Flags & kImageJpeg) != 0;
  if (bytes > (int64_t{4} << 20)) return;  // large pictures: decoding was the point
  TCellPtr written(bitmap.ToCell());
  TKxBitmap back(written.get());
  KX_FUZZ_CHECK(SameDescription(back, bitmap));
  if (!jpeg) {
    for (int32_t f = 0; f < bitmap.FrameCount; ++f)
      KX_FUZZ_CHECK(std::memcmp(back.FramePixels(f), bitmap.FramePixels(f),
                                static_cast<size_t>(bitmap.FrameBytes())) == 0);
  }
  if (bitmap.Width >= 2 && bitmap.Height >= 2) {
    auto small = bitmap.Resample(bitmap.FrameCount - 1, 2 + bitmap.Width % 7, 2 + bitmap.Height % 5);
    KX_FUZZ_CHECK(small && small->HasPixels());
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  // A whole image cell: 3 size bytes and the type 4, then magic, version, description, MD5, data.
  const bool image = size >= 4 + kImageHeaderSize && data[3] == CELL_IMAGE &&
                     (data[0] | (data[1] << 8) | (data[2] << 16)) == static_cast<int>(size);
  if (!image || rng() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  uint8_t* p = data + 4;
  uint8_t* d = p + kImageDescriptionAt;
  uint8_t* jpeg = p + kImageHeaderSize;
  const size_t n = size - 4 - kImageHeaderSize;
  const int32_t width = DecodeFixedSigned32(d + kImageWidthAt);
  const int32_t height = DecodeFixedSigned32(d + kImageHeightAt);
  const int32_t frames = DecodeFixedSigned32(d + kImageFramesAt);
  const size_t sof = JpegFrameHeader(jpeg, n);
  const int jpegHeight = sof ? (jpeg[sof + 5] << 8) | jpeg[sof + 6] : 0;
  const int jpegWidth = sof ? (jpeg[sof + 7] << 8) | jpeg[sof + 8] : 0;
  switch (rng() % 6) {
    case 0: Put32(d + kImageWidthAt, Side(rng, jpegWidth)); break;
    case 1: Put32(d + kImageHeightAt, Side(rng, frames > 0 ? jpegHeight / frames : jpegHeight)); break;
    case 2: Put32(d + kImageFramesAt, rng() % 2 ? static_cast<int32_t>(rng() % 8) : Side(rng, frames)); break;
    case 3: d[kImageFlagsAt] ^= static_cast<uint8_t>(1u << (rng() % 3)); break;
    case 4:
    case 5:
      if (sof) {
        const int which = static_cast<int>(rng() % 3);
        if (which == 2) {
          static constexpr uint8_t kComponents[] = {0, 1, 2, 3, 4, 5};
          jpeg[sof + 9] = kComponents[rng() % sizeof(kComponents)];
        } else {
          const int64_t tall = int64_t{height} * (frames > 0 ? frames : 1);
          const int32_t v = Side(rng, which == 0 ? width : static_cast<int32_t>(tall));
          jpeg[sof + (which == 0 ? 7 : 5)] = static_cast<uint8_t>(v >> 8);
          jpeg[sof + (which == 0 ? 8 : 6)] = static_cast<uint8_t>(v);
        }
      } else {
        return LLVMFuzzerMutate(data, size, maxSize);
      }
      break;
  }
  const TMD5Digest md5 = MD5OfBuffer(jpeg, n);
  std::memcpy(p + kImageMD5At, md5.data(), md5.size());
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TCellPtr cell;
  try {
    cell.reset(ReadCellFromStream(in));
  } catch (const EKxException&) {
  }

  if (cell) switch (GetCellType(cell.get())) {
    case CELL_IMAGE: {
      CheckBitmap(cell.get());
      const uint32_t n = GetCellDataSize(cell.get());
      if (n >= kImageHeaderSize) {
        TCellPtr fixed(CloneCell(cell.get()));
        uint8_t* p = GetCellData(fixed.get());
        const TMD5Digest md5 = MD5OfBuffer(p + kImageHeaderSize, n - kImageHeaderSize);
        std::memcpy(p + kImageMD5At, md5.data(), md5.size());
        CheckBitmap(fixed.get());
      }
      break;
    }
    case CELL_IMAGE_RESOURCE: {
      TKxImageResource resource;
      try {
        resource = ReadImageResourceCell(cell.get());
      } catch (const EKxException&) {
        break;
      }
      TCellPtr written(MakeImageResourceCell(resource));
      // The first word is ignored when read and written as 1; bytes after the last part are not read.
      // The empty cell of a part without an image is written as 04 00 00 00 whatever its type byte was.
      const uint32_t n = GetCellDataSize(written.get());
      KX_FUZZ_CHECK(n <= GetCellDataSize(cell.get()));
      TKxImageResource back = ReadImageResourceCell(written.get());
      KX_FUZZ_CHECK(back.Width == resource.Width && back.Height == resource.Height &&
                    back.Parts.size() == resource.Parts.size());
      for (size_t i = 0; i < back.Parts.size(); ++i) {
        KX_FUZZ_CHECK(back.Parts[i].Rect == resource.Parts[i].Rect);
        KX_FUZZ_CHECK(CellsEqual(back.Parts[i].Image.get(), resource.Parts[i].Image.get()));
      }
      for (const auto& part : resource.Parts)
        if (part.Image) CheckBitmap(part.Image.get());
      break;
    }
    case CELL_IMAGE_ADDRESS: {
      TKxImageAddress address;
      try {
        ReadImageAddressCell(cell.get(), address);
      } catch (const EKxException&) {
        break;
      }
      TCellPtr written(MakeImageAddressCell(address));
      TKxImageAddress back;
      ReadImageAddressCell(written.get(), back);
      KX_FUZZ_CHECK(back == address);
      break;
    }
    default: break;
  }

  // The same bytes as a ".kxi" file.
  fuzz::PutFile("f.kxi", fuzz::Bytes(data, size));
  TKxBitmap fromFile;
  try {
    LoadImageFromFile(fromFile, "f.kxi");
  } catch (const EKxException&) {
  }
  return 0;
}
