#pragma once
// Compiled code of the SYSTEM unit's constructs and operators (TCallCode, script_runtime/
// script_functions.h): each does what its declaration's Execute does, with bare numbers and truths
// passed between operators, control flow as the run's completion, variables reached through their
// kept place (TVariableSite), a number assigned to a variable written into the variable's own atom
// when nothing else holds it, and a text grown by `$t := $t + a + b ...` appended to in place under
// the same condition.
//
// Each Compile function answers null when the call is not of the form its code handles (the call then
// runs its declaration's Execute).
#include <memory>

#include "script_runtime/script_functions.h"

namespace kx {

class TVarValueHolder;
class TVariableSite;

// An argument of a compiled call that is a variable with a written name ($x): the call's own code reads
// the variable's holder through its kept place instead of running the VAR call, while the call finds
// VAR (kept as long as the binding generation and the host stay the same).
class TVarArgument {
 public:
  // Null when the argument is of another kind.
  static std::unique_ptr<TVarArgument> Of(TValue* argument);
  ~TVarArgument();
  // False when the call finds something else than VAR here (the caller then runs the argument);
  // otherwise the holder (null when no variable of the name is seen), and the run noted as one that
  // read a variable.
  bool Holder(TContext* context, TRunState& run, TVarValueHolder*& holder) {
    if (checkedGeneration_ != BindingGeneration() || checkedHost_ != context->HostSerial()) {
      if (!Check(context)) return false;
    }
    run.Impure = true;
    holder = FindHolder(context);
    return true;
  }

 private:
  TVarArgument(TValueFunction* call, std::string_view name);
  bool Check(TContext* context);
  TVarValueHolder* FindHolder(TContext* context);
  TValueFunction* call_;
  std::unique_ptr<TVariableSite> site_;
  uint64_t checkedGeneration_ = 0;
  uint64_t checkedHost_ = 0;
};

enum class TBinaryOperation : uint8_t;
enum class TLogicOperation : uint8_t { loNot, loAnd, loOr, loNeg, loIsNil };

// VAR, VARSET and NEWVAR (local) with a constant NAME.
std::unique_ptr<TCallCode> CompileVar(TValueFunction& call);
std::unique_ptr<TCallCode> CompileVarSet(TValueFunction& call, bool local);
// BLOCK over the parser's constant item list; __IF; __WHILE; __FOREACH.
std::unique_ptr<TCallCode> CompileBlock(TValueFunction& call);
std::unique_ptr<TCallCode> CompileIf(TValueFunction& call);
std::unique_ptr<TCallCode> CompileWhile(TValueFunction& call);
std::unique_ptr<TCallCode> CompileForeach(TValueFunction& call);
// BREAK, CONTINUE, RETURN.
std::unique_ptr<TCallCode> CompileControl(TValueFunction& call, TCompletion completion);
// A call of a script-defined function (TFunctionMacroDecl).
std::unique_ptr<TCallCode> CompileFunctionCall(TValueFunction& call);
// ADD .. MOD and the comparisons; NOT, AND, OR, NEG, ISNIL.
std::unique_ptr<TCallCode> CompileBinary(TValueFunction& call, TBinaryOperation operation);
std::unique_ptr<TCallCode> CompileLogic(TValueFunction& call, TLogicOperation operation);

}  // namespace kx
