#include "storage/storage_library.h"

#include "foundation/startup.h"
#include "storage/blob_store.h"
#include "storage/service_errors.h"

namespace kx {

void RegisterStorageLibrary(TStartup& startup) {
  startup.Start("KxServiceErrors", InitServiceErrorsUnit, nullptr);
  startup.Start("KxBlobStore", InitBlobStoreUnit, DoneBlobStoreUnit);
  // The object service factory (CreateObjService) and the service statistics
  // (RegisterServiceStatistics) come here, after the blob store, once the object services exist.
}

}  // namespace kx
