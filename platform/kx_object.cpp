#include "platform/kx_object.h"

#include "platform/codepage.h"
#include "platform/kx_exception.h"

namespace kx {

const TClassInfo& TObject::StaticClass() {
  static TClassInfo info("TObject", nullptr, typeid(TObject));
  static const bool filled = (TClassInfo::Fill<TObject>(info), true);
  (void)filled;
  return info;
}

TObject* TClassInfo::CreatePlain() const {
  if (plain_ == nullptr) throw EKxException(std::string("Класс \""_cp) + name_ + std::string("\" нельзя создать конструктором без параметров"_cp));
  return plain_();
}

void TClassInfo::RaiseNoFactory() const {
  throw EKxException(std::string("Класс \""_cp) + name_ + std::string("\" нельзя создать этим конструктором"_cp));
}

}  // namespace kx
