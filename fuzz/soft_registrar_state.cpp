// The software registrar's state file from outside bytes: a state is taken only from bytes that encode
// it exactly, so whatever is taken writes back to the same bytes; anything else leaves the state alone.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/soft_registrar.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  platform::TSoftRegistrarState state;
  state.ShiftNumber = -7;  // no decoded state has it
  if (!platform::DecodeSoftRegistrarState(bytes, state)) {
    KX_FUZZ_CHECK(state.ShiftNumber == -7);
    return 0;
  }
  KX_FUZZ_CHECK(platform::EncodeSoftRegistrarState(state) == bytes);
  KX_FUZZ_CHECK(!state.ReceiptOpen || state.ShiftOpen);
  return 0;
}
