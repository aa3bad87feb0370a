#pragma once
// Typed values and the two cell forms of values.
//
// A typed value (TCustomValue) knows its own class id and writes itself into a *value cell* (type
// code 10, the ROUTE code: a reader knows from context which of the two it holds):
//     payload[0]      class id
//     payload[1..]    GetDataSize bytes written by SaveData
// Values are rebuilt from a cell through the value-class registry (class id -> class), without the
// caller knowing the class in advance.
//
// Atoms (values/atoms.h) travel as *atom cells* (type code 0):
//     payload[0..3]   atom class code, signed 32-bit little-endian (-1: the class has no code)
//     payload[4..]    the atom's raw data (none for an empty atom)
// The codes come from the atom class table: 1 logic, 2 day of week, 3 month, 4 string, 5 float,
// 6 date, 7 time, 8 path, 9 data address, 10 opaque bytes.
//
// Both registries are filled during start-up on the main thread and only read afterwards; they own
// no classes. A cell whose class id or atom code no registered class answers to raises
// ETypedValueError. Cells from outside are checked against their size before anything is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "platform/kx_object.h"
#include "foundation/obj_list.h"
#include "platform/scoped_seam.h"
#include "values/atoms.h"

namespace kx {

class TCustomValue;
class TAttr;  // an attribute of the object model (declared by the object-model core)

// A value cell or atom cell that names no registered class, or is too short to name one.
class ETypedValueError : public EKxException {
 public:
  using EKxException::EKxException;
};

inline constexpr std::string_view kValueTypeMismatch = "Несовпадение типов"_cp;
inline constexpr std::string_view kAtomCodeTaken = "Класс уже зарегистрирован под переданной константой"_cp;
inline constexpr std::string_view kUnknownValueClassFmt = "Класс значения с кодом %d не зарегистрирован"_cp;
inline constexpr std::string_view kUnknownAtomCodeFmt = "Класс атома с кодом %d не зарегистрирован"_cp;
inline constexpr std::string_view kShortAtomCell = "Ячейка атома короче кода класса"_cp;

// Bounded cursors over a value cell's payload; running past the end raises
// "Несовпадение размера данных" instead of touching memory outside the cell.
class TValueDataWriter {
 public:
  TValueDataWriter(uint8_t* data, std::size_t size) : pos_(data), end_(data + size) {}
  void Write(const void* data, std::size_t count);
  template <class T>
  void WriteValue(const T& v) { Write(&v, sizeof v); }
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - pos_); }

 private:
  uint8_t* pos_;
  uint8_t* end_;
};

class TValueDataReader {
 public:
  TValueDataReader(const uint8_t* data, std::size_t size) : pos_(data), end_(data + size) {}
  void Read(void* data, std::size_t count);
  template <class T>
  T ReadValue() {
    T v{};
    Read(&v, sizeof v);
    return v;
  }
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - pos_); }

 private:
  const uint8_t* pos_;
  const uint8_t* end_;
};

// Class descriptor of a typed-value class (the class reference the registry holds).
struct TValueClass {
  std::string_view Name;
  uint8_t ClassId;
  std::unique_ptr<TCustomValue> (*Construct)();  // the virtual constructor
};

template <class T>
std::unique_ptr<TCustomValue> NewValueOf() {
  return std::make_unique<T>();
}

class TCustomValue : public TObject {
  KX_CLASS(TCustomValue, TObject)

 public:
  // ---- Virtual operations, in slot order ----
  virtual std::string GetText() const { return ClassName(); }
  virtual const TValueClass& ValueClass() const = 0;  // the class functions: id and constructor
  uint8_t GetClassId() const { return ValueClass().ClassId; }
  virtual bool IsEmpty() const { return false; }
  // The other value is of this value's class.
  virtual bool IsEqualData(const TCustomValue&) const { return true; }
  // Bytes of data in the cell form.
  virtual int32_t GetDataSize() const { return 0; }
  // Writes exactly GetDataSize bytes.
  virtual void SaveData(TValueDataWriter& cursor) const = 0;
  virtual void LoadData(TValueDataReader& cursor) = 0;
  // Takes the data of a value of the same class.
  virtual void Assign(const TCustomValue& source) = 0;

  // ---- Class operations (an absent value is a null pointer) ----
  // Both absent: true; one absent or different classes: false; else IsEqualData.
  static bool IsEqual(const TCustomValue* a, const TCustomValue* b);
  // Null for null; else a new value of the class with Assign from v.
  static std::unique_ptr<TCustomValue> Clone(const TCustomValue* v);
  static bool IsNilOrEmpty(const TCustomValue* v) { return !v || v->IsEmpty(); }
  // "[nil]" for null, else GetText.
  static std::string ToText(const TCustomValue* v);
  // A new value cell (the caller owns it); no cell for null.
  static PCell SaveToCell(const TCustomValue* v);
  // Nothing for no cell; a cell of another class raises "Несовпадение типов" and the value keeps
  // what it held; so does a cell whose data cannot be read.
  static void LoadFromCell(TCustomValue& v, const TCell* cell);
  // A new value of class T read from the cell.
  template <class T>
  static std::unique_ptr<T> CreateFromCell(const TCell* cell) {
    auto v = std::make_unique<T>();
    LoadFromCell(*v, cell);
    return v;
  }
};

// A list of typed values that owns them: an item is freed when it is removed or the list is freed.
class TValueList : public TObjList {
  KX_CLASS(TValueList, TObjList)

 public:
  TValueList() : TObjList(okObjects) {}
  // Takes the value over; returns its 0-based position.
  int32_t AddValue(std::unique_ptr<TCustomValue> value) {
    return Add(static_cast<TObject*>(value.release()));
  }
  // The item at a 0-based index.
  TCustomValue* GetItem(int32_t index) const {
    return static_cast<TCustomValue*>(static_cast<TObject*>(Get(index)));
  }
};

// ---- Value-class registry ----
// Appends the classes in the order given.
void RegisterValueClasses(std::span<const TValueClass* const> classes);
// The first registered class with the id; null when none.
const TValueClass* FindValueClass(uint8_t id);
// FindValueClass of the cell's first payload byte; null for no cell or an empty payload.
const TValueClass* FindValueClassOfCell(const TCell* cell);
// Null for no cell; a new value of the cell's class (the caller owns it). A class id no registered
// class answers to raises ETypedValueError "Класс значения с кодом %d не зарегистрирован".
std::unique_ptr<TCustomValue> CreateCustomValueFromCell(const TCell* cell);

// ---- Atom class table ----
// Raises "Класс уже зарегистрирован под переданной константой" when the code is taken (the first
// registration stays); a negative code raises too.
void RegisterAtomValueClass(const TAtomClass& atomClass, int32_t code);
// The class at the code; null for a code outside the table or not set.
const TAtomClass* GetAtomValueClass(int32_t code);
// The first code holding the class; -1 when none.
int32_t GetAtomValueClassCode(const TAtomClass& atomClass);
// Registers codes 1..10 in table order (the start-up of the atom-cell unit); later calls do nothing.
void RegisterAtomCellClasses();

// A new atom cell with the atom's code and raw data; no cell for no atom. The caller owns it.
PCell WriteAtomValueToRecord(const TAtomValue* atom);
// Null for no cell; a new atom of the cell's class holding the cell's raw data (empty for a payload
// of 4 bytes). A short cell or a code without a class raises ETypedValueError; raw data the class
// refuses passes its error on.
std::unique_ptr<TAtomValue> CreateAtomValueFromRecord(const TCell* cell);
// Sets the atom's raw data from the cell, ignoring the code. Nothing for no cell.
void LoadAtomValueFromRecord(TAtomValue& atom, const TCell* cell);
// The empty value of the attribute (CreateAttrEmptyValue), filled from the cell.
std::unique_ptr<TAtomValue> CreateRangeFromRecord(const TAttr& attribute, const TCell* cell);

// ---- Engine seam ----
// The data engine's CreateAttrEmptyValue: a new empty atom for an attribute's value (an atom of the
// attribute's value type, or a range of it for an interval attribute). The engine installs it at
// start-up; until then CreateAttrEmptyValue raises.
using TCreateAttrEmptyValueFunc = std::unique_ptr<TAtomValue> (*)(const TAttr& attribute);
// Gives back the function it replaces.
TCreateAttrEmptyValueFunc SetCreateAttrEmptyValue(TCreateAttrEmptyValueFunc func);
// The function installed for a scope (tests).
using TScopedCreateAttrEmptyValue = platform::TScopedSeam<TCreateAttrEmptyValueFunc, &SetCreateAttrEmptyValue>;
std::unique_ptr<TAtomValue> CreateAttrEmptyValue(const TAttr& attribute);

}  // namespace kx
