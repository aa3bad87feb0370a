/*
 * Lets an attribute take its value from a script run through the script host, and offers a second
 * functional that returns the script text itself. The calculation reads parameter 1, creates a
 * context for the run, registers the objects the script can ask for, evaluates the text and fits
 * the resulting atom to the attribute's type. During the run the script reaches the other
 * parameters through a record that calls back into the functional. The new value is set as the
 * last step, so an earlier return leaves it untouched.
 */
#include "functionals/in_script_funcs.h"

#include <exception>
#include <string_view>

#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tuple_reader.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "functionals/script_seam.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The order fixes the parameter numbers. With the text at 1, kind k (from 0) and number i land at
// 1 + 5k + i, so ParamNum3 is 1 + 5 + 3 = 9 and ParamLogic5 is 21, which is kScriptLastParam.
// Reordering the kinds also means changing the ranges in GetParamType.
constexpr const char* kScriptValueKinds[] = {"Str", "Num", "Date", "Logic"};

// The declaration of the script text, the first parameter of both classes.
void AddScriptTextParam(TInFuncDecl& in) {
  TInParam& text = in.Params.AddParam("Текст скрипта"_cp, "", false, false);
  text.DesignFlagA = 1;
  text.DesignFlagC = 1;
}

// A copy of the address of the object being calculated; none when the record has no stored object.
std::unique_ptr<TAtomDataAddr> ScriptObjectAddr(TInExec& rec) {
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  const TAtomDataAddr* address = object ? object->GetAddr() : nullptr;
  if (!address) return nullptr;
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(address);
  // The cast down relies on a clone having the class of its source, which is an address here.
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(copy.release()));
}

// The result atom put into a new view of the point's type: an atom of the point's class is taken as it
// is, another one through its text. None when the point's kind cannot read it (logged).
std::unique_ptr<TAtomVal> ScriptResultView(TInExec& rec, const TAtomValue& result) {
  std::unique_ptr<TAtomVal> view = TAtomIncomingFunc::NewAtomPointValue(rec);
  TAtomValue* target = view->GetValue();
  // Without an atom in the new view there is no class to convert to, so the result is cloned as it
  // is.
  if (!target) {
    view->SetValue(TAtomValue::Clone(&result));
  } else if (TAtomValue::CheckSameClass(target, &result, false)) {
    target->Assign(result);
  } else if (!result.IsEmpty()) {
    try {
      // A failure to read the text ends in a null view, and CalcResult then sets nothing. An empty
      // result of another class skips this branch and gives the new view as it was created.
      target->SetText(result.GetText());
      target->MarkFilled();
    } catch (const std::exception& e) {
      WriteIncomingFuncsLog(std::string("script result not taken: ") + e.what());
      return nullptr;
    }
  }
  return view;
}

}  // namespace

// ---- the script calculation ----

void TInFunc_Script::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Вычисление скриптом"_cp;
  decl.ShortName = "Скрипт"_cp;
  decl.Icon = "calc::::apply";
  decl.Description =
      "Первый параметр принимает текст скрипта. На сотальные можно подавать любые значения, необходимые при "
      "вычислении в скрипте."_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 2;
  in->KindMask = 172;
  AddScriptTextParam(*in);
  for (const char* kind : kScriptValueKinds)
    for (int number = 1; number <= 5; ++number)
      in->Params.AddParam(std::string("Param") + kind + std::to_string(number), "", false, false)
          .DesignFlagC = 1;
}

// Any number outside 7 to 21 falls through to string, which covers the script text and the five
// ParamStr parameters.
TType* TInFunc_Script::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n >= 7 && n <= 11) return point.GetNumericRoot();
  if (n >= 12 && n <= 16) return point.GetDateType();
  if (n >= 17 && n <= 21) return point.GetLogicType();
  return point.GetStringType();
}

void TInFunc_Script::CalcResult(TInExec& rec, uint8_t) {
  const std::string text = TCustomVal::GetText(ReadParam(rec, kScriptTextParam).get());
  if (text.empty()) return;
  // The host is looked up only after the empty-text check, so a functional without a script does
  // not raise even when no host is installed.
  TScriptCalcHost* host = GetScriptCalcHost();
  if (!host) RaiseKxError("script host is not installed");

  std::unique_ptr<TContext> context = host->CreateFunctionalContext();
  const int32_t user = ThreadContext ? ThreadContext->UserIDO : 0;
  const int32_t idt = rec.GetType() ? rec.GetType()->IDT : 0;
  context->SetObject(kFuncGetParamsKey,
                     new TFuncGetParams(std::make_unique<TCachedReader>(), ScriptObjectAddr(rec), user, idt),
                     true);
  // The record holds plain pointers to this functional and to the calculation's record. That works
  // because the context is a local of this method and ends before either of them.
  context->SetObject(kOMGetParamsKey, new TInFuncScriptParamRec(this, &rec), true);
  host->SetVariable(*context, kCurObjectVariable, ScriptObjectAddr(rec));

  bool failed = false;
  std::unique_ptr<TAtomValue> result = host->Evaluate(*context, text, failed);
  if (failed || !result) return;
  std::unique_ptr<TAtomVal> view = ScriptResultView(rec, *result);
  // The modifier is checked after the run, so the script is evaluated even when there is nowhere
  // to put its result.
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (view && modifier) modifier->SetNewValue(std::move(view));
}

std::unique_ptr<TAtomValue> TInFuncScriptParamRec::ComputeParam(int32_t number) {
  // Number 1 is refused as well, so a script cannot read its own text through this record.
  if (number <= kScriptTextParam || number > kScriptLastParam || !Func || !ValCtx) return nullptr;
  auto* func = static_cast<TInFunc_Script*>(Func);
  std::unique_ptr<TCustomVal> value = func->ReadParam(*static_cast<TInExec*>(ValCtx), number);
  const auto* atom = dynamic_cast<const TAtomVal*>(value.get());
  if (!atom || !atom->GetValue() || atom->GetValue()->IsEmpty()) return nullptr;
  return TAtomValue::Clone(atom->GetValue());
}

// ---- the script source ----

void TInFunc_ScriptSource::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Источник скрипта"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon.clear();
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 2;
  in->KindMask = 172;
  AddScriptTextParam(*in);
}

TType* TInFunc_ScriptSource::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetStringType();
}

void TInFunc_ScriptSource::CalcResult(TInExec& rec, uint8_t) {
  const std::string text = TCustomVal::GetText(ReadParam(rec, kScriptTextParam).get());
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  // An empty text is not skipped here, unlike in the script calculation: it still produces a new
  // string value.
  modifier->SetNewValue(std::make_unique<TAtomVal>(TAtomString::CreateValue(text), rec.GetStringType()));
}

}  // namespace kx
