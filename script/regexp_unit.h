#pragma once
// The REGEXP unit: a script builds an expression value from a text (NEW), runs it over a string (EXEC)
// and reads the whole match or a group of the last run (MATCH). Expressions are compiled with "."
// matching line breaks and the ranges а-я and А-Я taking ё and Ё, case-sensitive and greedy unless
// the text says otherwise ("(?i)", "(?U)").
#include <memory>
#include <string>
#include <string_view>

#include "foundation/reg_expr.h"
#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kRegExpUnitName = "REGEXP";
inline constexpr std::string_view kRegExpTypeName = "RegExp";

// A script value owning one compiled expression, which keeps the state of its last run.
class TValueRegExp : public TValue {
  KX_CLASS(TValueRegExp, TValue)

 public:
  // Compiles the text; a malformed one raises ERegExpr.
  explicit TValueRegExp(std::string_view expression);
  // "RX=%s" with the expression text.
  std::string GetInfoText() const override;
  // A new value compiled from the same text, without the run state.
  TValue* Clone() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1 with the type name "RegExp".
  void GetPhys(TContext* context, TValuePhys& phys) override;
  TRegExpr& Engine() { return *engine_; }
  const std::string& Expression() const { return expression_; }

 protected:
  ~TValueRegExp() override = default;

 private:
  std::string expression_;
  std::unique_ptr<TRegExpr> engine_;
};

class TFuncUnitRegExp : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitRegExp, TFuncUnitCustom)

 public:
  TFuncUnitRegExp() : TFuncUnitCustom(kRegExpUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
