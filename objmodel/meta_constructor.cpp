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
void SetMetaConstructor(TOMMetaConstructor* constructor) { gConstructor = constructor; }

}  // namespace kx
