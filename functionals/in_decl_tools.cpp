/*
 * Helpers for building declarations: the texts go straight into any declaration, while parameters
 * need an incoming one, which AsInFuncDecl makes sure of.
 */
#include "functionals/in_decl_tools.h"

#include "objmodel/func_manager.h"
#include "objmodel/value_views.h"

namespace kx {

TInFuncDecl& AsInFuncDecl(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) RaiseInvalidCast();
  return *in;
}

void SetInDeclTexts(const TIncomingFunc& func, TFuncDecl& decl, std::string_view caption, std::string_view shortName,
                    std::string_view icon, std::string_view description) {
  decl.FuncClass = &func.ClassType();
  decl.Caption = caption;
  decl.ShortName = shortName;
  decl.Icon = icon;
  decl.Description = description;
}

TInParam& AddInParam(TFuncDecl& decl, std::string_view name, std::string_view hint, const TInParamFlags& flags) {
  // The final false asks for a non-list parameter. The flags are stored as 1 or 0, and the
  // reference returned lets the caller set further fields of the same parameter.
  TInParam& param = AsInFuncDecl(decl).Params.AddParam(name, hint, flags.Multi, false);
  param.DesignFlagA = flags.DesignA ? 1 : 0;
  param.DesignFlagB = flags.DesignB ? 1 : 0;
  param.DesignFlagC = flags.DesignC ? 1 : 0;
  param.CanReverse = flags.CanReverse ? 1 : 0;
  param.IterativeReverse = flags.Iterative ? 1 : 0;
  param.ReadSourcesOnReverse = flags.ReadSources ? 1 : 0;
  return param;
}

}  // namespace kx
