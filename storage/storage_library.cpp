#include "storage/storage_library.h"

#include "foundation/startup.h"

namespace kx {

void RegisterStorageLibrary(TStartup& startup) {
  (void)startup;
  // The object service factory (CreateObjService) and the service statistics
  // (RegisterServiceStatistics) are made by the data engine's start, once the services exist; their
  // traced-value groups are registered from here when they are built.
}

}  // namespace kx
