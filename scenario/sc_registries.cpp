/*
 * Holds three class registries in one shared set of slots; a slot is empty until its start
 * function fills it and empty again after its end function. The accessors pass through one check
 * that raises on an empty slot, so starting has to precede registration and lookup.
 * StartServerPlugins walks the plugin registry and hands the created instances to the caller's
 * vector.
 */
#include "scenario/sc_registries.h"

#include <memory>

#include "foundation/errors.h"

namespace kx {

namespace {

struct TScenarioRegistries {
  std::unique_ptr<TClassList> Entities;
  std::unique_ptr<TClassList> ActionMappers;
  std::unique_ptr<TClassList> ServerPlugins;
};

TScenarioRegistries& ScenarioRegistries() {
  static TScenarioRegistries registries;
  return registries;
}

TClassList& StartedScenarioRegistry(const std::unique_ptr<TClassList>& slot, const char* name) {
  if (!slot) RaiseKxError(std::string(name) + " is not started");
  return *slot;
}

}  // namespace

void StartClientClassLists() {
  TScenarioRegistries& r = ScenarioRegistries();
  // A repeated start keeps the existing list, so classes already registered and references already
  // handed out stay valid.
  if (!r.Entities) r.Entities = std::make_unique<TClassList>();
  if (!r.ActionMappers) r.ActionMappers = std::make_unique<TClassList>();
}

void EndClientClassLists() {
  ScenarioRegistries().Entities.reset();
  ScenarioRegistries().ActionMappers.reset();
}

void StartServerPluginClassList() {
  if (!ScenarioRegistries().ServerPlugins) ScenarioRegistries().ServerPlugins = std::make_unique<TClassList>();
}

void EndServerPluginClassList() { ScenarioRegistries().ServerPlugins.reset(); }

TClassList& EntityClassList() { return StartedScenarioRegistry(ScenarioRegistries().Entities, "EntityClassList"); }
TClassList& ActionMapperClassList() {
  return StartedScenarioRegistry(ScenarioRegistries().ActionMappers, "ActionMapperClassList");
}
TClassList& ServerPluginClassList() {
  return StartedScenarioRegistry(ScenarioRegistries().ServerPlugins, "ServerPluginClassList");
}

void StartServerPlugins(std::vector<TServerPlugin*>& plugins, bool designer) {
  TClassList& registry = ServerPluginClassList();
  for (int32_t i = 0; i < registry.GetCount(); ++i) {
    const TClassInfo& cls = registry.GetItem(i);
    // A registered class outside the TServerPlugin line is passed over silently, because the typed
    // Create below relies on that ancestry.
    if (!cls.InheritsFrom(TServerPlugin::StaticClass())) continue;
    TServerPlugin* plugin = cls.Create<TServerPlugin>(nullptr);
    plugins.push_back(plugin);
    plugin->SetDesigner(designer);
    plugin->Start();
  }
}

}  // namespace kx
