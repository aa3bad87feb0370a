#pragma once
// IEntitySession: what the client scenario entities, the entity tree reader and writer, the designer
// selection and the design menus need of the client session. The client session implements it; tests
// implement it with a small double. The face does not own anything it answers. UI thread only.
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/geometry_types.h"

namespace kx {

class TSignal;
class TKxActionList;
class TCustomDataSource;
class TScenarioEntity;
class TScenarioSelection;

class IEntitySession {
 public:
  virtual ~IEntitySession() = default;

  // The session as a component: the owner of entities loaded without a parent.
  virtual platform::TComponent* SessionComponent() = 0;
  // Run mode (users at work) rather than design mode.
  virtual bool IsRunMode() const = 0;
  // The logged-in user's name (names the per-user settings stores).
  virtual std::string UserName() const = 0;
  // Fired after every switch between run and design mode; none when the session has no such signal.
  virtual TSignal* ModeChangedSignal() = 0;
  // The designer's selection, owned by the session.
  virtual TScenarioSelection& Selection() = 0;
  // The session's design actions (every TDesignAction of its plugins).
  virtual TKxActionList& DesignActions() = 0;
  // A new client data source for the entity (owned by the entity's own list once made).
  virtual TCustomDataSource* CreateDataSource(TScenarioEntity& entity) = 0;
  // Pops the design menu of the entity up at the screen point (the click's control point remembered).
  virtual void ShowDesignMenu(TScenarioEntity& entity, TPoint screenPoint, TPoint controlPoint) = 0;
  // The popup error notice ("res>error") of the main window.
  virtual void ShowErrorNotice(std::string_view text) = 0;
};

}  // namespace kx
