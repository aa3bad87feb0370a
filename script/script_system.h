#pragma once
// The SYSTEM unit: the functions behind every construct of the script language (variables, blocks,
// conditions, loops, script-defined functions, unit import, control flow) and its operators and tests
// (script/system_operators.h). The parser turns the language's syntax into calls of these functions;
// they are visible in every script context because hosts add the unit's context as a parent of the
// root (script/script_root.h).
//
// Variables are "vars/NAME" entries holding a TVarValueHolder. Script-defined functions are
// TFunctionMacroDecl declarations; a call binds each parameter as a TFunctionParam that evaluates the
// caller's argument again in the caller's context at every reading (call by name). A parameter the
// call did not give reads as nil.
//
// Not locked: a context tree and the values in it are used by one thread at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kSystemUnitName = "SYSTEM";
inline constexpr std::string_view kVarsPrefix = "vars/";

// One reference to a variable's value (nil allowed), released with the holder.
class TVarValueHolder : public TObjectInfo {
  KX_CLASS(TVarValueHolder, TObjectInfo)

 public:
  // Takes the caller's reference.
  explicit TVarValueHolder(TValue* value = nullptr) : value_(value) {}
  ~TVarValueHolder() override { TValue::Release(value_); }
  TVarValueHolder(const TVarValueHolder&) = delete;
  TVarValueHolder& operator=(const TVarValueHolder&) = delete;
  std::string GetInfoText() const override { return ValueText(value_); }
  TValue* Value() const { return value_; }
  // Releases the held value and takes the caller's reference to the new one.
  void SetValue(TValue* value);

 private:
  TValue* value_;
};

// The value of "vars/" + name in the chain (the name as given), without a new reference; nil when absent.
TValue* GetScriptVar(TContext* context, std::string_view name);
// Stores the value (adding a reference of its own) under "vars/" + name: in the context itself when
// local, else where the name already exists in the chain, else in the context itself.
void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local);

// The value as an atomic value (nil for another kind), and its atom (nil without one). Hot paths of the
// units use these instead of dynamic_cast.
inline TValueAtomCustom* AsAtomValue(TValue* value) {
  return value != nullptr && value->InheritsFrom(TValueAtomCustom::StaticClass()) ? static_cast<TValueAtomCustom*>(value)
                                                                                   : nullptr;
}
inline const TAtomValue* AtomOfValue(const TValue* value) {
  const TValueAtomCustom* atomValue = AsAtomValue(const_cast<TValue*>(value));
  return atomValue ? atomValue->GetAtom() : nullptr;
}

inline constexpr std::string_view kNotAListText = "Ожидался список значений"_cp;

// The value as a list; nil or another value raises kNotAListText (a non-script error).
TValueListCustom* AsScriptList(TValue* value);

// The truth of a value: nil is false, a logic atom its value; anything else raises the invalid-cast
// error (a non-script error).
bool ScriptTruth(const TValue* value);

// A function written in a script: its parameter names, its body items (unevaluated) and the context it
// was defined in, which is the parent of each call's context.
class TFunctionMacroDecl : public TFunctionDecl {
  KX_CLASS(TFunctionMacroDecl, TFunctionDecl)

 public:
  // Takes the caller's reference to the body (a list, or nil).
  explicit TFunctionMacroDecl(TValue* body = nullptr);
  ~TFunctionMacroDecl() override;
  // A new context under the defining one, each parameter bound to the call's argument, then the body
  // items in order; RETURN gives its value, BREAK and CONTINUE give nil.
  TValue* Execute(TContext* context, TParams* params) override;
  // Kind 7 for the result and every parameter.
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;
  void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) override;

 private:
  TValue* body_;
};

// A parameter of a running script function: evaluates the caller's argument in the caller's context
// each time it is read (nil without an argument).
class TFunctionParam : public TFunctionDecl {
  KX_CLASS(TFunctionParam, TFunctionDecl)

 public:
  // Takes a reference of its own to the argument (nil allowed).
  TFunctionParam(std::string_view name, TValue* argument, TContext* callerContext);
  ~TFunctionParam() override;
  TValue* Execute(TContext* context, TParams* params) override;
  // The argument's kind; kind 7 without an argument.
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;

 private:
  TValue* argument_;
  TContext* callerContext_;
};

// The SYSTEM unit: the core functions, then the operators and tests, in their registration order.
class TFuncUnitSystem : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitSystem, TFuncUnitCustom)

 public:
  TFuncUnitSystem() : TFuncUnitCustom(kSystemUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
