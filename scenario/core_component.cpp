#include "scenario/core_component.h"

#include "scenario/app_signals.h"

namespace kx {

TCoreComponent::~TCoreComponent() {
  CancelDeferredCalls(this);
  delete connections_;  // disconnects every method of this component
  connections_ = nullptr;
}

TSignalConnections* TCoreComponent::Connections() {
  if (!connections_ && !IsDestroying()) connections_ = new TSignalConnections(this);
  return connections_;
}

}  // namespace kx
