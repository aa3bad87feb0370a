// The starter application's declaration, apart from the users' unit (both name the users class).
#include <filesystem>
#include <memory>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_gantt.h"
#include "app/starter_map.h"
#include "app/starter_tree.h"
#include "construction/meta_constructor.h"
#include "engine/data_starter.h"
#include "foundation/file_services.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "platform/codepage.h"

namespace kx {

bool WriteStarterMetadata() {
  const std::string file = MetaFileOfMode(kStarterModeLocal);
  if (FileExists(file)) return false;
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  std::unique_ptr<TDeclaration> standard = constructor.CreateStandardDeclaration();
  constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
  constructor.Alteration().InitCIDCounter();
  // The users' class and the other entities a designer start expects, made as that start makes them.
  constructor.EnsureSystemEntities();
  constructor.Alter([&] {
    // The application's identity, written with its first metadata: the store and every later file
    // carry the same one, so a designer's changes are never taken for another application's metadata.
    constructor.EnsureTaskUID(true);
    AddStarterSampleClasses(constructor);
    AddStarterSamplePhoto(constructor);
    AddStarterSamplePassport(constructor);
    AddStarterDeliveryClass(constructor);
    AddStarterDerivedAttrs(constructor);
    AddStarterTreeClasses(constructor);
    AddStarterMapClass(constructor);
  });
  std::unique_ptr<TDeclaration> declaration(constructor.GetMetaRef()->TakeDeclaration());
  // Every attribute has its value identifier, as a designer's applied metadata has: one not given yet
  // gets its own number.
  for (TType* type = nullptr; declaration->NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (type->Attrs().GetOrder(attr->IDA) == 0) type->Attrs().SetOrder(attr->IDA, attr->IDA);
  if (!declaration->GetOMData()) AddStarterSampleVariables(*declaration);
  ForceDirectories(ExtractFilePath(file));
  TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration, file);
  return true;
}

}  // namespace kx
