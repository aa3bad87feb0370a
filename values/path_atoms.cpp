/*
 * Implements values made of id and index pairs, of raw bytes, or of a handle to a live object. The
 * shared path code in TAtomCustomPath works through Items and ResizeBlock, so a plain path and a
 * data address differ mainly in where their elements lie: a data address keeps its header in slot
 * 0 of a TPathItemBlock and the elements behind it. For both, count_ must match the stored
 * elements, so code that changes the storage also sets count_. Path comparisons return 0 for less,
 * 1 for equal and 2 for greater.
 */
#include "values/path_atoms.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/conversion.h"
#include "foundation/format.h"
#include "platform/byte_order.h"
#include "values/object_handles.h"

namespace kx {

namespace {
bool CanParseFloatPattern(std::string_view text) { return MatchesFloatPattern(text); }

uint8_t CompareUnsigned(uint32_t a, uint32_t b) { return a < b ? 0 : a == b ? 1 : 2; }

// A run of decimal digits read as an unsigned 32-bit number; the integer conversion error for an
// empty run or a number beyond 32 bits.
uint32_t DigitRunToNumber(std::string_view run) {
  // Ten digits suffice for 4294967295, so a longer run is refused even if it only has leading
  // zeros. 4294967296 passes the length test and fails the range test.
  int64_t v = -1;
  if (run.empty() || run.size() > 10 || !TryStrToInt64(run, v) || v > std::numeric_limits<uint32_t>::max())
    throw EConvertError("'" + std::string(run) + "' is not a valid integer value");
  return static_cast<uint32_t>(v);
}
}  // namespace

constinit const TAtomClass TAtomCustomPath::Class{"TAtomCustomPath", &TAtomValue::Class, nullptr,
                                                  &CanParseAnyText, false, 0, nullptr};
constinit const TAtomClass TAtomPath::Class{"TAtomPath", &TAtomCustomPath::Class, &NewAtomOf<TAtomPath>,
                                            &CanParseAnyText, false, 0, nullptr};
constinit const TAtomClass TAtomDataAddr::Class{"TAtomDataAddr", &TAtomCustomPath::Class,
                                                &NewAtomOf<TAtomDataAddr>, &CanParseAnyText, false, 0, nullptr};
constinit const TAtomClass TAtomExternal::Class{"TAtomExternal", &TAtomValue::Class, &NewAtomOf<TAtomExternal>,
                                                &CanParseAnyText, false, 0, nullptr};
constinit const TAtomClass TAtomObjectRef::Class{"TAtomObjectRef", &TAtomValue::Class,
                                                 &NewAtomOf<TAtomObjectRef>, &CanParseFloatPattern, false, 0,
                                                 nullptr};

// ---- TAtomCustomPath ----
void TAtomCustomPath::CheckPosition(int32_t position) const {
  if (position < 1 || position > count_) RaiseKxError(kBadPathPosition);
}

TPathItem TAtomCustomPath::GetItem(int32_t position) const {
  CheckPosition(position);
  return Items()[position - 1];
}

void TAtomCustomPath::SetCount(int32_t count) {
  if (count < 0) RaiseKxError(kBadPathPosition);
  if (count == count_) return;
  ResizeBlock(count);  // may throw bad_alloc before anything changed
  count_ = count;
  if (count != 0) MarkFilled();
}

void TAtomCustomPath::SetItem(int32_t position, const TPathItem& item) {
  CheckPosition(position);
  Items()[position - 1] = item;
}

void TAtomCustomPath::SetIndex(int32_t position, uint32_t index) {
  CheckPosition(position);
  Items()[position - 1].Index = index;
}

void TAtomCustomPath::SetId(int32_t position, uint32_t id) {
  CheckPosition(position);
  Items()[position - 1].Id = id;
}

void TAtomCustomPath::AddItem(const TPathItem& item) {
  SetCount(count_ + 1);
  Items()[count_ - 1] = item;
  MarkFilled();
}

void TAtomCustomPath::DeleteItem(int32_t) { RaiseKxError(kEmptyLower); }

// An index of 0 is left out, and TAtomPath::SetText stores 0 where no index follows, so a path's
// text reads back as the same elements.
std::string TAtomCustomPath::PathText() const {
  std::string s;
  const TPathItem* items = Items();
  for (int32_t i = 0; i < count_; ++i) {
    if (i > 0) s += '/';
    s += std::to_string(items[i].Id);
    if (items[i].Index != 0) s += '.' + std::to_string(items[i].Index);
  }
  return s;
}

uint8_t TAtomCustomPath::ComparePath(const TAtomCustomPath& other) const {
  // Length outranks content: path 9 is less than path 1/1, since it has fewer elements.
  if (count_ != other.count_) return count_ < other.count_ ? 0 : 2;
  const TPathItem* a = Items();
  const TPathItem* b = other.Items();
  for (int32_t i = 0; i < count_; ++i) {
    if (a[i].Id != b[i].Id) return CompareUnsigned(a[i].Id, b[i].Id);
    if (a[i].Index != b[i].Index) return CompareUnsigned(a[i].Index, b[i].Index);
  }
  return 1;
}

// ---- TAtomPath ----
std::unique_ptr<TAtomPath> TAtomPath::CreateFromIds(std::span<const uint32_t> ids,
                                                    std::span<const uint32_t> indexes) {
  auto path = std::make_unique<TAtomPath>();
  for (std::size_t i = 0; i < ids.size(); ++i) path->Add(ids[i], i < indexes.size() ? indexes[i] : 0);
  return path;
}

void TAtomPath::PutData(const void* data, int32_t size) {
  if (!data || size <= 0) {
    items_.clear();
    count_ = 0;
    return;
  }
  // A remainder below 8 bytes is dropped: 20 bytes give two elements. The copy is complete before
  // items_ is replaced, so data may point into the old elements.
  std::vector<TPathItem> items(static_cast<std::size_t>(size / 8));
  if (!items.empty()) std::memcpy(items.data(), data, items.size() * 8);
  items_ = std::move(items);
  count_ = static_cast<int32_t>(items_.size());
}

void TAtomPath::SetText(std::string_view text) {
  // Read everything first so that a failure leaves the path as it was.
  std::vector<TPathItem> items;
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return text.substr(start, i - start);
  };
  // "12/7.3" gives {12, 0}, then skips the slash, reads 7 and finds a point, so 3 becomes the
  // index: {7, 3}.
  for (;;) {
    const std::string_view run = digits();
    // An empty run ends the reading without an error, so "12/" gives one element and an empty text
    // gives an empty path.
    if (run.empty()) break;
    items.push_back({DigitRunToNumber(run), 0});
    if (i < text.size() && text[i] == '.') {
      ++i;
      items.back().Index = DigitRunToNumber(digits());
    }
    if (i < text.size() && text[i] == '/') ++i;
    else break;
  }
  items_ = std::move(items);
  count_ = static_cast<int32_t>(items_.size());
  if (count_ != 0) MarkFilled();
}

void TAtomPath::InsertItem(int32_t, const TPathItem& item) {
  items_.insert(items_.begin(), item);
  count_ = static_cast<int32_t>(items_.size());
  MarkFilled();
}

// ---- TPathItemBlock ----
void TPathItemBlock::resize(std::size_t count) {
  if (count <= kInline) {
    if (size_ > kInline) {
      std::copy_n(heap_.data(), count, inline_);
      heap_.clear();
    } else {
      // Slots past size_ can hold old values from before a shrink, so growth must clear them.
      for (std::size_t i = size_; i < count; ++i) inline_[i] = TPathItem{};
    }
  } else {
    if (size_ <= kInline) heap_.assign(inline_, inline_ + size_);
    heap_.resize(count);
  }
  // size_ changes last because data() picks the storage by it; if a heap allocation throws, the
  // old size still goes with the old storage.
  size_ = count;
}

void TPathItemBlock::assign(const void* bytes, std::size_t count) {
  const auto* first = static_cast<const uint8_t*>(bytes);
  const auto* own = reinterpret_cast<const uint8_t*>(data());
  // True when the source and this block's current items overlap by even one byte. Resizing heap_
  // could then free or overwrite the source, so the bytes are copied out first; the inner call
  // sees separate memory and does not recurse again.
  if (count > 0 && first < own + size_ * sizeof(TPathItem) && own < first + count * sizeof(TPathItem)) {
    std::vector<TPathItem> copy(count);  // the bytes lie in this block: taken apart first
    std::memcpy(copy.data(), bytes, count * sizeof(TPathItem));
    assign(copy.data(), count);
    return;
  }
  if (count <= kInline) {
    heap_.clear();
    if (count > 0) std::memcpy(inline_, bytes, count * sizeof(TPathItem));
  } else {
    heap_.resize(count);
    std::memcpy(heap_.data(), bytes, count * sizeof(TPathItem));
  }
  size_ = count;
}

// Only the first size_ items count; leftovers in the inline slots beyond them are not compared.
bool operator==(const TPathItemBlock& a, const TPathItemBlock& b) {
  return a.size_ == b.size_ && std::equal(a.data(), a.data() + a.size_, b.data());
}

// ---- TAtomDataAddr ----
std::unique_ptr<TAtomDataAddr> TAtomDataAddr::CreateForObject(uint32_t objectId) {
  auto addr = std::make_unique<TAtomDataAddr>();
  addr->SetObjectID(objectId);
  return addr;
}

// Slot 0 exists in any state: the constructor makes one item, ResizeBlock adds one to the count,
// and PutData refuses or resets what would leave none.
void TAtomDataAddr::SetObjectID(uint32_t id) {
  block_[0].Id = id;
  MarkFilled();
}

void TAtomDataAddr::SetRelation(uint32_t relation) {
  block_[0].Index = relation;
  MarkFilled();
}

uint8_t TAtomDataAddr::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomDataAddr&>(other);
  if (GetObjectID() != o.GetObjectID()) return CompareUnsigned(GetObjectID(), o.GetObjectID());
  if (GetRelation() != o.GetRelation()) return CompareUnsigned(GetRelation(), o.GetRelation());
  return ComparePath(o);
}

void TAtomDataAddr::PutData(const void* data, int32_t size) {
  if (!data || size <= 0) {
    // Going through 0 makes the second resize clear the header; resize(1) alone would keep the old
    // object id and relation.
    block_.resize(0);
    block_.resize(1);
    count_ = 0;
    return;
  }
  if (size < 8) RaiseKxError(kBadDataSize);
  // At least one item results, since size is 8 or more here. 24 bytes give the header and two
  // elements, so count_ is 2; 8 to 15 bytes give the header alone.
  block_.assign(data, static_cast<std::size_t>(size / 8));
  count_ = static_cast<int32_t>(block_.size()) - 1;
}

std::string TAtomDataAddr::GetText() const {
  // The relation is passed as a signed number, so 4294967295 becomes -1.
  if (GetRelation() != 0)
    return Format("%u %s [%d]", {GetObjectID(), PathText(), static_cast<int32_t>(GetRelation())});
  return Format("%u %s", {GetObjectID(), PathText()});
}

void TAtomDataAddr::SetText(std::string_view) { RaiseKxError(kEmptyUpper); }

void TAtomDataAddr::InsertItem(int32_t, const TPathItem&) { RaiseKxError(kEmptyLower); }

std::unique_ptr<TAtomDataAddr> CloneAtomDataAddr(const TAtomValue* atom) {
  // static_cast does not test the class, so this must come first; null skips the test. release()
  // hands the clone's ownership to the returned pointer.
  if (atom && !atom->InheritsFrom(TAtomDataAddr::Class)) throw EInvalidCast(std::string(kInvalidCastText));
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(TAtomValue::Clone(atom).release()));
}

std::unique_ptr<TAtomPath> CloneAtomPath(const TAtomValue* atom) {
  if (atom && !atom->InheritsFrom(TAtomPath::Class)) throw EInvalidCast(std::string(kInvalidCastText));
  return std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(TAtomValue::Clone(atom).release()));
}

std::unique_ptr<TAtomCustomPath> CloneAtomCustomPath(const TAtomValue* atom) {
  if (atom && !atom->InheritsFrom(TAtomCustomPath::Class)) throw EInvalidCast(std::string(kInvalidCastText));
  return std::unique_ptr<TAtomCustomPath>(static_cast<TAtomCustomPath*>(TAtomValue::Clone(atom).release()));
}

bool SameDataAddrPath(const TAtomDataAddr* a, const TAtomDataAddr* b) {
  if (!a || !b) return a == b;
  if (a->IsEqual(b)) return true;
  // From here the relation plays no part: object 5 with path 7 matches itself under relations 1
  // and 2.
  if (a->GetObjectID() != b->GetObjectID() || a->GetCount() != b->GetCount()) return false;
  for (int32_t i = 1; i <= a->GetCount(); ++i)
    if (a->GetItem(i) != b->GetItem(i)) return false;
  return true;
}

// ---- TAtomExternal ----
void TAtomExternal::SetData(const void* block, int32_t size) {
  if (size < 0 || (size > 0 && !block)) RaiseKxError(kBadDataSize);
  // The new bytes are complete before block_ is replaced, so the source may lie in the old block,
  // and a failed allocation leaves it intact.
  std::vector<uint8_t> copy(static_cast<std::size_t>(size));
  if (size > 0) std::memcpy(copy.data(), block, static_cast<std::size_t>(size));
  block_ = std::move(copy);
  MarkFilled();
}

uint8_t TAtomExternal::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomExternal&>(other);
  if (GetSize() != o.GetSize()) return GetSize() < o.GetSize() ? 0 : 2;
  return block_ == o.block_ ? 1 : 2;
}

void TAtomExternal::PutData(const void* data, int32_t size) {
  // A negative size clears the block here, where SetData raises.
  if (!data || size <= 0) {
    block_.clear();
    return;
  }
  block_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void TAtomExternal::SetText(std::string_view) { RaiseKxError(kEmptyUpper); }

// ---- TAtomObjectRef ----
void* TAtomObjectRef::GetObject(const TAtomObjectRef* atom) { return atom ? atom->GetObject() : nullptr; }

void* TAtomObjectRef::GetObject() const { return ObjectOfHandle(handle_); }

void TAtomObjectRef::SetObject(void* object) { handle_ = ObjectHandleOf(object); }

uint8_t TAtomObjectRef::CompareData(const TAtomValue& other) const {
  // Signed comparison puts handles from 2147483648 up below 1, because they turn negative.
  const auto a = static_cast<int32_t>(handle_);
  const auto b = static_cast<int32_t>(static_cast<const TAtomObjectRef&>(other).handle_);
  return a == b ? 1 : a > b ? 2 : 0;
}

void TAtomObjectRef::PutData(const void* data, int32_t size) {
  if (!data) {
    handle_ = 0;
    return;
  }
  if (size != 4) RaiseKxError(kBadDataSize);
  handle_ = DecodeFixed32(data);
}

std::string TAtomObjectRef::GetText() const { return std::to_string(static_cast<int32_t>(handle_)); }

void TAtomObjectRef::SetText(std::string_view text) {
  // The cast undoes the signed form written by GetText: "-1" becomes handle 4294967295 again.
  handle_ = text.empty() ? 0 : static_cast<uint32_t>(StrToInt(text));
}

}  // namespace kx
