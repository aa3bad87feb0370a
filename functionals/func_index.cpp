/*
 * Compares functionals by their declaration's Index, with 0 standing for a missing functional or
 * declaration.
 */
#include "functionals/func_index.h"

namespace kx {

int32_t GetFuncIndex(const TFuncEx* func) { return func && func->Decl ? func->Decl->Index : 0; }

bool IsFuncIndex(int32_t number, const TFuncEx* func) {
  if (!func) return number == 0;
  return GetFuncIndex(func) == number;
}

bool SameFuncIndex(const TFuncEx* a, const TFuncEx* b) {
  // A missing functional differs from one without a declaration, although GetFuncIndex gives 0 for
  // both.
  if (!a || !b) return a == b;
  return GetFuncIndex(a) == GetFuncIndex(b);
}

}  // namespace kx
