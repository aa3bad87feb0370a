// The selection stream and the string-tree stream read from outside bytes. The first byte picks the
// reader (even: selection, odd: string tree), the rest is the stream's payload.
// Selection: a refusal leaves the selection as it was; what is accepted writes back to the same bytes
// when it holds no address or marks cells (those are written in their canonical form), and in every case
// writing, reading and writing again gives the same bytes.
// String tree: every record read is a node, down or up, and the reader ends or refuses cleanly.
#include <cstdint>
#include <string>

#include "foundation/cell_streams.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_addresses.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/str_tree.h"
#include "values/typed_values.h"

using namespace kx;

namespace {

TCellPtr PayloadCell(const uint8_t* data, size_t size) {
  TCellWriteStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
  return TCellPtr(stream.ExtractCell());
}

std::string WrittenBytes(const TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  TCellPtr cell(stream.ExtractCell());
  return std::string(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get()));
}

bool HoldsCanonicalCells(TDSSelection& selection) {
  if (selection.GetSortKey() || selection.GetMarks()) return true;
  for (int32_t i = 0; i < selection.GetHeldRowCount(); ++i) {
    TDSSelectionRow& row = selection.GetRow(i);
    if (row.Main().GetAddr()) return true;
    for (int32_t e = 0; e < row.GetExtraCount(); ++e)
      if (row.GetExtra(e).GetAddr()) return true;
  }
  return false;
}

void Selection(const uint8_t* data, size_t size) {
  TCellPtr cell = PayloadCell(data, size);
  TDSSelection selection;
  selection.SequenceNumber = -5;
  try {
    TCellReadStream stream(cell.get());
    selection.ReadFrom(stream);
  } catch (const std::exception&) {
    KX_FUZZ_CHECK(selection.SequenceNumber == -5 && selection.GetHeldRowCount() == 0);
    return;
  }
  const std::string written = WrittenBytes(selection);
  // Without cells of their own encoding, what is written is what was read: the input up to where the
  // selection ended (bytes after it are not part of it).
  if (!HoldsCanonicalCells(selection)) KX_FUZZ_CHECK(fuzz::Bytes(data, size).compare(0, written.size(), written) == 0);
  TCellPtr again = PayloadCell(reinterpret_cast<const uint8_t*>(written.data()), written.size());
  TDSSelection second;
  TCellReadStream stream(again.get());
  second.ReadFrom(stream);
  KX_FUZZ_CHECK(WrittenBytes(second) == written);
}

void StrTree(const uint8_t* data, size_t size) {
  TStrTreeRead reader;
  reader.SetCell(PayloadCell(data, size).release());
  for (size_t i = 0; i <= size; ++i) {
    int32_t item = 0;
    try {
      item = reader.Next();
    } catch (const std::exception&) {
      return;
    }
    KX_FUZZ_CHECK(item >= stiNode && item <= stiEnd);
    if (item == stiEnd) return;
  }
  fuzz::Fail("string tree read more records than bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  if (data[0] % 2 == 0)
    Selection(data + 1, size - 1);
  else
    StrTree(data + 1, size - 1);
  return 0;
}
