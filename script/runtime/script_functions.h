#pragma once
// Function declarations, function units and calls of the script runtime.
//
// Every function a script can call is a TFunctionDecl registered in a context
// (script/runtime/script_context.h). A function unit (TFuncUnitCustom) owns a context in which it
// registers its declarations on first use; the unit manager (TFuncUnitMan) finds units by name. A call
// (TValueFunction) evaluates by finding its declaration in the context chain and executing it with its
// named, unevaluated arguments; errors inside are mapped to script errors with the call's position.
// EvalScriptValue runs a script tree and logs script errors with their place in the text.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/str_map.h"
#include "script/runtime/script_context.h"
#include "script/runtime/script_errors.h"
#include "script/runtime/script_values.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kScriptChannel = "Script";

// Calls nested inside one another on one thread (a script function calling itself, say) stop at this
// depth with kEvalDepthText, a plain error that the script sees as an internal one. Each level takes a
// few hundred bytes of C++ stack, so the limit fits a worker thread's stack with room to spare.
inline constexpr int32_t kMaxEvalDepth = 4000;
inline constexpr std::string_view kEvalDepthText = "Превышена максимальная глубина вложенности вызовов функций скрипта"_cp;

class TFunctionDecl : public TObjectInfo {
  KX_CLASS(TFunctionDecl, TObjectInfo)

 public:
  using TVirtualConstructor = TFunctionDecl*();

  TFunctionDecl() = default;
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
};

// A call of a function: its name and its named arguments.
class TValueFunction : public TValue {
  KX_CLASS(TValueFunction, TValue)

 public:
  explicit TValueFunction(std::string_view name)
      : key_(std::string(kFuncsPrefix) + std::string(name)), keyHash_(TContext::HashName(key_)) {}
  // "%s(%s)": the name and the parameters' info.
  std::string GetInfoText() const override;
  // Same name, parameters copied (values shared).
  TValue* Clone() const override;
  // Finds the declaration ("Использование не объявленной Функции \"%s\"" when absent) and executes it;
  // above kMaxEvalDepth nested calls it raises kEvalDepthText instead. Control flow passes; an EScript without position takes this call's end position; any other
  // Exception becomes EScript "Внутренняя ошибка скрипта" at this call's end position.
  TValue* Evaluate(TContext* context) override;
  // The declaration's result kind.
  void GetPhys(TContext* context, TValuePhys& phys) override;

  std::string_view Name() const { return std::string_view(key_).substr(kFuncsPrefix.size()); }
  TParams& Params() { return params_; }
  // The declaration under this call's name in the chain; absent raises as Evaluate does.
  TFunctionDecl* FindDecl(TContext* context) const;

 private:
  TParams params_;
  std::string key_;  // "funcs/" + the name: the lookup key, kept whole (one string per call in a tree)
  size_t keyHash_;
};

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
// <col:%d,row:%d> %s", then the excerpt around the position) and raised again.
TValue* EvalScriptValue(TContext* context, TValue* value, std::string_view scriptText);

// Where an error position lies in a script text: column (0-based) and row (1-based), counting the
// characters before the position (at most the text's length); CR counts as nothing.
void ScriptTextPlace(std::string_view text, int32_t position, int32_t& column, int32_t& row);
// The excerpt around an error position: up to 100 characters from 50 before it, "<!>" before the
// character at the position, every CR LF pair as one blank, wrapped in "..." on both sides.
std::string ScriptErrorExcerpt(std::string_view text, int32_t position);

}  // namespace kx
