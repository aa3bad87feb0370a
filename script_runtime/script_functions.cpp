/*
 * Runs function calls in script text: it finds the declaration behind a name, executes it and
 * turns errors into script errors with a position. A call resolves its name through the context,
 * keeps that binding for later runs, and goes either through code compiled by the declaration or
 * through the declaration's Execute. Declarations read their arguments with typed getters that
 * evaluate a named parameter on demand. Break, continue and return travel as a completion in the
 * run state, and become exceptions only where a caller evaluates a call directly. Top-level
 * evaluation settles leftover completions, logs failures and collects cycles at the end.
 */
#include "script_runtime/script_functions.h"

#include <atomic>
#include <cmath>
#include <new>

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/collation.h"

namespace kx {

// ---- TFunctionDecl ----

namespace {
// Counting starts at 1, so no declaration gets serial 0. Relaxed order is enough because only the
// uniqueness of the number matters, not the order of other memory accesses.
std::atomic<uint64_t> gNextDeclarationSerial{1};
}  // namespace

TFunctionDecl::TFunctionDecl() : serial_(gNextDeclarationSerial.fetch_add(1, std::memory_order_relaxed)) {}

// By default there is no compiled form; RunFound then sends the call through RunExecute and so to
// Execute.
std::unique_ptr<TCallCode> TFunctionDecl::CompileCall(TValueFunction&) { return nullptr; }

// Gives the signature as text: a declaration F with parameters A and B yields "F(A, B)", and one
// without parameters "F()".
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

// Replaces the earlier parameter list instead of extending it, so a declaration can be declared
// again.
void TFunctionDecl::Declare(std::string_view name, std::string_view description,
                            std::initializer_list<std::string_view> names) {
  name_.assign(name);
  description_.assign(description);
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
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  auto* atom = atomValue ? dynamic_cast<const T*>(atomValue->GetAtom()) : nullptr;
  if (atom == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  return atom;
}
}  // namespace

// Accepts an atom of any kind and returns its text. A nil value or a value without an atom gives
// an empty string; a value that is not an atom raises the invalid-cast error.
std::string TFunctionDecl::GetParamStr(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return {};
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
  const TAtomValue* atom = atomValue->GetAtom();
  return atom ? atom->GetText() : std::string();
}

// The default stands in only for a nil value; a value of another kind raises the invalid-cast
// error instead of falling back to it.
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

// A nil parameter gives 0; 2.5 gives 2 and 3.5 gives 4.
int32_t TFunctionDecl::GetParamInt(TParams* params, TContext* context, std::string_view name) {
  // The default rounding mode sends halves to the even neighbour.
  return static_cast<int32_t>(std::llrint(GetParamFloat(params, context, name)));
}

std::unique_ptr<TAtomPath> TFunctionDecl::GetParamPath(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return nullptr;
  // The atom belongs to the evaluated value, which is released on return, so the caller gets its
  // own copy.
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

// The result carries no type, so the caller must already know the class of the object it asked
// for. Nil gives a null pointer.
void* TFunctionDecl::GetParamObject(TParams* params, TContext* context, std::string_view name) {
  TValueRef value = EvalAtomParam(params, context, name);
  if (!value) return nullptr;
  return ParamAtomAs<TAtomObjectRef>(value.get())->GetObject();
}

// ---- TValueFunction ----

TValueFunction::~TValueFunction() = default;

std::string TValueFunction::GetInfoText() const { return Format("%s(%s)", {Name(), params_.GetInfoText()}); }

// Only the name and the parameters are carried over. The kept binding and the compiled code stay
// with the original, and the copy makes its own on its first lookup.
TValue* TValueFunction::Clone() const {
  auto* copy = new TValueFunction(Name());
  copy->params_.AssignParams(params_);
  return copy;
}

// Hands out the parameters for change, so code compiled from the old ones is dropped first. While
// the kept binding still holds, later runs go through RunExecute; the next Lookup compiles again.
TParams& TValueFunction::Params() {
  DropCode();
  return params_;
}

void TValueFunction::DropCode() {
  if (!code_) return;
  // A run of this call may be under way further up the stack.
  RetireWhenRunsEnd(std::move(code_));
  codeClass_ = nullptr;
}

// Looks the name up afresh without touching the kept binding or the compiled code, and throws when
// the function is not declared.
TFunctionDecl* TValueFunction::FindDecl(TContext* context) const {
  TFunctionDecl* declaration = context ? TContext::FindFunctionByKey(context, key_, keyHash_) : nullptr;
  if (declaration == nullptr)
    throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name()}));
  return declaration;
}

// For callers outside Run's completion protocol: a break, continue or return left in the run state
// is thrown as its control-flow exception, the returned value's reference passing to the
// exception.
TValue* TValueFunction::Evaluate(TContext* context) {
  TScriptRunScope scope;
  TRunState run;
  TScriptResult result = Run(context, run, TWant::wValue);
  switch (run.Completion) {
    case TCompletion::ccBreak: throw EScriptBreak();
    case TCompletion::ccContinue: throw EScriptContinue();
    case TCompletion::ccReturn: throw EScriptReturn(run.Returned.TakeValue());
    default: return result.TakeValue();
  }
}


inline TScriptResult TValueFunction::RunFound(TFunctionDecl* declaration, TContext* context, TRunState& run, TWant want) {
  if (!code_) return RunExecute(declaration, context, run);
  return code_->Run(*this, declaration, context, run, want);
}

// Uses the kept binding while it holds and looks the name up otherwise. The stack check and the
// lookup sit inside the try as well, so their errors also get the end position of this call.
TScriptResult TValueFunction::Run(TContext* context, TRunState& run, TWant want) {
  try {
    CheckScriptStack();
    if (KeptHolds(context)) {
      if (keptParam_ < 0) return RunFound(keptDecl_, context, run, want);
      if (TScriptFrame::TParam* param = KeptParam(context)) return ReadScriptParam(*param, run, want);
    }
    TScriptFrame::TParam* param = nullptr;
    TFunctionDecl* declaration = Lookup(context, param);
    if (param != nullptr) return ReadScriptParam(*param, run, want);
    return RunFound(declaration, context, run, want);
  } catch (...) {
    RaiseAtPosition(EndPos);
  }
}

// Must be called from inside a catch handler, since it rethrows the current exception to learn its
// type. The control-flow and script errors are caught before their base Exception, or they would
// be turned into internal errors.
void RaiseAtPosition(int32_t position) {
  try {
    throw;
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript& e) {
    // The innermost call wins: if an inner call ending at 40 fails inside one ending at 55, the
    // error keeps 40 on its way out.
    if (e.Position != 0) throw;
    throw EScript(e.Message, position);
  } catch (const Exception&) {
    throw EScript(std::string(kInternalErrorText), position);
  } catch (const std::bad_alloc&) {
    throw EScript(std::string(kInternalErrorText), position);
  }
}

// Answers with null, not an exception, when the name is unknown or stands for a script parameter.
// The name is probed first because Lookup throws on an undeclared function; a successful Lookup
// also renews the kept binding.
TFunctionDecl* TValueFunction::FoundDecl(TContext* context) {
  if (KeptHolds(context)) {
    if (keptParam_ < 0) return keptDecl_;
    if (KeptParam(context) != nullptr) return nullptr;
  }
  if (context == nullptr || TContext::FindFunctionByKey(context, key_, keyHash_) == nullptr) return nullptr;
  TScriptFrame::TParam* param = nullptr;
  TFunctionDecl* declaration = Lookup(context, param);
  return param != nullptr ? nullptr : declaration;
}

// Returns either a declaration, or null with param set, so callers must test param first. A null
// context finds nothing and ends in the exception, which is why foundIn and context can be used
// without a check further down.
TFunctionDecl* TValueFunction::Lookup(TContext* context, TScriptFrame::TParam*& param) {
  param = nullptr;
  TContext* foundIn = nullptr;
  TObject* object = context != nullptr ? context->FindObjectHashed(key_, keyHash_, &foundIn) : nullptr;
  TFunctionDecl* declaration = nullptr;
  if (object != nullptr && &object->ClassType() == &TSharedObj::StaticClass()) {
    TObject* shared = static_cast<TSharedObj*>(object)->GetSharedObject();
    if (shared != nullptr && shared->ClassType().InheritsFrom(TFunctionDecl::StaticClass()))
      declaration = static_cast<TFunctionDecl*>(shared);
  }
  if (declaration == nullptr) throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name()}));
  // Cleared until a new binding is complete. A parameter whose context cannot be reached through
  // single parents is still returned, but nothing is kept for it.
  keptGeneration_ = 0;
  // A parameter of a running script function belongs to that run: what is kept is where it lies.
  TScriptFrame* frame = foundIn->Frame();
  TScriptFrame::TParam* found = frame != nullptr ? frame->Find(key_, keyHash_) : nullptr;
  // The name may lie in the frame's context as some other object; it counts as a parameter only
  // when the object found is that parameter's own holder.
  if (found != nullptr && frame->HolderOf(*found) == object) {
    int32_t hops = 0;
    TContext* walk = context;
    // Counts the steps up to the context that holds the parameter: 0 when it is the calling
    // context itself, 2 when it is the parent's parent. The level limit bounds the walk.
    while (walk != foundIn && walk != nullptr && hops < kMaxContextLevel) {
      walk = walk->SingleParent();
      ++hops;
    }
    if (walk == foundIn) {
      keptParam_ = static_cast<int32_t>(found - &frame->Param(0));
      keptHops_ = hops;
      keptDecl_ = nullptr;
      keptHost_ = context->HostSerial();
      keptGeneration_ = BindingGeneration();
    }
    param = found;
    return nullptr;
  }
  keptParam_ = -1;
  keptDecl_ = declaration;
  keptHost_ = context->HostSerial();
  keptGeneration_ = BindingGeneration();
  // Code is tied to the class of the declaration, not to the instance, because RunFound passes the
  // current declaration on each run. The class is remembered even if CompileCall gave null, so
  // later lookups do not ask again.
  if (codeClass_ != &declaration->ClassType()) {
    DropCode();
    code_ = declaration->CompileCall(*this);
    codeClass_ = &declaration->ClassType();
  }
  return declaration;
}

// Bridges Execute, which signals break, continue and return by exceptions, to the completion in
// the run state. Other exceptions pass through to Run, which adds the position.
TScriptResult TValueFunction::RunExecute(TFunctionDecl* declaration, TContext* context, TRunState& run) {
  run.Impure = true;
  TScriptCallGuard guard;
  try {
    return TScriptResult::OfValue(declaration->Execute(context, &params_));
  } catch (const EScriptBreak&) {
    run.Completion = TCompletion::ccBreak;
  } catch (const EScriptContinue&) {
    run.Completion = TCompletion::ccContinue;
  } catch (const EScriptReturn& e) {
    run.Completion = TCompletion::ccReturn;
    // The exception releases its own reference when the handler ends, so the run state needs one
    // of its own.
    run.Returned = TScriptResult::OfValue(TValue::AddRef(e.ReturnValue()));
  }
  return {};
}

void TValueFunction::GetPhys(TContext* context, TValuePhys& phys) {
  FindDecl(context)->GetResultPhys(context, &params_, phys);
}

// ---- units ----

TContext* TFuncUnitCustom::GetContext() {
  // The context is built on first use. It is stored before RegisterFunctions runs, so a call back
  // into GetContext during registration gets this same context instead of building a second one.
  if (!context_) {
    context_ = std::make_unique<TContext>();
    context_->SetObject("unit", new TRefObj(this), true);
    RegisterFunctions(context_.get());
  }
  return context_.get();
}

void TFuncUnitMan::AddUnit(TFuncUnitCustom* unit) { units_.SetValue(platform::UpperCase1251(unit->Name()), unit); }

// The name is upper-cased just as in AddUnit, so letter case does not matter. An unknown name
// throws; null is not returned.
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
  // Columns count from 0 and rows from 1, and carriage returns take no column. In "ab\r\ncd"
  // position 6, the letter d, gives column 1, row 2; position 0 gives column 0, row 1.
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
  // Position 120 starts the excerpt at character 70 and puts the mark after 50 characters;
  // position 10 starts at 1 with the mark after 9. A position far beyond the text leaves the
  // excerpt empty except for the mark.
  const int64_t first = position >= kBefore + 1 ? int64_t(position) - kBefore : 1;  // 1-based
  std::string part;
  if (first - 1 < static_cast<int64_t>(text.size()))
    part.assign(text.substr(static_cast<size_t>(first - 1), kLength));
  // "<!>" before the character at the position, kept inside the excerpt.
  const int64_t at = std::clamp<int64_t>(int64_t(position) - first, 0, static_cast<int64_t>(part.size()));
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
  // Declared outside the try, so the collection runs after the run scope and its results are gone,
  // both on a normal return and when an error leaves the function.
  struct TCollectAtEnd {
    ~TCollectAtEnd() { CollectScriptCycles(); }
  } collect;
  try {
    TScriptRunScope scope;
    TRunState run;
    TScriptResult result = value ? value->Run(context, run, TWant::wValue) : TScriptResult();
    switch (run.Completion) {
      case TCompletion::ccBreak:
      // At the top level there is no loop left to handle a break or continue, so the script simply
      // ends with nil.
      case TCompletion::ccContinue: return nullptr;
      case TCompletion::ccReturn: return run.Returned.TakeValue();
      default: return result.TakeValue();
    }
  } catch (const std::bad_alloc&) {
    // An empty script text turns logging off; the error is thrown to the caller either way. The
    // new error has position 0 and is not caught by the handler below, so no place or excerpt is
    // logged for it.
    if (!scriptText.empty()) TSysLog::WriteFmtTo(kScriptChannel, "%s", {kInternalErrorText});
    throw EScript(std::string(kInternalErrorText));
  } catch (const EScript& e) {
    if (!scriptText.empty()) {
      int32_t column = 0, row = 1;
      ScriptTextPlace(scriptText, e.Position, column, row);
      TSysLog::WriteFmtTo(kScriptChannel, "Ошибка <col:%d,row:%d> %s"_cp, {column, row, e.Message});
      TSysLog::WriteFmtTo(kScriptChannel, "%s", {ScriptErrorExcerpt(scriptText, e.Position)});
    }
    throw;
  }
}

void InitScriptRuntimeUnit() {
  RegisterIgnoredException<EScriptHidden>();
  LoadScriptValueSizeLimit();
}

}  // namespace kx
