#include "objmodel/meta_constructor.h"

#include "foundation/errors.h"

namespace kx {

namespace {

TOMMetaConstructor* gConstructor = nullptr;
TMetaConstructorFactory gFactory = nullptr;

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

void SetMetaConstructorFactory(TMetaConstructorFactory factory) { gFactory = factory; }

TOMMetaConstructor* CreateMetaConstructor() {
  if (!gFactory) RaiseKxError("Конструктор метаданных не зарегистрирован"_cp);
  return gFactory();
}

}  // namespace kx
