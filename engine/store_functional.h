#pragma once
// Store functionals: where the value of one attribute of a data object lives and how it is read,
// written and marked. Every read, write and state query of an attribute element that an object view
// (engine/struct_val.h) makes goes to the store functional of the attribute's store kind.
//
// The kinds are kept in a process-wide table: the store kind k of an attribute selects entry k. The
// stores are installed at start-up (the table does not own them); asking for a kind that has no store
// raises. Installing happens on the main thread before sessions run; reads need no lock.
//
// Storage index: the route step under the object's store point at which the value of attribute IDA
// lives. With the declaration's store-by-number flag it is the IDA; otherwise the 16-bit order of the
// attribute's record in the type's attribute map, or the IDA when that order is 0. A single value lives
// at child (storage index); element e of an array attribute at child (storage index, e).
//
// State byte of a stored value (the cell's flag byte, doc/hds_point.md): bits 0-1 the fill state
// (0 never written, 1 a value is stored, 2 explicitly empty, 3 a modifier of a running change is parked
// in the cell), bit 2 a mark, bit 3 the data state (1 hidden), bit 4 recalculation needed.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "platform/kx_object.h"

namespace kx {

class TAttr;
class TCustomVal;
class THDSPoint;
class TModifier;
class TStructValEx;

inline constexpr uint8_t kFillNever = 0;
inline constexpr uint8_t kFillValue = 1;
inline constexpr uint8_t kFillEmpty = 2;
inline constexpr uint8_t kFillParked = 3;
inline constexpr std::string_view kStoreNotInstalledFmt = "Функционал хранения вида %d не установлен"_cp;
inline constexpr std::string_view kStoreUnknownViewFmt = "TStructVal.WriteValue ... частично не реализована / Val ..."_cp;

// Fill state 0 or 2: no value.
constexpr bool IsNoValueFill(uint8_t fill) { return fill == kFillNever || fill == kFillEmpty; }

class TStoreFunctional : public TObject {
  KX_CLASS(TStoreFunctional, TObject)

 public:
  // ---- virtual operations, in order; element 0 is the whole value, array elements count from 1 ----
  virtual uint8_t GetState(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual bool GetMark(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual bool GetDataState(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual void SetState(TStructValEx& object, int32_t ida, int32_t element, uint8_t state) = 0;
  virtual void SetMark(TStructValEx& object, int32_t ida, int32_t element, bool mark) = 0;
  virtual void SetDataState(TStructValEx& object, int32_t ida, int32_t element, bool hidden) = 0;
  virtual bool GetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual void SetRecalcNeeded(TStructValEx& object, int32_t ida, int32_t element, bool needed) = 0;
  // A new view owned by the caller, or none.
  virtual std::unique_ptr<TCustomVal> ReadValue(TStructValEx& object, int32_t ida, int32_t element) = 0;
  virtual void WriteValue(TStructValEx& object, int32_t ida, int32_t element, TCustomVal* value) = 0;
  // Parks the modifier (not owned) in the cell; GetModifier answers it while it is parked.
  virtual void WriteModifier(TStructValEx& object, int32_t ida, int32_t element, TModifier* modifier) = 0;
  virtual TModifier* GetModifier(TStructValEx& object, int32_t ida, int32_t element) = 0;
  // The value is computed on every read (a change of it always propagates).
  virtual bool IsComputed() { return false; }
  // The value is kept in the object (only such attributes are initialised).
  virtual bool IsStored() { return true; }
};

// Installs the store of a kind (not owned; none uninstalls); returns the previous one.
TStoreFunctional* SetStoreFunctional(uint8_t kind, TStoreFunctional* store);
// The store of the kind; a kind without one raises "Функционал хранения вида %d не установлен".
TStoreFunctional& GetStoreByKind(uint8_t kind);
// The store of the attribute's store kind.
TStoreFunctional& GetStore(const TAttr& attr);

// The storage index of attribute IDA of the view's type (see above).
int32_t StorageIndex(const TStructValEx& object, int32_t ida);
// Descends the view's own store point to the storage index of IDA (the caller ascends with Leave).
void EnterAttr(TStructValEx& object, int32_t ida);
// Copies every attribute value of the object (element 0, read through its store) into the point at the
// attribute's storage index; attributes that read as none leave nothing there.
void SaveStructValue(TStructValEx& object, THDSPoint& point);

}  // namespace kx
