// An error report record from a peer (one object cell) given to TErrorSnap::LoadFromCell. A refused
// record raises the system's error and leaves the report as it was; an accepted one writes a record
// that a second report reads back to the same fields and the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/error_snap.h"

using namespace kx;

namespace {

std::string ErrorSnapFuzzBytes(const TErrorSnap& report) {
  TCellPtr cell(report.MakeCell());
  CheckObjectBlock(cell.get(), GetCellSize(cell.get()));
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCellPtr cell = fuzz::CellFromInput(data, size);
  if (!cell) return 0;
  TErrorSnap report = TErrorSnap::CreateEmpty();
  report.Caption = "before";
  const std::string before = ErrorSnapFuzzBytes(report);
  try {
    report.LoadFromCell(cell.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(ErrorSnapFuzzBytes(report) == before);  // nothing half-set
    return 0;
  }
  const std::string first = ErrorSnapFuzzBytes(report);
  TErrorSnap second = TErrorSnap::CreateEmpty();
  {
    TCellPtr saved(report.MakeCell());
    second.LoadFromCell(saved.get());
  }
  KX_FUZZ_CHECK(second.Caption == report.Caption && second.Text == report.Text);
  KX_FUZZ_CHECK(std::memcmp(&second.Time, &report.Time, sizeof report.Time) == 0);
  KX_FUZZ_CHECK(ErrorSnapFuzzBytes(second) == first);
  return 0;
}
