#include "engine/store_functional.h"

#include <array>
#include <atomic>

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

std::array<std::atomic<TStoreFunctional*>, 256> gStores{};

}  // namespace

TStoreFunctional* SetStoreFunctional(uint8_t kind, TStoreFunctional* store) { return gStores[kind].exchange(store); }

TStoreFunctional& GetStoreByKind(uint8_t kind) {
  TStoreFunctional* store = gStores[kind].load();
  if (!store) RaiseKxErrorFmt(kStoreNotInstalledFmt, {static_cast<int32_t>(kind)});
  return *store;
}

TStoreFunctional& GetStore(const TAttr& attr) { return GetStoreByKind(attr.Store); }

int32_t StorageIndex(const TStructValEx& object, int32_t ida) {
  const TType* type = object.Type;
  if (!type) return ida;
  const TDeclaration* declaration = type->GetDeclaration();
  if (declaration && declaration->StoreByNumber) return ida;
  if (!type->Attrs().HasSlot(ida)) return ida;
  const int16_t order = type->Attrs().GetOrder(ida);
  return order != 0 ? static_cast<uint16_t>(order) : ida;
}

void EnterAttr(TStructValEx& object, int32_t ida) {
  if (!object.GetPoint()) RaiseKxError(kNoDataObject);
  object.GetPoint()->Enter(StorageIndex(object, ida));
}

void SaveStructValue(TStructValEx& object, THDSPoint& point) {
  if (!object.Type) return;
  const TAttrs& attrs = object.Type->Attrs();
  for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
    TAttr* attr = attrs.GetAttr(ida);
    if (!attr) continue;
    std::unique_ptr<TCustomVal> value = GetStore(*attr).ReadValue(object, ida, 0);
    if (!value) continue;
    point.Enter(StorageIndex(object, ida));
    try {
      value->SaveTo(point);
    } catch (...) {
      point.Leave();
      throw;
    }
    point.Leave();
  }
}

}  // namespace kx
