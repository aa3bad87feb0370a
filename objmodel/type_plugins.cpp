/*
 * Finds a plugin's type by GUID in the constructor's current declaration or creates it in an
 * alteration session of its own, and holds the list of plugin classes. That list exists only
 * between InitTypePluginsUnit and DoneTypePluginsUnit, and asking for it outside that span raises.
 */
#include "objmodel/type_plugins.h"

#include <memory>

#include "foundation/errors.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"

namespace kx {

namespace {

std::unique_ptr<TClassList> gTypePluginClasses;

}  // namespace

TType* TCustomTypePlugin::FindOrCreateType(TOMMetaConstructor& constructor, bool noCreate, const TType* ancestor,
                                           std::string_view guid, std::string_view name) {
  TDeclaration* declaration = constructor.CurrentDeclaration();
  if (declaration)
    if (TType* found = declaration->Types().FindByGUID(guid)) return found;
  if (noCreate) return nullptr;
  if (!ancestor) RaiseKxError(kNoAncestorForType);
  // Without a current declaration there is no atomic root, so creation stops here with
  // kAncestorNotAtomic whatever the ancestor is.
  const TType* atomicRoot = declaration ? declaration->Types().GetAtomicRoot() : nullptr;
  if (!atomicRoot || !ancestor->InheritsFrom(atomicRoot)) RaiseKxError(kAncestorNotAtomic);
  // Both values are read before the session opens, so the creation call does not use the ancestor
  // pointer after BeginAlteration.
  const int32_t ancestorIDT = ancestor->IDT;
  const uint8_t ancestorKind = ancestor->kind;
  constructor.BeginAlteration();
  TType* created = nullptr;
  try {
    created = constructor.CreateTypeWithGUID(name, guid, ancestorIDT, ancestorKind);
  } catch (...) {
    constructor.EndAlteration(false);
    throw;
  }
  constructor.EndAlteration(true);
  return created;
}

void InitTypePluginsUnit() {
  if (!gTypePluginClasses) gTypePluginClasses = std::make_unique<TClassList>();
}

void DoneTypePluginsUnit() { gTypePluginClasses.reset(); }

bool TypePluginClassesStarted() { return gTypePluginClasses != nullptr; }

TClassList& TypePluginClassList() {
  if (!gTypePluginClasses) RaiseKxError("Список классов плагинов типов не создан"_cp);
  return *gTypePluginClasses;
}

}  // namespace kx
