#include "construction/construction_library.h"

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/startup.h"

namespace kx {

void RegisterConstructionLibrary(TStartup& startup) {
  startup.Start("MetaStructAlteration", InitMetaStructAlterationUnit, DoneMetaStructAlterationUnit);
  startup.Start("MetaConstructor", InitMetaConstructorUnit, DoneMetaConstructorUnit);
}

}  // namespace kx
