/*
 * Copies the selected entities to the clipboard as a record in XML text, and pastes such a record,
 * or any other text as a label, into the primary selected entity. Copying reduces the selection to
 * its topmost entities, saves each with its kind and tree, and converts addresses to UID form.
 * Pasting compares the metadata id to decide whether addresses become ids again, then loads the
 * items whose kind matches the target. A record holds either one whole form, which replaces the
 * content of the target form, or a set of entities added to the target.
 */
#include "designer/entity_clipboard.h"

#include <algorithm>
#include <climits>

#include "controls/desktop.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "scenario/client_session.h"
#include "scenario/control_interface.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_session.h"
#include "scenario/form_files.h"
#include "scenario/form_plugin.h"
#include "scenario/record_xml.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Offered in the design menus of entity kinds 1 to 4.
constexpr uint8_t kClipboardKinds = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);

// Field numbers of the clipboard record, shared by BuildClipboardRecord and PasteEntities.
// Changing one makes text copied earlier unreadable. The items field holds entries numbered from
// 1, each with a kind and a tree.
constexpr uint32_t kFieldMetadata = 1, kFieldFormMode = 2, kFieldItems = 3;
constexpr uint32_t kItemKind = 1, kItemTree = 2;

bool IsFormEntity(const TScenarioEntity* entity) { return dynamic_cast<const TCustomFormEntity*>(entity) != nullptr; }

// The entity itself is skipped, so it cannot count as its own ancestor.
bool HasSelectedAncestor(const TScenarioEntity& entity, const std::vector<TScenarioEntity*>& selected) {
  for (TScenarioEntity* other : selected)
    if (other != &entity && entity.IsChildOf(other)) return true;
  return false;
}

}  // namespace

// Empty when no declaration is present.
std::string CurrentMetadataId() {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  return declaration ? declaration->MetaUID : std::string();
}

std::vector<TScenarioEntity*> EntitiesToCopy(const TScenarioSelection& selection) {
  // The selection lists the last selected first: read backwards, it is the order of selecting.
  std::vector<TScenarioEntity*> selected;
  for (int32_t i = selection.GetCount() - 1; i >= 0; --i) {
    TScenarioEntity* entity = selection.GetItem(i);
    // Null entries and repeats are dropped, so an entity is saved once at most.
    if (entity && std::find(selected.begin(), selected.end(), entity) == selected.end()) selected.push_back(entity);
  }
  std::vector<TScenarioEntity*> copied;
  // An entity's saved tree already brings what lies inside it. With a panel and a field on it both
  // selected, only the panel is copied; otherwise the field would be pasted twice.
  for (TScenarioEntity* entity : selected)
    if (!HasSelectedAncestor(*entity, selected)) copied.push_back(entity);
  return copied;
}

TObjectPtr BuildClipboardRecord(TClientSession& session, const std::vector<TScenarioEntity*>& entities) {
  const bool anyForm = std::any_of(entities.begin(), entities.end(), IsFormEntity);
  // A form must be copied alone, because form mode applies to the whole record and pasting it
  // replaces the target's content.
  if (anyForm && entities.size() > 1) RaiseKxError(kCopyFormWithOthers);
  const bool formMode = anyForm;
  TObjMaker record(TObjMaker::CreateWith, true, CELL_OBJECT, true);
  record.SetStr(kFieldMetadata, CurrentMetadataId());
  record.SetBool(kFieldFormMode, formMode);
  record.Enter(kFieldItems);
  for (size_t i = 0; i < entities.size(); ++i) {
    // Index 0 becomes entry 1, matching the loop in PasteEntities that runs from 1 to count.
    record.Enter(static_cast<uint32_t>(i + 1));
    record.SetInt(kItemKind, GetEntityKind(entities[i]));
    record.Enter(kItemTree);
    // A copy leaves out what must not be duplicated; a whole form is saved as it is.
    session.SaveEntity(record, *entities[i], formMode ? 0 : kEntityTreeClipboard);
    // Each Enter needs its Leave: these two close the tree and the entry, the one after the loop
    // closes the items.
    record.Leave();
    record.Leave();
  }
  record.Leave();
  TObjectPtr built(record.ExtractObject(true));
  // Addresses travel in UID form; one that cannot be converted is left out.
  return ConvertResource(built.get(), rcToUIDForm);
}

// =============================================================================================
// TEntityClipboardPlugin

TEntityClipboardPlugin::TEntityClipboardPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kEntityClipboardCaption);
  Description = std::string(kEntityClipboardDescription);
  Group = std::string(kEntityClipboardGroup);
  copy_ = TDesignAction::CreateNamed(this, kClipboardKinds, kCopyActionName, kCopyActionCaption, "", kCopyActionImage,
                                     [this](TObject*) { Copy(); }, 0);
  paste_ = TDesignAction::CreateNamed(this, kClipboardKinds, kPasteActionName, kPasteActionCaption, "",
                                      kPasteActionImage, [this](TObject*) { Paste(); }, 0);
}

// Looked up on each call rather than stored; null without an application or when its session is of
// another class.
TClientSession* TEntityClipboardPlugin::Session() const {
  TClientApplication* app = GetClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

void TEntityClipboardPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = Session()) session->AddActions({copy_, paste_});
}

void TEntityClipboardPlugin::Copy() {
  TClientSession* session = Session();
  if (!session) return;
  const std::vector<TScenarioEntity*> entities = EntitiesToCopy(session->Selection());
  // With nothing to copy, the clipboard keeps its present text.
  if (entities.empty()) return;
  TObjectPtr record = BuildClipboardRecord(*session, entities);
  CopyTextToClipboard(RecordToXML(record.get()));
}

void TEntityClipboardPlugin::Paste() {
  TClientSession* session = Session();
  if (!session) return;
  TScenarioEntity* target = session->Selection().GetPrimary();
  if (!target) return;
  // Sent before the clipboard is read and the target touched, so whoever is notified still sees
  // the old content.
  session->NotifyDesignChange(target, kPasteDesignChange);
  PasteText(*session, *target, GetClipboardText());
}

std::vector<TScenarioEntity*> TEntityClipboardPlugin::PasteText(TClientSession& session, TScenarioEntity& target,
                                                                std::string_view text) {
  if (IsRecordXML(text)) return PasteEntities(session, target, text);
  return PasteLabel(session, target, text);
}

std::vector<TScenarioEntity*> TEntityClipboardPlugin::PasteEntities(TClientSession& session, TScenarioEntity& target,
                                                                    std::string_view text) {
  TObjectPtr record(XMLToRecord(text));
  // Under the same metadata the addresses become ids again; elsewhere they stay in UID form.
  if (TObjMaker(record.get(), false).GetStr(kFieldMetadata) == CurrentMetadataId())
    record = ConvertResource(record.get(), rcFromUIDForm);
  // Made only after the conversion, which replaces the record; a maker created earlier would still
  // work on the unconverted object.
  TObjMaker items(record.get(), false);
  const bool formMode = items.GetBool(kFieldFormMode);
  items.Enter(kFieldItems);
  const uint32_t count = items.GetFieldCount(0);
  auto* form = dynamic_cast<TCustomFormEntity*>(&target);
  // Both checks come before the loop, so a refused paste raises while the target's children are
  // still in place.
  if (formMode && !form) RaiseKxError(kPasteFormNeedsForm);
  if (formMode && count > 1) RaiseKxError(kPasteBadClipboard);
  const int32_t kind = GetEntityKind(&target);
  std::vector<TScenarioEntity*> pasted;
  for (uint32_t i = 1; i <= count; ++i) {
    items.Enter(i);
    const int32_t itemKind = items.GetInt(kItemKind);
    // Entries of another kind are skipped without an error. With a target of kind 2 and entries of
    // kinds 2, 1, 2, the first and third are loaded.
    if (itemKind == kind) {
      items.Enter(kItemTree);
      // Starts anew for each entry, so one entry's errors do not carry over to the next.
      bool errors = false;
      if (formMode) {
        // The form is loaded again in place: same owner and parent, its content replaced.
        form->FreeChildren();
        session.LoadEntity(items, form, 0, nullptr, nullptr, errors);
        if (errors) form->SetLoadErrors(true);
      } else if (TScenarioEntity* entity =
                     session.LoadEntity(items, nullptr, kEntityTreeClipboard, nullptr, &target, errors)) {
        // Only entities that were really loaded are collected, so the positioning below meets no
        // null.
        pasted.push_back(entity);
      }
      items.Leave();
    }
    items.Leave();
  }
  // Form mode returns an empty list even after a successful load. The empty case must also stop
  // here, since the code below takes the first element and needs a real minimum.
  if (formMode || pasted.empty()) return pasted;
  // The new entities move together: the smallest left and top among them land on the placement point.
  int32_t left = INT_MAX, top = INT_MAX;
  // The minimum over all entities must be known before any is moved, hence two passes.
  for (TScenarioEntity* entity : pasted) {
    const TRect r = TControlInterface(entity->GetControl()).GetBounds();
    left = std::min(left, r.Left);
    top = std::min(top, r.Top);
  }
  const TPoint point = session.Selection().ControlPoint;
  // One shift for all keeps their relative layout. Corners (10, 40) and (30, 20) give left 10 and
  // top 20; with the point at (100, 100) the shift is 90 and 80, so they land at (100, 120) and
  // (120, 100).
  for (TScenarioEntity* entity : pasted) {
    TControlInterface control(entity->GetControl());
    control.SetBounds(control.GetBounds().Offset(point.X - left, point.Y - top));
  }
  pasted.front()->FocusControl();
  return pasted;
}

std::vector<TScenarioEntity*> TEntityClipboardPlugin::PasteLabel(TClientSession& session, TScenarioEntity& target,
                                                                 std::string_view text) {
  const int32_t kind = GetEntityKind(&target);
  // Only targets of kinds 1 and 2 take a label; for others the result is empty and nothing is
  // created.
  if (kind != 1 && kind != 2) return {};
  auto* label = new TDecorLabel(&target);
  // The callback keeps an order: the parent is set before the control is built, and the caption
  // follows once the control has been built.
  PlaceNewEntity(*label, session.Selection().ControlPoint, [&] {
    label->SetParentEntity(&target);
    label->BuildControl();
    label->SetUserCaption(text);
  });
  return {label};
}

void TEntityClipboardMapper::MapActions() {
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  // In run mode, or without a session or a primary entity, neither action is allowed.
  if (!session || session->IsRunMode() || !session->Selection().GetPrimary()) return;
  AllowAction(kCopyActionName);
  // Only asks whether there is text; whether it suits the target is decided in PasteText and the
  // methods it calls.
  if (!GetClipboardText().empty()) AllowAction(kPasteActionName);
}

void RegisterEntityClipboardPlugin() {
  // Each class is looked up by name first, so calling this again registers nothing twice.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TEntityClipboardPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TEntityClipboardPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TEntityClipboardMapper::StaticClass().Name()))
    mappers.RegisterClass(TEntityClipboardMapper::StaticClass());
}

}  // namespace kx
