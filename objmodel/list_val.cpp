// List views of the object-model core: the list interface's shared operations, the cached current
// element, and the list kept inside its object (objmodel/value_views.h).
#include <algorithm>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/string_tools.h"
#include "objmodel/hds_point.h"
#include "objmodel/value_views.h"

namespace kx {

namespace {

// Part numbers start at 1 because a route step of 0 is not appended.
constexpr int32_t kInnerKeyPart = 1;
constexpr int32_t kInnerDataPart = 2;

// Fill kinds that hold no value: never written and written empty.
constexpr bool IsNoListValue(uint8_t kind) { return kind == kFlagAbsent || kind == kFlagEmpty; }

// A line split at CR, LF or CR LF; no empty last line for a text ending with a break.
std::vector<std::string_view> ListTextLines(std::string_view text) {
  // The pieces are views into text, so text must outlive them. "a\r\n\r\nb\n" gives "a", an empty
  // line and "b".
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The loop also visits the end of the text, so a last line without a break is still collected.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i < text.size() || i > start) lines.push_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

// The data of an atom as stored in a list cell: its raw bytes, kind 1, or no bytes and kind 2.
void AtomCellData(const TAtomValue* atom, std::string& bytes, uint8_t& kind) {
  const void* data = TAtomValue::GetDataPtr(atom);
  const int32_t size = TAtomValue::GetDataSize(atom);
  if (data && size > 0) {
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    kind = kFlagPresent;
  } else {
    bytes.clear();
    kind = kFlagEmpty;
  }
}

}  // namespace

// ---- TListVal ----

void TListVal::Insert(const TAtomValue* key, const TAtomValue& data) {
  if (KeyUnique && key && !key->IsEmpty() && ContainsKey(*key))
    ValueViewServices().ListUniqueViolation(*this, *key, data);
}

// A negative saved position is not put back, because TInnerListVal::SetPosition raises for it; the
// list then stays where the walk ended.
void TListVal::RestorePosition(int32_t position) {
  if (position >= 0) SetPosition(position);
}

std::string TListVal::GetText() const {
  // The walk moves the list's own cursor, hence the cast; the saved position goes back both on
  // success and when reading an element raises.
  auto* self = const_cast<TListVal*>(this);
  const int32_t n = self->Count();
  std::string text = Format("Count=%d", {n});
  if (n == 0) return text;
  const int32_t saved = self->GetPosition();
  text += "\r\n";
  try {
    self->First();
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) self->MoveBy(1);
      const TAtomValue* key = self->GetKey();
      const TAtomValue* data = self->GetData();
      text += Format("%s  /  %s", {key ? key->GetText() : std::string("[nil]"),
                                       data ? data->GetText() : std::string("[nil]")});
      text += "\r\n";
    }
  } catch (...) {
    self->RestorePosition(saved);
    throw;
  }
  self->RestorePosition(saved);
  return text;
}

// Each line holds the data, then optionally a tab and the key: "5\tA" is data 5 with key A.
// Without a tab the data is not trimmed and a keyed list gets an empty key text. Elements already
// in the list stay.
void TListVal::SetText(std::string_view text) {
  struct TParsed {
    std::unique_ptr<TAtomValue> Key;
    std::unique_ptr<TAtomValue> Data;
  };
  // All lines are converted before the first Insert, so a line that an atom rejects leaves the
  // list unchanged.
  std::vector<TParsed> parsed;
  for (std::string_view line : ListTextLines(text)) {
    std::string dataText, keyText;
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
      dataText = Trim(line.substr(0, tab));
      keyText = Trim(line.substr(tab + 1));
    } else {
      dataText = std::string(line);
    }
    TParsed pair;
    pair.Data = NewDataAtom(false);
    pair.Data->SetText(dataText);
    if (HasKey()) {
      pair.Key = NewKeyAtom(false);
      pair.Key->SetText(keyText);
    }
    parsed.push_back(std::move(pair));
  }
  for (TParsed& pair : parsed) Insert(pair.Key.get(), *pair.Data);
}

void TListVal::AssignContext(const TCustomVal& source) {
  TUnitaryVal::AssignContext(source);
  if (const auto* list = dynamic_cast<const TListVal*>(&source)) {
    KeyType = list->KeyType;
    KeyComplex = list->KeyComplex;
    KeyUnique = list->KeyUnique;
  }
}

void TListVal::MakeEmpty() {
  while (Count() > 0) {
    // DeleteCurrent needs a valid position, so the cursor is put on the first element before each
    // removal.
    First();
    DeleteCurrent();
  }
}

// With 3 elements positions 0 to 2 are valid; -1 (nothing selected) and 3 (past the end) are not.
bool TListVal::IsValidPosition() {
  const int32_t n = Count();
  const int32_t p = GetPosition();
  return n != 0 && p >= 0 && p <= n - 1;
}

// With fill the new atom starts as a copy of the current element's data. The caller owns it,
// unlike the atom GetData returns.
std::unique_ptr<TAtomValue> TListVal::NewDataAtom(bool fill) {
  if (!Type) RaiseKxError(kViewWithoutAtom);
  std::unique_ptr<TAtomValue> atom = ValueViewServices().CreateTypeAtom(*Type, Complex);
  if (fill)
    if (const TAtomValue* current = GetData()) atom->Assign(*current);
  return atom;
}

std::unique_ptr<TAtomVal> TListVal::NewDataView(bool fill) {
  auto view = std::make_unique<TAtomVal>(NewDataAtom(fill), Type);
  view->Complex = Complex;
  view->Method = Method;
  return view;
}

std::unique_ptr<TAtomVal> TListVal::NewDataViewFrom(std::unique_ptr<TAtomValue> atom) {
  // A throwaway atom is made first and then replaced, so Type must be set here too.
  std::unique_ptr<TAtomVal> view = NewDataView(false);
  view->SetValue(std::move(atom));
  return view;
}

std::unique_ptr<TAtomVal> TListVal::NewDataViewFrom(const TAtomValue& atom) {
  std::unique_ptr<TAtomVal> view = NewDataView(false);
  // Copies the value into the view's own atom, so the caller's atom stays independent, unlike in
  // the overload that takes the atom over.
  view->GetValue()->Assign(atom);
  return view;
}

std::unique_ptr<TAtomValue> TListVal::NewKeyAtom(bool fill) {
  // A list without a key type has no key atom; callers must expect null.
  if (!KeyType) return nullptr;
  std::unique_ptr<TAtomValue> atom = ValueViewServices().CreateTypeAtom(*KeyType, KeyComplex);
  if (fill)
    if (const TAtomValue* current = GetKey()) atom->Assign(*current);
  return atom;
}

std::unique_ptr<TAtomVal> TListVal::NewKeyView(bool fill) {
  auto view = std::make_unique<TAtomVal>(NewKeyAtom(fill), KeyType);
  view->Complex = KeyComplex;
  view->Method = Method;
  return view;
}

void TListVal::DeleteByKeyData(const TAtomValue* key, const TAtomValue& data, bool mustExist) {
  // Mode 0 stops with the cursor on the first match, which is the element DeleteCurrent then
  // removes.
  if (Find(0, key, &data))
    DeleteCurrent();
  else if (mustExist)
    RaiseKxError(kElementNotFound);
}

// Tells whether the cursor advanced by one. With 3 elements and position 2, the non-strict form
// goes to position 3, past the end, and returns true; the strict form stays at 2 and returns
// false.
bool MoveListValNext(TListVal& list, bool strict) {
  if (!strict) {
    const int32_t n = list.Count();
    if (n > 0 && list.GetPosition() == n - 1) {
      list.SetPosition(n);
      return true;
    }
  }
  return list.MoveBy(1) == 1;
}

bool MoveListValPrev(TListVal& list) { return list.MoveBy(-1) == -1; }

// ---- TListValEx ----

const TAtomValue* TListValEx::GetData() {
  if (!dataAtom_) dataAtom_ = NewDataAtom(false);
  const int32_t position = GetPosition();
  // A negative position is reloaded each time, since -1 also marks an empty cache.
  if (dataCachePosition_ != position || position < 0) {
    // The mark is cleared before loading, so a load that raises does not leave a half-filled atom
    // looking current.
    dataCachePosition_ = -1;
    LoadCurrentData(*dataAtom_);
    dataCachePosition_ = position;
  }
  return dataAtom_.get();
}

// Keys have their own cached position, so reading only the data never loads the key.
const TAtomValue* TListValEx::GetKey() {
  if (!HasKey()) return nullptr;
  if (!keyAtom_) keyAtom_ = NewKeyAtom(false);
  const int32_t position = GetPosition();
  if (keyCachePosition_ != position || position < 0) {
    keyCachePosition_ = -1;
    LoadCurrentKey(*keyAtom_);
    keyCachePosition_ = position;
  }
  return keyAtom_.get();
}

void TListValEx::Insert(const TAtomValue* key, const TAtomValue& data) {
  TListVal::Insert(key, data);
  // An insertion can put another element at the cached position, so both cached atoms must be read
  // again.
  InvalidateCaches();
}

void TListValEx::Release() {
  TListVal::Release();
  // The atoms are dropped as well as the positions, so the next read creates them from the types
  // set at that time.
  dataAtom_.reset();
  keyAtom_.reset();
  InvalidateCaches();
}

// ---- TInnerListVal ----

TInnerListVal::TInnerListVal() = default;
TInnerListVal::~TInnerListVal() = default;

std::unique_ptr<TInnerListVal> TInnerListVal::Create() { return ValueViewServices().CreateInnerList(); }

// The view works directly on the point's container, so its writes change the caller's data. With
// take the caller's variable gives up its point; otherwise the view holds a clone, which for an
// HDSPPtr must not outlive the original.
std::unique_ptr<TInnerListVal> TInnerListVal::CreateOnPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  auto view = std::make_unique<TInnerListVal>();
  view->LoadFromPoint(point, take);
  return view;
}

std::unique_ptr<TInnerListVal> TInnerListVal::CreateEmpty() {
  auto view = std::make_unique<TInnerListVal>();
  view->point_ = HDSPPtr::Create(true);
  return view;
}

// The cells are copied into a container the view owns, so later changes on either side do not
// reach the other.
std::unique_ptr<TInnerListVal> TInnerListVal::CreateCopyOf(THDSPoint& point) {
  std::unique_ptr<TInnerListVal> view = CreateEmpty();
  CopyTree(point, *view->point_);
  return view;
}

// Writers call this first; a list that was never loaded, or was released, then gets a container of
// its own.
void TInnerListVal::EnsurePoint() {
  if (!point_) point_ = HDSPPtr::Create(true);
}

// One child slot of the NODE is one element. A leaf of type 6 has kind 6 & 3 = 2 and counts as an
// empty list, while a leaf holding a value raises.
int32_t TInnerListVal::Count() {
  if (!point_) return 0;
  const TCell* cell = point_->GetCell();
  if (!cell) return 0;
  if (GetCellType(cell) == CELL_NODE) return static_cast<int32_t>(point_->GetChildCount());
  // A leaf that holds no value is a list written empty.
  if (IsNoListValue(static_cast<uint8_t>(GetCellType(cell) & kFlagKindMask))) return 0;
  RaiseKxError(kInnerListNotNode);
}

void TInnerListVal::SetPosition(int32_t position) {
  // Count itself is allowed as the position past the end, which MoveListValNext uses.
  if (position < 0 || position > Count()) RaiseKxError(kCannotSetPosition);
  position_ = position;
}

// Slots count from 1 and positions from 0, hence slot - 1 in the messages. A missing element or
// part returns false with kind 0; a cell of the wrong shape raises.
bool TInnerListVal::ReadElementPart(int32_t slot, int32_t part, std::string& data, uint8_t& kind) {
  data.clear();
  kind = kFlagAbsent;
  const TCell* element = point_ ? point_->GetCell(slot) : nullptr;
  if (!element) return false;
  if (GetCellType(element) != CELL_NODE) RaiseKxErrorFmt(kInnerListSlotNotNode, {slot - 1});
  // A key cell in a list without a key type means the stored data and the declared type disagree,
  // so it raises instead of dropping the key.
  if (!HasKey() && point_->GetCell(slot, kInnerKeyPart)) RaiseKxErrorFmt(kInnerListKeyInKeyless, {slot - 1});
  const TCell* cell = point_->GetCell(slot, part);
  if (!cell) return false;
  if (GetCellType(cell) == CELL_NODE) RaiseKxErrorFmt(kInnerListCellNotLeaf, {slot - 1});
  kind = static_cast<uint8_t>(GetCellType(cell) & kFlagKindMask);
  uint32_t size = 0;
  if (const uint8_t* bytes = point_->GetData(size, slot, part)) data.assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

void TInnerListVal::LoadPart(int32_t part, TAtomValue& atom) {
  std::string data;
  uint8_t kind = kFlagAbsent;
  const int32_t n = Count();
  // Outside the elements nothing is read, so kind stays 0 and the atom ends up empty.
  if (position_ >= 0 && position_ < n) ReadElementPart(position_ + 1, part, data, kind);
  try {
    atom.SetData(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
  } catch (const EKxException& e) {
    // The error is raised again with the position, so the message names the element that could not
    // be converted.
    RaiseKxErrorFmt(kListElementUnreadable, {position_, std::string(e.what())});
  }
  if (IsNoListValue(kind)) atom.SetEmpty(true);
}

void TInnerListVal::LoadCurrentData(TAtomValue& atom) { LoadPart(kInnerDataPart, atom); }

void TInnerListVal::LoadCurrentKey(TAtomValue& atom) { LoadPart(kInnerKeyPart, atom); }

void TInnerListVal::WriteElement(int32_t slot, const std::string* key, uint8_t keyKind, const std::string& data,
                                 uint8_t dataKind) {
  // An empty leaf first replaces whatever the slot held; the parts then make it a NODE again.
  point_->WriteDataKind(nullptr, 0, kFlagEmpty, slot);
  // Without a key no key cell is written, because ReadElementPart refuses one in a keyless list.
  if (key) point_->WriteDataKind(key->data(), static_cast<uint32_t>(key->size()), keyKind, slot, kInnerKeyPart);
  point_->WriteDataKind(data.data(), static_cast<uint32_t>(data.size()), dataKind, slot, kInnerDataPart);
}

// Places the element after the last key that is less or equal, so equal keys keep their order of
// insertion. Inserting B into A, C gives p = 1: C is rewritten from slot 2 to slot 3, then B goes
// into slot 2.
void TInnerListVal::Insert(const TAtomValue* key, const TAtomValue& data) {
  TListValEx::Insert(key, data);
  EnsurePoint();
  const int32_t n = Count();
  // Every element is read (and so checked) before the first write.
  struct TElement {
    std::string Key, Data;
    uint8_t KeyKind = 0, DataKind = 0;
    bool HasKeyCell = false;
  };
  Find(3, key, nullptr);
  const int32_t p = position_ < 0 ? 0 : position_;
  std::vector<TElement> moved(static_cast<size_t>(n - p));
  for (int32_t i = p; i < n; ++i) {
    TElement& e = moved[static_cast<size_t>(i - p)];
    e.HasKeyCell = ReadElementPart(i + 1, kInnerKeyPart, e.Key, e.KeyKind);
    ReadElementPart(i + 1, kInnerDataPart, e.Data, e.DataKind);
  }
  std::string keyBytes, dataBytes;
  uint8_t keyKind = 0, dataKind = 0;
  AtomCellData(key, keyBytes, keyKind);
  AtomCellData(&data, dataBytes, dataKind);
  for (int32_t i = n - 1; i >= p; --i) {
    const TElement& e = moved[static_cast<size_t>(i - p)];
    // Element i lived in slot i + 1, so it moves to i + 2. Kind 0 is turned into 2 because an
    // absent value is never written.
    WriteElement(i + 2, e.HasKeyCell ? &e.Key : nullptr, e.KeyKind, e.Data,
                 e.DataKind == kFlagAbsent ? kFlagEmpty : e.DataKind);
  }
  WriteElement(p + 1, key ? &keyBytes : nullptr, keyKind, dataBytes, dataKind);
  position_ = p;
  InvalidateCaches();  // the search above cached elements that have moved since
}

void TInnerListVal::DeleteCurrent() {
  if (!IsValidPosition()) RaiseKxError(kNoCurrentListElement);
  TListValEx::DeleteCurrent();
  // Later slots move down, so the same position now names the following element, or equals Count
  // when the last one was removed.
  point_->DeleteAt(position_ + 1);
}

// Modes 0 and 1 look for the first and last equal element; modes 2 and 3 report only through the
// position and always return false. For key 20 in 10, 20, 20, 30 the position becomes 1, 2, 0 and
// 3 for modes 0 to 3.
bool TInnerListVal::Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) {
  if (mode < 0 || mode > 3) RaiseCaseOutOfRange("Mode");
  const TOperation keyOperation = mode <= 1 ? coEqual : mode == 2 ? coLess : coLessEqual;
  const int32_t n = Count();
  int32_t match = -1;
  for (int32_t i = 0; i < n; ++i) {
    // GetKey and GetData read at the cursor, so the search moves it; a failed search in mode 0 or
    // 1 leaves it on the last element.
    position_ = i;
    // With nothing to compare no element matches, so mode 3 ends at position 0, where Insert puts
    // an element that has no key.
    if (!key && !data) continue;
    if (key && !TAtomValue::CompareWithOperation(GetKey(), keyOperation, key)) continue;
    if (data && !TAtomValue::CompareWithOperation(GetData(), coEqual, data)) continue;
    match = i;
    if (mode == 0) return true;
  }
  switch (mode) {
    case 1:
      if (match < 0) return false;
      position_ = match;
      return true;
    case 2:
      position_ = match < 0 ? 0 : match;
      return false;
    case 3:
      position_ = match < 0 ? 0 : match + 1;
      return false;
    default:
      return false;
  }
}

int32_t TInnerListVal::MoveBy(int32_t n) {
  const int32_t count = Count();
  if (count == 0) return 0;
  const int32_t old = position_;
  // The sum is made in 64 bits so that a large n cannot overflow. With 5 elements, moving by 4
  // from position 3 stops at 4 and returns 1, the distance really moved.
  position_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{old} + n, 0, count - 1));
  return position_ - old;
}

void TInnerListVal::First() {
  // An empty list raises here, so callers check Count first.
  if (Count() == 0) RaiseKxError(kListCountZero);
  position_ = 0;
}

void TInnerListVal::Last() {
  const int32_t n = Count();
  if (n == 0) RaiseKxError(kListCountZero);
  position_ = n - 1;
}

void TInnerListVal::PushPosition() {
  if (!stack_) stack_ = std::make_unique<std::vector<int32_t>>();
  // Only the number is saved: an insertion or removal before PopPosition can make it name another
  // element.
  stack_->push_back(position_);
}

void TInnerListVal::PopPosition() {
  if (!stack_ || stack_->empty()) RaiseKxError(kPositionStackEmpty);
  // Set directly, not through SetPosition, so a saved -1 can come back too; the number is not
  // checked against Count.
  position_ = stack_->back();
  stack_->pop_back();
}

void TInnerListVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  if (take)
    point_ = std::move(point);
  else
    point_ = point->Clone();
  position_ = -1;
  // Without this, an atom cached from the previous container could be returned for the same
  // position in the new one.
  InvalidateCaches();
}

void TInnerListVal::SaveToPoint(THDSPoint& point) {
  // The clone shares the container, so the view writes into the caller's data while the caller
  // keeps its point.
  std::unique_ptr<THDSPoint> target = point.Clone();
  std::unique_ptr<TInnerListVal> view = CreateOnPoint(target, true);
  view->Assign(*this, true);
}

void TInnerListVal::Assign(const TCustomVal& source, bool deep) {
  AssignContext(source);
  EnsurePoint();
  // Walking the source moves its cursor, hence the cast; the cursor is not put back afterwards.
  auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(&source));
  // Assigning a list to itself stops here, as the loop would otherwise insert into the list it is
  // walking.
  if (!list || list == this || list->Count() == 0) return;
  list->First();
  do Insert(list->GetKey(), *list->GetData());
  while (MoveListValNext(*list));
  (void)deep;
}

void TInnerListVal::Release() {
  TListValEx::Release();
  // With the point gone Count returns 0, and the next Insert starts a new container.
  point_.reset();
  stack_.reset();
  position_ = -1;
}

std::unique_ptr<TOuterListVal> TOuterListVal::Create(uint32_t idl) { return ValueViewServices().CreateOuterList(idl); }

}  // namespace kx
