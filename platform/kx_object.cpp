/*
 * Builds class references on first use and answers creation and property requests from what Fill
 * stored in them; a missing factory ends in EKxException.
 */
#include "platform/kx_object.h"

#include "platform/codepage.h"
#include "platform/kx_exception.h"

namespace kx {

const TClassInfo& TObject::StaticClass() {
  static TClassInfo info("TObject", nullptr, typeid(TObject));
  // The static initialiser runs Fill exactly once, even when several threads make the first call
  // together.
  static const bool filled = (TClassInfo::Fill<TObject>(info), true);
  (void)filled;
  return info;
}

TObject* TClassInfo::CreatePlain() const {
  if (plain_ == nullptr) throw EKxException(std::string("Класс \""_cp) + name_ + std::string("\" нельзя создать конструктором без параметров"_cp));
  return plain_();
}

const TPropertyTable& TClassInfo::Properties() const {
  std::call_once(propertiesBuilt_, [this] {
    // Copies the parent's finished table, then appends; the recursion locks a different once_flag
    // per class.
    auto table = std::make_unique<TPropertyTable>(parent_ ? parent_->Properties() : TPropertyTable());
    if (defineProperties_ != nullptr) defineProperties_(*table);
    properties_ = std::move(table);
  });
  return *properties_;
}

void TClassInfo::RaiseNoFactory() const {
  throw EKxException(std::string("Класс \""_cp) + name_ + std::string("\" нельзя создать этим конструктором"_cp));
}

}  // namespace kx
