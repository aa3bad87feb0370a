#pragma once
// TCoreComponent: the component base of the scenario runtime (applications, sessions, plugins, data
// sources, form entities, toolbars and their tools). It adds the component's signal connections
// (objmodel/signals.h), made on first request and freed, disconnecting every connection, when the
// component is freed. While the component is being destroyed no connections are made: the request
// answers null. A component freed with deferred calls still pending (scenario/app_signals.h) has them
// dropped, so no call reaches a freed object. UI thread only.
#include "objmodel/signals.h"
#include "platform/component.h"

namespace kx {

class TCoreComponent : public platform::TComponent {
  KX_CLASS(TCoreComponent, platform::TComponent)

 public:
  explicit TCoreComponent(platform::TComponent* owner) : TComponent(owner) {}
  ~TCoreComponent() override;

  // The connections, made on the first call; null while the component is being destroyed.
  TSignalConnections* Connections();
  bool HasConnections() const { return connections_ != nullptr; }

 private:
  TSignalConnections* connections_ = nullptr;  // owned
};

}  // namespace kx
