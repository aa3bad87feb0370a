#include "construction/construction_library.h"

#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "foundation/startup.h"

namespace kx {

void RegisterConstructionLibrary(TStartup& startup) {
  startup.Start("MetaStructAlteration", InitMetaStructAlterationUnit, DoneMetaStructAlterationUnit);
  startup.Start("MetaConstructor", InitMetaConstructorUnit, DoneMetaConstructorUnit);
  startup.Start("RouteScaner", InitRouteScanerUnit, DoneRouteScanerUnit);
  startup.Start("SourceManager", InitSourceManagerUnit, DoneSourceManagerUnit);
}

}  // namespace kx
