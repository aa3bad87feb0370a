#include "scenario/image_type_plugin.h"

#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"

namespace kx {

void TImageTypePlugin::BindType(TOMMetaConstructor& constructor, bool noCreate) {
  TDeclaration* declaration = constructor.CurrentDeclaration();
  if (!declaration) return;
  const TType* ancestor = declaration->Types().FindByGUID(kExternalValueTypeGUID);
  TType* type = FindOrCreateType(constructor, noCreate, ancestor, kImageTypeGUID, kImageTypeName);
  // The session may have brought a declaration of its own: the slot is the current one's.
  if (TDeclaration* current = constructor.CurrentDeclaration()) current->Types().ImageType = type;
}

void RegisterImageTypePlugin() {
  if (TypePluginClassesStarted()) TypePluginClasses().Register<TImageTypePlugin>();
}

}  // namespace kx
