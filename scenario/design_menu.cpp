/*
 * Builds, caches and refreshes the popup menus of design actions, one per entity kind, and loads,
 * saves and copies the configured item trees that can rearrange them. Showing a menu sets the
 * selection, updates the actions, builds the menu if none is cached, refreshes header, captions
 * and visibility, then pops it up. A configured tree decides the first entries, and the remaining
 * actions of the kind follow. A new configuration only marks the built menus, which are replaced
 * at the next build.
 */
#include "scenario/design_menu.h"

#include <algorithm>

#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// Field numbers inside an item's record, shared by loading and saving; changing them makes menus
// already stored unreadable.
inline constexpr uint32_t kMenuItemFieldProperties = 1, kMenuItemFieldChildren = 2;

[[noreturn]] void RaiseDesignMenuDamaged(std::string_view what) {
  RaiseKxErrorFmt(kDesignMenuDamaged, {std::string(what)});
}

// A field that must be a record when present.
bool DesignMenuHasRecord(const TObjMaker& record, uint32_t field, std::string_view what) {
  if (record.IsNode(field)) return true;
  // A missing field is legal and answers false, but a cell that is present and is no record
  // raises, so damaged settings are not taken for empty ones.
  if (record.GetCell(field)) RaiseDesignMenuDamaged(what);
  return false;
}

// An absent key reads as empty text, which matches StoreDesignMenuText leaving empty texts out; a
// cell of another type raises with the key as detail.
std::string DesignMenuText(TObjMaker& record, std::string_view key) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (!cell) return {};
  if (GetCellType(cell) != CELL_STR) RaiseDesignMenuDamaged(key);
  return ReadStrCell(cell);
}

void StoreDesignMenuText(TObjMaker& record, std::string_view key, const std::string& text) {
  if (!text.empty()) TComponentSaver::StoreValue(record, key, MakeStrCell(text));
}

// An empty caption or icon means "not configured" and leaves what the item already has. Runs once
// when the item is built and again at each update for the remembered overrides.
void ApplyDesignMenuOverride(const TDesignMenuOverride& configured) {
  if (!configured.Caption.empty()) {
    configured.Item->SetCaption(configured.Caption);
    configured.Item->CaptionContainer().SetText(configured.Caption);
  }
  if (!configured.Icon.empty()) configured.Item->ImageContainer().SetImageAddr(configured.Icon);
}

// Builds the menu items of the configured children under `parent`.
void BuildConfiguredItems(const TDesignMenuItem& config, platform::TComponent* parent, IEntitySession& session,
                          std::vector<TKxCustomAction*>& candidates, std::vector<TKxCustomAction*>& placed,
                          std::vector<TDesignMenuOverride>& overrides) {
  for (int32_t i = 0; i < config.GetCount(); ++i) {
    const TDesignMenuItem& item = config.GetItem(i);
    TKxMenuItem* menuItem = nullptr;
    if (!item.ActionName.empty()) {
      // The search covers all the session's design actions, not just the candidates, so a
      // configuration can place an action that IsShownForKind left out for this kind.
      auto* action = dynamic_cast<TKxAction*>(session.DesignActions().FindByName(item.ActionName));
      // Without its action (or shown once already) the item goes with its sub-items.
      if (!action || std::find(placed.begin(), placed.end(), action) != placed.end()) continue;
      menuItem = TKxMenuItem::CreateForAction(parent, action);
      placed.push_back(action);
      // Taking the action out of the candidates keeps BuildDesignMenu from appending it again.
      // With candidates A, B, C and a configuration naming only B, the menu reads header, B, A, C.
      candidates.erase(std::remove(candidates.begin(), candidates.end(), action), candidates.end());
    } else {
      menuItem = TKxMenuItem::CreateWithImageName(parent, {}, item.Caption, item.Icon);
    }
    TDesignMenuOverride configured{menuItem, item.Caption, item.Icon};
    ApplyDesignMenuOverride(configured);
    // Only items with an action and a configured text or icon are remembered for UpdateDesignMenu
    // to apply again; an item without an action gets its texts just here.
    if (menuItem->Action() && (!item.Caption.empty() || !item.Icon.empty())) overrides.push_back(configured);
    // The recursion shares candidates, placed and overrides, so an action appears once in the
    // whole tree, at the first place a depth-first walk meets it.
    BuildConfiguredItems(item, menuItem, session, candidates, placed, overrides);
  }
}

// Answers whether the item ends visible.
bool UpdateDesignMenuItemVisibility(platform::TMenuItem& item) {
  bool anyChild = false;
  // There is no early exit on the first visible child, because the call also sets the visibility
  // of each child it visits.
  for (int i = 0; i < item.Count(); ++i)
    if (UpdateDesignMenuItemVisibility(*item.Items(i))) anyChild = true;
  // An item shows when a child shows or its own action is visible. A submenu without an action
  // whose two children are both hidden is hidden too, while a childless item without an action
  // shows unless it is a separator.
  bool visible = anyChild;
  if (platform::TBasicAction* action = item.Action()) {
    auto* custom = dynamic_cast<platform::TCustomAction*>(action);
    visible = visible || (custom && custom->Visible());
  } else if (item.Count() == 0) {
    auto* own = dynamic_cast<TKxMenuItem*>(&item);
    visible = own ? !own->IsSeparator() : !item.IsLine();
  }
  item.SetVisible(visible);
  return visible;
}

}  // namespace

// ---- TDesignMenuItem ----

void TDesignMenuItem::Assign(const TDesignMenuItem& other) {
  if (&other == this) return;
  std::vector<std::unique_ptr<TDesignMenuItem>> children;
  // The children are cloned before a member changes and swapped in last, so the source may even be
  // a descendant of this item: it stays alive until its texts are copied.
  for (const auto& child : other.children_) children.push_back(CloneDesignMenuItem(child.get()));
  ActionName = other.ActionName;
  Caption = other.Caption;
  Icon = other.Icon;
  children_ = std::move(children);
}

// The reference survives further AddItem calls, since the vector holds pointers, but not an Assign
// or load that replaces the children.
TDesignMenuItem& TDesignMenuItem::AddItem() {
  children_.push_back(std::make_unique<TDesignMenuItem>());
  return *children_.back();
}

void TDesignMenuItem::LoadFromRecord(TObjMaker& record) { Load(record, 0); }

void TDesignMenuItem::Load(TObjMaker& record, int32_t depth) {
  // The root has depth 0 and depth kMaxDesignMenuDepth itself is still accepted; the limit bounds
  // the recursion on stored data. Everything is read into locals first, so a load that raises here
  // or deeper leaves this item as it was.
  if (depth > kMaxDesignMenuDepth) RaiseDesignMenuDamaged("depth");
  std::string actionName, caption, icon;
  if (DesignMenuHasRecord(record, kMenuItemFieldProperties, "1")) {
    record.Enter(kMenuItemFieldProperties);
    try {
      actionName = DesignMenuText(record, kKeyMenuActionName);
      caption = DesignMenuText(record, kKeyMenuCaption);
      icon = DesignMenuText(record, kKeyMenuIcon);
    } catch (...) {
      // Each Enter needs its Leave on the failing path too, so that the caller gets the record
      // back at the level it passed in.
      record.Leave();
      throw;
    }
    record.Leave();
  }
  std::vector<std::unique_ptr<TDesignMenuItem>> children;
  if (DesignMenuHasRecord(record, kMenuItemFieldChildren, "2")) {
    record.Enter(kMenuItemFieldChildren);
    try {
      // Children are fields 1 to n without gaps; a field that is no record raises instead of being
      // skipped.
      for (uint32_t i = 1, n = record.GetFieldCount(0); i <= n; ++i) {
        if (!record.IsNode(i)) RaiseDesignMenuDamaged("2");
        auto child = std::make_unique<TDesignMenuItem>();
        record.Enter(i);
        try {
          child->Load(record, depth + 1);
        } catch (...) {
          record.Leave();
          throw;
        }
        record.Leave();
        children.push_back(std::move(child));
      }
    } catch (...) {
      record.Leave();
      throw;
    }
    record.Leave();
  }
  ActionName = std::move(actionName);
  Caption = std::move(caption);
  Icon = std::move(icon);
  children_ = std::move(children);
}

void TDesignMenuItem::SaveToRecord(TObjMaker& record) const {
  record.Enter(kMenuItemFieldProperties);
  StoreDesignMenuText(record, kKeyMenuActionName, ActionName);
  StoreDesignMenuText(record, kKeyMenuCaption, Caption);
  StoreDesignMenuText(record, kKeyMenuIcon, Icon);
  record.Leave();
  // Field 2 is written also without children: an empty record.
  record.SetCell(kMenuItemFieldChildren, CreateNodeCell(0));
  record.Enter(kMenuItemFieldChildren);
  for (size_t i = 0; i < children_.size(); ++i) {
    // Child i goes to field i + 1, as Load expects: three children fill fields 1, 2 and 3 in menu
    // order.
    record.Enter(static_cast<uint32_t>(i + 1));
    children_[i]->SaveToRecord(record);
    record.Leave();
  }
  record.Leave();
}

// A deep copy: Assign calls back here for each child. Null gives null, which lets a configuration
// copy its unset kinds directly.
std::unique_ptr<TDesignMenuItem> CloneDesignMenuItem(const TDesignMenuItem* item) {
  if (!item) return nullptr;
  auto copy = std::make_unique<TDesignMenuItem>();
  copy->Assign(*item);
  return copy;
}

// ---- TDesignMenuConfig ----

TDesignMenuItem* TDesignMenuConfig::GetMenu(int32_t kind) const {
  // An unknown kind answers null like a kind without a menu, and BuildDesignMenu then lists just
  // the plain actions; SetMenu raises for it instead. The configuration keeps ownership.
  if (kind < 0 || kind >= kDesignMenuKinds) return nullptr;
  return roots_[static_cast<size_t>(kind)].get();
}

void TDesignMenuConfig::SetMenu(int32_t kind, std::unique_ptr<TDesignMenuItem> item) {
  if (kind < 0 || kind >= kDesignMenuKinds) RaiseKxErrorFmt(kDesignMenuKindOutOfRange, {kind});
  roots_[static_cast<size_t>(kind)] = std::move(item);
}

void TDesignMenuConfig::Assign(const TDesignMenuConfig& other) {
  if (&other == this) return;
  for (size_t k = 0; k < roots_.size(); ++k) roots_[k] = CloneDesignMenuItem(other.roots_[k].get());
}

std::unique_ptr<TDesignMenuConfig> TDesignMenuConfig::Clone(const TDesignMenuConfig* config) {
  if (!config) return nullptr;
  auto copy = std::make_unique<TDesignMenuConfig>();
  copy->Assign(*config);
  return copy;
}

void TDesignMenuConfig::LoadFromRecord(TObjMaker& record) {
  // Kind k is read from field k + 1, and absent kinds stay null. The new roots replace the old
  // ones only after all have loaded, so a damaged record leaves the configuration unchanged.
  std::array<std::unique_ptr<TDesignMenuItem>, kDesignMenuKinds> roots;
  for (uint32_t k = 0; k < roots.size(); ++k) {
    if (!DesignMenuHasRecord(record, k + 1, "kind")) continue;
    auto root = std::make_unique<TDesignMenuItem>();
    record.Enter(k + 1);
    try {
      root->LoadFromRecord(record);
    } catch (...) {
      record.Leave();
      throw;
    }
    record.Leave();
    roots[k] = std::move(root);
  }
  roots_ = std::move(roots);
}

void TDesignMenuConfig::LoadFromCell(const TCell* cell) {
  if (!cell) {
    // No cell means no configuration: every kind is cleared rather than kept.
    for (auto& root : roots_) root.reset();
    return;
  }
  if (GetCellType(cell) != CELL_OBJECT) RaiseDesignMenuDamaged("cell");
  // The cell comes from the settings store: its block is checked before any link in it is followed.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker view(const_cast<PCell>(cell), false);
  LoadFromRecord(view);
}

void TDesignMenuConfig::SaveToRecord(TObjMaker& record) const {
  for (uint32_t k = 0; k < roots_.size(); ++k) {
    // Unset kinds are left out and load back as null, whereas a root without children still writes
    // its record and loads back as an empty item.
    if (!roots_[k]) continue;
    record.Enter(k + 1);
    roots_[k]->SaveToRecord(record);
    record.Leave();
  }
}

PCell TDesignMenuConfig::MakeCell() const {
  TObjMaker record;
  SaveToRecord(record);
  return record.ExtractObject(true);
}

// ---- TDesignMenus ----

TDesignMenus::TDesignMenus() = default;

// The menus are created without an owner, so they must be freed here.
TDesignMenus::~TDesignMenus() {
  for (TBuilt& built : menus_)
    if (built.Menu) built.Menu->Free();
}

void TDesignMenus::SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  config_ = std::move(config);
  // Built menus are only marked, so pointers to them stay valid until BuildDesignMenu next runs
  // for their kind.
  for (TBuilt& built : menus_)
    if (built.Menu) built.Rebuild = true;
}

TKxPopupMenu* TDesignMenus::GetBuiltMenu(int32_t kind) const {
  return kind >= 0 && kind < kMenuKinds ? menus_[static_cast<size_t>(kind)].Menu : nullptr;
}

// Answers the cached menu of the primary entity's kind, building it when there is none or it is
// marked. Null without a primary entity or for a kind out of range.
TKxPopupMenu* TDesignMenus::BuildDesignMenu(IEntitySession& session) {
  TScenarioEntity* primary = session.Selection().GetPrimary();
  if (!primary) return nullptr;
  const int32_t kind = GetEntityKind(primary);
  if (kind < 0 || kind >= kMenuKinds) return nullptr;
  TBuilt& built = menus_[static_cast<size_t>(kind)];
  if (built.Menu && !built.Rebuild) return built.Menu;
  if (built.Menu) built.Menu->Free();
  built.Menu = nullptr;
  built.Rebuild = false;
  // The overrides point at items of the menu just freed, so they must go with it.
  built.Overrides.clear();

  auto* menu = new TKxPopupMenu(nullptr);
  built.Menu = menu;
  // The blank header has to stay the first item: UpdateDesignMenu writes the entity's text into
  // item 0.
  TKxMenuItem::CreateHeader(menu, " ");
  std::vector<TKxCustomAction*> candidates;
  TKxActionList& actions = session.DesignActions();
  for (int32_t i = 0; i < actions.GetCount(); ++i)
    if (auto* action = dynamic_cast<TDesignAction*>(actions.GetAction(i)))
      if (action->IsShownForKind(kind)) candidates.push_back(action);
  std::vector<TKxCustomAction*> placed;
  if (config_)
    if (const TDesignMenuItem* root = config_->GetMenu(kind))
      BuildConfiguredItems(*root, menu, session, candidates, placed, built.Overrides);
  // What the configuration did not place follows at the top level, in the order of the action
  // list.
  for (TKxCustomAction* action : candidates) TKxMenuItem::CreateForAction(menu, action);
  return menu;
}

void TDesignMenus::UpdateDesignMenu(IEntitySession& session) {
  TScenarioEntity* primary = session.Selection().GetPrimary();
  if (!primary) return;
  TKxPopupMenu* menu = GetBuiltMenu(GetEntityKind(primary));
  if (!menu) return;
  platform::TMenuItem& items = menu->Items();
  if (items.Count() > 0) {
    std::string header = primary->GetHintText();
    // An entity without hint text is named by its class.
    if (header.empty()) header = primary->ClassName();
    if (auto* headerItem = dynamic_cast<TKxMenuItem*>(items.Items(0))) headerItem->CaptionContainer().SetText(header);
  }
  for (const TDesignMenuOverride& configured : menus_[static_cast<size_t>(GetEntityKind(primary))].Overrides)
    ApplyDesignMenuOverride(configured);
  // Reads the actions' current visibility, so the actions must have been updated before this call.
  for (int i = 0; i < items.Count(); ++i) UpdateDesignMenuItemVisibility(*items.Items(i));
}

void TDesignMenus::ShowDesignMenu(IEntitySession& session, TDesignActionMappers& mappers, TScenarioEntity& entity,
                                  TPoint screenPoint, TPoint controlPoint) {
  TScenarioSelection& selection = session.Selection();
  // The selection comes first because building and updating the menu both take the entity from it.
  selection.SetPrimary(&entity);
  selection.ControlPoint = controlPoint;
  selection.ScreenPoint = screenPoint;
  mappers.UpdateDesignActions(&session);
  TKxPopupMenu* menu = BuildDesignMenu(session);
  UpdateDesignMenu(session);
  if (!menu) return;
  // An assigned PopupProc takes over the showing completely; the menu's own Popup is then not
  // called.
  if (PopupProc) PopupProc(*menu, screenPoint);
  else menu->Popup(screenPoint.X, screenPoint.Y);
}

}  // namespace kx
