// A direct-selection request as a peer sends it, read by TListDataReader.LoadRequest. A refused request
// raises the system's error; an accepted one builds a request again that reads back as the same tasks,
// and answers a results record its own reader takes.
#include <cstdint>
#include <string>

#include "dataparts/list_reader.h"
#include "foundation/class_registry.h"
#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "values/typed_values.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    RegisterAtomCellClasses();
    if (!ReaderTaskClasses().FindClassOrNil("TSingleReaderTask")) ReaderTaskClasses().Register<TSingleReaderTask>();
    return true;
  }();
  (void)started;
  TCellPtr request = fuzz::CellFromInput(data, size);
  TListDataReader reader(true);
  try {
    reader.LoadRequest(request.get());
  } catch (const EKxException&) {
    return 0;
  }
  TCellPtr again(reader.BuildRequest());
  CheckObjectBlock(again.get(), GetCellSize(again.get()));
  TListDataReader copy(true);
  copy.LoadRequest(again.get());
  KX_FUZZ_CHECK(copy.GetCount() == reader.GetCount());
  TCellPtr results(copy.CollectResults());
  reader.ApplyResults(results.get());
  return 0;
}
