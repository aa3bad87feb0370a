// Cells read one after another from a stream of outside bytes. Every cell accepted re-serialises to
// exactly the bytes it was read from, survives the hex text form, and zips and unzips to itself.
#include <cstdint>

#include "foundation/cells.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  for (int i = 0; i < 64; ++i) {
    const int64_t start = in.GetPosition();
    TCellPtr cell;
    try {
      cell.reset(ReadCellFromStream(in));
    } catch (const EKxException&) {
      break;
    }
    const int64_t end = in.GetPosition();
    KX_FUZZ_CHECK(end > start && end <= static_cast<int64_t>(size));
    KX_FUZZ_CHECK(static_cast<int64_t>(GetCellSize(cell.get())) == end - start);
    KX_FUZZ_CHECK(fuzz::CellBytes(cell.get()) ==
                  fuzz::Bytes(data + start, static_cast<size_t>(end - start)));

    TMemoryStream out;
    WriteCellToStream(cell.get(), out);
    KX_FUZZ_CHECK(out.View() == fuzz::CellBytes(cell.get()));

    TCellPtr again(HexToCell(CellToHex(cell.get())));
    KX_FUZZ_CHECK(CellsEqual(again.get(), cell.get()));
    // Comparing and describing read the payload by type and may refuse a short one, cleanly.
    try {
      KX_FUZZ_CHECK(CompareCells(again.get(), cell.get()) == 0);
    } catch (const EKxException&) {
    }
    try {
      DescribeCell(cell.get());
    } catch (const EKxException&) {
    }
    GetCellTypeName(cell.get());

    if (GetCellSize(cell.get()) <= 4096) {
      TCellPtr zipped(ZipCell(cell.get()));
      TCellPtr unzipped(UnzipCell(zipped.get()));
      KX_FUZZ_CHECK(CellsEqual(unzipped.get(), cell.get()));
    }
    if (end == static_cast<int64_t>(size)) break;
  }
  return 0;
}
