#pragma once
// The value views' factories: empty values and atoms of a type, empty views of a physical kind, and the
// data engine's view factory MakeValView, which builds the view of one stored value over a store point
// (the store functionals and array views call it).
//
// Atoms of a type take the type's atom class (GetTypeAtomClass, objmodel/types.h); a class type without
// an atom class of its own holds object addresses (TAtomDataAddr). An interval value is a range
// (TAtomRange) whose two bounds have that class.
//
// List views are built by the list-view unit, which installs its factory here (SetListViewFactory);
// until it is installed the list cases raise.
//
// The unit's log channel is "ValueEngine" (made by the engine's start-up, engine/engine_library.h).
// Everything here is used by the thread of a session; the installed factory is set at start-up.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/value_views.h"

namespace kx {

class TDeclaration;
class TAtomDataAddr;
class TArrayVal;
class TListVal;
class THDSPoint;
class TSysLog;
struct TAtomClass;

inline constexpr std::string_view kValueEngineLogChannel = "ValueEngine";
inline constexpr std::string_view kNoValueClassFmt = "У типа [%s] нет класса значения"_cp;
inline constexpr std::string_view kNotAtomOrStruct = "AAType.isAtom, AAType.isStruct, ... ";
inline constexpr std::string_view kInsidePointMissing = "vmInside: точка не реализована. М.б. и не должна быть реализована"_cp;
inline constexpr std::string_view kListViewsNotInstalled = "Представления списков не установлены"_cp;

// Writes one line on the unit's channel (made at start-up; without it the line goes by the channel's
// name).
void WriteValueEngineLog(std::string_view text);
void InitValueEngineUnit();
void DoneValueEngineUnit();

// ---- atoms of a type ----

// The atom class of type IDT of the declaration; for a class type without one, TAtomDataAddr; none for
// a type of neither kind. An IDT outside the type list raises the list's index error.
const TAtomClass* GetTypeValueClass(const TDeclaration& declaration, int32_t idt);
// Interval flag 0: a new atom of the type's value class filled from the raw data (none: empty);
// 1: a range whose bounds have that class; any other flag raises CASE OUT OF RANGE "AComplex". A type
// without a value class raises "У типа [%s] нет класса значения".
std::unique_ptr<TAtomValue> CreateTypeValue(const TDeclaration& declaration, int32_t idt, uint8_t interval,
                                            int32_t size, const void* data);
// CreateTypeValue for the attribute's declared type with its interval bit and no data. The unit's start
// installs it as the value model's CreateAttrEmptyValue (values/typed_values.h), which callers use.
std::unique_ptr<TAtomValue> CreateAttrEmptyValueOfType(const TAttr& attr);
// For an atomic type CreateTypeValue; for any other type an address filled from the raw data.
std::unique_ptr<TAtomValue> CreateTypeAtom(const TType& type, uint8_t interval, const void* data, int32_t size);
// A view holding CreateTypeAtom, with the type and method 0.
std::unique_ptr<TAtomVal> CreateTypeAtomVal(const TType& type, uint8_t interval, const void* data, int32_t size);
// A view that takes the atom over, with the type and the complex byte.
std::unique_ptr<TAtomVal> MakeAtomVal(TType* type, std::unique_ptr<TAtomValue> atom, uint8_t complex);

// ---- empty views ----

// The empty view of a physical kind, decided in this order: array bit 1 an array view of that element
// list kind without a store point (its count is 0 and saving it writes nothing; other array values
// raise CASE OUT OF RANGE "Struct"); list kind 1 an empty inner list, 2 an outer list without storage
// (other non-zero kinds raise "AElem"); an atomic type an atom view of an empty value; a type neither
// atomic nor structured raises IF ... ELSE "AAType.isAtom, AAType.isStruct, ... "; a structured type
// kept inside raises IF ... ELSE "vmInside: ..."; kept outside an atom view of an empty address (other
// methods raise "AMethod"). The view gets the type, method and complex.
std::unique_ptr<TCustomVal> CreateEmptyVal(TType* type, uint8_t array, uint8_t listKind, uint8_t method,
                                           uint8_t interval);
// The same from a packed physics byte (values/physics.h).
std::unique_ptr<TCustomVal> CreateEmptyValByPhysics(TType* type, uint8_t physics);

// When the view is atomic and holds an atom, the atom's ApplyExactness; nothing otherwise.
void ApplyValExactness(TCustomVal* view, int exactness);
// A shallow clone checked to be a single-value view (another class raises EInvalidCast); none for none.
std::unique_ptr<TSingleVal> CloneSingleVal(const TCustomVal* view);

// ---- the view factory ----

// What a value is: its type and physical parts, and for lists the key.
struct TValViewShape {
  TType* Type = nullptr;  // the value type (a list's element type)
  uint8_t Method = 0;
  uint8_t Complex = 0;
  uint8_t ListKind = 0;
  TType* KeyType = nullptr;
  uint8_t KeyComplex = 0;
  uint8_t KeyUnique = 0;
  int16_t KeyExactness = 0;
};
// The description of an attribute's value: value type, method, complex, list kind and key.
TValViewShape AttrValueShape(const TAttr& attr);
// Gives a list or array view the shape's value type, method, complex and key (an array's element list
// kind is the caller's).
template <class TView>
void TakeShape(TView& view, const TValViewShape& shape) {
  view.Type = shape.Type;
  view.Method = shape.Method;
  view.Complex = shape.Complex;
  view.KeyType = shape.KeyType;
  view.KeyComplex = shape.KeyComplex;
  view.KeyUnique = shape.KeyUnique;
}

// The view of the value stored at the point: list kind 1 or 2 a list view (the list-view unit's);
// otherwise method 1 an atom view of an address, loaded from the point (other methods than 0 and 1
// raise CASE OUT OF RANGE "AMethod"); a structured type kept inside the view of the embedded object at
// the owner's address extended by (IDA, element), over a copy of the point, or none when the point
// holds no value; any other type an atom view of an empty value of the type, loaded from the point.
std::unique_ptr<TCustomVal> MakeValView(THDSPoint& point, const TAtomDataAddr* ownerAddress, int32_t ida,
                                        int32_t element, const TValViewShape& shape);
// The view MakeValView makes of a single element whose cell is a leaf of kind empty (it holds no data),
// built without the point: `made` is false when the shape is not one it builds (a list, an unknown
// method, an atom type without a declaration); the caller then reads through the point.
std::unique_ptr<TCustomVal> MakeEmptyLeafView(const TValViewShape& shape, bool& made);

// ---- list views ----

// Makes a list view of the kind (1 inner, 2 outer) over the stored list at the point, or an empty one
// without storage for no point.
using TListViewFactory = std::unique_ptr<TListVal> (*)(uint8_t listKind, THDSPoint* point, const TValViewShape& shape);
// Installs the factory (none uninstalls); returns the previous one.
TListViewFactory SetListViewFactory(TListViewFactory factory);

}  // namespace kx
