/*
 * Writes a tree of scenario entities into a nested record and builds it again from one. Saving
 * walks the entities recursively and lets a failure pass to the caller. Loading first reads the
 * whole tree with every entity marked as loading, then clears the marks and runs AfterLoad,
 * children before parents. A damaged part of the tree is logged and left out while the rest is
 * still read; the reading state shared by the recursion remembers this, so that the caller gets a
 * partial tree, an error mark and a notice. Record levels are entered through a guard, which keeps
 * the position right after a failure.
 */
#include "scenario/sc_entity_tree.h"

#include "platform/scope_exit.h"

#include <string>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/kx_form.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "scenario/entity_session.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// Field numbers of one entity's record: the class name as a string, then three nested records.
// They are the stored format, so changing a number makes records already written unreadable.
inline constexpr uint32_t kTreeFieldClass = 1, kTreeFieldProperties = 2, kTreeFieldControl = 3,
                          kTreeFieldChildren = 4;

const TSysLog& EntityTreeLog() {
  static const TSysLog log("SC_EntityTree");
  return log;
}

// Enters a field for the life of the object and leaves every level entered since, also on failure.
class TEntityTreeLevel {
 public:
  TEntityTreeLevel(TObjMaker& record, uint32_t field) : record_(record), levels_(record.LevelCount()) {
    record_.Enter(field);
  }
  ~TEntityTreeLevel() {
    // The count was taken before Enter, so this also undoes the guard's own level: entered at 3,
    // with an exception thrown at 6, it leaves 3 levels.
    if (record_.LevelCount() > levels_) record_.LeaveLevels(record_.LevelCount() - levels_);
  }
  TEntityTreeLevel(const TEntityTreeLevel&) = delete;
  TEntityTreeLevel& operator=(const TEntityTreeLevel&) = delete;

 private:
  TObjMaker& record_;
  uint32_t levels_;
};

// A field that must be a record when present: none when absent, a damaged-record error for any cell.
bool EntityTreeHasRecord(const TObjMaker& record, uint32_t field, std::string_view what) {
  if (record.IsNode(field)) return true;
  // A cell that is no record counts as damage, not as absence, so the loss is reported. The field
  // number passed in what completes the message.
  if (record.GetCell(field)) RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(what)});
  return false;
}

// Picks one of three formats by the control's type. LoadEntityControl must test the types in the
// same order, or a control would be read in a format it was not written in.
void SaveEntityControl(TObjMaker& record, TObject& control) {
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(&control)) {
    panel->SaveProperties(record);
  } else if (auto* own = dynamic_cast<IEntityControlRecord*>(&control)) {
    own->SaveControlRecord(record);
  } else {
    TComponentSaver saver(&record, &control);
    saver.ExcludedNames = "Tag";
    saver.SaveProperties();
  }
}

void LoadEntityControl(TObjMaker& record, TObject& control) {
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(&control)) {
    panel->LoadProperties(record);
  } else if (auto* own = dynamic_cast<IEntityControlRecord*>(&control)) {
    own->LoadControlRecord(record);
  } else {
    // Names are not excluded here, so a stored "Tag" can overwrite the control's;
    // ReadEntityControl binds the entity again afterwards.
    TComponentSaver saver(&record, &control);
    saver.LoadProperties();
  }
}

void SaveEntityRecord(TObjMaker& record, TScenarioEntity& entity, uint32_t flags) {
  const bool clipboard = (flags & kEntityTreeClipboard) != 0;
  const uint8_t before = entity.GetStateFlags();
  // The bit must be on before SaveToMaker runs, because it selects the clipboard form of the
  // entity's own keys. Both ways out of the function clear it.
  if (clipboard) entity.SetStateFlags(before | kEntityClipboard);
  try {
    record.SetStr(kTreeFieldClass, entity.ClassName());
    {
      TEntityTreeLevel level(record, kTreeFieldProperties);
      TComponentSaver saver(&record, &entity);
      saver.SaveProperties();
      entity.SaveToMaker(record);
    }
    if (TObject* control = entity.GetControl()) {
      TEntityTreeLevel level(record, kTreeFieldControl);
      SaveEntityControl(record, *control);
    }
    if (entity.GetChildCount() > 0) {
      TEntityTreeLevel level(record, kTreeFieldChildren);
      for (int32_t i = 0; i < entity.GetChildCount(); ++i) {
        auto* child = entity.GetChild(i);
        if (!child) continue;  // a child of the entity base alone has no tree record of its own
        // Children are numbered from 1 by their place in the child list: the child at index 0 goes
        // into field 1.
        TEntityTreeLevel childLevel(record, static_cast<uint32_t>(i + 1));
        SaveEntityRecord(record, *child, flags);
      }
    }
  } catch (...) {
    if (clipboard) entity.SetStateFlags(entity.GetStateFlags() & ~kEntityClipboard);
    throw;
  }
  if (clipboard) entity.SetStateFlags(entity.GetStateFlags() & ~kEntityClipboard);
}

// State of one load, passed by reference through the recursion. ErrorMark only goes from false to
// true while the tree is read.
struct TEntityTreeReading {
  IEntitySession& Session;
  uint32_t Flags;
  bool ErrorMark = false;
};

// The reading under way on this thread (none outside LoadEntityTree).
thread_local TEntityTreeReading* tCurrentEntityTreeReading = nullptr;

TScenarioEntity* ReadEntityRecord(TEntityTreeReading& reading, TObjMaker& record, TScenarioEntity* existing,
                                  platform::TComponent* owner, TScenarioEntity* parent, int32_t depth);

// Builds the control and reads field 3 into it; every failure is logged and dropped.
void ReadEntityControl(TObjMaker& record, TScenarioEntity& entity) {
  // This handler leaves ErrorMark alone: an entity whose control fails stays in the tree, and its
  // children are still read.
  try {
    entity.BuildControl();
    TObject* control = entity.GetControl();
    if (!control) RaiseKxErrorFmt(kEntityHasNoVisual, {entity.ClassName()});
    if (EntityTreeHasRecord(record, kTreeFieldControl, "3")) {
      TEntityTreeLevel level(record, kTreeFieldControl);
      try {
        LoadEntityControl(record, *control);
      } catch (...) {
        // The load may have replaced the tag before it failed, so the binding is restored on this
        // path too.
        entity.Adapter()->SetEntity(&entity);
        throw;
      }
      // The control's tag binds it to its entity: a stored "Tag" must never replace that.
      entity.Adapter()->SetEntity(&entity);
    }
  } catch (const std::exception& error) {
    EntityTreeLog().Write(error.what());
  }
}

void ReadEntityChildren(TEntityTreeReading& reading, TObjMaker& record, TScenarioEntity& entity, int32_t depth) {
  try {
    if (!EntityTreeHasRecord(record, kTreeFieldChildren, "4")) return;
    TEntityTreeLevel level(record, kTreeFieldChildren);
    const uint32_t count = record.GetFieldCount(0);
    for (uint32_t i = 1; i <= count; ++i) {
      TEntityTreeLevel childLevel(record, i);
      // A failing child is missing; its failure is marked where it happened.
      ReadEntityRecord(reading, record, nullptr, &entity, &entity, depth + 1);
    }
  } catch (const std::exception& error) {
    // Reached when the list itself is damaged, for example when field 4 holds a plain value. The
    // entity is kept with the children read so far.
    EntityTreeLog().Write(error.what());
    reading.ErrorMark = true;
  }
}

TScenarioEntity* ReadEntityRecord(TEntityTreeReading& reading, TObjMaker& record, TScenarioEntity* existing,
                                  platform::TComponent* owner, TScenarioEntity* parent, int32_t depth) {
  TScenarioEntity* entity = nullptr;
  try {
    // The root is at depth 1, so kMaxEntityTreeDepth levels are accepted. A deeper entity is
    // dropped with its subtree, which bounds the recursion.
    if (depth > kMaxEntityTreeDepth) RaiseKxErrorFmt(kEntityTreeTooDeep, {kMaxEntityTreeDepth});
    const TCell* nameCell = record.GetCell(kTreeFieldClass);
    if (!nameCell || GetCellType(nameCell) != CELL_STR) RaiseKxError(kEntityNoClassName);
    const std::string className = ReadStrCell(nameCell);
    const TClassInfo& cls = EntityClassList().FindClass(className);
    if (existing) {
      // The class must be exactly the same; a descendant is refused too. Since entity is still
      // null here, the handler below leaves the given root untouched.
      if (&existing->ClassType() != &cls) RaiseKxError(kEntityClassMismatch);
      entity = existing;
    } else {
      TCustomScenarioEntity* made = cls.Create<TCustomScenarioEntity>(owner);
      entity = dynamic_cast<TScenarioEntity*>(made);
      if (!entity) {
        // Must be freed here: entity is null, so the handler below would not know about it.
        made->Free();
        RaiseKxErrorFmt(kEntityClassNotEntity, {className});
      }
    }
    const bool clipboard = (reading.Flags & kEntityTreeClipboard) != 0;
    // Set before joining the parent and reading properties, because a loading entity keeps a
    // stored EditOrder equal to a sibling's instead of swapping. The loading bit stays on until
    // LoadEntityTree has read the whole tree.
    entity->SetStateFlags(entity->GetStateFlags() | kEntityLoading | (clipboard ? kEntityClipboard : 0));
    entity->SetParentEntity(parent);
    // An EditOrder of 0 is not stored: an absent one must read as 0, not as the next order that
    // joining the parent gave, or a tab order that differs from the list order is lost.
    entity->StoreEditOrder(0);
    entity->SetSession(&reading.Session);
    if (EntityTreeHasRecord(record, kTreeFieldProperties, "2")) {
      TEntityTreeLevel level(record, kTreeFieldProperties);
      TComponentSaver saver(&record, entity);
      saver.LoadProperties();
      entity->LoadFromMaker(record);
    }
    // The control comes before the children, whose panels are placed in the client panel of their
    // parent's control.
    if (!(reading.Flags & kEntityTreeNoControls)) ReadEntityControl(record, *entity);
    ReadEntityChildren(reading, record, *entity, depth);
    if (clipboard) entity->SetStateFlags(entity->GetStateFlags() & ~kEntityClipboard);
    return entity;
  } catch (const std::exception& error) {
    EntityTreeLog().Write(error.what());
    reading.ErrorMark = true;
    // A new entity is freed with the children it owns. A given root belongs to the caller, so it
    // only loses its bits here; LoadEntityTree gets null and skips the pass that would clear them.
    if (entity && entity != existing) entity->Free();  // it leaves its parent
    else if (entity) entity->SetStateFlags(entity->GetStateFlags() & ~(kEntityLoading | kEntityClipboard));
    return nullptr;
  }
}

// Children before their parent.
void CollectEntityTreePostOrder(TScenarioEntity& entity, std::vector<TScenarioEntity*>& order) {
  // A root with children A and B, where A holds A1, gives A1, A, B, root.
  for (int32_t i = 0; i < entity.GetChildCount(); ++i)
    if (TScenarioEntity* child = entity.GetChild(i)) CollectEntityTreePostOrder(*child, order);
  order.push_back(&entity);
}

}  // namespace

// Lets code that runs during a load, AfterLoad included, report a failure it handled itself.
// Outside a load it does nothing.
void MarkEntityTreeLoadError() {
  if (tCurrentEntityTreeReading) tCurrentEntityTreeReading->ErrorMark = true;
}

void SaveEntityTree(TObjMaker& record, TScenarioEntity& entity, uint32_t flags) {
  SaveEntityRecord(record, entity, flags);
}

TScenarioEntity* LoadEntityTree(IEntitySession& session, TObjMaker& record, TScenarioEntity* existingRoot,
                                uint32_t flags, platform::TComponent* parentComponent,
                                TScenarioEntity* parentEntity, bool& errorMark) {
  errorMark = false;
  // Forms shown while the tree is read take the screen's scale once their children are all there.
  TKxFormScaleHold scaleHold;
  // Owner of a newly made root only: the parent entity if given, else the parent component, else
  // the session's component.
  platform::TComponent* owner = parentEntity ? parentEntity : parentComponent ? parentComponent
                                                                              : session.SessionComponent();
  TEntityTreeReading reading{session, flags};
  // Loads can nest on one thread, so the outer reading is put back on every way out, and marks set
  // later reach the right load.
  TEntityTreeReading* outer = tCurrentEntityTreeReading;
  tCurrentEntityTreeReading = &reading;
  auto restoreReading = ScopeExit([&] { tCurrentEntityTreeReading = outer; });
  TScenarioEntity* root = ReadEntityRecord(reading, record, existingRoot, owner, parentEntity, 1);
  if (root) {
    try {
      std::vector<TScenarioEntity*> order;
      CollectEntityTreePostOrder(*root, order);
      // Two passes, so that no entity of this tree is still loading when the first AfterLoad runs.
      // The list holds plain pointers: an AfterLoad must not free an entity still to come.
      for (TScenarioEntity* entity : order) entity->SetStateFlags(entity->GetStateFlags() & ~kEntityLoading);
      for (TScenarioEntity* entity : order) entity->AfterLoad();
    } catch (...) {
      // A given root stays the caller's, without what this load gave it.
      if (root != existingRoot) root->Free();
      else root->FreeChildren();
      throw;
    }
  }
  // Taken after the AfterLoad pass to include marks set there. A root returned with the mark set
  // is a partial tree; a null root always comes with the mark.
  errorMark = reading.ErrorMark;
  if (errorMark) session.ShowErrorNotice(kEntityLoadFailed);
  return root;
}

}  // namespace kx
