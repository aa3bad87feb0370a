#pragma once
// The incoming functionals that calculate by a script: the script calculation and the script source.
//
// The script calculation reads its text from parameter 1 and runs it through the script host
// (functionals/script_seam.h) in a context of its own in which the script finds the database access
// record ("funcs/get/params": a cached reader, the object's address, the object type's number), the
// functional's parameters ("funcs/omgetparams", read by the OMPARAMS unit as ParamStr1 .. ParamLogic5,
// the functional's parameters 2 to 21) and the variable "__CUROBJECT" (the object's address). An empty
// text, a script that does not parse or fails (the script runtime logs it), or no atomic result leaves
// the value unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/incoming_funcs.h"
#include "script_runtime/script_param_rec.h"

namespace kx {

inline constexpr int32_t kScriptTextParam = 1;
inline constexpr int32_t kScriptLastParam = 21;

class TInFunc_Script : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Script, TAtomIncomingFunc)
 public:
  // "Вычисление скриптом", value type 2, kind mask 172, parameter 1 the text and the twenty values.
  void FillDecl(TFuncDecl& decl) const override;
  // 1-6 string, 7-11 number, 12-16 date, 17-21 logic.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInFunc_ScriptSource : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_ScriptSource, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool IsHiddenFromChoice() const override { return true; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // The new value is a text holding the script text.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

// The parameters of a running script calculation: parameter n read at the calculation's record.
class TInFuncScriptParamRec : public TScriptGetParamRec {
  KX_CLASS(TInFuncScriptParamRec, TScriptGetParamRec)
 public:
  // Neither is owned; both outlive the script's context.
  TInFuncScriptParamRec(TInFunc_Script* func, TInExec* rec) : TScriptGetParamRec(func, rec) {}
  // The atom of parameter n (2 to 21); none for another number or a parameter without a value.
  std::unique_ptr<TAtomValue> ComputeParam(int32_t number) override;
};

}  // namespace kx
