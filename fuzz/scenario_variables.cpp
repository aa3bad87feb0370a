// A batch from the twin of a variables list (the distributed record's command 2, one object cell as
// its parameter), applied to a list of two variables. A refusal is an EKxException; afterwards every
// slot holds a variable address or none, every change signal named a slot's address, and the list's
// saved form loads into a new list with the same addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/sc_variables.h"

using namespace kx;

namespace {

class TSignalCounter : public TObject {
  KX_CLASS(TSignalCounter, TObject)
 public:
  void Heard(TComponent*, void* parameter) { Seen.push_back(static_cast<const TOMVarAddr*>(parameter)); }
  std::vector<const TOMVarAddr*> Seen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    return true;
  }();
  (void)ready;
  const TCellPtr batch = fuzz::CellFromInput(data, size);
  if (!batch) return 0;
  TSCVarList list;
  list.Add(std::make_unique<TOMVarAddr>(1));
  list.Add(std::make_unique<TOMVarAddr>(2));
  TSignalCounter counter;
  list.OnChanged().Connect(SignalMethod<&TSignalCounter::Heard>(&counter));
  TObjMaker params;
  if (!fuzz::SetParamCell(params, 1, batch.get())) return 0;
  try {
    list.Maker().HandleMessage(kRecordBatchCommand, params, nullptr);
  } catch (const EKxException&) {
  }
  for (const TOMVarAddr* heard : counter.Seen) {
    bool found = false;
    for (int32_t i = 0; i < list.GetCount(); ++i) found = found || list.GetAddr(i) == heard;
    KX_FUZZ_CHECK(found);
  }
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (const TOMVarAddr* address = list.GetAddr(i)) ids.push_back(address->VarID);
  TObjectPtr saved(list.SaveToCell());
  TSCVarList loaded;
  loaded.LoadFromCell(saved.get());
  std::vector<int32_t> back;
  for (int32_t i = 0; i < loaded.GetCount(); ++i)
    if (const TOMVarAddr* address = loaded.GetAddr(i)) back.push_back(address->VarID);
  KX_FUZZ_CHECK(back == ids);
  return 0;
}
