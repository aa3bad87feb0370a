// ProcessValueCells (objmodel/form_decl.h) over a record read from an entry's bytes, as the form
// configurations read them (CellFromEntryBytes). The handler sees every value cell of a registered class
// and replaces each by a value one larger; an object-model value (class 8, read against a small
// declaration) counts as 0, shows its text and image size, and is replaced by the number 1. With a result, the result is a whole cell of the same type,
// and walking it again sees the same number of values, each one larger than the first walk saw.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/form_conf.h"
#include "objmodel/form_decl.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "scenario/om_value.h"
#include "values/typed_values.h"

using namespace kx;

namespace {

class TFuzzNumber : public TCustomValue {
  KX_CLASS(TFuzzNumber, TCustomValue)
 public:
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }
  int32_t GetDataSize() const override { return 4; }
  void SaveData(TValueDataWriter& w) const override { w.WriteValue(Number); }
  void LoadData(TValueDataReader& r) override { Number = r.ReadValue<int32_t>(); }
  void Assign(const TCustomValue& s) override { Number = static_cast<const TFuzzNumber&>(s).Number; }
  int32_t Number = 0;
};
const TValueClass TFuzzNumber::Class{"TFuzzNumber", 77, &NewValueOf<TFuzzNumber>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    static const TValueClass* const classes[] = {&TFuzzNumber::Class};
    RegisterValueClasses(classes);
    RegisterOMValueClass();
    static kx::testing::TTestDeclaration declaration;
    static kx::testing::TTestConstructor constructor(declaration.Decl.get());
    SetMetaConstructor(&constructor);
    return true;
  }();
  (void)ready;
  TCellPtr record;
  try {
    record = CellFromEntryBytes(std::string(fuzz::Bytes(data, size)), "fuzz");
  } catch (const EKxException&) {
    return 0;
  }
  std::vector<int64_t> first, second;
  auto collect = [](std::vector<int64_t>& seen) {
    return [&seen](TCustomValue& v, TObject*, std::unique_ptr<TCustomValue>& replacement) {
      int32_t n = 0;
      if (auto* om = dynamic_cast<TOMValue*>(&v)) {
        // A value read whole: its text and its image are there again.
        (void)om->GetText();
        KX_FUZZ_CHECK(om->GetDataSize() >= 8 + static_cast<int32_t>(kObjectHeaderSize));
      } else {
        n = static_cast<TFuzzNumber&>(v).Number;
      }
      seen.push_back(n);
      auto r = std::make_unique<TFuzzNumber>();
      r->Number = static_cast<int32_t>(static_cast<uint32_t>(n) + 1);
      replacement = std::move(r);
    };
  };
  PCell result = nullptr;
  try {
    ProcessValueCells(record.get(), nullptr, collect(first), &result);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(result == nullptr);
    return 0;
  }
  KX_FUZZ_CHECK(result != nullptr);
  TCellPtr owned(result);
  KX_FUZZ_CHECK(GetCellType(owned.get()) == GetCellType(record.get()));
  if (GetCellType(owned.get()) == CELL_OBJECT) CheckObjectBlock(owned.get(), GetCellSize(owned.get()));
  ProcessValueCells(owned.get(), nullptr, collect(second));
  KX_FUZZ_CHECK(second.size() == first.size());
  for (int64_t& n : first) n = static_cast<int32_t>(static_cast<uint32_t>(n) + 1);
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  KX_FUZZ_CHECK(second == first);
  return 0;
}
