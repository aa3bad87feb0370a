#pragma once
// The choice of incoming functionals the designer offers for an attribute: the registered incoming
// declarations, in registration order, less the classes the caller asks to leave out. The list
// refers to the registry's declarations; the caller owns the list, not the declarations.
#include "objmodel/func_decl.h"

namespace kx {

struct TInFuncChoiceOptions {
  // Leave out classes whose usage flags hold kFuncUsageSpecial or kFuncUsagePresenceTest.
  bool DropSpecial = false;
  // Keep classes hidden from choice (IsHiddenFromChoice).
  bool WithHidden = false;
};

// Appends to `out` every declaration of `decls` (incoming declarations) whose class passes the
// options. The class-level answers come from a default-made instance of each class; a declaration
// without a class, or whose class cannot be made, is left out.
void FillInFuncChoice(const TFuncDelcList& decls, const TInFuncChoiceOptions& options, TInFuncDeclList& out);

}  // namespace kx
