/*
 * Builds the root contexts that scripts run in and takes a text through its two steps:
 * TFunctionParser makes a value tree, EvalScriptValue evaluates it. RunScriptText gives each step
 * a child context of its own, while the attribute functionals' host does both in the context it is
 * handed. A process-wide table keeps unit factories by name. InitScriptUnit has to run before
 * functionals evaluate scripts, since it installs their host.
 */
#include "script/script_root.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "foundation/sys_log.h"
#include "functionals/script_seam.h"
#include "script/date_debug_units.h"
#include "script/db_unit.h"
#include "script/function_parser.h"
#include "script/list_unit.h"
#include "script/script_system.h"
#include "script/string_unit.h"

namespace kx {

std::unique_ptr<TContext> CreateScriptRootContext(std::vector<std::unique_ptr<TFuncUnitCustom>> units,
                                                  const std::vector<std::string_view>& parents) {
  auto root = std::make_unique<TContext>();
  auto* manager = new TFuncUnitMan();
  // The root takes the manager first, so that when an unknown parent name raises below, freeing
  // the root also frees the manager and its units.
  TContext::SetUnitMan(root.get(), manager);
  for (std::unique_ptr<TFuncUnitCustom>& unit : units) manager->AddUnit(unit.release());
  for (std::string_view name : parents) root->AddParent(manager->GetUnit(name)->GetContext());
  return root;
}

namespace {

std::vector<std::pair<std::string, TScriptUnitFactory>>& ScriptUnitFactories() {
  // Made on the first call, so a registration during another file's static initialisation finds
  // the table ready.
  static std::vector<std::pair<std::string, TScriptUnitFactory>> factories;
  return factories;
}

}  // namespace

void RegisterScriptUnitFactory(std::string_view name, TScriptUnitFactory factory) {
  auto& factories = ScriptUnitFactories();
  for (auto it = factories.begin(); it != factories.end(); ++it) {
    if (it->first != name) continue;
    if (factory)
      it->second = factory;
    else
      factories.erase(it);
    // Must leave the loop at once, since the erase has made `it` invalid.
    return;
  }
  if (factory) factories.emplace_back(std::string(name), factory);
}

TScriptUnitFactory FindScriptUnitFactory(std::string_view name) {
  for (const auto& [registered, factory] : ScriptUnitFactories())
    if (registered == name) return factory;
  return nullptr;
}

std::unique_ptr<TContext> CreateSystemRootContext() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  units.push_back(std::make_unique<TFuncUnitSystem>());
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

TValue* RunScriptText(TContext* root, std::string_view text) {
  // Outlives the parse context. Functions and imports declared there while parsing go with it; the
  // run context gets its own when USE and NEWFUNC execute.
  TValueRef tree;
  {
    TContext parseContext(root);
    TFunctionParser parser;
    tree.reset(parser.Parse(&parseContext, text));
  }
  TContext runContext(root);
  return EvalScriptValue(&runContext, tree.get(), text);
}

namespace {

// The attribute functionals' way into the language: a root with the standard units of a functional's
// script, variables, and one parse and evaluation in that root.
class TFunctionalScriptHost : public TScriptCalcHost {
 public:
  std::unique_ptr<TContext> CreateFunctionalContext() override {
    return CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitList, TFuncUnitDebug, TFuncUnitString,
                                                   TFuncUnitOMParamsString, TFuncUnitDate, TFuncUnitDB>(),
                                   {kSystemUnitName, kOMParamsUnitName});
  }

  void SetVariable(TContext& context, std::string_view name, std::unique_ptr<TAtomValue> atom) override {
    std::string key(kVarsPrefix);
    // Reading "$x" upper-cases the name, so "total" has to be stored as TOTAL to be found. The
    // cast keeps bytes above 127 from reaching toupper as negative numbers.
    for (char c : name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    context.SetObject(key, new TVarValueHolder(new TValueAtom(std::move(atom))), true);
  }

  std::unique_ptr<TAtomValue> Evaluate(TContext& context, std::string_view text, bool& failed) override {
    failed = false;
    try {
      TValueRef tree;
      {
        TFunctionParser parser;
        tree.reset(parser.Parse(&context, text));
      }
      TValueRef result(EvalScriptValue(&context, tree.get(), text));  // logs its script errors
      const TAtomValue* atom = AtomOfValue(result.get());
      // A result without an atom gives null with `failed` still false, which tells it from an
      // error. The atom is cloned because the original goes with `result`.
      return atom ? TAtomValue::Clone(atom) : nullptr;
    } catch (const EParse& e) {
      int32_t column = 0, row = 1;
      ScriptTextPlace(text, e.Position - 1, column, row);
      TSysLog::WriteFmtTo(kScriptChannel, "Ошибка <col:%d,row:%d> %s"_cp, {column, row, e.Message});
    } catch (const EScript&) {
    }
    failed = true;
    return nullptr;
  }
};

TFunctionalScriptHost gFunctionalScriptHost;

}  // namespace

void InitScriptUnit() {
  InitScriptRuntimeUnit();
  SetScriptCalcHost(&gFunctionalScriptHost);
}

}  // namespace kx
