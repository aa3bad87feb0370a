/*
 * Tracks the entities selected in the designer and derives from them the visible design actions
 * and the current data source. The selection is a list whose back is the newest entity, plus a
 * primary entity that counts alone when the list is empty. Changes reach listeners through posted
 * calls, or directly when there is no AppSignals. Mappers put their marks into one shared
 * TContextActions, and UpdateDesignActions turns those marks into visibility, so without a prior
 * CreateActionMappers it hides every design action.
 */
#include "scenario/sc_selection.h"

#include <algorithm>

#include "controls/kx_action.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "scenario/app_signals.h"
#include "scenario/data_source.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"

namespace kx {

namespace {

inline constexpr std::string_view kSelectionIndexOutOfRange = "Индекс выделенной сущности %d вне пределов 0..%d"_cp;

// The control of the entity leaves the designer's selection; a control that has no selection mark
// (neither a panel nor a report item) has nothing to deselect.
void DeselectEntityControl(TScenarioEntity& entity) {
  TControlInterface* adapter = entity.Adapter();
  if (!adapter || !adapter->Control()) return;
  try {
    if (adapter->IsSelected()) adapter->SetSelected(false);
  } catch (const EKxException&) {
  }
}

}  // namespace

// ---- TScenarioSelection ----

TScenarioSelection::TScenarioSelection(platform::TComponent* owner)
    : TCoreComponent(owner), changed_(new TSignal(this)) {}

TScenarioSelection::~TScenarioSelection() = default;

void TScenarioSelection::Add(TScenarioEntity* entity) {
  if (!entity) return;
  if (!selected_) selected_ = std::make_unique<std::vector<TScenarioEntity*>>();
  // Taken before the list changes, since Contains reads the list. With A, B listed and A primary,
  // adding A again gives B, A and keeps A primary; adding a new C makes C primary.
  const bool wasSelected = Contains(entity);
  if (!primary_ || !wasSelected) {
    // The old primary keeps its free notification while the list still holds it, because that
    // pointer must also be cleared when the entity dies.
    if (primary_ && std::find(selected_->begin(), selected_->end(), primary_) == selected_->end())
      RemoveFreeNotification(primary_);
    primary_ = entity;
  }
  // Erasing first moves an already listed entity to the back without a duplicate; GetItem(0) and
  // Prune both take the back as the newest.
  selected_->erase(std::remove(selected_->begin(), selected_->end(), entity), selected_->end());
  selected_->push_back(entity);
  FreeNotification(entity);
  if (TAppSignals* signals = AppSignals()) signals->Post(DeferredMethod<&TScenarioSelection::Prune>(this));
  else Prune();
  SignalChange();
}

void TScenarioSelection::Remove(TScenarioEntity* entity) {
  if (!entity || !Contains(entity)) return;
  if (selected_)
    selected_->erase(std::remove(selected_->begin(), selected_->end(), entity), selected_->end());
  // The front is the longest listed entity: with A, B, C and A primary, removing A makes B
  // primary.
  if (entity == primary_) primary_ = selected_ && !selected_->empty() ? selected_->front() : nullptr;
  RemoveFreeNotification(entity);
  SignalChange();
}

void TScenarioSelection::SetPrimary(TScenarioEntity* entity) {
  if (!entity) return;
  // For a new entity Add already sets the primary and signals, so the next check returns and the
  // change is not signalled twice.
  if (!Contains(entity)) Add(entity);
  if (primary_ == entity) return;
  primary_ = entity;
  SignalChange();
}

bool TScenarioSelection::Contains(const TScenarioEntity* entity) const {
  if (!entity) return false;
  if (selected_ && std::find(selected_->begin(), selected_->end(), entity) != selected_->end()) return true;
  // A primary missing from a list that has entries does not count as selected.
  return entity == primary_ && (!selected_ || selected_->empty());
}

int32_t TScenarioSelection::GetCount() const {
  const int32_t listed = selected_ ? static_cast<int32_t>(selected_->size()) : 0;
  return listed == 0 && primary_ ? 1 : listed;
}

TScenarioEntity* TScenarioSelection::GetItem(int32_t index) const {
  const int32_t count = GetCount();
  // With three entities, index 3 raises and reports the bounds 0..2.
  if (index < 0 || index >= count) RaiseKxErrorFmt(kSelectionIndexOutOfRange, {index, count - 1});
  if (!selected_ || selected_->empty()) return primary_;
  // For A, B, C index 0 gives position 3 - 1 - 0 = 2, which is C.
  return (*selected_)[selected_->size() - 1 - static_cast<size_t>(index)];
}

void TScenarioSelection::Prune() {
  if (!selected_ || selected_->empty()) return;
  TScenarioEntity* last = selected_->back();
  TCustomScenarioEntity* form = last->FindOwnerForm();
  // A copy is walked because Remove, and possibly SetSelected, erases from selected_ during the
  // loop.
  const std::vector<TScenarioEntity*> others = *selected_;
  for (TScenarioEntity* entity : others) {
    if (entity == last || entity->FindOwnerForm() == form || !Contains(entity)) continue;
    DeselectEntityControl(*entity);
    entity->SetSelected(0);  // an entity of the session leaves through SelectedChanged
    // Does nothing if SetSelected has already taken the entity out.
    Remove(entity);
  }
}

void TScenarioSelection::SignalChange() {
  // Listeners are looked for at the moment of the change; with none connected, nothing is posted.
  if (!changed_->HasConnections()) return;
  if (TAppSignals* signals = AppSignals()) signals->Post(DeferredMethod<&TScenarioSelection::FireChanged>(this));
  else FireChanged();
}

void TScenarioSelection::FireChanged() { changed_->Emit(nullptr); }

void TScenarioSelection::Notification(TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != platform::opRemove) return;
  bool changed = false;
  if (selected_) {
    const size_t before = selected_->size();
    // The component is on its way out, so its pointer is only compared, never followed.
    selected_->erase(std::remove(selected_->begin(), selected_->end(), component), selected_->end());
    changed = selected_->size() != before;
  }
  if (component == primary_) {
    primary_ = selected_ && !selected_->empty() ? selected_->front() : nullptr;
    changed = true;
  }
  // No signal goes out during the selection's own destruction, when its owned changed_ may already
  // be gone.
  if (changed && !IsDestroying()) SignalChange();
}

// ---- TContextActions ----

bool TContextActions::IsVisible(const TKxCustomAction* action) const {
  for (const TItem& item : items_)
    if (item.Action == action) return item.Allowed && !item.Denied;
  return false;
}

// Finds the action's item or adds one with both marks off. The reference holds only until the next
// Mark, as growing the vector can move the items.
TContextActions::TItem& TContextActions::Mark(TKxCustomAction* action) {
  for (TItem& item : items_)
    if (item.Action == action) return item;
  items_.push_back(TItem{action, false, false});
  return items_.back();
}

// ---- TCustomActionMapper ----

void TCustomActionMapper::AllowAction(TKxCustomAction* action) {
  if (action && context_) context_->Allow(action);
}

void TCustomActionMapper::DenyAction(TKxCustomAction* action) {
  if (action && context_) context_->Deny(action);
}

void TCustomActionMapper::AllowAction(std::string_view name) {
  if (session_) AllowAction(session_->DesignActions().FindByName(name));
}

void TCustomActionMapper::DenyAction(std::string_view name) {
  if (session_) DenyAction(session_->DesignActions().FindByName(name));
}

// ---- TDesignActionMappers ----

TDesignActionMappers::TDesignActionMappers() = default;

TDesignActionMappers::~TDesignActionMappers() { FreeMappers(); }

void TDesignActionMappers::FreeMappers() {
  std::vector<TCustomActionMapper*> mappers;
  // The member list is emptied before the first Free, so code reached from a mapper's destruction
  // finds no half-freed mappers there.
  mappers.swap(mappers_);
  for (TCustomActionMapper* mapper : mappers) mapper->Free();
}

void TDesignActionMappers::CreateActionMappers(IEntitySession& session) {
  FreeMappers();
  const TClassList& classes = ActionMapperClassList();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    TCustomActionMapper* mapper = classes.GetItem(i).Create<TCustomActionMapper>(nullptr);
    try {
      // Binding comes first so that Initialize can already use the session.
      mapper->Bind(&session, &context_);
      mapper->Initialize();
    } catch (...) {
      mapper->Free();
      throw;
    }
    // Only an initialized mapper is listed; those listed before a failure stay until the next
    // FreeMappers.
    mappers_.push_back(mapper);
  }
}

void TDesignActionMappers::UpdateDesignActions(IEntitySession* session) {
  if (!session) return;
  context_.Clear();
  // All mappers run before visibility is set, since a later one may deny what an earlier one
  // allowed; allowed plus denied ends up hidden.
  for (TCustomActionMapper* mapper : mappers_) mapper->MapActions();
  TKxActionList& actions = session->DesignActions();
  for (int32_t i = 0; i < actions.GetCount(); ++i)
    actions.GetAction(i)->SetVisible(context_.IsVisible(actions.GetAction(i)));
}

// ---- the selected data source ----

TCustomDataSource* GetSelectedDataSource(IEntitySession& session) {
  TScenarioEntity* entity = session.Selection().GetPrimary();
  if (!entity) return nullptr;
  if (TCustomDataSource* bound = entity->GetDataSource()) return bound;
  // The climb starts at the entity itself, so its own sources win over a parent's.
  for (TCustomScenarioEntity* e = entity; e; e = e->GetParentEntity())
    if (!e->OwnDataSources().empty()) return e->OwnDataSources().front();
  return nullptr;
}

}  // namespace kx
