#pragma once
// The designer's side of the client session:
//  - TScenarioSelection: the selected entities (primary first in importance, iteration from the last
//    selected to the first). After each Add a pruning pass is posted that keeps only the entities of the
//    last selected entity's form, so a selection never spans two forms; each change fires OnChanged,
//    posted (one posted call per change) when it has listeners.
//  - TContextActions: which design actions the action mappers allowed and denied for the current
//    selection; an action is visible when allowed and not denied.
//  - TCustomActionMapper: the base of the mappers plugins register in ActionMapperClassList.
//  - TDesignActionMappers: the session's mappers (one per registered class, in the registry's order)
//    and its context actions: CreateActionMappers at session open, UpdateDesignActions after every
//    selection change, mode change and design popup.
//  - GetSelectedDataSource: the data source the designer works with.
// Without the application's deferred calls (no message loop) posted work runs at once.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/geometry_types.h"
#include "scenario/core_component.h"

namespace kx {

class IEntitySession;
class TCustomDataSource;
class TKxCustomAction;
class TScenarioEntity;
class TSignal;

class TScenarioSelection : public TCoreComponent {
  KX_CLASS(TScenarioSelection, TCoreComponent)

 public:
  explicit TScenarioSelection(platform::TComponent* owner);
  ~TScenarioSelection() override;

  // Nil is ignored. The entity becomes primary when there is none or when it was not selected yet; it
  // becomes the last selected; a pruning pass is posted; the change is signalled.
  void Add(TScenarioEntity* entity);
  // Takes it out; a primary entity is followed by the first remaining one (or none); the change is
  // signalled. Nothing for an entity not selected.
  void Remove(TScenarioEntity* entity);
  // Adds the entity when needed and makes it primary.
  void SetPrimary(TScenarioEntity* entity);
  TScenarioEntity* GetPrimary() const { return primary_; }
  // The list's count, or 1 when it is empty but a primary entity exists.
  int32_t GetCount() const;
  // Index 0 is the last selected entity (iteration runs from the last to the first); the primary
  // entity when the list is empty. Raises for an index outside 0..GetCount()-1.
  TScenarioEntity* GetItem(int32_t index) const;
  bool Contains(const TScenarioEntity* entity) const;

  TPoint ControlPoint{0, 0};
  TPoint ScreenPoint{0, 0};
  TSignal& OnChanged() const { return *changed_; }

  // Keeps only the entities of the last selected entity's owner form: the others' controls are
  // deselected and they leave the selection. Posted by Add; public for the message loop's sake.
  void Prune();

 protected:
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  void SignalChange();
  void FireChanged();

  TScenarioEntity* primary_ = nullptr;                              // free notification
  std::unique_ptr<std::vector<TScenarioEntity*>> selected_;         // made on first use; free notification
  TSignal* changed_ = nullptr;                                      // owned component
};

// One mark per action a mapper touched.
class TContextActions {
 public:
  struct TItem {
    TKxCustomAction* Action = nullptr;
    bool Allowed = false;
    bool Denied = false;
  };
  void Clear() { items_.clear(); }
  void Allow(TKxCustomAction* action) { Mark(action).Allowed = true; }
  void Deny(TKxCustomAction* action) { Mark(action).Denied = true; }
  // Marked, allowed and not denied.
  bool IsVisible(const TKxCustomAction* action) const;
  const std::vector<TItem>& Items() const { return items_; }

 private:
  TItem& Mark(TKxCustomAction* action);
  std::vector<TItem> items_;
};

class TCustomActionMapper : public TCoreComponent {
  KX_CLASS(TCustomActionMapper, TCoreComponent)

 public:
  using TVirtualConstructor = TCustomActionMapper*(platform::TComponent* owner);
  explicit TCustomActionMapper(platform::TComponent* owner) : TCoreComponent(owner) {}

  // Slot 12: run once after the mapper is made; nothing here.
  virtual void Initialize() {}
  // Slot 13: allows or denies the actions the mapper knows, looking at the session's selection;
  // nothing here.
  virtual void MapActions() {}

  IEntitySession* GetSession() const { return session_; }
  void Bind(IEntitySession* session, TContextActions* context) {
    session_ = session;
    context_ = context;
  }
  // Nothing for no action or an unbound mapper.
  void AllowAction(TKxCustomAction* action);
  void DenyAction(TKxCustomAction* action);
  // The session's design action of that name; nothing when there is none.
  void AllowAction(std::string_view name);
  void DenyAction(std::string_view name);

 private:
  IEntitySession* session_ = nullptr;
  TContextActions* context_ = nullptr;
};

// The session's action mappers and context actions.
class TDesignActionMappers {
 public:
  TDesignActionMappers();
  ~TDesignActionMappers();
  TDesignActionMappers(const TDesignActionMappers&) = delete;
  TDesignActionMappers& operator=(const TDesignActionMappers&) = delete;

  // Frees the mappers, then makes one per class of ActionMapperClassList in the registry's order,
  // bound to the session and without owner, and runs its Initialize; a failure frees that mapper and
  // passes the error on.
  void CreateActionMappers(IEntitySession& session);
  // Nothing without a session. Clears the context actions, runs every mapper's MapActions, then every
  // design action of the session becomes visible exactly when the context actions say so: an action no
  // mapper allowed is hidden, a denial wins over any allowance.
  void UpdateDesignActions(IEntitySession* session);
  void FreeMappers();

  int32_t GetCount() const { return static_cast<int32_t>(mappers_.size()); }
  TCustomActionMapper* GetMapper(int32_t index) const { return mappers_.at(static_cast<size_t>(index)); }
  TContextActions& Context() { return context_; }

 private:
  std::vector<TCustomActionMapper*> mappers_;  // owned
  TContextActions context_;
};

// The bound data source of the primary selected entity, else the first own data source of the entity
// or of its nearest parent that has any; none.
TCustomDataSource* GetSelectedDataSource(IEntitySession& session);

}  // namespace kx
