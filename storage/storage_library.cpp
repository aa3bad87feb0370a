#include "storage/storage_library.h"

#include "foundation/startup.h"
#include "storage/blob_store.h"
#include "storage/service_errors.h"
#include "storage/traced_values.h"

namespace kx {

void RegisterStorageLibrary(TStartup& startup) {
  startup.Start("KxServiceErrors", InitServiceErrorsUnit, nullptr);
  startup.Start("KxBlobStore", InitBlobStoreUnit, DoneBlobStoreUnit);
  // The global group of traced values; the data engine's start adds the service statistics to it
  // (RegisterServiceStatistics).
  startup.Start("KxTracedValues", InitTracedValuesUnit, DoneTracedValuesUnit);
}

}  // namespace kx
