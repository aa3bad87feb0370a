// A data-source filter record from the twin (a state record's user or dynamic filter), loaded over the
// order class of a small model (scenario/tests/om_fixture.h). A refusal is an EKxException and leaves
// the filter empty; a record it accepts saves into a record that loads again and saves to the same
// bytes, and checking an object with it answers or refuses with an EKxException.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "scenario/data_value_formula.h"
#include "scenario/om_value.h"
#include "scenario/tests/om_fixture.h"
#include "values/typed_values.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TOMFixture* fixture = [] {
    fuzz::WorkFolder();
    RegisterOMValueClass();
    RegisterAtomCellClasses();
    return new test::TOMFixture();
  }();
  const TCellPtr record = fuzz::CellFromInput(data, size);
  if (!record) return 0;
  TDSFilter filter;
  filter.SetClassAddr(std::make_unique<TOMTypeAddr>(fixture->Order->IDT));
  filter.ValueGetter = [](const TOMAddr&, int32_t) { return TAtomString::CreateValue("x"); };
  try {
    filter.LoadFromRecord(record.get());
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(filter.GetRoot() == nullptr);
    return 0;
  }
  const TCellPtr saved(filter.SaveToRecord());
  TDSFilter again;
  again.SetClassAddr(std::make_unique<TOMTypeAddr>(fixture->Order->IDT));
  try {
    again.LoadFromRecord(saved.get());
  } catch (const EKxException&) {
    fuzz::Fail("a saved filter record is refused");
  }
  const TCellPtr savedAgain(again.SaveToRecord());
  KX_FUZZ_CHECK(CellsEqual(saved.get(), savedAgain.get()));
  KX_FUZZ_CHECK(again.IsValid() == filter.IsValid());
  try {
    (void)filter.Check();
    (void)filter.GetText();
  } catch (const EKxException&) {
  }
  return 0;
}
