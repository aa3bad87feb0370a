#pragma once
// Type plugins: value types that other subsystems add (an image type, a scheme type, a document type)
// find their type in a declaration by its GUID, or create it under the atomic types when it is
// missing, each time the metadata constructor binds a declaration (TOMMetaConstructor::RunTypePlugins).
//
// A plugin is a TCustomTypePlugin descendant registered by class in TypePluginClasses during its unit's
// start-up. The constructor makes one instance of each class in the registry's order (by class name),
// calls BindType, and frees it. The registry is made by objmodel's start-up ("TypePlugins") and freed
// at its end; before that it does not exist and no plugin runs.
#include <cstdint>
#include <string_view>

#include "foundation/class_registry.h"
#include "foundation/text.h"

namespace kx {

class TOMMetaConstructor;
class TType;

inline constexpr std::string_view kNoAncestorForType = "не удалось получить предка"_cp;
inline constexpr std::string_view kAncestorNotAtomic = "передок не атомарный тип"_cp;

class TCustomTypePlugin : public TObject {
  KX_CLASS(TCustomTypePlugin, TObject)
 public:
  // Finds (or, unless noCreate, creates) the plugin's type through FindOrCreateType.
  virtual void BindType(TOMMetaConstructor& constructor, bool noCreate) = 0;

  // The live type of the GUID in the constructor's current declaration. When it is missing: none with
  // noCreate; else, with no ancestor "не удалось получить предка", with an ancestor that is not the
  // atomic root (IDT 2) or below it "передок не атомарный тип" (both before any session), else the type
  // is made by CreateTypeWithGUID in a modification session of its own, which a failure ends without
  // apply (the declaration rolls back) before the failure passes on.
  static TType* FindOrCreateType(TOMMetaConstructor& constructor, bool noCreate, const TType* ancestor,
                                 std::string_view guid, std::string_view name);
};

// Start and end of the registry (objmodel's unit "TypePlugins"); a second start does nothing.
void InitTypePluginsUnit();
void DoneTypePluginsUnit();
bool TypePluginClassesStarted();
// The registry of plugin classes, TypePluginClassList (no base class); raises when it is not made.
TClassList& TypePluginClassList();
// The same registry under the name its callers have long used.
inline TClassList& TypePluginClasses() { return TypePluginClassList(); }

}  // namespace kx
