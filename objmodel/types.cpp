/*
 * Keeps the type graph of a declaration: types point up to their direct ancestors, the list
 * answers the reverse question from a child index built on demand, and attribute, socket and
 * resource lookups climb or descend these links. The walks take the last item found as their
 * cursor and set it to null at the end. Standard types sit at fixed positions, so several tests
 * fetch one by number after checking that the list reaches that far. A change of an ancestor list
 * must advance the shared type-list generation, or child walks would go on using an outdated
 * index.
 */
#include "objmodel/types.h"

#include <algorithm>
#include <functional>

#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/string_tools.h"
#include "objmodel/declaration.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {

// Row n holds IDT n, and each ancestor number is lower than the row's own, so types created in
// table order find their ancestor already made. The lookups by number below depend on these
// positions: moving a row would change what they mean.
constinit const TStandardTypeInfo kStandardTypes[kStandardTypeCount] = {
    {1, "Типы данных"_cp, 0, 0, 0, "types\\list"},
    {2, "Атомарные"_cp, 1, 1, 0, "types\\ksokoban"},
    {3, "Перечисления"_cp, 2, 2, 0, "types\\colors"},
    {4, "Логика"_cp, 2, 3, 0, "types\\ok"},
    {5, "Символ"_cp, 2, 3, 0, "types\\metric"},
    {6, "Операция"_cp, 2, 3, 0, "types\\package_system"},
    {7, "День недели"_cp, 2, 3, 0, "types\\unit_count"},
    {8, "Месяц года"_cp, 2, 3, 0, "types\\network"},
    {9, "Неограниченные"_cp, 3, 2, 0, "types\\vector_active_right"},
    {10, "строка"_cp, 3, 9, 0, "types\\font"},
    {11, "Дата"_cp, 3, 9, 3, "types\\date"},
    {12, "Время"_cp, 3, 9, 6, "types\\kalarm"},
    {13, "Событие"_cp, 3, 9, 6, "types\\karm"},
    {14, "Числовые типы"_cp, 3, 9, 2, "types\\kruler"},
    {15, "Число"_cp, 3, 14, 2, "types\\NUMBERS 41"},
    {16, "Сущность модели"_cp, 3, 14, 2, "types\\classes"},
    {17, "Тип данных"_cp, 3, 16, 2, "types\\fonts"},
    {18, "Атрибут"_cp, 3, 16, 2, "types\\kthememgr"},
    {19, "Соединитель"_cp, 3, 16, 2, "types\\nfs_unmount"},
    {20, "Временные дискреты"_cp, 3, 15, 0, "types\\clock"},
    {21, "Века"_cp, 3, 20, 0, "types\\clock"},
    {22, "Годы"_cp, 3, 20, 0, "types\\clock"},
    {23, "Месяца"_cp, 3, 20, 0, "types\\clock"},
    {24, "Дни"_cp, 3, 20, 0, "types\\clock"},
    {25, "Часы"_cp, 3, 20, 0, "types\\clock"},
    {26, "Минуты"_cp, 3, 20, 0, "types\\clock"},
    {27, "Секунды"_cp, 3, 20, 0, "types\\clock"},
    {28, "Структура"_cp, 4, 1, 0, "types\\create_class"},
    {29, "Класс"_cp, 5, 28, 0, "types\\create_child_class"},
    {30, "Суперкласс"_cp, 5, 29, 0, "types\\bookmark"},
    {31, "Стандартный класс"_cp, 5, 29, 0, "types\\form_obj"},
};

namespace {

// Null counts as not live, so callers can pass list items without a check of their own.
bool IsLive(const TDeclEntity* e) { return e && !e->Deleted; }

// Trimmed as names are: characters up to the blank removed from both ends.
std::string TrimName(std::string_view name) {
  // The bytes are compared as unsigned: where char is signed, Windows-1251 letters are negative
  // and would be trimmed as if they were blanks. A name made only of blanks ends with b equal to e
  // and gives an empty string.
  size_t b = 0, e = name.size();
  while (b < e && static_cast<uint8_t>(name[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(name[e - 1]) <= ' ') --e;
  return std::string(name.substr(b, e - b));
}

std::string MakeUnique(std::string_view name, std::string_view blankName,
                       const std::function<bool(const std::string&)>& isFree) {
  // The number is always added to the trimmed base, not to the previous candidate: with "Type" and
  // "Type 1" taken the result is "Type 2", never "Type 1 2". The blank name goes through the same
  // test, so it can be numbered too.
  std::string base = TrimName(name);
  if (base.empty()) base = blankName;
  if (isFree(base)) return base;
  for (int64_t n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (isFree(candidate)) return candidate;
  }
}

}  // namespace

// ---- TType ----

TType::TType(TDeclaration* declaration)
    : TDeclEntity(declaration), Attrs_(std::make_unique<TAttrs>()), Resources_(std::make_unique<TResources>()) {
  // Passed on here directly, because a virtual call made while the base part is being constructed
  // would not reach this class's DeclarationChanged.
  Attrs_->SetDeclaration(declaration);
  Resources_->SetDeclaration(declaration);
}

TType::~TType() {
  // The explicit steps fix the order as handlers, resources, attributes, whatever order the
  // members are declared in; the icon cell goes afterwards with the remaining members.
  EventHandlers_.clear();
  Resources_.reset();
  Attrs_.reset();
}

// A source that is not a TType still has its base part copied, and the rest is left as it was. The
// attribute and form pointers are copied as they stand, so afterwards they refer to the source
// type's objects, not to objects in this type's own maps.
void TType::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto* t = dynamic_cast<const TType*>(&source);
  if (!t) return;
  name = t->name;
  kind = t->kind;
  Ancestors.Assign(t->Ancestors);
  PriorAnc = t->PriorAnc;
  Exactness = t->Exactness;
  // Each type frees its own icon cell, so the cell is cloned; sharing the pointer would free it
  // twice.
  Icon_.reset(t->Icon_ ? CloneCell(t->Icon_.get()) : nullptr);
  NameAttr = t->NameAttr;
  FormModify = t->FormModify;
  FormCreate = t->FormCreate;
  FormSelect = t->FormSelect;
  FormList = t->FormList;
  IOMask = t->IOMask;
  Task = t->Task;
  GUID = t->GUID;
  PrimaryAttr = t->PrimaryAttr;
}

void TType::DeclarationChanged() {
  Attrs_->SetDeclaration(GetDeclaration());
  Resources_->SetDeclaration(GetDeclaration());
}

// Searches all ancestors depth-first and relies on the graph having no cycle, as nothing here
// bounds the recursion. By the standard table "Дни" (24) climbs 20, 15, 14, 9, 2, 1, so it
// inherits from the numeric root 14 as well as from the atomic root 2.
bool TType::InheritsFrom(const TType* other) const {
  if (!other) return false;
  if (this == other) return true;
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i) {
    const TType* a = Ancestors.GetItem(i);
    if (a && a->InheritsFrom(other)) return true;
  }
  return false;
}

// For equal types the result is the first argument. Unrelated types give null, and so does a null
// on either side, because InheritsFrom(nullptr) is false.
TType* TType::GetNarrowerType(TType* a, TType* b) {
  if (a && a->InheritsFrom(b)) return a;
  if (b && b->InheritsFrom(a)) return b;
  return nullptr;
}

bool TType::IsRelatedTo(const TType* other) const {
  return InheritsFrom(other) || (other && other->InheritsFrom(this));
}

bool TType::InheritsFromAny(const TTypeList* list, bool defaultValue) const {
  if (!list || list->GetCount() == 0) return defaultValue;
  for (int32_t i = 1; i <= list->GetCount(); ++i)
    if (InheritsFrom(list->GetItem(i))) return true;
  return false;
}

// For "Дни" (24) and "Дата" (11) the search climbs 24, 20, 15, 14 and stops at 9, the first type
// that 11 also descends from. With several ancestors the answer follows their order, so swapping
// the two types may give a different one.
TType* TType::FindCommonAncestor(const TType* other) const {
  if (!other) return nullptr;
  if (other->InheritsFrom(this)) return const_cast<TType*>(this);
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i)
    if (const TType* a = Ancestors.GetItem(i))
      if (TType* found = a->FindCommonAncestor(other)) return found;
  return nullptr;
}

// The bound on the type count keeps GetType from raising its index error on a short list. A type
// below "Дни" matches at 24 and gives 24 - 21 = 3. A type without a declaration, or one that
// descends only from the common parent 20, ends in the raise.
int TType::GetTimeDiscreteExactness() const {
  const TDeclaration* d = GetDeclaration();
  if (d)
    for (int32_t idt = kIdtTimeDiscreteFirst; idt <= kIdtTimeDiscreteLast && idt <= d->Types().GetCount(); ++idt)
      if (InheritsFrom(d->Types().GetType(idt))) return idt - kIdtTimeDiscreteFirst;
  RaiseIfElseError(kTimeDiscreteArgText);
}

TAttr* TType::GetAttr(int32_t ida) const { return Attrs_->HasSlot(ida) ? Attrs_->GetAttr(ida) : nullptr; }

TAttr* TType::GetTypeAttr() const { return GetAttr(kIdaType); }
TAttr* TType::GetDeletedAttr() const { return GetAttr(kIdaDeleted); }
TAttr* TType::GetObjectAttr() const { return GetAttr(kIdaObject); }
TAttr* TType::GetSuperObjectAttr() const { return IsSuperclassType() ? nullptr : GetAttr(kIdaSuperObject); }

// IDA 4 is the superobject only in classes under the standard class; a class made directly under the
// class root has no superobject, and its attribute 4 is an ordinary one.
bool TType::IsStandardAttrIDA(int32_t ida) const {
  if (ida < 4) return true;
  if (ida != kIdaSuperObject || !IsUserClass()) return false;
  const TDeclaration* d = GetDeclaration();
  // The count is tested first because GetType raises for a position beyond the list.
  return d && d->Types().GetCount() >= kIdtStandardClass && InheritsFrom(d->Types().GetType(kIdtStandardClass));
}

TAttr* TType::GetPresentationAttr() const {
  // A set NameAttr wins as it is; the physics and type tests below apply only to the search for a
  // substitute.
  if (NameAttr) return NameAttr;
  for (TAttr* a = nullptr; NextAttr(a);) {
    if (a->Physic != 0) continue;  // all four parts of the physics byte zero: the plain one
    const TDeclaration* d = GetDeclaration();
    if (a->AType && d && d->Types().GetCount() >= kIdtString && a->AType->InheritsFrom(d->Types().GetType(kIdtString)))
      return a;
  }
  return nullptr;
}

// The attribute is the cursor: pass null to start, then the one just returned. At the end it is
// null again, so one more call would start the walk over.
bool TType::NextAttr(TAttr*& attr) const {
  attr = Attrs_->NextLive(Attrs_->SlotOf(attr, attr ? attr->IDA : 0) + 1);
  return attr != nullptr;
}

TAttr* TType::FindAttrByName(std::string_view attrName) const {
  for (TAttr* a = nullptr; NextAttr(a);)
    if (a->Name == attrName) return a;
  return nullptr;
}

TAttr* TType::FindAttrByGUID(std::string_view guid) const {
  for (TAttr* a = nullptr; NextAttr(a);)
    if (a->GUID == guid) return a;
  return nullptr;
}

// Looks down the tree but not up, so ancestors have to be asked separately. The exception is
// matched by IDA and not by pointer because an attribute keeps its slot number in descendants;
// otherwise its own presence there would block its name.
bool TType::IsAttrNameFree(std::string_view attrName, const TAttr* except) const {
  const int32_t exceptIda = except ? except->IDA : 0;
  for (TAttr* a = nullptr; NextAttr(a);)
    if (a->Name == attrName && !(except && a->IDA == exceptIda)) return false;
  for (TType* child = nullptr; NextChildType(child);)
    if (!child->IsAttrNameFree(attrName, except)) return false;
  return true;
}

std::string TType::MakeUniqueAttrName(std::string_view attrName, const TAttr* except) const {
  return MakeUnique(attrName, "Attr", [&](const std::string& n) { return IsAttrNameFree(n, except); });
}

// Only the existence of the slot counts, not its state: a hole anywhere below also gives true.
// This differs from the ancestor walks, which pass over holes.
bool TType::HasAttrSlotInSubtree(int32_t ida) const {
  if (HasAttrSlot(ida)) return true;
  for (TType* child = nullptr; NextChildType(child);)
    if (child->HasAttrSlotInSubtree(ida)) return true;
  return false;
}

// A type without the attribute does not end the search, since its descendants are still visited.
// As with attribute slots, a socket hole counts as a slot.
bool TType::HasSocketSlotInSubtree(int32_t ida, int32_t ids) const {
  if (const TAttr* a = GetAttr(ida); a && a->Sockets().HasSlot(ids)) return true;
  for (TType* child = nullptr; NextChildType(child);)
    if (child->HasSocketSlotInSubtree(ida, ids)) return true;
  return false;
}

bool TType::NextChildType(TType*& type) const {
  const TDeclaration* d = GetDeclaration();
  type = d ? d->Types().NextChildOf(this, type) : nullptr;
  return type != nullptr;
}

namespace {
// The order of the tests matters: null and deleted types go first, and the slot must exist before
// its state is read. Any state except hole passes, so inherited and redefined slots count as
// present.
bool HasLiveSlot(const TType* t, int32_t ida) {
  return IsLive(t) && t->HasAttrSlot(ida) && t->Attrs().GetState(ida) != amrsHole;
}
bool HasLiveSocketSlot(const TType* t, int32_t ida, int32_t ids) {
  if (!HasLiveSlot(t, ida)) return false;
  const TAttr* a = t->GetAttr(ida);
  return a && a->Sockets().HasSlot(ids) && a->Sockets().GetState(ids) != srsHole;
}

// The next direct ancestor after `from` (none: from the start) that passes the test.
template <class Test>
bool NextAncestor(const TTypeList& ancestors, TType*& from, Test test) {
  // IndexOf is 1-based and gives 0 for an absent item. A cursor at position 2 resumes at 3, while
  // a start of 1 with a cursor set can only mean that it is not in the list; the walk then ends
  // instead of beginning again.
  int32_t start = from ? ancestors.IndexOf(from) + 1 : 1;
  if (from && start == 1) {  // not an ancestor at all
    from = nullptr;
    return false;
  }
  for (int32_t i = start; i <= ancestors.GetCount(); ++i) {
    TType* a = ancestors.GetItem(i);
    if (test(a)) {
      from = a;
      return true;
    }
  }
  from = nullptr;
  return false;
}
}  // namespace

bool TType::NextAncestorWith(TType*& ancestor, int32_t ida) const {
  return NextAncestor(Ancestors, ancestor, [&](const TType* a) { return HasLiveSlot(a, ida); });
}

// Counts direct ancestors only; one that merely inherits the attribute counts as well.
int32_t TType::CountAncestorsWith(int32_t ida) const {
  int32_t n = 0;
  for (TType* a = nullptr; NextAncestorWith(a, ida);) ++n;
  return n;
}

TType* TType::GetSourceAncestor(int32_t ida) const {
  if (!HasAttrSlot(ida)) return nullptr;
  const int32_t idt = Attrs_->GetSourceIDT(ida);
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i) {
    TType* a = Ancestors.GetItem(i);
    // The recorded number alone is not enough: if that type is no longer a direct ancestor, is
    // deleted or has a hole in the slot, the result is none.
    if (a && a->IDT == idt && HasLiveSlot(a, ida)) return a;
  }
  return nullptr;
}

bool TType::HasAncestorWith(int32_t ida, int32_t idt) const {
  for (TType* a = nullptr; NextAncestorWith(a, ida);)
    if (a->IDT == idt) return true;
  return false;
}

bool TType::NextAncestorWithSocket(TType*& ancestor, int32_t ida, int32_t ids) const {
  return NextAncestor(Ancestors, ancestor, [&](const TType* a) { return HasLiveSocketSlot(a, ida, ids); });
}

int32_t TType::CountAncestorsWithSocket(int32_t ida, int32_t ids) const {
  int32_t n = 0;
  for (TType* a = nullptr; NextAncestorWithSocket(a, ida, ids);) ++n;
  return n;
}

TType* TType::FindSocketHolder(int32_t ida, int32_t ids) const {
  const TType* holder = this;
  // Each step moves to an ancestor, so a chain longer than the type count is a cycle in damaged data.
  const TDeclaration* d = GetDeclaration();
  // With 40 types the budget is 41, so the 42nd step raises. Without a declaration a fixed limit
  // of 64 serves.
  int32_t budget = d ? d->Types().GetCount() + 1 : 64;
  // Climbs until the attribute is no longer merely inherited, taking the first suitable ancestor
  // each time. A missing ancestor and a spent budget raise the same error.
  while (holder->Attrs().GetState(ida) == amrsInherited) {
    TType* next = nullptr;
    if (!holder->NextAncestorWith(next, ida) || --budget < 0) RaiseKxError(kNoAncestorWithAttr);
    holder = next;
  }
  const TAttr* attr = holder->GetAttr(ida);
  if (!attr) RaiseKxError(kNoAncestorWithAttr);
  switch (attr->Sockets().GetState(ids)) {
    case srsBase:
      return const_cast<TType*>(holder);
    case srsInherited: {
      // One step only: the ancestor found must have the socket in a state other than hole, and its
      // own state is not followed further.
      TType* next = nullptr;
      if (!holder->NextAncestorWithSocket(next, ida, ids)) RaiseKxError(kNoAncestorWithSocket);
      return next;
    }
    case srsHole:
      return nullptr;
    default:
      RaiseCaseOutOfRange(kSocketStateCaseText);
  }
}

TType* TType::GetAttrRoot(int32_t ida) const {
  const TType* t = this;
  const TDeclaration* d = GetDeclaration();
  int32_t budget = d ? d->Types().GetCount() + 1 : 64;
  // The cursor goes back to null after each step because the search moves to another type's
  // ancestor list. Left set, it would name the type just reached, which is not among its own
  // ancestors, and the climb would end after one step. A spent budget ends the loop without an
  // error, and a type with no suitable ancestor is its own root.
  for (TType* next = nullptr; t->NextAncestorWith(next, ida) && --budget >= 0; next = nullptr) t = next;
  return const_cast<TType*>(t);
}

// Follows the same cursor protocol as NextAttr: null starts the walk and null is left at its end.
bool TType::NextResource(TResource*& resource) const {
  resource = Resources_->NextLive(Resources_->SlotOf(resource, resource ? resource->IDF : 0) + 1);
  return resource != nullptr;
}

TType* TType::GetResourceSource(int32_t idf) const {
  if (!HasResourceSlot(idf)) return nullptr;
  const uint8_t state = Resources_->GetState(idf);
  // A resource in any other state has no source, and this is also what ends the climb in
  // GetResourceRoot.
  if (state != rrsInherited && state != rrsRedefined) return nullptr;
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i) {
    TType* a = Ancestors.GetItem(i);
    if (a && a->HasResourceSlot(idf) && a->Resources().GetState(idf) != rrsHole) return a;
  }
  return nullptr;
}

// Uses the same tests as GetResourceSource, so the count is above zero exactly when that method
// finds a source; a count above one means several direct ancestors offer the resource.
int32_t TType::CountResourceSources(int32_t idf) const {
  if (!HasResourceSlot(idf)) return 0;
  const uint8_t state = Resources_->GetState(idf);
  if (state != rrsInherited && state != rrsRedefined) return 0;
  int32_t n = 0;
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i) {
    TType* a = Ancestors.GetItem(i);
    if (a && a->HasResourceSlot(idf) && a->Resources().GetState(idf) != rrsHole) ++n;
  }
  return n;
}

TType* TType::GetResourceRoot(int32_t idf) const {
  const TType* t = this;
  const TDeclaration* d = GetDeclaration();
  int32_t budget = d ? d->Types().GetCount() + 1 : 64;
  // Redefined resources are climbed through as well as inherited ones, so the result is the
  // topmost source and not the nearest redefinition. If the budget runs out, the type reached so
  // far is returned.
  while (TType* source = t->GetResourceSource(idf)) {
    if (--budget < 0) break;
    t = source;
  }
  return const_cast<TType*>(t);
}

void TType::AddEventHandler(int32_t event, TTypeEventHandler* handler) {
  // Ownership passes to the list here, and handlers are later walked in the order they were added.
  EventHandlers_[event].emplace_back(handler);
}

bool TType::NextEventHandler(int32_t event, TTypeEventHandler*& handler) const {
  auto it = EventHandlers_.find(event);
  if (it != EventHandlers_.end()) {
    const auto& list = it->second;
    size_t i = 0;
    if (handler) {
      while (i < list.size() && list[i].get() != handler) ++i;
      // Steps past the handler found: a cursor at index 1 resumes at 2. A handler that is not in
      // the list leaves the index beyond the end, so the walk finishes.
      ++i;
    }
    if (i < list.size()) {
      handler = list[i].get();
      return true;
    }
  }
  handler = nullptr;
  return false;
}

// The stored number is not cleared when the ancestor is removed or deleted, so it is checked
// against the current list at each reading.
int32_t TType::GetPriorAnc() const {
  if (PriorAnc == 0) return 0;
  for (int32_t i = 1; i <= Ancestors.GetCount(); ++i) {
    const TType* a = Ancestors.GetItem(i);
    if (a && a->IDT == PriorAnc && IsLive(a)) return PriorAnc;
  }
  return 0;
}

// The question concerns the type numbered idt; this type only supplies the declaration. The range
// is checked first so that a bad number gives false instead of the index error from GetType.
bool TType::IsAttrSlotFree(int32_t idt, int32_t ida) const {
  const TDeclaration* d = GetDeclaration();
  if (!d || idt < 1 || idt > d->Types().GetCount()) return false;
  const TType* t = d->Types().GetType(idt);
  if (!IsLive(t)) return false;
  return !t->HasAttrSlot(ida) || t->Attrs().GetState(ida) == amrsHole;
}

// ---- TTypes ----

TTypes::~TTypes() {
  // Later types refer to earlier ones: free from the end.
  while (!Types_.empty()) Types_.pop_back();
}

TType* TTypes::NextChildOf(const TType* parent, const TType* after) const {
  // A null cursor, or one not in the list, gives position 0, and the walk starts from the first
  // child.
  const int32_t from = PositionOf(after);
  // Covers both the rebuild and the search, since a rebuild by another thread would clear the
  // lists being read. It is released on return, so recursive walks can call this again without
  // deadlock.
  std::lock_guard<std::mutex> guard(childLock_);
  const uint64_t generation = TypeListGeneration();
  // Any change of a type list outdates the whole index, which is rebuilt on the next request and
  // not at the change itself.
  if (childGeneration_ != generation) {
    children_.clear();
    for (int32_t i = 0; i < GetCount(); ++i) {
      TType* t = Types_[i].get();
      if (!t) continue;
      for (int32_t a = 1; a <= t->Ancestors.GetCount(); ++a) {
        auto& list = children_[t->Ancestors.GetItem(a)];
        // Checking the last entry is enough: the outer loop handles one type at a time, so its
        // repeated entries under one ancestor would be adjacent. Positions are added in ascending
        // order, as the binary search below requires.
        if (list.empty() || list.back().second != t) list.emplace_back(i + 1, t);  // an ancestor named twice
      }
    }
    childGeneration_ = generation;
  }
  const auto found = children_.find(parent);
  if (found == children_.end()) return nullptr;
  const auto& list = found->second;
  // With children at positions 33, 35 and 40 and a cursor at 35, the search lands on 40. Deleted
  // types stay in the index and are skipped here, so setting the mark needs no rebuild.
  auto it = std::upper_bound(list.begin(), list.end(), from,
                             [](int32_t position, const std::pair<int32_t, TType*>& child) { return position < child.first; });
  for (; it != list.end(); ++it)
    if (!it->second->Deleted) return it->second;
  return nullptr;
}

int32_t TTypes::Add(TType* type) {
  TypeListsChanged();  // the child index gains a type
  Types_.emplace_back(type);
  // Taken after the append, so the count is already the 1-based position: after the 31 standard
  // types the next one gets 32. The number and the declaration are set before the type is
  // registered.
  type->IDT = GetCount();
  type->SetDeclaration(Declaration_);
  if (Declaration_) Declaration_->RegisterEntity(type, 0);
  return type->IDT;
}

TType* TTypes::GetType(int32_t idt) const {
  if (idt < 1 || idt > GetCount()) RaiseBadListIndex();
  return Types_[idt - 1].get();
}

int32_t TTypes::PositionOf(const TType* type) const {
  if (!type) return 0;
  // The IDT is accepted only if that position holds this very object. A type of another list may
  // bear the same number; it then goes through the search and gives 0.
  if (type->IDT >= 1 && type->IDT <= GetCount() && Types_[type->IDT - 1].get() == type) return type->IDT;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (Types_[i].get() == type) return i + 1;
  return 0;
}

TType* TTypes::GetStandardType(int32_t idt) const {
  // The class types 29 to 31 may be absent from a short list and give null, while a missing lower
  // number reaches GetType and raises.
  if (idt >= kIdtClassRoot && idt > GetCount()) return nullptr;
  return GetType(idt);
}

TType* TTypes::FindByName(std::string_view typeName) const {
  for (const auto& t : Types_)
    if (IsLive(t.get()) && t->name == typeName) return t.get();
  return nullptr;
}

TType* TTypes::FindByGUID(std::string_view guid) const {
  for (const auto& t : Types_)
    if (IsLive(t.get()) && t->GUID == guid) return t.get();
  return nullptr;
}

// Names of deleted types are free for reuse. Unlike the attribute check, the exception is matched
// by pointer, as a type occurs once in the list.
bool TTypes::IsNameFree(std::string_view typeName, const TType* except) const {
  for (const auto& t : Types_)
    if (IsLive(t.get()) && t.get() != except && t->name == typeName) return false;
  return true;
}

std::string TTypes::MakeUniqueName(std::string_view typeName, const TType* except) const {
  return MakeUnique(typeName, "Type", [&](const std::string& n) { return IsNameFree(n, except); });
}

std::string UniqueTypeName(const TTypes& types, std::string_view name, const TType* skip) {
  return types.MakeUniqueName(name, skip);
}

namespace {

// Marks the standard types (IDT 1..31) that the type is or descends from, walking its ancestors once.
void MarkStandardLineage(const TType* type, uint32_t& marks, int depth) {
  // The depth limit ends the recursion if damaged data contains a cycle.
  if (!type || depth > 64) return;
  // Bits 1 to 31 fit the 32-bit mask. A user type directly under "Дни" sets bits 24, 20, 15, 14,
  // 9, 2 and 1.
  if (type->IDT >= 1 && type->IDT <= kStandardTypeCount) marks |= 1u << type->IDT;
  for (int32_t i = 1; i <= type->Ancestors.GetCount(); ++i) MarkStandardLineage(type->Ancestors.GetItem(i), marks, depth + 1);
}

}  // namespace

const TAtomClass* GetTypeAtomClass(const TType* type) {
  if (!type) return nullptr;
  // The order of the rows is the priority when a type descends from several of them.
  static const struct {
    int32_t IDT;
    const TAtomClass* Class;
  } kRows[] = {{4, &TAtomLogic::Class},  {5, &TAtomChar::Class},  {6, &TAtomOperation::Class},
               {7, &TAtomDayOfWeek::Class}, {8, &TAtomMonthOfYear::Class}, {10, &TAtomString::Class},
               {11, &TAtomDate::Class},  {12, &TAtomTime::Class},  {13, &TAtomEvent::Class},
               {kIdtNumericRoot, &TAtomFloat::Class}};
  const TDeclaration* d = type->GetDeclaration();
  if (!d) return nullptr;
  // The standard types of a declaration are the types 1..31 of its list: a mark of IDT n is standard
  // type n itself.
  uint32_t marks = 0;
  // One climb collects the whole lineage, and each row then costs a bit test instead of an
  // ancestor search of its own. "Дни" has bit 14 set and no earlier row's bit, so it gets
  // TAtomFloat.
  MarkStandardLineage(type, marks, 0);
  for (const auto& row : kRows)
    if ((marks >> row.IDT) & 1u) return row.Class;
  if (type->IsStructured()) return nullptr;  // structures and classes hold no atoms (and skip the search)
  // Reached only by types with no matching row, which keeps the linear GUID search out of the
  // common cases.
  if (const TType* external = d->Types().FindByGUID(kExternalValueTypeGUID); external && type->InheritsFrom(external))
    return &TAtomExternal::Class;
  return nullptr;
}

}  // namespace kx
