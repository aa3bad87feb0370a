// The script value stream: any bytes, as the payload of a cell, read as one script value. What is
// accepted writes back to exactly the bytes it was read from (the tail after the value not counted);
// what is refused is refused with an error, within the input's bytes and the nesting limit.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "script/value_stream.h"
#include "values/typed_values.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterAtomCellClasses();
    return true;
  }();
  (void)registered;
  if (size + 4 > kMaxCellSize) return 0;
  TCellPtr cell(CreateCell(CELL_NONE, data, size));
  TCellReadStream in(cell.get());
  TValueRef value;
  try {
    value.reset(ReadScriptValue(in));
  } catch (const Exception&) {
    return 0;
  }
  const int64_t used = in.GetPosition();
  KX_FUZZ_CHECK(used >= 1 && used <= static_cast<int64_t>(size));
  TCellPtr again(ScriptValueToCell(value.get()));
  KX_FUZZ_CHECK(GetCellDataSize(again.get()) == static_cast<uint32_t>(used));
  KX_FUZZ_CHECK(fuzz::Bytes(GetCellData(again.get()), static_cast<size_t>(used)) ==
                fuzz::Bytes(data, static_cast<size_t>(used)));
  return 0;
}
