#pragma once
// How the attribute functionals run a script: the parser, the evaluator and the function units lie in
// the script library above this one, so the script library installs a host here at its start-up and
// the functionals reach the language only through it (tests install a host of their own).
#include <memory>
#include <string_view>

#include "platform/scoped_seam.h"
#include "script_runtime/script_context.h"
#include "values/atoms.h"

namespace kx {

class TScriptCalcHost {
 public:
  virtual ~TScriptCalcHost() = default;
  // A new root context for a functional's script: a unit manager holding the standard units, with the
  // contexts of "SYSTEM" and "OMPARAMS" as parents.
  virtual std::unique_ptr<TContext> CreateFunctionalContext() = 0;
  // Makes the script variable `name` of the context hold the atom (taken over; none is nil).
  virtual void SetVariable(TContext& context, std::string_view name, std::unique_ptr<TAtomValue> atom) = 0;
  // Parses the text in the context and evaluates the tree there: the result's atom (a copy the caller
  // owns), or none when the script gives no atomic result. A text that does not parse or a failed
  // evaluation is logged on the script channel and gives `failed` true and none.
  virtual std::unique_ptr<TAtomValue> Evaluate(TContext& context, std::string_view text, bool& failed) = 0;
};

// Installs the host (not owned; none uninstalls); gives back the previous one.
TScriptCalcHost* SetScriptCalcHost(TScriptCalcHost* host);
using TScopedScriptCalcHost = platform::TScopedSeam<TScriptCalcHost*, &SetScriptCalcHost>;
// The installed host; none when the script library has not started.
TScriptCalcHost* GetScriptCalcHost();

inline constexpr std::string_view kCurObjectVariable = "__CUROBJECT";

}  // namespace kx
