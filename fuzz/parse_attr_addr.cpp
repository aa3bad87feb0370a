// ParseAttrAddr over any text, starting at the order class of a small model (scenario/tests/om_fixture.h).
// A refusal is an EKxException (a conversion error among them); an address it gives writes an escaped
// text that parses back to the same address.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/om_fixture.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TOMFixture* fixture = [] {
    fuzz::WorkFolder();
    return new test::TOMFixture();
  }();
  const TOMTypeAddr start(fixture->Order->IDT);
  std::unique_ptr<TOMAttrAddr> parsed;
  try {
    parsed = ParseAttrAddr(fuzz::Bytes(data, size), start);
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(parsed != nullptr);
  KX_FUZZ_CHECK(parsed->IDT == fixture->Order->IDT);
  const std::string escaped = AttrAddrToEscapedText(*parsed);
  std::unique_ptr<TOMAttrAddr> again = ParseAttrAddr(escaped, start);
  KX_FUZZ_CHECK(TCustomValue::IsEqual(again.get(), parsed.get()));
  return 0;
}
