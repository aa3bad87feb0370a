#pragma once
// The image type: an atomic type whose values are images, supplied by a type plugin rather than built
// into the metadata. Each time the metadata constructor binds a declaration it runs TImageTypePlugin,
// which finds the type by its GUID (or, in create mode, makes it under the external-value type) and keeps
// it in the declaration's image slot (TTypes::ImageType), none when there is no such type. The scenario
// library's start-up registers the plugin class into TypePluginClasses ("ImageTypePlugin").
#include <string_view>

#include "foundation/text.h"
#include "objmodel/type_plugins.h"

namespace kx {

inline constexpr std::string_view kImageTypeGUID = "{B6F54013-2306-41F4-BE61-3C22E4DEB694}";
// Spelled so in every application's metadata.
inline constexpr std::string_view kImageTypeName = "Изображени!е"_cp;

class TImageTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TImageTypePlugin, TCustomTypePlugin)
 public:
  // The image type by GUID; missing and noCreate off: created under the live type of
  // kExternalValueTypeGUID (its refusals and a failed creation raise, the slot then stays as it was).
  // The slot of the constructor's current declaration gets the type, or none.
  void BindType(TOMMetaConstructor& constructor, bool noCreate) override;
};

// The unit's start: the plugin class into the registry, which objmodel's start-up makes first (without it
// nothing is registered) and its end frees whole.
void RegisterImageTypePlugin();

}  // namespace kx
