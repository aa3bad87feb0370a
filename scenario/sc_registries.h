#pragma once
// The class registries of the client and of the in-process server, made by the scenario library's
// start-up before any unit registers into them (units "SC_Client" and "SC_Server"):
//   EntityClassList        scenario entity classes, looked up by class name when entity trees are read
//   ActionMapperClassList  the action mappers that plugins bring
//   ServerPluginClassList  server-side plugins (descendants of TServerPlugin), one instance each per
//                          local session, created in class-name order
// The plugin registry itself is PluginClasses (scenario/sc_base.h). Each registry keeps its classes in
// name order and owns nothing but class references; a lookup of a name not registered raises the
// registry's own error. Start-up and UI thread only.
#include <vector>

#include "foundation/class_registry.h"
#include "scenario/core_component.h"

namespace kx {

class TCustomApplication;

// Unit "SC_Client": EntityClassList and ActionMapperClassList.
void StartClientClassLists();
void EndClientClassLists();
// Unit "SC_Server": ServerPluginClassList.
void StartServerPluginClassList();
void EndServerPluginClassList();

// Each raises when its unit is not started.
TClassList& EntityClassList();
TClassList& ActionMapperClassList();
TClassList& ServerPluginClassList();

// The base of server plugins: made once per local session with no owner (the client application keeps
// them), told whether the user is a designer, then started.
class TServerPlugin : public TCoreComponent {
  KX_CLASS(TServerPlugin, TCoreComponent)
 public:
  using TVirtualConstructor = TServerPlugin*(platform::TComponent* owner);
  explicit TServerPlugin(platform::TComponent* owner) : TCoreComponent(owner) {}

  // Starts the plugin's work for the session; nothing in the base.
  virtual void Start() {}

  bool Designer() const { return designer_; }
  void SetDesigner(bool designer) { designer_ = designer; }

 private:
  bool designer_ = false;
};

// Makes and starts one instance of every server plugin class, told whether the user is a designer. Each
// is appended to plugins (which own them) as soon as it exists, so the caller frees what was made when
// one of them fails.
void StartServerPlugins(std::vector<TServerPlugin*>& plugins, bool designer);

}  // namespace kx
