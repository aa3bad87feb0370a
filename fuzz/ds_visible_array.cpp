// A data-source visible array (one raw cell, then nothing) given to TDSVisibleArray::LoadFromCell with a
// source count taken from the first input byte. A refused cell leaves the items as they were; an
// accepted one has size / 8 items, each index inside the sources, and writes back to the same bytes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scenario/setting_structs.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t sources = data[0] == 0xFF ? -1 : data[0];
  const TCellPtr cell = fuzz::CellFromInput(data + 1, size - 1);
  if (!cell) return 0;
  TDSVisibleArray array;
  array.Items = {{7, true}};
  try {
    array.LoadFromCell(cell.get(), sources);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(array.Items.size() == 1 && array.Items[0].Index == 7 && array.Items[0].Active);
    return 0;
  }
  KX_FUZZ_CHECK(array.Items.size() == GetCellDataSize(cell.get()) / kDSVisibleRecordSize);
  for (const auto& item : array.Items) KX_FUZZ_CHECK(sources < 0 || (item.Index >= 0 && item.Index < sources));
  TCellPtr back(array.MakeCell());
  KX_FUZZ_CHECK(fuzz::CellBytes(back.get()) == fuzz::CellBytes(cell.get()));
  return 0;
}
