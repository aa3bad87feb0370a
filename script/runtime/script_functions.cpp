/*
 * Carries out script function calls and gives function declarations typed access to their
 * arguments. A call node finds its declaration through the context chain and runs it with its
 * unevaluated parameters; the declaration evaluates each one when it asks for it. Function units
 * fill their own context on first use. Errors gain a text position at the innermost call that can
 * give one, and EvalScriptValue, the outermost step, logs them and turns leftover control-flow
 * exceptions into results. A per-thread counter limits how deeply calls nest.
 */
#include "script/runtime/script_functions.h"

#include <cmath>

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/collation.h"

namespace kx {

// ---- TFunctionDecl ----

std::string TFunctionDecl::GetInfoText() const {
  std::string names;
  for (size_t i = 0; i < paramNames_.size(); ++i) {
    if (i > 0) names += ", ";
    names += paramNames_[i];
  }
  return Format("%s(%s)", {name_, names});
}

void TFunctionDecl::GetResultPhys(TContext*, TParams*, TValuePhys& phys) { SetPhysUnknown(phys); }
void TFunctionDecl::GetParamPhys(int32_t, std::string_view, TValuePhys& phys) { SetPhysUnknown(phys); }
TContext* TFunctionDecl::GetArgumentContext(TContext*) { return nullptr; }
void TFunctionDecl::OnParamParsed(TContext*, TParams*, std::string_view) {}
void TFunctionDecl::OnCallParsed(TContext*, TParams*) {}

void TFunctionDecl::Declare(std::string_view name, std::string_view description,
                            std::initializer_list<std::string_view> names) {
  name_.assign(name);
  description_.assign(description);
  // Cleared first, so a repeated Declare replaces the parameter list instead of extending it.
  paramNames_.clear();
  for (std::string_view n : names) AddParamName(n);
}

void TFunctionDecl::AddParamName(std::string_view name) { paramNames_.push_back(platform::UpperCase1251(name)); }

namespace {
// The named parameter evaluated; the reference is released with the holder.
TValueRef EvalAtomParam(TParams* params, TContext* context, std::string_view name) {
  return TValueRef(TParams::EvalParam(params, name, context));
}

// The atom of an evaluated parameter as the class the reader needs; another value raises the
// invalid-cast error.
template <class T>
const T* ParamAtomAs(const TValue* value) {
  // Two checks: the value must carry an atom, and that atom must be a T. A null value or a missing
  // atom fails as well. The result points into the value, so callers must finish with it before
  // their TValueRef goes.
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  auto* atom = atomValue ? dynamic_cast<const T*>(atomValue->GetAtom()) : nullptr;
  if (atom == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  return atom;
}
}  // namespace

// More lenient than the other readers: an atom of whatever class is accepted through its text. No
// value, or a value without an atom, gives an empty string; a value that is not an atom raises.
std::string TFunctionDecl::GetParamStr(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return {};
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  const TAtomValue* atom = atomValue->GetAtom();
  return atom ? atom->GetText() : std::string();
}

// The default stands in only for a parameter that evaluates to nothing; an atom of another class
// raises.
bool TFunctionDecl::GetParamBool(TParams* params, TContext* context, std::string_view name, bool byDefault) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return byDefault;
  return ParamAtomAs<TAtomLogic>(value.get())->GetValue();
}

long double TFunctionDecl::GetParamFloat(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return 0;
  return ParamAtomAs<TAtomFloat>(value.get())->AsFloat();
}

// So 2.5 gives 2 and 3.5 gives 4, while a LIST index truncates and takes 3.5 as 3.
int32_t TFunctionDecl::GetParamInt(TParams* params, TContext* context, std::string_view name) {
  // The default rounding mode sends halves to the even neighbour.
  return static_cast<int32_t>(std::llrint(GetParamFloat(params, context, name)));
}

std::unique_ptr<TAtomPath> TFunctionDecl::GetParamPath(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return nullptr;
  // Copied because the evaluated value may be freed when this function returns. The cast back
  // relies on the clone having the class ParamAtomAs has just checked.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(ParamAtomAs<TAtomPath>(value.get()));
  return std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(copy.release()));
}

std::unique_ptr<TAtomDataAddr> TFunctionDecl::GetParamAddr(TParams* params, TContext* context,
                                                           std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return nullptr;
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(ParamAtomAs<TAtomDataAddr>(value.get()));
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(copy.release()));
}

// Hands out a bare pointer and takes no reference for the caller. Null is the answer when the
// parameter evaluates to nothing.
void* TFunctionDecl::GetParamObject(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return nullptr;
  return ParamAtomAs<TAtomObjectRef>(value.get())->GetObject();
}

// ---- TValueFunction ----

std::string TValueFunction::GetInfoText() const { return Format("%s(%s)", {Name(), params_.GetInfoText()}); }

TValue* TValueFunction::Clone() const {
  auto* copy = new TValueFunction(Name());
  copy->params_.AssignParams(params_);
  return copy;
}

// Looked up anew on each call and not remembered, so the context of evaluation decides which
// declaration runs. A null context counts as not declared.
TFunctionDecl* TValueFunction::FindDecl(TContext* context) const {
  TFunctionDecl* declaration = context ? TContext::FindFunctionByKey(context, key_, keyHash_) : nullptr;
  if (declaration == nullptr)
    throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name()}));
  return declaration;
}

namespace {
// Calls under evaluation on this thread; bounds the C++ stack that nested calls take.
thread_local int32_t gEvalDepth = 0;

struct TEvalDepthGuard {
  TEvalDepthGuard() {
    // Checked before counting: a constructor that throws gets no destructor call, so counting
    // first would leave the depth one too high after each refusal.
    if (gEvalDepth >= kMaxEvalDepth) throw Exception(std::string(kEvalDepthText));
    ++gEvalDepth;
  }
  ~TEvalDepthGuard() { --gEvalDepth; }
  TEvalDepthGuard(const TEvalDepthGuard&) = delete;
  TEvalDepthGuard& operator=(const TEvalDepthGuard&) = delete;
};
}  // namespace

TValue* TValueFunction::Evaluate(TContext* context) {
  try {
    // Inside the try, so a refusal for depth also leaves as a script error with a position.
    TEvalDepthGuard depth;
    return FindDecl(context)->Execute(context, &params_);
  } catch (const EScriptHidden&) {
    throw;  // return, break and continue travel on to their construct
  } catch (const EScript& e) {
    // Position 0 means not placed yet. If an inner call ending at 12 raises without a position, it
    // sets 12; the outer call ending at 20 sees a nonzero position and passes the error on
    // unchanged.
    if (e.Position != 0) throw;
    throw EScript(e.Message, EndPos);
  } catch (const Exception&) {
    // The replacement has a fixed text and this call's end; the message of the caught exception
    // goes no further.
    throw EScript(std::string("Внутренняя ошибка скрипта"_cp), EndPos);
  }
}

void TValueFunction::GetPhys(TContext* context, TValuePhys& phys) {
  // Nothing is evaluated here, and an undeclared function raises its plain Exception, not the
  // script error Evaluate makes of it.
  FindDecl(context)->GetResultPhys(context, &params_, phys);
}

// ---- units ----

TContext* TFuncUnitCustom::GetContext() {
  if (!context_) {
    context_ = std::make_unique<TContext>();
    // Must come before RegisterFunctions: TContext::RegisterFunction reads the unit's name from
    // this entry. With it, SENDMAIL of the MAIL unit is stored as "funcs/SENDMAIL" and
    // "funcs/MAIL::SENDMAIL"; without it, only under the first key.
    context_->SetObject("unit", new TRefObj(this), true);
    RegisterFunctions(context_.get());
  }
  return context_.get();
}

// Keyed in upper case, as GetUnit searches, so the case of a unit name in a script does not
// matter.
void TFuncUnitMan::AddUnit(TFuncUnitCustom* unit) { units_.SetValue(platform::UpperCase1251(unit->Name()), unit); }

TFuncUnitCustom* TFuncUnitMan::GetUnit(std::string_view name) const {
  auto* unit = static_cast<TFuncUnitCustom*>(static_cast<TObject*>(units_.Find(platform::UpperCase1251(name))));
  if (unit == nullptr) throw Exception(Format("Неизвестное имя модуля %s"_cp, {name}));
  return unit;
}

std::vector<std::string> TFuncUnitMan::ListUnits() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i < units_.GetCount(); ++i) names.push_back(units_.GetItem(i).Name);
  return names;
}

// ---- top-level evaluation ----

void ScriptTextPlace(std::string_view text, int32_t position, int32_t& column, int32_t& row) {
  // The column counts the characters before the position on its line, so it starts at 0 while rows
  // start at 1. In "ab", CR LF, "cd", position 6 is the "d": row 2, column 1.
  column = 0;
  row = 1;
  // The characters before the 1-based position, never beyond the text.
  const size_t before = position > 1 ? std::min(text.size(), static_cast<size_t>(position - 1)) : 0;
  for (size_t i = 0; i < before; ++i) {
    if (text[i] == '\n') {
      column = 0;
      ++row;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
}

std::string ScriptErrorExcerpt(std::string_view text, int32_t position) {
  constexpr int32_t kBefore = 50, kLength = 100;
  // Position 60 starts the excerpt at character 10, with 50 characters before the marker;
  // positions up to 51 start it at 1. A start beyond the text leaves only the marker between the
  // dots.
  const int64_t first = position >= kBefore + 1 ? int64_t(position) - kBefore : 1;  // 1-based
  std::string part;
  if (first - 1 < static_cast<int64_t>(text.size()))
    part.assign(text.substr(static_cast<size_t>(first - 1), kLength));
  // "<!>" before the character at the position, kept inside the excerpt.
  const int64_t at = std::clamp<int64_t>(int64_t(position) - first, 0, static_cast<int64_t>(part.size()));
  // Inserted before line breaks are folded, since the offset counts unfolded characters. A marker
  // that lands between CR and LF splits the pair, and both are then copied as they are.
  part.insert(static_cast<size_t>(at), "<!>");
  std::string out = "...";
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '\r' && i + 1 < part.size() && part[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += part[i];
    }
  }
  out += "...";
  return out;
}

TValue* EvalScriptValue(TContext* context, TValue* value, std::string_view scriptText) {
  try {
    return value ? value->Evaluate(context) : nullptr;
  } catch (const EScriptBreak&) {
    // A break or continue that no loop has caught ends the script without a value and is not an
    // error.
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  } catch (const EScriptReturn& e) {
    // Takes a reference of its own, as the exception is destroyed once this handler is left.
    return TValue::AddRef(e.ReturnValue());
  } catch (const EScript& e) {
    // Without the script text no place can be worked out, so nothing is logged; the error is
    // rethrown either way.
    if (!scriptText.empty()) {
      int32_t column = 0, row = 1;
      ScriptTextPlace(scriptText, e.Position, column, row);
      TSysLog::WriteFmtTo(kScriptChannel, "Ошибка <col:%d,row:%d> %s"_cp, {column, row, e.Message});
      TSysLog::WriteFmtTo(kScriptChannel, "%s", {ScriptErrorExcerpt(scriptText, e.Position)});
    }
    throw;
  }
}

void InitScriptRuntimeUnit() { RegisterIgnoredException<EScriptHidden>(); }

}  // namespace kx
