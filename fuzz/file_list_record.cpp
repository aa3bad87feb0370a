// A client file list record from a peer (one whole cell) given to TFileList::LoadFromCell. Loading
// either raises the system's error and leaves the list as it was, or replaces it; an accepted list
// writes a record that a second list reads to the same entries (and the same bytes again).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scenario/file_list.h"

using namespace kx;

namespace {

std::string SavedFileList(const TFileList& list) {
  TCellPtr cell(list.MakeCell());
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  TFileList list;
  list.Add(std::make_unique<TFileInfo>("kept", TMD5Digest{}, 1, true));
  const std::string before = SavedFileList(list);
  try {
    list.LoadFromCell(cell.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(SavedFileList(list) == before);  // a refused record appends nothing
    return 0;
  }
  const std::string first = SavedFileList(list);
  TFileList second;
  {
    TCellPtr saved(list.MakeCell());
    second.LoadFromCell(saved.get());
  }
  KX_FUZZ_CHECK(second.GetCount() == list.GetCount());
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    KX_FUZZ_CHECK(second.GetItem(i).IsEqual(list.GetItem(i)));
    KX_FUZZ_CHECK(second.GetItem(i).Init == list.GetItem(i).Init);
  }
  KX_FUZZ_CHECK(SavedFileList(second) == first);
  return 0;
}
