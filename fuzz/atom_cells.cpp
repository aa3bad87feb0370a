// Atom cells and value cells read back into values. The input is a cell payload. As an atom cell
// (type 0): an atom read from it writes back to a cell that reads again into an equal atom and writes
// the same bytes; describing, cloning and comparing it stay inside its data. As a value cell (type 10):
// the object-model address classes are registered (class ids 1-6 and 10); an address read from the
// cell reports exactly the data size it writes, writes a cell that reads back equal, and describes and
// checks itself; text lengths, step counts and data address sizes beyond the payload are refused, and
// a class id nobody registered is refused cleanly.
#include <cstdint>
#include <string>

#include "foundation/cells.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/om_addresses.h"
#include "values/atoms.h"
#include "values/typed_values.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    InitAtomUnit();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    return true;
  }();
  (void)ready;
  if (size + 4 > kMaxCellSize) return 0;

  TCellPtr cell(CreateCell(CELL_NONE, data, size));
  std::unique_ptr<TAtomValue> atom;
  try {
    atom = CreateAtomValueFromRecord(cell.get());
  } catch (const EKxException&) {
  }
  if (atom) {
    TCellPtr written(WriteAtomValueToRecord(atom.get()));
    KX_FUZZ_CHECK(GetCellDataSize(written.get()) <= GetCellDataSize(cell.get()));
    KX_FUZZ_CHECK(std::memcmp(GetCellData(written.get()), data, 4) == 0);  // the same class code
    std::unique_ptr<TAtomValue> back = CreateAtomValueFromRecord(written.get());
    KX_FUZZ_CHECK(back && &back->AtomClass() == &atom->AtomClass());
    // Raw float data may hold a NaN (or an x87 pattern the processor treats as one): never equal.
    const long double f = atom->AsFloat();
    if (f == f) {
      KX_FUZZ_CHECK(back->IsEqual(atom.get()));
      KX_FUZZ_CHECK(TAtomValue::Compare(back.get(), atom.get()) == 1);
    }
    // A filled atom whose data is empty writes a cell of the code alone, which reads as an empty atom.
    if (TAtomValue::GetDataSize(atom.get()) > 0) KX_FUZZ_CHECK(back->IsEmpty() == atom->IsEmpty());
    TCellPtr twice(WriteAtomValueToRecord(back.get()));
    KX_FUZZ_CHECK(CellsEqual(twice.get(), written.get()));
    try {
      TAtomValue::GetDescription(atom.get(), false);  // a date beyond the calendar has no text
    } catch (const EKxException&) {
    }
    auto copy = TAtomValue::Clone(atom.get());
    KX_FUZZ_CHECK(copy->DataSize() == atom->DataSize());
    atom->IsZero();
    atom->AsFloat();
  }

  // Every registered class loads the raw data (or refuses it) without reading outside it.
  for (int32_t code = 1; code <= 10; ++code) {
    const TAtomClass* c = GetAtomValueClass(code);
    if (!c || !c->Construct) continue;
    auto a = c->Create();
    try {
      LoadAtomValueFromRecord(*a, cell.get());
      a->GetText();
    } catch (const EKxException&) {
    }
  }

  TCellPtr valueCell(CreateCell(CELL_ROUTE, data, size));
  const TValueClass* vc = FindValueClassOfCell(valueCell.get());
  try {
    auto value = CreateCustomValueFromCell(valueCell.get());
    KX_FUZZ_CHECK(vc != nullptr && value != nullptr);
    TCellPtr again(TCustomValue::SaveToCell(value.get()));
    auto back = CreateCustomValueFromCell(again.get());
    KX_FUZZ_CHECK(TCustomValue::IsEqual(back.get(), value.get()));
    KX_FUZZ_CHECK(GetCellDataSize(again.get()) == 1 + static_cast<uint32_t>(value->GetDataSize()));
    if (auto* address = dynamic_cast<TOMAddr*>(value.get())) {
      address->GetText();
      KX_FUZZ_CHECK(IsValidOMAddr(address) == (!address->IsText && address->IsValid()));
      KX_FUZZ_CHECK(address->Clone()->IsEqualData(*address));
    }
  } catch (const EKxException&) {
  }
  return 0;
}
