#pragma once
// Entity trees: the stored form of every form resource, form override file, entity clipboard and undo
// snapshot. One numbered-field record per entity:
//   field 1  STR: the entity's class name (looked up in EntityClassList when read)
//   field 2  the entity's property record: published properties (component property saver), then what
//            the entity's SaveToMaker adds
//   field 3  the control's property record, when the entity has a control: a panel's own record, the
//            own record of a control with IEntityControlRecord, else the control's published properties
//            without "Tag"
//   field 4  the children: field i (from 1) holds the record of child i, in list order; only when the
//            entity has children
// Flags: kEntityTreeClipboard (clipboard transfer: the entities write and read only their clipboard
// keys), kEntityTreeNoControls (reading builds no controls and reads no field 3).
//
// Reading never crashes on a damaged record: a record that fails (unknown class, wrong cell types, a
// missing class name, nesting deeper than kMaxEntityTreeDepth, failing own keys) is lost together with
// its subtree, the error mark is set and the rest loads; a failing control (also an entity that builds
// none) is dropped without the mark. UI thread only.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "platform/component.h"

namespace kx {

class IEntitySession;
class TObjMaker;
class TScenarioEntity;

inline constexpr uint32_t kEntityTreeClipboard = 1, kEntityTreeNoControls = 2;
// How deep entity records may nest (the root is level 1); deeper records fail as damaged ones. Forms
// nest a few levels; the limit keeps a hostile record from exhausting the stack.
inline constexpr int32_t kMaxEntityTreeDepth = 64;

inline constexpr std::string_view kEntityLoadFailed = "В процессе загрузки произошла ошибка"_cp;
inline constexpr std::string_view kEntityClassMismatch = "Не совпадают классы загружаемой сущности с существующей"_cp;
inline constexpr std::string_view kEntityHasNoVisual = "Сущность %s не имеет визуального представления"_cp;
inline constexpr std::string_view kEntityTreeTooDeep = "Слишком глубокая вложенность сущностей: более %d"_cp;
inline constexpr std::string_view kEntityNoClassName = "В записи сущности нет имени класса"_cp;
inline constexpr std::string_view kEntityClassNotEntity = "Класс \"%s\" не является сущностью сценария"_cp;

// A control whose property record is its own (map element views): written and read as field 3.
class IEntityControlRecord {
 public:
  virtual ~IEntityControlRecord() = default;
  virtual void SaveControlRecord(TObjMaker& record) = 0;
  virtual void LoadControlRecord(TObjMaker& record) = 0;
};

// Writes the tree of the entity at the record's current position. With kEntityTreeClipboard each
// entity carries the clipboard state bit while it is saved (cleared again also on failure).
void SaveEntityTree(TObjMaker& record, TScenarioEntity& entity, uint32_t flags);

// Builds a tree from the record at its current position. New entities are owned by the parent entity,
// else the parent component, else the session. A given existing root must be of exactly the record's
// class; it is filled instead of a new one and children are always created. When a root was built the
// loading bits of the whole tree are cleared and AfterLoad runs, children before their parent (a
// failure there frees the new root, or the children a given root got, and passes the error on). When some part failed, errorMark is set and
// the session shows "В процессе загрузки произошла ошибка" once. Answers the root, or none when the
// root record itself failed (a given root then stays the caller's and is not freed).
TScenarioEntity* LoadEntityTree(IEntitySession& session, TObjMaker& record, TScenarioEntity* existingRoot,
                                uint32_t flags, platform::TComponent* parentComponent,
                                TScenarioEntity* parentEntity, bool& errorMark);

// Sets the error mark of the entity tree being read on this thread (nothing outside a reading): an
// entity that loaded with defaults in place of damaged keys still tells the user the form had errors.
void MarkEntityTreeLoadError();

}  // namespace kx
