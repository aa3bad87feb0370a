/*
 * Holds what a data source selects and sorts by: numbered attribute contexts, attribute options
 * and sorting attributes, with a record form for saving and loading them. Loading reads a record
 * into locals first and raises on damage before the old contents are replaced, so a bad record
 * changes nothing. Setters and list operations leave change marks, which the owner of the lists
 * can ask for; the load methods differ in how they treat that mark. Options and sorting attributes
 * can be moved to another class with Rebind: options that do not resolve there are dropped,
 * sorting attributes that cannot move stay as they were.
 */
#include "scenario/ds_selection.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {

void RaiseDSRecordDamaged(std::string_view detail) { RaiseKxError(std::string(kDSRecordDamaged) + std::string(detail)); }

std::string DSFieldText(uint32_t field) { return std::string("поле "_cp) + std::to_string(field); }

// A missing cell is not damage here: null comes back and the caller picks the default.
const TCell* CheckDSCellType(const TCell* cell, uint8_t type, std::string_view what) {
  if (!cell) return nullptr;
  // INT and BOOL cells must carry at least 4 bytes of data, so a cut-off cell is refused before
  // ReadIntCell or ReadBoolCell gets it. Other types are checked by type alone.
  const bool fixed = type == CELL_INT || type == CELL_BOOL;
  if (GetCellType(cell) != type || (fixed && GetCellDataSize(cell) < 4)) RaiseDSRecordDamaged(what);
  return cell;
}

// Unlike CheckDSCellType, this treats a missing cell as damage. An error of the block check is
// raised again as a damaged record, with its own text as the detail.
void CheckDSRecordCell(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseDSRecordDamaged("не запись"_cp);
  try {
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException& e) {
    RaiseDSRecordDamaged(e.what());
  }
}

namespace {

// Cell checks of the records here: a present cell of another type is damage.
const TCell* SelectionCellOfType(const TObjMaker& record, uint32_t field, uint8_t type) {
  return CheckDSCellType(record.GetCell(field), type, DSFieldText(field));
}

// An absent field reads as 0, and in SelectionBool as false, so savers may leave such values out.
int32_t SelectionInt(const TObjMaker& record, uint32_t field) {
  const TCell* cell = SelectionCellOfType(record, field, CELL_INT);
  return cell ? ReadIntCell(cell) : 0;
}

bool SelectionBool(const TObjMaker& record, uint32_t field) {
  const TCell* cell = SelectionCellOfType(record, field, CELL_BOOL);
  return cell ? ReadBoolCell(cell, false) : false;
}

// An atom from an atom cell (type 0); none for no cell; anything else is damage.
std::unique_ptr<TAtomValue> SelectionAtom(const TObjMaker& record, uint32_t field) {
  const TCell* cell = SelectionCellOfType(record, field, 0);
  if (!cell) return nullptr;
  try {
    return CreateAtomValueFromRecord(cell);
  } catch (const EKxException&) {
    RaiseDSRecordDamaged(DSFieldText(field));
  }
}

PCell SelectionAddrCell(const TOMAddr* address) { return address ? TCustomValue::SaveToCell(address) : nullptr; }

template <class A>
std::unique_ptr<A> SelectionAddrCopy(const A* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<A>();
  copy->Assign(*address);
  return copy;
}

bool SameAtom(const TAtomValue* a, const TAtomValue* b) {
  // Two missing atoms are equal; a missing one differs from a present one, even an empty one.
  if (!a || !b) return a == b;
  return a->IsEqual(b);
}

bool SameAddr(const TOMAddr* a, const TOMAddr* b) { return TCustomValue::IsEqual(a, b); }

// The address retargeted to the class when that moves it, the same address when it is there already;
// none when it does not resolve there.
std::unique_ptr<TOMAttrAddr> RetargetedOrNone(const TOMAttrAddr& address, const TOMTypeAddr& classAddr) {
  std::unique_ptr<TOMAttrAddr> moved;
  try {
    moved = RetargetAttrAddr(address, classAddr);
  } catch (const EKxException&) {
    return nullptr;
  }
  // No result from the retargeting means the address already fits the class, so the original is
  // the one looked up.
  const TOMAttrAddr& result = moved ? *moved : address;
  try {
    if (!GetOMGlobal().GetAttrByAddr(result)) return nullptr;
  } catch (const EKxException&) {
    return nullptr;
  }
  // The caller owns what it gets, so an address that did not move is returned as a copy.
  if (!moved) moved = SelectionAddrCopy(&address);
  return moved;
}

}  // namespace

// ---- TAttrSelectionContext ----

TAttrSelectionContext::TAttrSelectionContext(TASCList* list, std::unique_ptr<TOMAttrAddr> attr)
    : attr_(std::move(attr)) {
  SetOwnerList(list);
}

TAttrSelectionContext::~TAttrSelectionContext() { SetOwnerList(nullptr); }

// Moving to another list gives the context a new number, that of the slot Join finds there;
// without a list the number is 0. Setting the same list again keeps the number.
void TAttrSelectionContext::SetOwnerList(TASCList* list) {
  if (list_ == list) return;
  if (list_) list_->Leave(this);
  list_ = nullptr;
  number_ = 0;
  if (list) number_ = list->Join(this);
  list_ = list;
}

TCustomDataSource* TAttrSelectionContext::OwnerDS() const { return list_ ? list_->OwnerDS() : nullptr; }

void TAttrSelectionContext::SetAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_ = std::move(attr);
  // The path is derived from the address, so it must go with it; GetPath builds it again on the
  // next request.
  path_.reset();
  Touch();
}

// The pointer returned is good until the next SetAttr or LoadFrom. Without an attribute it is
// null.
const TAtomPath* TAttrSelectionContext::GetPath() {
  if (!path_ && attr_) path_ = AttrAddrToPath(*attr_);
  return path_.get();
}

// An equal value returns before Touch, as in the setters for the condition, both values, the
// object address and the text; SetAttr and SetMarkAttr do not compare. The range is not checked
// here, but LoadFrom refuses a kind above kMaxContextKind, so a larger one would not load back.
void TAttrSelectionContext::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Touch();
}

void TAttrSelectionContext::SetCondition(uint32_t code) {
  if (code == condition_) return;
  condition_ = code;
  Touch();
}

void TAttrSelectionContext::SetFirstValue(std::unique_ptr<TAtomValue> value) {
  if (SameAtom(first_.get(), value.get())) return;
  first_ = std::move(value);
  Touch();
}

void TAttrSelectionContext::SetSecondValue(std::unique_ptr<TAtomValue> value) {
  if (SameAtom(second_.get(), value.get())) return;
  second_ = std::move(value);
  Touch();
}

void TAttrSelectionContext::SetMarkAttr(std::unique_ptr<TOMAttrAddr> attr) {
  markAttr_ = std::move(attr);
  Touch();
}

void TAttrSelectionContext::SetObjectAddr(std::unique_ptr<TOMDObjAddr> address) {
  if (SameAddr(objectAddr_.get(), address.get())) return;
  objectAddr_ = std::move(address);
  Touch();
}

void TAttrSelectionContext::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  Touch();
}

int32_t TAttrSelectionContext::GetBoundTag() const {
  // An empty atom counts like a missing one. In slot 3, a context with only its second value
  // filled gives 3; with both empty it gives 0.
  const bool none = (!first_ || first_->IsEmpty()) && (!second_ || second_->IsEmpty());
  return none ? 0 : number_;
}

void TAttrSelectionContext::SaveTo(TObjMaker& record) const {
  record.SetInt(1, kind_);
  record.SetInt(2, number_);
  record.SetCardinal(3, condition_);
  // From here on a missing part is stored as an absent field, which LoadFrom reads as none. The
  // field numbers must match those in LoadFrom.
  if (attr_) record.SetCell(4, SelectionAddrCell(attr_.get()));
  if (markAttr_) record.SetCell(5, SelectionAddrCell(markAttr_.get()));
  if (first_) record.SetCell(6, WriteAtomValueToRecord(first_.get()));
  if (second_) record.SetCell(7, WriteAtomValueToRecord(second_.get()));
  if (objectAddr_) record.SetCell(8, SelectionAddrCell(objectAddr_.get()));
  if (!text_.empty()) record.SetStr(9, text_);
}

void TAttrSelectionContext::LoadFrom(const TObjMaker& record) {
  const int32_t kind = SelectionInt(record, 1);
  // Checked while still an int32_t: cast to uint8_t first, 256 would pass as 0.
  if (kind < 0 || kind > kMaxContextKind) RaiseDSRecordDamaged(DSFieldText(1));
  SelectionInt(record, 2);  // the number is the slot's; the field is only checked
  // A code with its top bit set reads as a negative INT and gets its value back from the cast: -1
  // becomes 4294967295.
  const uint32_t condition = static_cast<uint32_t>(SelectionInt(record, 3));
  auto attr = ReadDSAddrCell<TOMAttrAddr>(record.GetCell(4), 4);
  auto mark = ReadDSAddrCell<TOMAttrAddr>(record.GetCell(5), 5);
  auto first = SelectionAtom(record, 6);
  auto second = SelectionAtom(record, 7);
  auto object = ReadDSAddrCell<TOMDObjAddr>(record.GetCell(8), 8);
  const TCell* textCell = SelectionCellOfType(record, 9, CELL_STR);
  std::string text = textCell ? ReadStrCell(textCell) : std::string();
  // Everything that can raise on a damaged field is done by now; from here the context is only
  // overwritten.
  kind_ = static_cast<uint8_t>(kind);
  condition_ = condition;
  attr_ = std::move(attr);
  path_.reset();
  markAttr_ = std::move(mark);
  first_ = std::move(first);
  second_ = std::move(second);
  objectAddr_ = std::move(object);
  text_ = std::move(text);
  Touch();
}

// ---- TASCList ----

TASCList::~TASCList() { Clear(); }

void TASCList::Clear() {
  std::vector<TSlot> slots;
  // The slots are swapped out first, so the list is already empty while contexts are being
  // deleted.
  slots.swap(slots_);
  for (TSlot& slot : slots) {
    if (!slot.Context) continue;
    // Without this the destructor of a deleted context would call Leave on this list. Contexts
    // that joined by themselves are not deleted; they live on without a list.
    slot.Context->list_ = nullptr;
    slot.Context->number_ = 0;
    if (slot.Owned) delete slot.Context;
  }
}

// Numbers start at 1. A number out of range and an empty slot both give null.
TAttrSelectionContext* TASCList::Get(int32_t number) const {
  if (number < 1 || number > GetCount()) return nullptr;
  return slots_[static_cast<size_t>(number - 1)].Context;
}

// Takes the first empty slot: with 1 and 3 in use the context becomes 2, and with 1 to 3 in use a
// slot 4 is added. A context that joins this way stays its creator's to delete.
int32_t TASCList::Join(TAttrSelectionContext* context) {
  size_t i = 0;
  while (i < slots_.size() && slots_[i].Context) ++i;
  if (i == slots_.size()) slots_.emplace_back();
  slots_[i].Context = context;
  slots_[i].Owned = false;
  changed_ = true;
  return static_cast<int32_t>(i + 1);
}

void TASCList::Leave(TAttrSelectionContext* context) {
  for (TSlot& slot : slots_)
    if (slot.Context == context) slot = TSlot{};
  changed_ = true;
}

bool TASCList::IsChanged() const {
  if (changed_) return true;
  return std::any_of(slots_.begin(), slots_.end(), [](const TSlot& s) { return s.Context && s.Context->IsChanged(); });
}

// The value goes to the list and to each context in it, so passing true marks everything as
// changed.
void TASCList::ClearChanged(bool value) {
  changed_ = value;
  for (TSlot& slot : slots_)
    if (slot.Context) slot.Context->SetChanged(value);
}

void TASCList::SaveTo(TObjMaker& record) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const uint32_t field = static_cast<uint32_t>(i + 1);
    record.Enter(field);
    if (slots_[i].Context) slots_[i].Context->SaveTo(record);
    record.Leave();
    // An empty slot keeps its place as an empty sub-record.
    if (!record.GetCell(field)) record.SetCell(field, CreateNodeCell(0));
  }
}

PCell TASCList::Save() const {
  TObjMaker record;
  SaveTo(record);
  return record.ExtractObject(true);
}

void TASCList::Load(const TObjMaker& record) {
  const uint32_t count = record.GetFieldCount(0);
  // Read whole first: a damaged field leaves the list as it was.
  std::vector<std::unique_ptr<TAttrSelectionContext>> read(count);
  // The cast only meets the parameter type of CreateSub; the view is used here for reading.
  TObjMaker view(TObjMaker::CreateSub, const_cast<TObjMaker*>(&record), 0, 0);
  // Counts down to 1 with an unsigned field, so a count of 0 skips the loop.
  for (uint32_t field = count; field >= 1; --field) {
    const TCell* cell = record.GetCell(field);
    if (!cell) continue;
    if (GetCellType(cell) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(field));
    view.Enter(field);
    // An empty sub-record is how SaveTo writes an empty slot; the slot is kept and gets no
    // context.
    if (!view.IsEmpty() && view.GetFieldCount(0) > 0) {
      read[field - 1] = std::make_unique<TAttrSelectionContext>();
      read[field - 1]->LoadFrom(view);
    }
    view.Leave();
  }
  Clear();
  // Sized before any context is released, so storing one below needs no allocation that could fail
  // and lose it.
  slots_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!read[i]) continue;
    TAttrSelectionContext* context = read[i].release();
    // Set directly instead of through SetOwnerList, since Join would fill the first free slot.
    // With fields 1 and 3 in use the contexts must be numbered 1 and 3, not 1 and 2. The slot is
    // marked as owned, so Clear deletes the context.
    context->list_ = this;
    context->number_ = static_cast<int32_t>(i + 1);
    slots_[i] = TSlot{context, true};
  }
  changed_ = true;
}

void TASCList::LoadFromCell(const TCell* cell) {
  // The whole block is checked before a TObjMaker is put over the caller's cell, because Load goes
  // straight to the fields. The other two LoadFromCell methods work the same way.
  CheckDSRecordCell(cell);
  TObjMaker record(const_cast<PCell>(cell), false);
  Load(record);
}

// ---- TDSAttrOption ----

void TDSAttrOption::Touch() {
  // An option outside a list has nothing to mark; Add marks the list when the option joins.
  if (owner_) owner_->changed_ = true;
}

// The setters of an option mark the list even when the new value equals the old one.
void TDSAttrOption::SetAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_ = std::move(attr);
  Touch();
}

void TDSAttrOption::SetFirstFlag(bool value) {
  first_ = value;
  Touch();
}

void TDSAttrOption::SetValue(std::unique_ptr<TAtomValue> value) {
  value_ = std::move(value);
  Touch();
}

void TDSAttrOption::SetSecondFlag(bool value) {
  second_ = value;
  Touch();
}

void TDSAttrOption::SaveTo(TObjMaker& record) const {
  record.SetCell(1, SelectionAddrCell(attr_.get()));
  record.SetBool(2, first_);
  if (value_) record.SetCell(3, WriteAtomValueToRecord(value_.get()));
  // Written only when set; LoadFrom reads an absent field as false.
  if (second_) record.SetBool(4, true);
}

void TDSAttrOption::LoadFrom(const TObjMaker& record) {
  auto attr = ReadDSAddrCell<TOMAttrAddr>(record.GetCell(1), 1);
  const bool first = SelectionBool(record, 2);
  auto value = SelectionAtom(record, 3);
  const bool second = SelectionBool(record, 4);
  attr_ = std::move(attr);
  first_ = first;
  value_ = std::move(value);
  second_ = second;
  Touch();
}

// The copy has no owner until it is added to a list, so changing it before that marks no list.
std::unique_ptr<TDSAttrOption> TDSAttrOption::Clone() const {
  auto copy = std::make_unique<TDSAttrOption>(SelectionAddrCopy(attr_.get()));
  copy->first_ = first_;
  copy->value_ = TAtomValue::Clone(value_.get());
  copy->second_ = second_;
  return copy;
}

// ---- TDSAttrOptions ----

TDSAttrOptions::~TDSAttrOptions() = default;

// The list takes the option over, which must not be null. Options are held by pointer, so the
// reference stays good while the list grows and ends when the option is removed, dropped by Rebind
// or replaced by Load or Assign.
TDSAttrOption& TDSAttrOptions::Add(std::unique_ptr<TDSAttrOption> option) {
  option->owner_ = this;
  items_.push_back(std::move(option));
  changed_ = true;
  return *items_.back();
}

// Matches by identity and frees the option, so the caller's pointer is dead afterwards. An option
// that is not in this list is left alone.
void TDSAttrOptions::Remove(TDSAttrOption* option) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == option; });
  if (it == items_.end()) return;
  items_.erase(it);
  changed_ = true;
}

TDSAttrOption* TDSAttrOptions::Find(const TOMAttrAddr& attr) const {
  // Raised even when the list is empty: a class has to be set before the first search. The address
  // given is compared as it stands, without being retargeted to that class.
  if (!class_) RaiseKxError(kClassNotGiven);
  for (const auto& item : items_)
    if (SameAddr(item->GetAttr(), &attr)) return item.get();
  return nullptr;
}

void TDSAttrOptions::SetClass(TOMType* type) {
  // The same class returns at once without a new Rebind. A null class is stored and the options
  // stay as they are.
  if (type == class_) return;
  class_ = type;
  Rebind();
}

void TDSAttrOptions::Rebind() {
  if (!class_) return;
  const TOMTypeAddr& classAddr = class_->GetAddr();
  // Runs from the end so that an erase moves only options already handled: when item 1 of 0 to 2
  // goes, item 2 is done and item 0 comes next.
  for (size_t i = items_.size(); i-- > 0;) {
    TDSAttrOption& option = *items_[i];
    // An option without an address is dropped like one that does not resolve in the class.
    std::unique_ptr<TOMAttrAddr> bound = option.attr_ ? RetargetedOrNone(*option.attr_, classAddr) : nullptr;
    if (!bound) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      changed_ = true;
    } else if (!SameAddr(bound.get(), option.attr_.get())) {
      // Reached only when the address really differs, so binding again to a class that fits leaves
      // the mark alone.
      option.attr_ = std::move(bound);
      changed_ = true;
    }
  }
}

PCell TDSAttrOptions::Save() const {
  TObjMaker record;
  for (size_t i = 0; i < items_.size(); ++i) {
    record.Enter(static_cast<uint32_t>(i + 1));
    items_[i]->SaveTo(record);
    record.Leave();
  }
  return record.ExtractObject(true);
}

void TDSAttrOptions::Load(const TObjMaker& record) {
  const uint32_t count = record.GetFieldCount(0);
  std::vector<std::unique_ptr<TDSAttrOption>> read;
  TObjMaker view(TObjMaker::CreateSub, const_cast<TObjMaker*>(&record), 0, 0);
  for (uint32_t field = 1; field <= count; ++field) {
    const TCell* cell = record.GetCell(field);
    // A gap is damage here, while TASCList::Load accepts one as an empty slot.
    if (!cell || GetCellType(cell) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(field));
    view.Enter(field);
    auto option = std::make_unique<TDSAttrOption>();
    option->LoadFrom(view);
    view.Leave();
    read.push_back(std::move(option));
  }
  items_.clear();
  for (auto& option : read) {
    option->owner_ = this;
    items_.push_back(std::move(option));
  }
  // Cleared before Rebind, so after a load the mark tells whether binding to the class moved or
  // dropped an option.
  changed_ = false;
  Rebind();
}

void TDSAttrOptions::LoadFromCell(const TCell* cell) {
  CheckDSRecordCell(cell);
  TObjMaker record(const_cast<PCell>(cell), false);
  Load(record);
}

void TDSAttrOptions::Assign(const TDSAttrOptions& other) {
  // Assigning to itself would clear the items before they could be copied.
  if (&other == this) return;
  class_ = other.class_;
  items_.clear();
  for (const auto& item : other.items_) Add(item->Clone());
}

std::unique_ptr<TDSAttrOptions> TDSAttrOptions::Clone() const {
  auto copy = std::make_unique<TDSAttrOptions>();
  copy->Assign(*this);
  return copy;
}

// ---- TDSAttrProp / TDSSortingProps ----

void TDSAttrProp::SetFlag(bool value) {
  if (value == flag_) return;
  flag_ = value;
  if (owner_) owner_->changed_ = true;
}

void TDSSortingProps::SetDefaultAttr(std::unique_ptr<TOMAttrAddr> attr) {
  defaultAttr_ = std::move(attr);
  changed_ = true;
}

void TDSSortingProps::SetSecondAttr(std::unique_ptr<TOMAttrAddr> attr) {
  secondAttr_ = std::move(attr);
  changed_ = true;
}

void TDSSortingProps::SetFlag(bool value) {
  if (value == flag_) return;
  flag_ = value;
  changed_ = true;
}

int32_t TDSSortingProps::FindProp(const TOMAttrAddr& attr) const {
  for (size_t i = 0; i < props_.size(); ++i)
    if (SameAddr(props_[i]->GetAttr(), &attr)) return static_cast<int32_t>(i);
  return -1;
}

// Adds an entry with its flag unset by any caller when the attribute has none, and marks the
// properties changed; FindProp looks without adding. The reference holds until Load or Assign
// replaces the entries.
TDSAttrProp& TDSSortingProps::GetProp(const TOMAttrAddr& attr) {
  const int32_t at = FindProp(attr);
  if (at >= 0) return *props_[static_cast<size_t>(at)];
  props_.push_back(std::make_unique<TDSAttrProp>(this, SelectionAddrCopy(&attr)));
  changed_ = true;
  return *props_.back();
}

void TDSSortingProps::SaveTo(TObjMaker& record) const {
  if (defaultAttr_) record.SetCell(1, SelectionAddrCell(defaultAttr_.get()));
  if (secondAttr_) record.SetCell(2, SelectionAddrCell(secondAttr_.get()));
  record.SetBool(3, flag_);
  // Without entries field 4 is left out, which Load reads as an empty list.
  if (props_.empty()) return;
  record.Enter(4);
  for (size_t i = 0; i < props_.size(); ++i) {
    record.Enter(static_cast<uint32_t>(i + 1));
    record.SetCell(1, SelectionAddrCell(props_[i]->GetAttr()));
    record.SetBool(2, props_[i]->GetFlag());
    record.Leave();
  }
  record.Leave();
}

PCell TDSSortingProps::Save() const {
  TObjMaker record;
  SaveTo(record);
  return record.ExtractObject(true);
}

void TDSSortingProps::Load(const TObjMaker& record) {
  auto defaultAttr = ReadDSAddrCell<TOMAttrAddr>(record.GetCell(1), 1);
  auto secondAttr = ReadDSAddrCell<TOMAttrAddr>(record.GetCell(2), 2);
  const bool flag = SelectionBool(record, 3);
  std::vector<std::unique_ptr<TDSAttrProp>> props;
  if (SelectionCellOfType(record, 4, CELL_NODE)) {
    TObjMaker view(TObjMaker::CreateSub, const_cast<TObjMaker*>(&record), 4, 0);
    const uint32_t count = view.GetFieldCount(0);
    for (uint32_t field = 1; field <= count; ++field) {
      const TCell* cell = view.GetCell(field);
      if (!cell) continue;
      if (GetCellType(cell) != CELL_NODE) RaiseDSRecordDamaged(DSFieldText(field));
      view.Enter(field);
      auto attr = ReadDSAddrCell<TOMAttrAddr>(view.GetCell(1), 1);
      // Read before the entry can be skipped, so a damaged flag raises even when the entry has no
      // attribute.
      const bool entryFlag = SelectionBool(view, 2);
      view.Leave();
      // Entries without an attribute are skipped and the rest close up: if the second of three
      // lacks one, the third lands at index 1.
      if (!attr) continue;
      auto prop = std::make_unique<TDSAttrProp>(this, std::move(attr));
      // Set directly because SetFlag would mark this object changed, while a later entry may still
      // raise and leave it as it was.
      prop->flag_ = entryFlag;
      props.push_back(std::move(prop));
    }
  }
  defaultAttr_ = std::move(defaultAttr);
  secondAttr_ = std::move(secondAttr);
  flag_ = flag;
  // The change mark is left as it was before the load.
  props_ = std::move(props);
}

void TDSSortingProps::LoadFromCell(const TCell* cell) {
  CheckDSRecordCell(cell);
  TObjMaker record(const_cast<PCell>(cell), false);
  Load(record);
}

void TDSSortingProps::Assign(const TDSSortingProps& other) {
  if (&other == this) return;
  defaultAttr_ = SelectionAddrCopy(other.defaultAttr_.get());
  secondAttr_ = SelectionAddrCopy(other.secondAttr_.get());
  flag_ = other.flag_;
  props_.clear();
  for (const auto& prop : other.props_) {
    props_.push_back(std::make_unique<TDSAttrProp>(this, SelectionAddrCopy(prop->GetAttr())));
    props_.back()->flag_ = prop->flag_;
  }
  changed_ = true;
}

std::unique_ptr<TDSSortingProps> TDSSortingProps::Clone() const {
  auto copy = std::make_unique<TDSSortingProps>();
  copy->Assign(*this);
  // Assign has marked the copy as changed; a clone starts out unmarked.
  copy->changed_ = false;
  return copy;
}

void TDSSortingProps::Rebind(const TOMTypeAddr& classAddr) {
  auto rebind = [&](std::unique_ptr<TOMAttrAddr>& attr) {
    if (!attr) return;
    std::unique_ptr<TOMAttrAddr> moved;
    try {
      moved = RetargetAttrAddr(*attr, classAddr);
    } catch (const EKxException&) {
      return;  // an address the class cannot take stays as it was
    }
    // An empty result means there was nothing to move, and an equal address is not worth a change
    // mark.
    if (moved && !SameAddr(moved.get(), attr.get())) {
      attr = std::move(moved);
      changed_ = true;
    }
  };
  rebind(defaultAttr_);
  rebind(secondAttr_);
  // Entries keep their order and flags; only their addresses move, and none is dropped.
  for (auto& prop : props_) rebind(prop->attr_);
}

}  // namespace kx
