#pragma once
// Registration numbers of functionals: a functional is known by its declaration's Index, the 1-based
// position of its class's registration within its kind. The metadata builder compares functionals this
// way (two functionals of one registration are "the same functional"), and set-value actions and form
// files store the number.
#include <cstdint>

#include "objmodel/func_manager.h"

namespace kx {

// The declaration's Index; 0 for no functional or one without a declaration.
int32_t GetFuncIndex(const TFuncEx* func);
// True when both are absent (number 0, no functional) or the functional's Index equals the number.
bool IsFuncIndex(int32_t number, const TFuncEx* func);
// True when both are absent, or both are present with the same Index.
bool SameFuncIndex(const TFuncEx* a, const TFuncEx* b);

}  // namespace kx
