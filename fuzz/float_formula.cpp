// The calculator's formula: any text, however long or nested, gives a finite value or no value and
// never a crash. A text that gives a value prints (from its tree) into a text that gives the same value.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plugins/float_formula.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  TFloatFormula first;
  double value = 0;
  if (!first.Calculate(text, value)) return 0;
  KX_FUZZ_CHECK(std::isfinite(value));
  const std::string printed = first.GetText();
  TFloatFormula second;
  double again = 0;
  KX_FUZZ_CHECK(second.Calculate(printed, again));
  KX_FUZZ_CHECK(again == value);
  return 0;
}
