/*
 * Supplies the root class's record, filled on first use, and raises errors naming a class that
 * lacks the requested constructor.
 */
#include "foundation/kx_object.h"

#include "foundation/errors.h"

namespace kx {

const TClassInfo& TObject::StaticClass() {
  static TClassInfo info("TObject", nullptr, typeid(TObject));
  // The comma expression yields true after Fill, so the static's one-time initialisation runs Fill
  // exactly once.
  static const bool filled = (TClassInfo::Fill<TObject>(info), true);
  (void)filled;
  return info;
}

TObject* TClassInfo::CreatePlain() const {
  if (plain_ == nullptr) RaiseKxErrorFmt("Класс \"%s\" нельзя создать конструктором без параметров"_cp, {name_});
  return plain_();
}

void TClassInfo::RaiseNoFactory() const {
  RaiseKxErrorFmt("Класс \"%s\" нельзя создать этим конструктором"_cp, {name_});
}

}  // namespace kx
