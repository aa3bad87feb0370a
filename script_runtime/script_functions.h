#pragma once
// Function declarations, function units and calls of the script runtime.
//
// Every function a script can call is a TFunctionDecl registered in a context
// (script_runtime/script_context.h). A function unit (TFuncUnitCustom) owns a context in which it
// registers its declarations on first use; the unit manager (TFuncUnitMan) finds units by name. A call
// (TValueFunction) evaluates by finding its declaration in the context chain and executing it with its
// named, unevaluated arguments; errors inside are mapped to script errors with the call's position.
// EvalScriptValue runs a script tree and logs script errors with their place in the text.
//
// Running fast: a call keeps the declaration it found (or, for a parameter of a running script
// function, where in the chain of scopes the parameter lies) for as long as the binding generation and
// the host serial of the context stay the same (script_runtime/script_context.h), so a running
// statement looks nothing up by name. A declaration may give its calls compiled code (CompileCall):
// the language's own constructs and operators do, running with bare numbers and completions; calls
// without code run the declaration's Execute.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/str_map.h"
#include "script_runtime/script_context.h"
#include "script_runtime/script_errors.h"
#include "script_runtime/script_run.h"
#include "script_runtime/script_values.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kScriptChannel = "Script";
inline constexpr std::string_view kInternalErrorText = "Внутренняя ошибка скрипта"_cp;

// Calls of script functions and of unit functions nested inside one another on one thread stop at
// kMaxEvalDepth, or earlier when the thread's stack runs short (script_runtime/script_run.h), with
// kEvalDepthText, a plain error that the script sees as an internal one.

class TValueFunction;

// Called inside a handler: raises the exception being handled again as a script error of a call ending
// at the position: control flow and script errors that have a position pass unchanged, a script error
// without one takes the position, any other error of the system and running out of memory become
// "Внутренняя ошибка скрипта" there; foreign exceptions pass unchanged.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseAtPosition(int32_t position);

// The compiled form of one call for the class of declaration it found.
class TCallCode : public TScriptRetirable {
 public:
  // Runs the call as its declaration's Execute would, control flow as the run's completion.
  virtual TScriptResult Run(TValueFunction& call, TFunctionDecl* declaration, TContext* context, TRunState& run,
                            TWant want) = 0;
};

class TFunctionDecl : public TObjectInfo {
  KX_CLASS(TFunctionDecl, TObjectInfo)

 public:
  using TVirtualConstructor = TFunctionDecl*();

  TFunctionDecl();
  TFunctionDecl(const TFunctionDecl&) = delete;
  TFunctionDecl& operator=(const TFunctionDecl&) = delete;

  // "%s(%s)": the name and the parameter names joined by ", ".
  std::string GetInfoText() const override;
  // Runs the function: a new reference (or nil) the caller releases.
  virtual TValue* Execute(TContext* context, TParams* params) = 0;
  // The result's kind for the parse-time check; base unknown.
  virtual void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys);
  // The kind a parameter takes; base unknown (no constraint).
  virtual void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys);
  // The context in which the call's arguments are parsed; base nil (the caller's context).
  virtual TContext* GetArgumentContext(TContext* context);
  // Parse-time hooks: after a named argument, after the whole call; base nothing.
  virtual void OnParamParsed(TContext* context, TParams* params, std::string_view name);
  virtual void OnCallParsed(TContext* context, TParams* params);
  // Compiled code for a call of this class of declaration (it may serve other declarations of the
  // class); null when the call runs Execute. Base null.
  virtual std::unique_ptr<TCallCode> CompileCall(TValueFunction& call);

  // Sets name and description and the parameter names, upper-cased.
  void Declare(std::string_view name, std::string_view description, std::initializer_list<std::string_view> names);
  void AddParamName(std::string_view name);
  // A new declaration of the class (its virtual constructor), then Declare.
  static TFunctionDecl* CreateDeclared(const TClassInfo& declarationClass, std::string_view name,
                                       std::initializer_list<std::string_view> names,
                                       std::string_view description) {
    TFunctionDecl* declaration = declarationClass.Create<TFunctionDecl>();
    declaration->Declare(name, description, names);
    return declaration;
  }

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const std::vector<std::string>& ParamNames() const { return paramNames_; }
  TContext* BoundContext() const { return context_; }
  void SetBoundContext(TContext* context) { context_ = context; }
  // A number no other declaration of the process has.
  uint64_t Serial() const { return serial_; }

  // Parameter readers: each evaluates the named parameter in the context and releases the result.
  // A value of another kind than the reader needs raises EInvalidCast.
  static std::string GetParamStr(TParams* params, TContext* context, std::string_view name);  // "" when absent
  static bool GetParamBool(TParams* params, TContext* context, std::string_view name, bool byDefault);
  static long double GetParamFloat(TParams* params, TContext* context, std::string_view name);  // 0 when absent
  // The float rounded to the nearest integer, halves to the even one.
  static int32_t GetParamInt(TParams* params, TContext* context, std::string_view name);
  // Copies; nil when absent.
  static std::unique_ptr<TAtomPath> GetParamPath(TParams* params, TContext* context, std::string_view name);
  static std::unique_ptr<TAtomDataAddr> GetParamAddr(TParams* params, TContext* context, std::string_view name);
  // The object of an object-reference atom; nil when absent.
  static void* GetParamObject(TParams* params, TContext* context, std::string_view name);

 private:
  std::string name_;
  std::string description_;
  std::vector<std::string> paramNames_;
  TContext* context_ = nullptr;  // the context it was registered in
  uint64_t serial_;
};

// A call of a function: its name and its named arguments.
class TValueFunction : public TValue {
  KX_CLASS(TValueFunction, TValue)

 public:
  explicit TValueFunction(std::string_view name)
      : key_(std::string(kFuncsPrefix) + std::string(name)), keyHash_(TContext::HashName(key_)) {
    kind_ = vkCall;
  }
  ~TValueFunction() override;
  // "%s(%s)": the name and the parameters' info.
  std::string GetInfoText() const override;
  // Same name, parameters copied (values shared).
  TValue* Clone() const override;
  // Finds the declaration ("Использование не объявленной Функции \"%s\"" when absent) and executes it.
  // Control flow passes as EScriptBreak, EScriptContinue, EScriptReturn; an EScript without position
  // takes this call's end position; any other Exception, and running out of memory, becomes EScript
  // "Внутренняя ошибка скрипта" at this call's end position.
  TValue* Evaluate(TContext* context) override;
  // The same for a running script: control flow as the run's completion.
  TScriptResult Run(TContext* context, TRunState& run, TWant want) override;
  // Run, with the kept declaration's code called directly while the kept lookup holds.
  [[gnu::always_inline]] inline TScriptResult RunCall(TContext* context, TRunState& run, TWant want);
  // The declaration's result kind.
  void GetPhys(TContext* context, TValuePhys& phys) override;

  std::string_view Name() const { return std::string_view(key_).substr(kFuncsPrefix.size()); }
  // The parameters to change (the compiled code is dropped); GetParams to read them.
  TParams& Params();
  const TParams& GetParams() const { return params_; }
  // The declaration under this call's name in the chain; absent raises as Evaluate does.
  TFunctionDecl* FindDecl(TContext* context) const;
  // The declaration the call finds from the context (kept as Run keeps it); null when it finds none or
  // finds a parameter of a running script function.
  TFunctionDecl* FoundDecl(TContext* context);
  // The parameter of a running script function that the call reads, found through the kept lookup
  // while it holds; null when the call finds a declaration or has no kept lookup for the context.
  TScriptFrame::TParam* KeptParamOf(TContext* context) const {
    return keptParam_ >= 0 && KeptHolds(context) ? KeptParam(context) : nullptr;
  }
  // Runs the declaration's Execute, control flow as the run's completion.
  [[gnu::noinline]] TScriptResult RunExecute(TFunctionDecl* declaration, TContext* context, TRunState& run);

 private:
  [[gnu::always_inline]] inline TScriptResult RunFound(TFunctionDecl* declaration, TContext* context, TRunState& run,
                                                      TWant want);
  // Looks the name up and keeps what it found: the declaration, or null with `param` set for a
  // parameter of a running script function; absent raises "Использование не объявленной Функции".
  [[gnu::noinline]] TFunctionDecl* Lookup(TContext* context, TScriptFrame::TParam*& param);
  bool KeptHolds(const TContext* context) const {
    return context != nullptr && keptGeneration_ == BindingGeneration() && keptHost_ == context->HostSerial();
  }
  // The parameter the kept lookup found, in this context's chain of scopes; null when it is not there.
  TScriptFrame::TParam* KeptParam(TContext* context) const {
    for (int32_t hops = keptHops_; hops > 0 && context != nullptr; --hops) context = context->SingleParent();
    TScriptFrame* frame = context != nullptr ? context->Frame() : nullptr;
    if (frame == nullptr || keptParam_ >= frame->Count()) return nullptr;
    TScriptFrame::TParam& param = frame->Param(keptParam_);
    if (param.Hidden || param.Hash != keyHash_ || param.Key.size() != key_.size()) return nullptr;
    // The key text compared once for each place it is kept in (the calls of one function share it).
    if (param.Key.data() != keptKeyText_) {
      if (param.Key != std::string_view(key_)) return nullptr;
      keptKeyText_ = param.Key.data();
    }
    return &param;
  }
  void DropCode();

  TParams params_;
  std::string key_;  // "funcs/" + the name: the lookup key, kept whole (one string per call in a tree)
  size_t keyHash_;
  // What the last lookup found, valid while the binding generation and the host serial are the same:
  // a declaration, or a parameter of the scope `FrameHops` single parents up.
  uint64_t keptGeneration_ = 0;
  uint64_t keptHost_ = 0;
  TFunctionDecl* keptDecl_ = nullptr;
  int32_t keptParam_ = -1;
  int32_t keptHops_ = 0;
  mutable const char* keptKeyText_ = nullptr;  // a parameter's key text found equal to key_
  std::unique_ptr<TCallCode> code_;
  const TClassInfo* codeClass_ = nullptr;
};

inline TScriptResult TValueFunction::RunCall(TContext* context, TRunState& run, TWant want) {
  if (keptParam_ >= 0 && KeptHolds(context)) {
    // A parameter read again: its kept result when it has one.
    if (TScriptFrame::TParam* param = KeptParam(context); param != nullptr && param->Memo == TScriptFrame::kMemoKept)
      return param->Kept.Share(want);
  } else if (code_ != nullptr && KeptHolds(context)) {
    try {
      CheckScriptStack();
      return code_->Run(*this, keptDecl_, context, run, want);
    } catch (...) {
      RaiseAtPosition(EndPos);
    }
  }
  return Run(context, run, want);
}

// A value run in a running script (TValue::Run), with calls and atoms taken without a virtual call.
inline TScriptResult RunValue(TValue* value, TContext* context, TRunState& run, TWant want) {
  if (value == nullptr) return {};
  switch (value->Kind()) {
    case TValue::vkCall: return static_cast<TValueFunction*>(value)->RunCall(context, run, want);
    case TValue::vkAtom:
      if (want == TWant::wNumber || want == TWant::wTruth) {
        if (const TAtomValue* atom = static_cast<TValueAtom*>(value)->PlainAtom()) {
          const TAtomClass& atomClass = atom->AtomClass();
          if (want == TWant::wNumber && &atomClass == &TAtomFloat::Class)
            return TScriptResult::OfNumeric(static_cast<const TAtomFloat*>(atom)->GetValue());
          if (want == TWant::wTruth && &atomClass == &TAtomLogic::Class)
            return TScriptResult::OfLogic(static_cast<const TAtomLogic*>(atom)->GetValue());
        }
      }
      return TScriptResult::OfValue(TValue::AddRef(value));
    case TValue::vkList: return TScriptResult::OfValue(TValue::AddRef(value));
    default: return value->Run(context, run, want);
  }
}

class TFuncUnitCustom : public TObject {
  KX_CLASS(TFuncUnitCustom, TObject)

 public:
  explicit TFuncUnitCustom(std::string_view name = {}) : name_(name) {}
  TFuncUnitCustom(const TFuncUnitCustom&) = delete;
  TFuncUnitCustom& operator=(const TFuncUnitCustom&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_.assign(name); }
  // The unit's own context: made on first use without parent, holding "unit" (a reference to this
  // unit), then filled by RegisterFunctions.
  TContext* GetContext();

 protected:
  // Registers the unit's declarations in its context (TContext::RegisterFunction).
  virtual void RegisterFunctions(TContext* context) = 0;

 private:
  std::string name_;
  std::unique_ptr<TContext> context_;
};

class TFuncUnitMan : public TObject {
  KX_CLASS(TFuncUnitMan, TObject)

 public:
  TFuncUnitMan() = default;
  TFuncUnitMan(const TFuncUnitMan&) = delete;
  TFuncUnitMan& operator=(const TFuncUnitMan&) = delete;

  // Takes the unit over under its upper-cased name; a unit of the same name replaces (frees) the
  // earlier one.
  void AddUnit(TFuncUnitCustom* unit);
  // The unit under the upper-cased name; unknown names raise "Неизвестное имя модуля %s" with the
  // name as written.
  TFuncUnitCustom* GetUnit(std::string_view name) const;
  // The upper-cased unit names in name order.
  std::vector<std::string> ListUnits() const;

 private:
  TStrMap units_{okObjects};
};

// Evaluates a script tree: a new reference to the result. Break and continue give nil; return gives
// its value. An EScript is logged on the channel "Script" when the script text is given ("Ошибка
// <col:%d,row:%d> %s", then the excerpt around the position) and raised again. Lists that only hold
// one another are collected at the end.
TValue* EvalScriptValue(TContext* context, TValue* value, std::string_view scriptText);

// Where an error position lies in a script text: column (0-based) and row (1-based), counting the
// characters before the position (at most the text's length); CR counts as nothing.
void ScriptTextPlace(std::string_view text, int32_t position, int32_t& column, int32_t& row);
// The excerpt around an error position: up to 100 characters from 50 before it, "<!>" before the
// character at the position, every CR LF pair as one blank, wrapped in "..." on both sides.
std::string ScriptErrorExcerpt(std::string_view text, int32_t position);

}  // namespace kx
