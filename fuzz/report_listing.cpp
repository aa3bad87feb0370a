// Report listings (".krp"), as the report viewer reads them: plain text or a "KxZL" file. Every sheet
// the reader hands out is within the limits it promises (page sides, levels that grow by one at most,
// image cells whose header agrees with their bytes and that are image resource cells whose pictures
// describe at most kMaxListingImagePixels); anything else
// is refused with a message that names a line.
#include <cstdint>
#include <string>

#include "foundation/cells.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "tools/repview/listing_reader.h"
#include "values/kx_bitmap.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
  TListingReader reader(stream);
  TListingSheet sheet;
  int lastLine = 0;
  try {
    while (reader.NextSheet(sheet)) {
      KX_FUZZ_CHECK(sheet.Width >= 1 && sheet.Width <= kMaxPageSide);
      KX_FUZZ_CHECK(sheet.Height >= 1 && sheet.Height <= kMaxPageSide);
      KX_FUZZ_CHECK(sheet.Line > lastLine);
      lastLine = sheet.Line;
      int level = 0;
      for (const TListingItem& item : sheet.Items) {
        KX_FUZZ_CHECK(item.Level >= 1 && item.Level <= level + 1);
        KX_FUZZ_CHECK(item.Line > lastLine);
        lastLine = item.Line;
        level = item.Level;
        KX_FUZZ_CHECK(!item.HasText || (item.FontPoints >= 1 && item.FontPoints <= kMaxFontPoints));
        KX_FUZZ_CHECK(!item.HasFrame || (item.FrameWidth >= 0 && item.FrameWidth <= kMaxFrameWidth));
        if (item.HasImage) {
          KX_FUZZ_CHECK(item.ImageCell.size() >= 8 && item.ImageCell.size() <= kMaxCellSize);
          const auto* cell = reinterpret_cast<const TCell*>(item.ImageCell.data());
          KX_FUZZ_CHECK(GetCellSize(cell) == item.ImageCell.size());
          KX_FUZZ_CHECK(GetCellType(cell) == CELL_IMAGE_RESOURCE);
          // The pictures an accepted item holds are within the viewer's pixel budget.
          int64_t pixels = 0;
          for (const auto& part : ReadImageResourceCell(cell).Parts) {
            TKxImageDescription d;
            if (part.Image && PeekImageDescription(part.Image.get(), d)) pixels += d.Pixels();
            KX_FUZZ_CHECK(pixels <= kMaxListingImagePixels);
          }
        }
      }
    }
  } catch (const EListingError& e) {
    KX_FUZZ_CHECK(e.Message.rfind("line ", 0) == 0);
  }
  return 0;
}
