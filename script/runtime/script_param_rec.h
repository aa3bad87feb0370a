#pragma once
// The record through which a script run by an attribute functional reads the functional's parameters.
//
// The script functional stores one under "funcs/omgetparams" in the script's context (the context owns
// it); the OMPARAMS unit asks it for parameter n computed in the value context. The functional's own
// layer implements ComputeParam, since the script runtime lies below it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "objmodel/functional.h"
#include "platform/kx_object.h"
#include "values/atoms.h"

namespace kx {

inline constexpr std::string_view kOMGetParamsKey = "funcs/omgetparams";

class TScriptGetParamRec : public TObject {
  KX_CLASS(TScriptGetParamRec, TObject)

 public:
  // Neither is owned.
  TScriptGetParamRec(TFunctional* func, void* valCtx) : Func(func), ValCtx(valCtx) {}
  // Parameter `number` (1-based, as the functional numbers them) computed in ValCtx: a new atom the
  // caller owns, or null when the functional gives no value.
  virtual std::unique_ptr<TAtomValue> ComputeParam(int32_t number) = 0;

  TFunctional* Func;  // the functional whose script runs
  void* ValCtx;       // the value context in which it is computed
};

}  // namespace kx
