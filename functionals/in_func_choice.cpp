/*
 * Builds a choice list by making one throwaway instance of each candidate's class and asking it
 * the questions that only an instance can answer.
 */
#include "functionals/in_func_choice.h"

#include <memory>

#include "objmodel/func_manager.h"

namespace kx {

void FillInFuncChoice(const TFuncDelcList& decls, const TInFuncChoiceOptions& options, TInFuncDeclList& out) {
  for (int32_t n = 1; n <= decls.GetCount(); ++n) {
    const auto* decl = dynamic_cast<const TInFuncDecl*>(&decls.GetDecl(n));
    // The InheritsFrom test is what makes the unchecked static_cast of the probe below valid.
    if (!decl || !decl->FuncClass || !decl->FuncClass->CanCreatePlain() ||
        !decl->FuncClass->InheritsFrom(TFuncEx::StaticClass()))
      continue;
    std::unique_ptr<TObject> probe(decl->FuncClass->CreatePlain());
    const auto& func = static_cast<const TFuncEx&>(*probe);
    if (options.DropSpecial && (func.GetUsageFlags() & (kFuncUsageSpecial | kFuncUsagePresenceTest)) != 0) continue;
    if (!options.WithHidden && func.IsHiddenFromChoice()) continue;
    out.Add(decl);
  }
}

}  // namespace kx
