/*
 * Keeps variable addresses with their values and mirrors them through a distributed record. Local
 * changes land in the slots and in changed_, and Flush writes the index list and the values into
 * the record and lets the batch out. Incoming changes take the opposite path: FieldChanged updates
 * the slots field by field, then PeerChanged sends the signals. A removed variable leaves a hole,
 * so the other slots keep their indices and the field numbers computed from them.
 */
#include "scenario/sc_variables.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "platform/char_tables.h"

namespace kx {

namespace {

// The outward variable of an address; none when the model has none.
TOMCustomVar* OutwardVarOf(const TOMVarAddr& address) { return GetOMGlobal().GetVarByAddr(address); }

}  // namespace

// A decode that fails with EKxException, a cell of another type and a value that is no variable
// address all end in the one error naming the field.
std::unique_ptr<TOMVarAddr> VarAddrFromCell(const TCell* cell, uint32_t field) {
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  if (GetCellType(cell) == CELL_ROUTE) {
    try {
      value = CreateCustomValueFromCell(cell);
    } catch (const EKxException&) {
      value.reset();
    }
  }
  auto* address = dynamic_cast<TOMVarAddr*>(value.get());
  if (!address) RaiseKxError(Format(kVarFieldNotAddress, {static_cast<int32_t>(field)}));
  value.release();
  return std::unique_ptr<TOMVarAddr>(address);
}

TSCVarList::TSCVarList()
    : maker_(std::make_unique<TDistributedMaker>()), changedSignal_(std::make_unique<TSignal>(nullptr)) {
  maker_->BeginUpdate();
  maker_->OnFieldChanged = [this](TDistributedMaker&, TConstRoute route) { FieldChanged(route); };
  maker_->OnPeerChanged = [this](TDistributedMaker&) { PeerChanged(); };
}

TSCVarList::~TSCVarList() {
  changedSignal_.reset();
  // The pending batch is dropped with the record, never sent from here.
  maker_->SetTransport(nullptr);
}

// ---- slots ----

int32_t TSCVarList::IndexOf(const TOMVarAddr& address) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (slots_[i].Addr && TCustomValue::IsEqual(slots_[i].Addr.get(), &address)) return i;
  return -1;
}

int32_t TSCVarList::CheckedIndexOf(const TOMVarAddr& address) const {
  const int32_t index = IndexOf(address);
  if (index < 0) RaiseKxError(kVarListIndexError);
  return index;
}

const TOMVarAddr* TSCVarList::GetAddr(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaiseKxError(kVarListIndexError);
  return slots_[index].Addr.get();
}

void TSCVarList::Grow(int32_t count) {
  if (GetCount() < count) slots_.resize(count);
}

// Fills the first hole before growing: with slots 0 and 2 taken the address goes to slot 1 and
// field 4; with 0 to 2 taken it goes to slot 3 and field 8.
int32_t TSCVarList::Add(std::unique_ptr<TOMVarAddr> address) {
  int32_t index = 0;
  while (index < GetCount() && slots_[index].Addr) ++index;
  // Saved before the list grows, so an exception here leaves the slots as they were.
  TCellPtr cell(TCustomValue::SaveToCell(address.get()));
  Grow(index + 1);
  slots_[index].Addr = std::move(address);
  slots_[index].Value.reset();
  maker_->SetCell(AddrField(index), cell.release());
  MarkChanged(index);
  return index;
}

void TSCVarList::Remove(const TOMVarAddr& address) {
  const int32_t index = CheckedIndexOf(address);
  maker_->ClearField(AddrField(index));
  maker_->ClearField(ValueField(index));
  // The element stays as a hole, since erasing it would shift later slots away from their field
  // numbers. The index is not added to changed_; dirty_ alone makes Flush send the cleared fields.
  slots_[index] = TSlot{};
  dirty_ = true;
}

// The TOMValue lives on the heap, so the returned reference outlives growth of slots_. It ends
// when the slot drops its value, in Remove, LoadFromCell or FieldChanged.
TOMValue& TSCVarList::GetValue(const TOMVarAddr& address) {
  const int32_t index = CheckedIndexOf(address);
  TSlot& slot = slots_[index];
  if (slot.Value) return *slot.Value;
  TOMCustomVar* var = OutwardVarOf(*slot.Addr);
  if (!var) RaiseKxError(Format(kVarNotFound, {slot.Addr->GetText()}));
  TOMType* type = var->GetVarType();
  auto value = std::make_unique<TOMValue>(type && type->Type ? type->Type->IDT : 0, var->GetValPhys());
  if (const TCell* cell = maker_->GetCell(ValueField(index))) TCustomValue::LoadFromCell(*value, cell);
  slot.Value = std::move(value);
  return *slot.Value;
}

void TSCVarList::Changed(const TOMVarAddr& address) {
  const int32_t index = CheckedIndexOf(address);
  MarkChanged(index);
  changedSignal_->Emit(const_cast<TOMVarAddr*>(slots_[index].Addr.get()));
}

void TSCVarList::MarkChanged(int32_t index) {
  // Erasing first keeps each index once, in order of last change: {0, 2, 1} with 2 marked again
  // becomes {0, 1, 2}.
  changed_.erase(std::remove(changed_.begin(), changed_.end(), index), changed_.end());
  changed_.push_back(index);
  dirty_ = true;
}

void TSCVarList::Flush() {
  if (!dirty_) return;
  dirty_ = false;
  std::vector<uint8_t> indices(4 * changed_.size());
  for (size_t i = 0; i < changed_.size(); ++i) EncodeFixed32(indices.data() + 4 * i, static_cast<uint32_t>(changed_[i]));
  maker_->SetCell(1, CreateCell(0, indices.data(), indices.size()));
  // Only cached values are written; for a slot without one the record's own field stands. The
  // index test matters after LoadFromCell, which can mark an index past the last address, where no
  // slot exists.
  for (int32_t index : changed_)
    if (index < GetCount() && slots_[index].Value)
      maker_->SetCell(ValueField(index), TCustomValue::SaveToCell(slots_[index].Value.get()));
  changed_.clear();
  maker_->EndUpdate();
  maker_->BeginUpdate();
}

// ---- lookups ----

const TOMVarAddr* TSCVarList::FindRefVarFor(const TOMVarAddr& address) const {
  // A null from OutwardVarOf stays null through the cast, so an unknown address raises the same
  // error as a variable of another class.
  auto* global = dynamic_cast<TOMGlobalVar*>(OutwardVarOf(address));
  if (!global) RaiseInvalidCast();
  for (const TSlot& slot : slots_) {
    if (!slot.Addr) continue;
    auto* ref = dynamic_cast<TOMRefVar*>(OutwardVarOf(*slot.Addr));
    if (ref && ref->GlobalVar == global) return slot.Addr.get();
  }
  return nullptr;
}

std::vector<std::unique_ptr<TOMVarAddr>> TSCVarList::GetAddresses() const {
  std::vector<std::unique_ptr<TOMVarAddr>> list;
  for (const TSlot& slot : slots_) {
    std::unique_ptr<TOMVarAddr> copy;
    if (slot.Addr) copy = std::make_unique<TOMVarAddr>(*slot.Addr);
    list.push_back(std::move(copy));
  }
  return list;
}

const TOMVarAddr* TSCVarList::FindByName(std::string_view name) const {
  for (const TSlot& slot : slots_) {
    if (!slot.Addr) continue;
    TOMCustomVar* var = OutwardVarOf(*slot.Addr);
    if (var && platform::SameTextCp1251(var->GetName(), name)) return slot.Addr.get();
  }
  return nullptr;
}

// ---- saved form ----

PCell TSCVarList::SaveToCell() const {
  TObjMaker record;
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    const TSlot& slot = slots_[i];
    if (!slot.Addr) continue;
    record.SetCell(AddrField(i), TCustomValue::SaveToCell(slot.Addr.get()));
    auto* global = dynamic_cast<TOMGlobalVar*>(OutwardVarOf(*slot.Addr));
    // Taken from the record, not from the cached TOMValue: an edit made in place is saved only
    // after Flush has written it.
    const TCell* value = maker_->GetCell(ValueField(i));
    // In the saved form a value sits just below its address, not above it as in the live record:
    // slot 3 has its address in field 8 and its value in field 7 instead of 9. LoadFromCell reads
    // the same numbers back.
    if (global && global->SaveValue && value) record.SetCell(static_cast<uint32_t>(2 * i + 1), CloneCell(value));
  }
  return record.ExtractObject(true);
}

void TSCVarList::LoadFromCell(const TCell* cell) {
  if (!cell) RaiseKxError(kVarChangedListDamaged);
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker record(const_cast<PCell>(cell), false);
  const int32_t n = static_cast<int32_t>(record.GetFieldCount(0) / 2);
  // Everything is read before the list changes.
  std::vector<std::unique_ptr<TOMVarAddr>> addresses(n);
  for (int32_t a = n - 1; a >= 0; --a) addresses[a] = VarAddrFromCell(record.GetCell(AddrField(a)), AddrField(a));
  const int32_t oldCount = GetCount();
  slots_.clear();
  changed_.clear();
  for (int32_t i = 0; i < oldCount; ++i) {
    maker_->ClearField(AddrField(i));
    maker_->ClearField(ValueField(i));
  }
  // Runs from the top down, so the first address found sizes the list, and changed_ ends up
  // descending: three pairs give {2, 1, 0}. Values are copied as cells and decoded later by
  // GetValue.
  for (int32_t a = n - 1; a >= 0; --a) {
    if (addresses[a]) {
      Grow(a + 1);
      maker_->SetCell(AddrField(a), CloneCell(record.GetCell(AddrField(a))));
      slots_[a].Addr = std::move(addresses[a]);
    }
    if (const TCell* value = record.GetCell(static_cast<uint32_t>(2 * a + 1)))
      maker_->SetCell(ValueField(a), CloneCell(value));
    MarkChanged(a);
  }
}

// ---- the twin's changes ----

void TSCVarList::FieldChanged(TConstRoute route) {
  const uint32_t field = route[0];
  if (field < 2) return;
  // Fields 6 and 7 both give slot 2; the even one is its address, the odd one its value.
  const int32_t index = static_cast<int32_t>((field - 2) / 2);
  if (field % 2 == 1) {
    Grow(index + 1);
    slots_[index].Value.reset();
    return;
  }
  const TCell* cell = maker_->GetCell(field);
  // A nested record where an address belongs holds no address either.
  if (cell && GetCellType(cell) == CELL_NODE) RaiseKxError(Format(kVarFieldNotAddress, {static_cast<int32_t>(field)}));
  // Decoded before Grow, so a bad field raises while the list is still unchanged.
  std::unique_ptr<TOMVarAddr> address = VarAddrFromCell(cell, field);
  Grow(index + 1);
  TSlot& slot = slots_[index];
  if (!address) {
    slot = TSlot{};
  } else if (slot.Addr) {
    // Assigning in place keeps the address object, so a pointer handed out by GetAddr stays valid.
    slot.Addr->Assign(*address);
  } else {
    slot.Addr = std::move(address);
  }
}

void TSCVarList::PeerChanged() {
  const TCell* cell = maker_->GetCell(1);
  if (!cell) return;
  if (GetCellType(cell) != 0) RaiseKxError(kVarChangedListDamaged);
  const uint32_t size = GetCellDataSize(cell);
  if (size % 4 != 0) RaiseKxError(kVarChangedListDamaged);
  const uint8_t* data = GetCellData(cell);
  std::vector<int32_t> indices(size / 4);
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint32_t index = DecodeFixed32(data + 4 * i);
    // Compared unsigned, so a number above the int32_t range is refused instead of turning into a
    // negative index.
    if (index >= static_cast<uint32_t>(GetCount())) RaiseKxError(kVarChangedListDamaged);
    indices[i] = static_cast<int32_t>(index);
  }
  // Signals start only once the whole list has passed. A handler may alter the slots, hence the
  // second bounds test; a listed hole sends nothing.
  for (int32_t index : indices)
    if (index < GetCount() && slots_[index].Addr) changedSignal_->Emit(slots_[index].Addr.get());
}

}  // namespace kx
