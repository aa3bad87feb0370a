#pragma once
// The form choices a data part keeps for the classes it opens objects of.
//
// TFormLoadOptions is one node of a tree that follows the model's class hierarchy: a class address and
// the class's TClassSpecForms, and one child node per direct subclass. TClassSpecForms holds five
// slots, one per form kind (0 object creation, 1 object modification, 2 object list, 3 object
// selection, 4 a fifth kind the options panel does not offer). A slot is
//   empty                -> allowed, the class's default form;
//   the no-form marker   -> not allowed (a form address of no type and the null GUID);
//   a form address       -> allowed, with that form.
// The tree answers which form to open for an object's actual class (the most specific class with a
// form wins), whether an action is allowed and which classes forbid it.
//
// The saved form (doc/form_load_options.md) is a numbered-field record; loading checks the container
// and every field's cell before use, refuses a nesting deeper than kMaxFormLoadOptionsDepth levels
// (the same limit holds when a subtree is built from the model), reads into a new tree and replaces
// this one only when all of it read, then brings the tree in line with the model (SyncWithModel).
//
// Classes are looked up in the object model (objmodel/om_entities.h, GetOMGlobal). The no-form marker
// is a global made by StartFormLoadOptionsUnit and freed by EndFormLoadOptionsUnit
// (RegisterFormLoadOptionsUnit puts both on the program's start-up). UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TStartup;

inline constexpr int32_t kFormKindCount = 5;
// Levels of nodes below the root a tree may have (a class hierarchy is far shallower).
inline constexpr int32_t kMaxFormLoadOptionsDepth = 64;
inline constexpr std::string_view kClassAddrProperty = "ClassAddr";
// The key under which an entity keeps its form load options in its property record.
inline constexpr std::string_view kKeyFormOptions = "FormOptions";
// A saved tree whose fields are not of the cells its layout gives them.
inline constexpr std::string_view kFormLoadOptionsDamaged = "Повреждены настройки загрузки форм"_cp;
inline constexpr std::string_view kFormLoadOptionsTooDeep =
    "Слишком глубокая вложенность настроек загрузки форм"_cp;
inline constexpr std::string_view kFormKindOutOfRangeFmt = "Неверный вид формы: %d"_cp;
inline constexpr std::string_view kFormLoadOptionsNotStarted = "Модуль настроек загрузки форм не запущен"_cp;

// ---- the unit ----
void StartFormLoadOptionsUnit();
void EndFormLoadOptionsUnit();
// Starts the unit "FormLoadOptions" on the start-up and keeps its end.
void RegisterFormLoadOptionsUnit(TStartup& startup);
// The one no-form marker; raises kFormLoadOptionsNotStarted outside the unit's life.
const TOMFormAddr& NoFormMarker();
// The address is the no-form marker's value (none is not).
bool IsNoFormMarker(const TOMFormAddr* address);

class TClassSpecForms {
 public:
  // Each takes a form kind 0..4; any other raises kFormKindOutOfRangeFmt.
  // True unless the slot holds the no-form marker.
  bool IsAllowed(int32_t kind) const;
  // The slot's form address; none when the slot is empty or holds the marker.
  TOMFormAddr* GetForm(int32_t kind) const;
  // Frees the old value and stores the new one (none empties the slot).
  void SetForm(int32_t kind, std::unique_ptr<TOMFormAddr> value);
  // Only when the state differs: allowed empties the slot, not allowed stores a copy of the marker.
  void SetAllowed(int32_t kind, bool allowed);
  void Clear();
  // Some slot is not empty.
  bool HasChoice() const;

  // Fields 1..5 of the record at the maker's position: the value cell of each slot that is not empty.
  // Read replaces all five slots; a field that is not a form address's value cell raises (the slots
  // keep what they held).
  void Read(TObjMaker& record);
  void Write(TObjMaker& record) const;

 private:
  std::array<std::unique_ptr<TOMFormAddr>, kFormKindCount> slots_;
};

class TFormLoadOptions;
using TFormLoadOptionsPtr = std::unique_ptr<TFormLoadOptions>;
using TTypeAddrList = std::vector<std::unique_ptr<TOMTypeAddr>>;

class TFormLoadOptions {
 public:
  // An empty node: no class, no choices, no children.
  TFormLoadOptions();
  ~TFormLoadOptions();
  TFormLoadOptions(const TFormLoadOptions&) = delete;
  TFormLoadOptions& operator=(const TFormLoadOptions&) = delete;

  // A node for a copy of the address and, when the address names a class of the model, one child for
  // each direct subclass, recursively (the whole subtree). A hierarchy deeper than
  // kMaxFormLoadOptionsDepth raises kFormLoadOptionsTooDeep.
  static TFormLoadOptionsPtr CreateForClass(const TOMTypeAddr& classAddr);

  // None for a node made empty.
  const TOMTypeAddr* ClassAddr() const { return classAddr_.get(); }
  TClassSpecForms& Forms() { return forms_; }
  const TClassSpecForms& Forms() const { return forms_; }
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  TFormLoadOptions* Child(int32_t index) const { return children_.at(static_cast<size_t>(index)).get(); }

  // The node of the class, depth first (a node before its children, children in order); none if none.
  TFormLoadOptions* Find(const TOMTypeAddr& classAddr);
  // IsAllowed of the class's node; true when the class has no node.
  bool IsFormKindAllowed(const TOMTypeAddr& classAddr, int32_t kind);
  // The form to open for an object of the class: the deepest node on the way down to the class that
  // has a form of that kind; none when none does (the caller takes the class's default form).
  const TOMFormAddr* FindForm(const TOMTypeAddr& objectClass, int32_t kind) const;
  // Copies of the class addresses of every node (depth first) whose slot of that kind holds the marker.
  TTypeAddrList ListForbiddenClasses(int32_t kind) const;
  // No node of the tree has a form or the marker in any slot.
  bool IsEmpty() const;
  // A copy made by saving and loading.
  TFormLoadOptionsPtr Clone() const;

  // The saved form as one compact object container (the caller owns it).
  PCell SaveToCell() const;
  // Reads the saved form from an object container (not taken over), then SyncWithModel. A cell that
  // is no sound container or whose fields do not hold raises, and the tree stays as it was.
  void LoadFromCell(const TCell* cell);
  // For a node with a valid class address: drops the children with no class address or a class the
  // model marks deleted, appends a subtree for each direct subclass that has no child yet; then the
  // same for every child.
  void SyncWithModel();

 private:
  static TFormLoadOptionsPtr Build(const TOMTypeAddr& classAddr, int32_t depth);
  void Read(TObjMaker& record, int32_t depth);
  void Write(TObjMaker& record) const;
  void Sync(int32_t depth);
  void CollectForbidden(int32_t kind, TTypeAddrList& list) const;

  std::unique_ptr<TOMTypeAddr> classAddr_;
  TClassSpecForms forms_;
  std::vector<TFormLoadOptionsPtr> children_;  // created when first needed
};

}  // namespace kx
