/*
 * Builds a tree of form choices from the object model, answers queries on it by class and form
 * kind, and turns it into a record and back. Loading goes from LoadFromCell through the recursive
 * Read to Sync, on a temporary node whose members are then moved into the target. A ban on a form
 * kind is stored as a value in the slot, so queries recognise it through IsNoFormMarker. The
 * global marker itself is read when SetAllowed turns a kind off, so that call needs the unit
 * started.
 */
#include "scenario/form_load_options.h"

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/startup.h"
#include "objmodel/om_entities.h"
#include "values/component_saver.h"

namespace kx {

namespace {

std::unique_ptr<TOMFormAddr> gNoFormMarker;

// Checks the kind before the cast; a negative kind would otherwise become a huge index into
// slots_.
size_t Slot(int32_t kind) {
  if (kind < 0 || kind >= kFormKindCount) RaiseKxErrorFmt(kFormKindOutOfRangeFmt, {kind});
  return static_cast<size_t>(kind);
}

[[noreturn]] void Damaged() { RaiseKxError(kFormLoadOptionsDamaged); }

// The cell of field n when it is absent or a NODE; anything else is damage.
bool HasRecord(const TObjMaker& record, uint32_t field) {
  const TCell* c = record.FindCell(field);
  if (c == nullptr) return false;
  if (GetCellType(c) != CELL_NODE) Damaged();
  return true;
}

// A value cell of the address class T read from field n of the record; none when the field is empty.
template <class T>
std::unique_ptr<T> ReadAddr(const TCell* cell) {
  if (cell == nullptr) return nullptr;
  if (GetCellType(cell) != CELL_ROUTE) Damaged();
  return TCustomValue::CreateFromCell<T>(cell);  // another class or short data raises
}

// The model's class of the address; none when the address does not name one by number.
TOMType* ModelType(const TOMTypeAddr* address) {
  if (!IsValidOMAddr(address)) return nullptr;
  return GetOMGlobal().GetTypeByAddr(*address);
}

}  // namespace

// ---- the unit ----

void StartFormLoadOptionsUnit() { gNoFormMarker = std::make_unique<TOMFormAddr>(); }

void EndFormLoadOptionsUnit() { gNoFormMarker.reset(); }

void RegisterFormLoadOptionsUnit(TStartup& startup) {
  startup.Start("FormLoadOptions", StartFormLoadOptionsUnit, EndFormLoadOptionsUnit);
}

const TOMFormAddr& NoFormMarker() {
  if (!gNoFormMarker) RaiseKxError(kFormLoadOptionsNotStarted);
  return *gNoFormMarker;
}

// Compares by value, not by pointer, because slots hold copies of the marker and loading creates
// further ones. It therefore works even when the unit is not started.
bool IsNoFormMarker(const TOMFormAddr* address) {
  return address != nullptr && !address->IsText && address->Text.empty() && address->IDT == 0 &&
         IsNullGUID(address->UIDF);
}

// ---- TClassSpecForms ----

bool TClassSpecForms::IsAllowed(int32_t kind) const { return !IsNoFormMarker(slots_[Slot(kind)].get()); }

// The slot keeps ownership. The pointer dies when SetForm, SetAllowed, Clear or Read replaces the
// slot's value.
TOMFormAddr* TClassSpecForms::GetForm(int32_t kind) const {
  TOMFormAddr* value = slots_[Slot(kind)].get();
  return IsNoFormMarker(value) ? nullptr : value;
}

void TClassSpecForms::SetForm(int32_t kind, std::unique_ptr<TOMFormAddr> value) {
  slots_[Slot(kind)] = std::move(value);
}

void TClassSpecForms::SetAllowed(int32_t kind, bool allowed) {
  // Without this return, allowing a kind that already has a chosen form would erase that form.
  // Forbidding does drop the form, so allowing the kind again gives the default and not the
  // earlier choice.
  if (IsAllowed(kind) == allowed) return;
  if (allowed) {
    slots_[Slot(kind)].reset();
  } else {
    auto copy = std::make_unique<TOMFormAddr>();
    copy->Assign(NoFormMarker());
    slots_[Slot(kind)] = std::move(copy);
  }
}

void TClassSpecForms::Clear() {
  for (auto& slot : slots_) slot.reset();
}

bool TClassSpecForms::HasChoice() const {
  for (const auto& slot : slots_)
    if (slot) return true;
  return false;
}

void TClassSpecForms::Read(TObjMaker& record) {
  // Kind k is kept in field k + 1, so kind 0 is field 1 and kind 4 is field 5. All five are read
  // into a local array first, because ReadAddr may raise halfway.
  std::array<std::unique_ptr<TOMFormAddr>, kFormKindCount> read;
  for (size_t k = 0; k < read.size(); ++k)
    read[k] = ReadAddr<TOMFormAddr>(record.FindCell(static_cast<uint32_t>(k + 1)));
  slots_ = std::move(read);
}

void TClassSpecForms::Write(TObjMaker& record) const {
  for (size_t k = 0; k < slots_.size(); ++k)
    if (slots_[k]) record.SetCell(static_cast<uint32_t>(k + 1), TCustomValue::SaveToCell(slots_[k].get()));
}

// ---- TFormLoadOptions ----

TFormLoadOptions::TFormLoadOptions() = default;
TFormLoadOptions::~TFormLoadOptions() = default;

TFormLoadOptionsPtr TFormLoadOptions::CreateForClass(const TOMTypeAddr& classAddr) { return Build(classAddr, 0); }

// The root has depth 0, so depths 0 to 64 pass and 65 raises. An address the model cannot resolve
// still gives a node, just one without children.
TFormLoadOptionsPtr TFormLoadOptions::Build(const TOMTypeAddr& classAddr, int32_t depth) {
  if (depth > kMaxFormLoadOptionsDepth) RaiseKxError(kFormLoadOptionsTooDeep);
  auto node = std::make_unique<TFormLoadOptions>();
  node->classAddr_ = std::make_unique<TOMTypeAddr>();
  node->classAddr_->Assign(classAddr);
  if (TOMType* type = ModelType(node->classAddr_.get()))
    for (TOMType* sub = nullptr; type->NextChild(sub);) node->children_.push_back(Build(sub->GetAddr(), depth + 1));
  return node;
}

TFormLoadOptions* TFormLoadOptions::Find(const TOMTypeAddr& classAddr) {
  // A node without a class matches nothing, but its children are still searched.
  if (classAddr_ && TCustomValue::IsEqual(classAddr_.get(), &classAddr)) return this;
  for (const auto& child : children_)
    if (TFormLoadOptions* found = child->Find(classAddr)) return found;
  return nullptr;
}

bool TFormLoadOptions::IsFormKindAllowed(const TOMTypeAddr& classAddr, int32_t kind) {
  // Called for its range check alone: a class without a node would otherwise answer true for a bad
  // kind.
  Slot(kind);
  const TFormLoadOptions* node = Find(classAddr);
  // The class's own node decides; a ban on a parent class is not looked up here.
  return node == nullptr || node->forms_.IsAllowed(kind);
}

// Say A has form F1, its child B has none and B's child C has F2. An object of class C gets F2. An
// object of class B is refused by C's node, finds B's slot empty and gets F1 from A. A marker
// counts as no form here, so the search falls back to the ancestor; whether the kind is allowed is
// a separate question for IsFormKindAllowed.
const TOMFormAddr* TFormLoadOptions::FindForm(const TOMTypeAddr& objectClass, int32_t kind) const {
  Slot(kind);
  if (!classAddr_) return nullptr;
  // Equal addresses skip the model lookup, so a class the model cannot resolve still finds its own
  // node.
  if (!TCustomValue::IsEqual(classAddr_.get(), &objectClass)) {
    const TOMType* own = ModelType(classAddr_.get());
    const TOMType* of = ModelType(&objectClass);
    if (own == nullptr || of == nullptr || !of->Type->InheritsFrom(own->Type)) return nullptr;
  }
  for (const auto& child : children_)
    if (const TOMFormAddr* form = child->FindForm(objectClass, kind)) return form;
  return forms_.GetForm(kind);
}

void TFormLoadOptions::CollectForbidden(int32_t kind, TTypeAddrList& list) const {
  if (classAddr_ && !forms_.IsAllowed(kind)) {
    auto copy = std::make_unique<TOMTypeAddr>();
    copy->Assign(*classAddr_);
    list.push_back(std::move(copy));
  }
  for (const auto& child : children_) child->CollectForbidden(kind, list);
}

TTypeAddrList TFormLoadOptions::ListForbiddenClasses(int32_t kind) const {
  Slot(kind);
  TTypeAddrList list;
  CollectForbidden(kind, list);
  return list;
}

// Nodes alone do not count: a full tree of subclasses without any choice is empty.
bool TFormLoadOptions::IsEmpty() const {
  if (forms_.HasChoice()) return false;
  for (const auto& child : children_)
    if (!child->IsEmpty()) return false;
  return true;
}

TFormLoadOptionsPtr TFormLoadOptions::Clone() const {
  // LoadFromCell also syncs with the model, so the copy can have nodes the source lacks, such as
  // those of newly added subclasses.
  auto copy = std::make_unique<TFormLoadOptions>();
  TCellPtr saved(SaveToCell());
  copy->LoadFromCell(saved.get());
  return copy;
}

PCell TFormLoadOptions::SaveToCell() const {
  TObjMaker maker;
  Write(maker);
  return maker.ExtractObject(true);
}

// Writes the class address to field 1, the slots to field 2 and the children to field 3, numbered
// from 1. Nested writers work relative to the maker's position, so each Enter needs its Leave
// before the next field.
void TFormLoadOptions::Write(TObjMaker& record) const {
  if (classAddr_) {
    record.Enter(1);
    TComponentSaver::StoreValue(record, kClassAddrProperty, TCustomValue::SaveToCell(classAddr_.get()));
    record.Leave();
  }
  record.Enter(2);
  forms_.Write(record);
  record.Leave();
  record.Enter(3);
  for (size_t i = 0; i < children_.size(); ++i) {
    record.Enter(static_cast<uint32_t>(i + 1));
    children_[i]->Write(record);
    record.Leave();
  }
  record.Leave();
}

void TFormLoadOptions::LoadFromCell(const TCell* cell) {
  if (cell == nullptr || GetCellType(cell) != CELL_OBJECT) Damaged();
  // The block is checked before a maker is put over it, since the maker reads the cell in place.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker maker(const_cast<PCell>(cell), false);  // read only; not taken over
  TFormLoadOptions fresh;
  fresh.Read(maker, 0);
  fresh.SyncWithModel();
  // Pointers to child nodes, forms or the class address obtained before the load are invalid after
  // these moves.
  classAddr_ = std::move(fresh.classAddr_);
  forms_ = std::move(fresh.forms_);
  children_ = std::move(fresh.children_);
}

void TFormLoadOptions::Read(TObjMaker& record, int32_t depth) {
  if (depth > kMaxFormLoadOptionsDepth) RaiseKxError(kFormLoadOptionsTooDeep);
  if (HasRecord(record, 1)) {
    record.Enter(1);
    classAddr_ = ReadAddr<TOMTypeAddr>(TComponentSaver::FindValue(record, kClassAddrProperty));
    record.Leave();
  }
  if (HasRecord(record, 2)) {
    record.Enter(2);
    forms_.Read(record);
    record.Leave();
  }
  if (HasRecord(record, 3)) {
    // The count is taken before Enter, while 3 still means this node's child list; inside the list
    // it would mean the third child.
    const uint32_t count = record.GetFieldCount(3);
    record.Enter(3);
    for (uint32_t i = 1; i <= count; ++i) {
      // An empty slot is a child with nothing saved: no class, so the model sync would drop it anyway.
      if (!HasRecord(record, i)) continue;
      auto child = std::make_unique<TFormLoadOptions>();
      record.Enter(i);
      child->Read(record, depth + 1);
      record.Leave();
      children_.push_back(std::move(child));
    }
    record.Leave();
  }
}

void TFormLoadOptions::SyncWithModel() { Sync(0); }

void TFormLoadOptions::Sync(int32_t depth) {
  if (!IsValidOMAddr(classAddr_.get())) return;
  std::vector<TOMType*> subclasses;
  if (TOMType* type = ModelType(classAddr_.get()))
    for (TOMType* sub = nullptr; type->NextChild(sub);) subclasses.push_back(sub);
  // Goes first so that the comparison below meets no child without an address. A child whose class
  // the model cannot find is kept, together with its choices; a class marked deleted is dropped.
  std::erase_if(children_, [](const TFormLoadOptionsPtr& child) {
    if (!child->classAddr_) return true;
    const TOMType* type = ModelType(child->classAddr_.get());
    return type != nullptr && type->IsDeleted();
  });
  // Leaves in subclasses just the ones that have no child node yet.
  std::erase_if(subclasses, [this](TOMType* sub) {
    for (const auto& child : children_)
      if (TCustomValue::IsEqual(child->classAddr_.get(), &sub->GetAddr())) return true;
    return false;
  });
  // Passing depth + 1 counts the new subtree from the root, so the nesting limit covers the whole
  // tree and not just the added part.
  for (TOMType* sub : subclasses) children_.push_back(Build(sub->GetAddr(), depth + 1));
  for (const auto& child : children_) child->Sync(depth + 1);
}

}  // namespace kx
