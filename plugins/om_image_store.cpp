#include "plugins/om_image_store.h"

#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"

namespace kx {

namespace {

[[noreturn]] void RaiseReadOnly() { throw EKxImage(std::string(kOMImageStoreReadOnly)); }

// The live class of the current model with that type id, or none.
TType* LiveClass(int32_t idt) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  TType* t = declaration && idt > 0 && idt <= declaration->Types().GetCount() ? declaration->GetType(idt) : nullptr;
  return t && !t->Deleted && t->IsClass() ? t : nullptr;
}

// The enumeration's position: the type id of the last class given.
class TOMImageEnumState : public TImageEnumState {
 public:
  int32_t LastIDT = 0;
};

}  // namespace

TOMImageStore::TOMImageStore() : TImageCustomStore(std::string(kOMImageStoreCaption), std::string(kOMImageStoreName)) {}

void TOMImageStore::Refresh() {
  const TDeclaration* declaration = GetOMGlobal().Declaration();
  const int32_t version = declaration ? declaration->MetaVersion : -1;
  if (declaration == builtFor_ && version == builtVersion_ && builtVersion_ >= 0) return;
  classes_.clear();
  if (declaration) {
    TType* type = nullptr;
    while (declaration->NextType(type))
      if (type->IsClass()) classes_.emplace(type->name, type->IDT);
  }
  builtFor_ = declaration;
  builtVersion_ = version;
}

TType* TOMImageStore::FindClass(std::string_view name) const {
  const auto it = classes_.find(std::string(name));
  TType* type = it == classes_.end() ? nullptr : LiveClass(it->second);
  // A class renamed since the build: the dictionary's entry no longer names it.
  return type && type->name == name ? type : nullptr;
}

PCell TOMImageStore::ReadImage(std::string_view name) {
  Refresh();
  TType* type = FindClass(name);
  if (!type) {
    // A class added or renamed inside one metadata version (the designer's model before it is saved):
    // a miss builds the dictionary again once.
    builtVersion_ = -1;
    Refresh();
    type = FindClass(name);
  }
  const TCell* icon = type ? type->GetIcon() : nullptr;
  if (!icon) throw EKxImage(Format(kOMImageNotFound, {std::string(name)}));
  return CloneCell(icon);
}

void TOMImageStore::WriteImage(const TCell*, std::string_view) { RaiseReadOnly(); }
void TOMImageStore::DeleteImage(std::string_view) { RaiseReadOnly(); }
void TOMImageStore::CreateFolder(std::string_view) { RaiseReadOnly(); }
void TOMImageStore::DeleteFolder(std::string_view) { RaiseReadOnly(); }

void TOMImageStore::EnumInit(std::string_view folder, TImageItemEnumRec& enumeration) {
  TImageCustomStore::EnumInit(folder, enumeration);
  enumeration.Name.clear();
  enumeration.IsFolder = false;
  enumeration.State = std::make_unique<TOMImageEnumState>();
}

bool TOMImageStore::EnumNext(TImageItemEnumRec& enumeration) {
  auto* state = dynamic_cast<TOMImageEnumState*>(enumeration.State.get());
  if (!state) {
    enumeration.State = std::make_unique<TOMImageEnumState>();
    state = static_cast<TOMImageEnumState*>(enumeration.State.get());
  }
  const TDeclaration* declaration = GetOMGlobal().Declaration();
  if (!declaration) return false;
  // Walk from the last class given: a class deleted meanwhile does not stop the walk.
  TType* type = nullptr;
  while (declaration->NextType(type)) {
    if (type->IDT <= state->LastIDT || !type->IsClass()) continue;
    state->LastIDT = type->IDT;
    enumeration.Name = type->name;
    enumeration.IsFolder = false;
    return true;
  }
  return false;
}

void RegisterOMImageStore() {
  TKxImageMan* man = nullptr;
  try {
    man = &ImageMan();
  } catch (const EKxImage&) {
    return;  // images not started: a later call registers the store
  }
  if (!man->StoreAt(kOMImageStoreIndex)) man->RegisterStore(std::make_unique<TOMImageStore>(), kOMImageStoreIndex);
}

}  // namespace kx
