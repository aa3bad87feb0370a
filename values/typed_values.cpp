/*
 * Turns typed values and atoms into cells and back, and keeps the two registries that make the way
 * back possible. Saving asks the object for its size, creates the cell and puts the class id or
 * atom code in front of the data. Creating from a cell runs the other way: the id or code selects
 * a registered class, an object is constructed, and the matching load function fills it. The
 * registries and the engine function are process-wide and have no lock around their use.
 */
#include "values/typed_values.h"

#include <mutex>
#include <vector>

#include "foundation/format.h"
#include "platform/byte_order.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Order matters: when two classes share an id, lookup returns the one appended first. As a
// function-local static the list is built on first use, whatever order the start-up code runs in.
std::vector<const TValueClass*>& ValueClasses() {
  static std::vector<const TValueClass*> classes;
  return classes;
}

std::vector<const TAtomClass*>& AtomClasses() {
  static std::vector<const TAtomClass*> classes;
  return classes;
}

TCreateAttrEmptyValueFunc& AttrEmptyValueFunc() {
  static TCreateAttrEmptyValueFunc func = nullptr;
  return func;
}

// The atom code at the start of an atom cell's payload.
int32_t AtomCodeOf(const TCell* cell) {
  if (GetCellDataSize(cell) < 4) throw ETypedValueError(std::string(kShortAtomCell));
  return DecodeFixedSigned32(GetCellData(cell));
}

}  // namespace

void TValueDataWriter::Write(const void* data, std::size_t count) {
  if (count > Remaining()) RaiseKxError(kDataSizeMismatch);
  // The guard matters because memcpy with a null pointer is undefined even for zero bytes.
  if (count) std::memcpy(pos_, data, count);
  pos_ += count;
}

void TValueDataReader::Read(void* data, std::size_t count) {
  if (count > Remaining()) RaiseKxError(kDataSizeMismatch);
  if (count) std::memcpy(data, pos_, count);
  pos_ += count;
}

// ---- TCustomValue ----
bool TCustomValue::IsEqual(const TCustomValue* a, const TCustomValue* b) {
  if (!a || !b) return a == b;
  // Descriptors are compared by address, so two classes with the same id still differ, and
  // IsEqualData can cast its argument.
  if (&a->ValueClass() != &b->ValueClass()) return false;
  return a->IsEqualData(*b);
}

std::unique_ptr<TCustomValue> TCustomValue::Clone(const TCustomValue* v) {
  if (!v) return nullptr;
  std::unique_ptr<TCustomValue> copy = v->ValueClass().Construct();
  copy->Assign(*v);
  return copy;
}

std::string TCustomValue::ToText(const TCustomValue* v) { return v ? v->GetText() : std::string("[nil]"); }

PCell TCustomValue::SaveToCell(const TCustomValue* v) {
  if (!v) return nullptr;
  const int32_t size = v->GetDataSize();
  // Checked while still signed: -1 converted to size_t plus 1 would wrap to a payload of 0 bytes.
  if (size < 0) RaiseKxError(kDataSizeMismatch);
  TCellPtr cell(CreateCell(CELL_ROUTE, nullptr, static_cast<std::size_t>(size) + 1));
  uint8_t* payload = GetCellData(cell.get());
  payload[0] = v->GetClassId();
  // Limited to the announced size, so a SaveData that writes more raises; the smart pointer then
  // frees the cell.
  TValueDataWriter writer(payload + 1, static_cast<std::size_t>(size));
  v->SaveData(writer);
  return cell.release();
}

void TCustomValue::LoadFromCell(TCustomValue& v, const TCell* cell) {
  if (!cell) return;
  const uint8_t* payload = GetCellData(cell);
  const uint32_t size = GetCellDataSize(cell);
  // The size test must come first, since an empty payload has no byte 0 to compare.
  if (size < 1 || payload[0] != v.GetClassId()) RaiseKxError(kValueTypeMismatch);
  // Read into a fresh value first so that a damaged cell leaves v as it was.
  std::unique_ptr<TCustomValue> fresh = v.ValueClass().Construct();
  TValueDataReader reader(payload + 1, size - 1);
  fresh->LoadData(reader);
  v.Assign(*fresh);
}

// ---- Value-class registry ----
void RegisterValueClasses(std::span<const TValueClass* const> classes) {
  for (const TValueClass* c : classes)
    if (c) ValueClasses().push_back(c);
}

const TValueClass* FindValueClass(uint8_t id) {
  for (const TValueClass* c : ValueClasses())
    if (c->ClassId == id) return c;
  return nullptr;
}

const TValueClass* FindValueClassOfCell(const TCell* cell) {
  if (GetCellDataSize(cell) < 1) return nullptr;
  return FindValueClass(GetCellData(cell)[0]);
}

std::unique_ptr<TCustomValue> CreateCustomValueFromCell(const TCell* cell) {
  if (!cell) return nullptr;
  const TValueClass* c = FindValueClassOfCell(cell);
  if (!c) {
    // Real ids are 0 to 255, so -1 in the message marks a payload too short to hold one.
    const int id = GetCellDataSize(cell) < 1 ? -1 : GetCellData(cell)[0];
    throw ETypedValueError(Format(kUnknownValueClassFmt, {id}));
  }
  std::unique_ptr<TCustomValue> v = c->Construct();
  TCustomValue::LoadFromCell(*v, cell);
  return v;
}

// ---- Atom class table ----
void RegisterAtomValueClass(const TAtomClass& atomClass, int32_t code) {
  if (code < 0) throw ETypedValueError(Format(kUnknownAtomCodeFmt, {code}));
  auto& table = AtomClasses();
  // New slots are null: registering code 4 in an empty table creates slots 0 to 4 and fills only
  // the last.
  if (static_cast<std::size_t>(code) >= table.size()) table.resize(static_cast<std::size_t>(code) + 1);
  if (table[static_cast<std::size_t>(code)]) RaiseKxError(kAtomCodeTaken);
  table[static_cast<std::size_t>(code)] = &atomClass;
}

const TAtomClass* GetAtomValueClass(int32_t code) {
  const auto& table = AtomClasses();
  return code >= 0 && static_cast<std::size_t>(code) < table.size() ? table[static_cast<std::size_t>(code)]
                                                                      : nullptr;
}

int32_t GetAtomValueClassCode(const TAtomClass& atomClass) {
  const auto& table = AtomClasses();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == &atomClass) return static_cast<int32_t>(i);
  return -1;
}

namespace {
// These numbers are stored in cells, so giving one to another class would make existing cells read
// as the wrong kind of atom.
void RegisterAtomCellClassesOnce() {
  RegisterAtomValueClass(TAtomLogic::Class, 1);
  RegisterAtomValueClass(TAtomDayOfWeek::Class, 2);
  RegisterAtomValueClass(TAtomMonthOfYear::Class, 3);
  RegisterAtomValueClass(TAtomString::Class, 4);
  RegisterAtomValueClass(TAtomFloat::Class, 5);
  RegisterAtomValueClass(TAtomDate::Class, 6);
  RegisterAtomValueClass(TAtomTime::Class, 7);
  RegisterAtomValueClass(TAtomPath::Class, 8);
  RegisterAtomValueClass(TAtomDataAddr::Class, 9);
  RegisterAtomValueClass(TAtomExternal::Class, 10);
}
}  // namespace

void RegisterAtomCellClasses() {
  static std::once_flag once;
  // A second run would raise on code 1, which is already taken.
  std::call_once(once, RegisterAtomCellClassesOnce);
}

PCell WriteAtomValueToRecord(const TAtomValue* atom) {
  if (!atom) return nullptr;
  const int32_t code = GetAtomValueClassCode(atom->AtomClass());
  const int32_t size = TAtomValue::GetDataSize(atom);
  const void* data = TAtomValue::GetDataPtr(atom);
  TCellPtr cell(CreateCell(CELL_NONE, nullptr, 4 + static_cast<std::size_t>(size)));
  uint8_t* payload = GetCellData(cell.get());
  // A class outside the table gets -1, stored as ff ff ff ff; such a cell can be loaded into an
  // existing atom but cannot create one.
  EncodeFixed32(payload, static_cast<uint32_t>(code));
  if (size > 0 && data) std::memcpy(payload + 4, data, static_cast<std::size_t>(size));
  return cell.release();
}

std::unique_ptr<TAtomValue> CreateAtomValueFromRecord(const TCell* cell) {
  if (!cell) return nullptr;
  const int32_t code = AtomCodeOf(cell);
  const TAtomClass* c = GetAtomValueClass(code);
  // Covers negative codes, codes past the table, empty slots and classes that have no constructor
  // function.
  if (!c || !c->Construct) throw ETypedValueError(Format(kUnknownAtomCodeFmt, {code}));
  std::unique_ptr<TAtomValue> atom = c->Create();
  LoadAtomValueFromRecord(*atom, cell);
  return atom;
}

void LoadAtomValueFromRecord(TAtomValue& atom, const TCell* cell) {
  if (!cell) return;
  // Called for its length check alone. Without it a 2-byte payload would make the subtraction
  // below wrap to 4294967294.
  AtomCodeOf(cell);  // the payload must hold the code
  const uint32_t size = GetCellDataSize(cell) - 4;
  atom.SetData(size ? GetCellData(cell) + 4 : nullptr, static_cast<int32_t>(size));
}

std::unique_ptr<TAtomValue> CreateRangeFromRecord(const TAttr& attribute, const TCell* cell) {
  std::unique_ptr<TAtomValue> atom = CreateAttrEmptyValue(attribute);
  // With no cell the load does nothing and the attribute's empty value is returned.
  if (atom) LoadAtomValueFromRecord(*atom, cell);
  return atom;
}

TCreateAttrEmptyValueFunc SetCreateAttrEmptyValue(TCreateAttrEmptyValueFunc func) {
  // After the swap func holds the previous function, which the caller can install again later.
  std::swap(AttrEmptyValueFunc(), func);
  return func;
}

std::unique_ptr<TAtomValue> CreateAttrEmptyValue(const TAttr& attribute) {
  TCreateAttrEmptyValueFunc func = AttrEmptyValueFunc();
  if (!func) RaiseAlgorithmError("CreateAttrEmptyValue: служба движка данных не установлена"_cp);
  return func(attribute);
}

}  // namespace kx
