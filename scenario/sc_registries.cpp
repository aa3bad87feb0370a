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

}  // namespace kx
