// HexToCell over any text: a cell is accepted only when the text is one whole cell, and what was
// accepted writes back to the same digits (CellToHex writes lower case; the reader takes either case).
#include <cctype>
#include <cstdint>
#include <string>

#include "foundation/cells.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  TCellPtr cell;
  try {
    cell.reset(HexToCell(text));
  } catch (const EKxException&) {
    return 0;
  }
  const std::string hex = CellToHex(cell.get());
  if (!cell) {
    KX_FUZZ_CHECK(hex.empty());
    return 0;
  }
  KX_FUZZ_CHECK(hex.size() == 2 * static_cast<size_t>(GetCellSize(cell.get())));
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  KX_FUZZ_CHECK(lower == hex);
  TCellPtr again(HexToCell(hex));
  KX_FUZZ_CHECK(CellsEqual(again.get(), cell.get()));
  return 0;
}
