#include "objmodel/meta_constructor.h"

namespace kx {

namespace {

TOMMetaConstructor* gConstructor = nullptr;

}  // namespace

TOMMetaConstructor::TOMMetaConstructor()
    : TComponent(nullptr), OnReplaced(new TSignal(this)), OnRolledBack(new TSignal(this)), OnChanged(new TSignal(this)) {}

TOMMetaConstructor::~TOMMetaConstructor() {
  if (gConstructor == this) gConstructor = nullptr;
}

TOMMetaConstructor* GetMetaConstructor() { return gConstructor; }
TOMMetaConstructor* SetMetaConstructor(TOMMetaConstructor* constructor) {
  std::swap(gConstructor, constructor);
  return constructor;
}

}  // namespace kx
