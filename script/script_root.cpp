#include "script/script_root.h"

#include "script/function_parser.h"
#include "script/script_system.h"

namespace kx {

std::unique_ptr<TContext> CreateScriptRootContext(std::vector<std::unique_ptr<TFuncUnitCustom>> units,
                                                  const std::vector<std::string_view>& parents) {
  auto root = std::make_unique<TContext>();
  auto* manager = new TFuncUnitMan();
  TContext::SetUnitMan(root.get(), manager);
  for (std::unique_ptr<TFuncUnitCustom>& unit : units) manager->AddUnit(unit.release());
  for (std::string_view name : parents) root->AddParent(manager->GetUnit(name)->GetContext());
  return root;
}

std::unique_ptr<TContext> CreateSystemRootContext() {
  std::vector<std::unique_ptr<TFuncUnitCustom>> units;
  units.push_back(std::make_unique<TFuncUnitSystem>());
  return CreateScriptRootContext(std::move(units), {kSystemUnitName});
}

TValue* RunScriptText(TContext* root, std::string_view text) {
  TValueRef tree;
  {
    TContext parseContext(root);
    TFunctionParser parser;
    tree.reset(parser.Parse(&parseContext, text));
  }
  TContext runContext(root);
  return EvalScriptValue(&runContext, tree.get(), text);
}

void InitScriptUnit() { InitScriptRuntimeUnit(); }

}  // namespace kx
