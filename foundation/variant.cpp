/*
 * Gives checked access to the value of a TKxVariant: each accessor compares Kind_ first and raises
 * on a mismatch instead of converting.
 */
#include "foundation/variant.h"

#include "foundation/errors.h"

namespace kx {

namespace {
[[noreturn]] void RaiseKindMismatch() { RaiseKxError("Несовпадение типов"_cp); }
}  // namespace

int64_t TKxVariant::AsInteger() const {
  if (Kind_ != TVariantKind::Integer) RaiseKindMismatch();
  return std::get<int64_t>(Value_);
}

double TKxVariant::AsFloat() const {
  // FromDate stores the day number as a double and changes only Kind_, so both kinds read the same
  // alternative.
  if (Kind_ != TVariantKind::Floating && Kind_ != TVariantKind::Date) RaiseKindMismatch();
  return std::get<double>(Value_);
}

bool TKxVariant::AsBoolean() const {
  if (Kind_ != TVariantKind::Boolean) RaiseKindMismatch();
  return std::get<bool>(Value_);
}

const std::string& TKxVariant::AsText() const {
  if (Kind_ != TVariantKind::Text) RaiseKindMismatch();
  return std::get<std::string>(Value_);
}

}  // namespace kx
