/*
 * Implements address values as layers: each class handles its parent's data first and then its own
 * fields, so size, writing, reading and copying must follow the same chain and order. Integer
 * fields go through one shared template, and lengths are checked against the remaining payload
 * before memory is allocated for them. Conversions to and from metadata addresses carry the
 * numbers only, not Text. The record class at the end keeps decoded addresses beside its value
 * cells and writes both together when a field is set.
 */
#include "objmodel/om_addresses.h"

#include <array>
#include <atomic>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "platform/byte_order.h"
#include "values/atoms.h"

namespace kx {

namespace {

// Both hooks are atomic because they can be replaced while another thread is formatting an
// address. Readers load the pointer once, so the null test and the call use the same function.
std::atomic<TOMAddrCaptionFunc> gCaptionFunc{nullptr};
std::atomic<TOMAddrCaptionFunc> gVarNameFunc{nullptr};

std::string Caption(const TOMAddr& a) {
  TOMAddrCaptionFunc f = gCaptionFunc.load();
  return f ? f(a) : std::string();
}

[[noreturn]] void AddressStepIndexError() { RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp); }

// The cast to unsigned keeps the bit pattern, so -1 is stored as four 0xFF bytes and GetI32 gives
// -1 back.
void PutI32(TValueDataWriter& w, int32_t v) {
  uint8_t b[4];
  EncodeFixed32(b, static_cast<uint32_t>(v));
  w.Write(b, 4);
}

int32_t GetI32(TValueDataReader& r) {
  uint8_t b[4];
  r.Read(b, 4);
  return DecodeFixedSigned32(b);
}

// A length read from outside: not negative and not beyond what is left of the payload.
size_t CheckedLength(TValueDataReader& r, int32_t length) {
  // The length's own four bytes are already consumed here, so Remaining counts only what follows.
  // With 10 bytes left, 0 and 10 pass, while 12 or -1 raises before the caller allocates a buffer.
  if (length < 0 || static_cast<size_t>(length) > r.Remaining())
    RaiseKxErrorFmt("Неверная длина данных адреса: %d"_cp, {length});
  return static_cast<size_t>(length);
}

// Null when the value is neither a T nor derived from T. Because derived classes pass, a type
// address can take the path and IDT of an attribute address through Assign; for an unrelated class
// the caller skips its own fields.
template <class T>
const T* SameClass(const TCustomValue& v) {
  return dynamic_cast<const T*>(&v);
}

// The 4-byte integer fields a class keeps after its parent's, in their stored order: their size, writing,
// reading, comparison and copying.
template <class A, int32_t A::*... Fields>
struct TIntFields {
  static constexpr int32_t kSize = 4 * static_cast<int32_t>(sizeof...(Fields));
  static void Save(TValueDataWriter& w, const A& a) { (PutI32(w, a.*Fields), ...); }
  static void Load(TValueDataReader& r, A& a) { ((a.*Fields = GetI32(r)), ...); }
  static bool Equal(const A& a, const A& b) { return ((a.*Fields == b.*Fields) && ...); }
  static void Copy(A& to, const TCustomValue& source) {
    if (const auto* from = SameClass<A>(source)) ((to.*Fields = from->*Fields), ...);
  }
};

using TTypeFields = TIntFields<TOMTypeAddr, &TOMTypeAddr::IDT>;
using TAttrFields = TIntFields<TOMAttrAddr, &TOMAttrAddr::IDA, &TOMAttrAddr::Elem>;
using TFormOldFields = TIntFields<TOMFormAddrOld, &TOMFormAddrOld::IDT, &TOMFormAddrOld::Index>;
using TVarFields = TIntFields<TOMVarAddr, &TOMVarAddr::VarID>;

}  // namespace

void SetOMAddrCaptionFunc(TOMAddrCaptionFunc func) { gCaptionFunc.store(func); }
// The exchange returns the previous function in one atomic step, which lets a scoped replacement
// put it back afterwards.
TOMAddrCaptionFunc SetOMVarNameFunc(TOMAddrCaptionFunc func) { return gVarNameFunc.exchange(func); }

// ---- TOMAddr ----

int32_t TOMAddr::GetDataSize() const { return 4 + static_cast<int32_t>(Text.size()); }

// IsText is not written. LoadData derives it from the text, so an address with an empty Text reads
// back with IsText false.
void TOMAddr::SaveData(TValueDataWriter& w) const {
  PutI32(w, static_cast<int32_t>(Text.size()));
  w.Write(Text.data(), Text.size());
}

void TOMAddr::LoadData(TValueDataReader& r) {
  const size_t n = CheckedLength(r, GetI32(r));
  // The text is read into a local string first, so a read that raises leaves the old Text and
  // IsText in place.
  std::string text(n, '\0');
  r.Read(text.data(), n);
  Text = std::move(text);
  IsText = !Text.empty();
}

void TOMAddr::Assign(const TCustomValue& source) {
  if (const auto* a = SameClass<TOMAddr>(source)) {
    IsText = a->IsText;
    Text = a->Text;
  }
}

std::unique_ptr<TOMAddr> TOMAddr::Clone() const {
  std::unique_ptr<TCustomValue> v = TCustomValue::Clone(this);
  // The cast is unchecked and relies on the clone having the class of this object, which is a
  // TOMAddr.
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(v.release()));
}

// ---- TOMPathAddr ----

std::string TOMPathAddr::GetText() const {
  std::string out;
  // Steps (5, 0) and (7, 2) give "A=5, A=7:2"; an empty path gives an empty string.
  for (size_t i = 0; i < Path.size(); ++i) {
    if (i) out += ", ";
    out += Format("A=%d%s", {Path[i].IDA, Path[i].Elem != 0 ? Format(":%d", {Path[i].Elem}) : std::string()});
  }
  return out;
}

// The qualified call is essential. Plain GetText() would dispatch to the subclass override, and
// those of the type and attribute addresses call PathPart themselves, so the recursion would not
// end.
std::string TOMPathAddr::PathPart() const { return Path.empty() ? std::string() : ", [" + TOMPathAddr::GetText() + "]"; }

// Steps are compared in order, both IDA and Elem. Text and IsText take no part, here or in the
// subclasses' comparisons.
bool TOMPathAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMPathAddr>(other);
  return o && o->Path == Path;
}

// One byte for the step count and two 4-byte integers per step. An attribute address with empty
// text and two steps needs 4 + 1 + 16 for the path layers, 4 for IDT and 8 for IDA and Elem, 33
// bytes in all.
int32_t TOMPathAddr::GetDataSize() const { return TOMAddr::GetDataSize() + 1 + 8 * GetStepCount(); }

void TOMPathAddr::SaveData(TValueDataWriter& w) const {
  TOMAddr::SaveData(w);
  // The count has a single byte, which is where the limit of 255 steps in AddStep and SetStepCount
  // comes from. Code that fills the public Path directly has to keep to that limit itself.
  const uint8_t count = static_cast<uint8_t>(Path.size());
  w.Write(&count, 1);
  for (const TOMStep& s : Path) {
    PutI32(w, s.IDA);
    PutI32(w, s.Elem);
  }
}

void TOMPathAddr::LoadData(TValueDataReader& r) {
  TOMAddr::LoadData(r);
  uint8_t count = 0;
  r.Read(&count, 1);
  // Each step takes 8 bytes, so a count of 3 needs 24 bytes still unread. The check precedes the
  // allocation, and Path is replaced only after every step has been read.
  if (static_cast<size_t>(count) * 8 > r.Remaining()) RaiseKxErrorFmt("Неверное число шагов адреса: %d"_cp, {int(count)});
  std::vector<TOMStep> path(count);
  for (TOMStep& s : path) {
    s.IDA = GetI32(r);
    s.Elem = GetI32(r);
  }
  Path = std::move(path);
}

void TOMPathAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* a = SameClass<TOMPathAddr>(source)) Path = a->Path;
}

const TOMStep& TOMPathAddr::GetStep(int32_t n) const {
  // Steps are numbered from 1: GetStep(1) is Path[0], and an empty path has no valid number.
  if (n < 1 || n > GetStepCount()) AddressStepIndexError();
  return Path[static_cast<size_t>(n - 1)];
}

void TOMPathAddr::AddStep(int32_t ida, int32_t elem) {
  if (GetStepCount() >= kMaxOMPathSteps) RaiseKxError("Путь адреса длиннее 255 шагов"_cp);
  Path.push_back({ida, elem});
}

void TOMPathAddr::SetStepCount(int32_t n) {
  if (n < 0 || n > kMaxOMPathSteps) RaiseKxError("Путь адреса длиннее 255 шагов"_cp);
  // Growing adds steps with IDA and Elem 0; shrinking drops steps from the end.
  Path.resize(static_cast<size_t>(n));
}

// ---- TOMTypeAddr ----

const TValueClass TOMTypeAddr::Class{"TOMTypeAddr", kOMTypeAddrId, &NewValueOf<TOMTypeAddr>};

std::string TOMTypeAddr::GetText() const {
  return Format("TypeAddr: IDT=%d%s (%s)", {IDT, PathPart(), Caption(*this)});
}

bool TOMTypeAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMTypeAddr>(other);
  return o && TOMPathAddr::IsEqualData(other) && TTypeFields::Equal(*o, *this);
}

int32_t TOMTypeAddr::GetDataSize() const { return TOMPathAddr::GetDataSize() + TTypeFields::kSize; }
void TOMTypeAddr::SaveData(TValueDataWriter& w) const { TOMPathAddr::SaveData(w); TTypeFields::Save(w, *this); }
void TOMTypeAddr::LoadData(TValueDataReader& r) { TOMPathAddr::LoadData(r); TTypeFields::Load(r, *this); }
void TOMTypeAddr::Assign(const TCustomValue& source) { TOMPathAddr::Assign(source); TTypeFields::Copy(*this, source); }

// Replaces IDT and the whole path but leaves Text and IsText alone. Steps go through AddStep, so a
// metadata path of more than 255 steps raises, with the first 255 already added.
void TOMTypeAddr::FillFromMeta(const TTypeAddr& address) {
  IDT = address.IDT;
  Path.clear();
  const TMetaPath* path = address.GetPath();
  for (int32_t n = 1; n <= TMetaPath::GetCount(path); ++n) AddStep(path->GetItem(n).IDA, 0);
}

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::FromMetaAddr(const TTypeAddr& address) {
  auto r = std::make_unique<TOMTypeAddr>();
  r->FillFromMeta(address);
  return r;
}

// A step (7, 3) goes out as (7, 0), so converting to a metadata address and back loses the step
// elements.
void TOMTypeAddr::FillMeta(TTypeAddr& address) const {
  address.IDT = IDT;
  address.SetPath(nullptr);
  for (const TOMStep& s : Path) address.AddStep(s.IDA, 0);
}

std::unique_ptr<TTypeAddr> TOMTypeAddr::ToMetaAddr() const {
  auto r = std::make_unique<TTypeAddr>();
  FillMeta(*r);
  return r;
}

// ---- TOMAttrAddr ----

const TValueClass TOMAttrAddr::Class{"TOMAttrAddr", kOMAttrAddrId, &NewValueOf<TOMAttrAddr>};

std::string TOMAttrAddr::GetText() const {
  return Format("AttrAddr: IDT=%d%s, IDA=%d, Elem=%d (%s)", {IDT, PathPart(), IDA, Elem, Caption(*this)});
}

bool TOMAttrAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMAttrAddr>(other);
  return o && TOMTypeAddr::IsEqualData(other) && TAttrFields::Equal(*o, *this);
}

int32_t TOMAttrAddr::GetDataSize() const { return TOMTypeAddr::GetDataSize() + TAttrFields::kSize; }
void TOMAttrAddr::SaveData(TValueDataWriter& w) const { TOMTypeAddr::SaveData(w); TAttrFields::Save(w, *this); }
void TOMAttrAddr::LoadData(TValueDataReader& r) { TOMTypeAddr::LoadData(r); TAttrFields::Load(r, *this); }
void TOMAttrAddr::Assign(const TCustomValue& source) { TOMTypeAddr::Assign(source); TAttrFields::Copy(*this, source); }

// FillFromMeta supplies IDT and the path; only IDA is added here. Elem keeps its default 0, and
// ToMetaAddr does not pass Elem on either.
std::unique_ptr<TOMAttrAddr> TOMAttrAddr::FromMetaAddr(const TAttrAddr& address) {
  auto r = std::make_unique<TOMAttrAddr>();
  r->FillFromMeta(address);
  r->IDA = address.IDA;
  return r;
}

std::unique_ptr<TAttrAddr> TOMAttrAddr::ToMetaAddr() const {
  auto r = std::make_unique<TAttrAddr>();
  FillMeta(*r);
  r->IDA = IDA;
  return r;
}

// ---- TOMSocketAddr ----

const TValueClass TOMSocketAddr::Class{"TOMSocketAddr", kOMSocketAddrId, &NewValueOf<TOMSocketAddr>};

// IDS is copied by hand because it is not among the integer fields that the attribute class stores
// and copies. A source that is not a socket address leaves IDS unchanged.
void TOMSocketAddr::Assign(const TCustomValue& source) {
  TOMAttrAddr::Assign(source);
  if (const auto* a = SameClass<TOMSocketAddr>(source)) IDS = a->IDS;
}

std::unique_ptr<TOMSocketAddr> TOMSocketAddr::FromMetaAddr(const TSocketAddr& address) {
  auto r = std::make_unique<TOMSocketAddr>();
  r->FillFromMeta(address);
  r->IDA = address.IDA;
  r->IDS = address.IDS;
  return r;
}

std::unique_ptr<TSocketAddr> TOMSocketAddr::ToMetaAddr() const {
  auto r = std::make_unique<TSocketAddr>();
  FillMeta(*r);
  r->IDA = IDA;
  r->IDS = IDS;
  return r;
}

// ---- TOMFormAddrOld ----

const TValueClass TOMFormAddrOld::Class{"TOMFormAddrOld", kOMFormAddrOldId, &NewValueOf<TOMFormAddrOld>};

std::string TOMFormAddrOld::GetText() const { return Format("Formddr: IDT=%d, Index=%d", {IDT, Index}); }

// Descends directly from TOMAddr, so there is no path to compare: IDT and Index decide.
bool TOMFormAddrOld::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMFormAddrOld>(other);
  return o && TFormOldFields::Equal(*o, *this);
}

int32_t TOMFormAddrOld::GetDataSize() const { return TOMAddr::GetDataSize() + TFormOldFields::kSize; }
void TOMFormAddrOld::SaveData(TValueDataWriter& w) const { TOMAddr::SaveData(w); TFormOldFields::Save(w, *this); }
void TOMFormAddrOld::LoadData(TValueDataReader& r) { TOMAddr::LoadData(r); TFormOldFields::Load(r, *this); }
void TOMFormAddrOld::Assign(const TCustomValue& source) { TOMAddr::Assign(source); TFormOldFields::Copy(*this, source); }

// ---- TOMDObjAddr ----

const TValueClass TOMDObjAddr::Class{"TOMDObjAddr", kOMDObjAddrId, &NewValueOf<TOMDObjAddr>};

// Even const calls such as GetText, GetDataSize or IsValid may create the data address here, which
// is why the member is mutable. The other methods go through this function and need no null test;
// a null passed to CreateFrom is likewise replaced on first use.
TAtomDataAddr& TOMDObjAddr::DataAddr() const {
  if (!DataAddr_) DataAddr_ = std::make_unique<TAtomDataAddr>();
  return *DataAddr_;
}

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::Create(uint32_t objectId) {
  return CreateFrom(TAtomDataAddr::CreateForObject(objectId));
}

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateFrom(std::unique_ptr<TAtomDataAddr> address) {
  auto r = std::make_unique<TOMDObjAddr>();
  r->DataAddr_ = std::move(address);
  return r;
}

std::string TOMDObjAddr::GetText() const { return Format("DObjAddr: %s", {DataAddr().GetText()}); }

bool TOMDObjAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMDObjAddr>(other);
  return o && TAtomValue::CompareWithOperation(&DataAddr(), coEqual, &o->DataAddr());
}

// The 8 covers Reserved and the size field, 4 bytes each, which SaveData writes in that order
// ahead of the raw data.
int32_t TOMDObjAddr::GetDataSize() const { return TOMAddr::GetDataSize() + 8 + DataAddr().DataSize(); }

void TOMDObjAddr::SaveData(TValueDataWriter& w) const {
  TOMAddr::SaveData(w);
  PutI32(w, Reserved);
  const int32_t size = DataAddr().DataSize();
  PutI32(w, size);
  w.Write(DataAddr().DataPtr(), static_cast<size_t>(size));
}

void TOMDObjAddr::LoadData(TValueDataReader& r) {
  TOMAddr::LoadData(r);
  const int32_t reserved = GetI32(r);
  const size_t size = CheckedLength(r, GetI32(r));
  std::string raw(size, '\0');
  r.Read(raw.data(), size);
  // The bytes go into a new data address first. If PutData refuses them, Reserved and the current
  // data address keep their values, though the text has already been replaced.
  auto address = std::make_unique<TAtomDataAddr>();
  address->PutData(raw.data(), static_cast<int32_t>(size));  // refuses a size that is not a whole address
  Reserved = reserved;
  DataAddr_ = std::move(address);
}

void TOMDObjAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* a = SameClass<TOMDObjAddr>(source)) {
    Reserved = a->Reserved;
    DataAddr().AssignData(a->DataAddr());
  }
}

// An object ID of 0 means that the address names no object, as with one created empty by DataAddr.
bool TOMDObjAddr::IsValid() const { return DataAddr().GetObjectID() != 0; }

// ---- TOMVarAddr ----

const TValueClass TOMVarAddr::Class{"TOMVarAddr", kOMVarAddrId, &NewValueOf<TOMVarAddr>};

std::string TOMVarAddr::GetText() const {
  // Variable 0 is shown without asking the name function. For variable 5 with no function
  // installed, the class name is followed by an empty quoted name and (5).
  if (VarID == 0) return Format("%s: 0", {ClassName()});
  TOMAddrCaptionFunc f = gVarNameFunc.load();
  const std::string name = f ? f(*this) : std::string();
  return Format("%s: \"%s\" (%d)", {ClassName(), name, VarID});
}

bool TOMVarAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMVarAddr>(other);
  return o && TVarFields::Equal(*o, *this);
}

int32_t TOMVarAddr::GetDataSize() const { return TOMAddr::GetDataSize() + TVarFields::kSize; }
void TOMVarAddr::SaveData(TValueDataWriter& w) const { TOMAddr::SaveData(w); TVarFields::Save(w, *this); }
void TOMVarAddr::LoadData(TValueDataReader& r) { TOMAddr::LoadData(r); TVarFields::Load(r, *this); }
void TOMVarAddr::Assign(const TCustomValue& source) { TOMAddr::Assign(source); TVarFields::Copy(*this, source); }

// ---- TOMFormAddr ----

const TValueClass TOMFormAddr::Class{"TOMFormAddr", kOMFormAddrId, &NewValueOf<TOMFormAddr>};

std::string TOMFormAddr::GetText() const { return Format("Formddr: IDT=%d, UIDF=%s ()", {IDT, GUIDToString(UIDF)}); }

bool TOMFormAddr::IsEqualData(const TCustomValue& other) const {
  const auto* o = SameClass<TOMFormAddr>(other);
  return o && o->IDT == IDT && o->UIDF == UIDF;
}

// IDT takes 4 bytes and the GUID 16, so with a two-character text the total is 4 + 2 + 20 = 26.
int32_t TOMFormAddr::GetDataSize() const { return TOMAddr::GetDataSize() + 4 + 16; }

void TOMFormAddr::SaveData(TValueDataWriter& w) const {
  TOMAddr::SaveData(w);
  PutI32(w, IDT);
  // The GUID bytes are written exactly as they lie in memory, and LoadData reads them back the
  // same way.
  w.Write(UIDF.Bytes, 16);
}

void TOMFormAddr::LoadData(TValueDataReader& r) {
  TOMAddr::LoadData(r);
  IDT = GetI32(r);
  r.Read(UIDF.Bytes, 16);
}

void TOMFormAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* a = SameClass<TOMFormAddr>(source)) {
    IDT = a->IDT;
    UIDF = a->UIDF;
  }
}

// ---- free functions ----

bool IsValidOMAddr(const TCustomValue* value) {
  // The cast gives null both for a null pointer and for a value that is not an address, so either
  // yields false. A text address is rejected even when its numbers would pass IsValid.
  const auto* a = dynamic_cast<const TOMAddr*>(value);
  return a && !a->IsText && a->IsValid();
}

void RegisterOMAddrClasses() {
  static std::once_flag once;
  // Concurrent first callers wait until the registration has finished. If it raises, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [] {
    static const std::array<const TValueClass*, 7> classes = {&TOMAttrAddr::Class, &TOMFormAddrOld::Class,
                                                              &TOMSocketAddr::Class, &TOMTypeAddr::Class,
                                                              &TOMVarAddr::Class, &TOMDObjAddr::Class,
                                                              &TOMFormAddr::Class};
    RegisterValueClasses(classes);
  });
}

// ---- TObjAddrMaker ----

TObjAddrMaker::~TObjAddrMaker() = default;

// The returned pointer stays owned by the cache and survives changes to other fields, since map
// nodes do not move. An empty field is not cached, so a later call looks at its cell again.
TOMAddr* TObjAddrMaker::GetAddr(uint32_t n) {
  auto found = AddrCache_.find(n);
  if (found != AddrCache_.end()) return found->second.get();
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(GetCell(n));
  if (!value) return nullptr;
  auto* address = dynamic_cast<TOMAddr*>(value.get());
  if (!address) throw EInvalidCast(std::string(kInvalidCastText));
  // Ownership is given up only after the class check, so a value of the wrong class is still freed
  // when the cast error is thrown.
  value.release();
  return AddrCache_.emplace(n, std::unique_ptr<TOMAddr>(address)).first->second.get();
}

void TObjAddrMaker::SetAddr(uint32_t n, const TOMAddr* address) {
  if (!address) {
    // Erasing the entry frees the address, so a pointer that GetAddr returned for this field must
    // not be used afterwards.
    AddrCache_.erase(n);
    SetCell(n, nullptr);
    return;
  }
  // The lookup creates an empty entry when the field has none, and the block below fills it with
  // an object of the given address's class. An existing object is updated in place, so pointers
  // from GetAddr remain valid.
  std::unique_ptr<TOMAddr>& cached = AddrCache_[n];
  if (!cached) {
    std::unique_ptr<TCustomValue> fresh = address->ValueClass().Construct();
    cached.reset(static_cast<TOMAddr*>(fresh.release()));
  }
  cached->Assign(*address);
  // The cell is written from the cached object rather than from the argument, which keeps the cell
  // and later GetAddr results in agreement.
  SetCell(n, TCustomValue::SaveToCell(cached.get()));
}

// Every address pointer obtained from GetAddr becomes invalid here.
void TObjAddrMaker::ClearChildren() {
  TObjMaker::ClearChildren();
  AddrCache_.clear();
}

}  // namespace kx
