// Image cells (4), image resource cells (13), image address cells (14) and ".kxi" files. The input is
// one cell written whole (a ".kxi" file holds exactly that). An image cell's MD5 is also put right in a
// copy, so the fuzzer reaches the decoder behind the checksum. What was read writes back: an address or
// a resource to the same bytes, a bitmap to a cell that decodes to the same description and (for
// pixel data) the same pixels.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "values/kx_bitmap.h"

using namespace kx;

namespace {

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
        std::memcpy(p + 34, md5.data(), md5.size());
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
