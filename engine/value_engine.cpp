/*
 * Makes atoms and value views to fit a type and a storage shape, either empty or over a data
 * point. Lists come from a factory that must be installed before one is asked for; other single
 * values become an address atom, a structure view on its own point, or an atom whose class follows
 * from the declaration. The log and the list factory are shared atomic pointers. The init and done
 * functions manage the log and also set and clear the hook that makes an attribute's empty value.
 */
#include "engine/value_engine.h"

#include <atomic>

#include "engine/array_val.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/engine_services.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"
#include "values/typed_values.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gLog{nullptr};
std::atomic<TListViewFactory> gListFactory{nullptr};

std::unique_ptr<TListVal> MakeListView(uint8_t listKind, THDSPoint* point, const TValViewShape& shape) {
  TListViewFactory factory = gListFactory.load();
  if (!factory) RaiseKxError(kListViewsNotInstalled);
  std::unique_ptr<TListVal> list = factory(listKind, point, shape);
  // Set after the factory returns, so the view carries the shape's type, method and interval kind
  // whatever the factory did with them.
  list->Type = shape.Type;
  list->Method = shape.Method;
  list->Complex = shape.Complex;
  return list;
}

// LoadFromPoint without handing the point over: the view gets it lent and never takes it.
void LoadFromLentPoint(TCustomVal& view, THDSPoint& point) {
  // The unique_ptr exists only to match LoadFromPoint's parameter; this function does not own the
  // point. giveBack is declared after lent and so destroyed before it, which releases the pointer
  // even when loading throws. Without that the caller's point would be deleted here.
  std::unique_ptr<THDSPoint> lent(&point);
  struct TGiveBack {
    std::unique_ptr<THDSPoint>& Lent;
    ~TGiveBack() { (void)Lent.release(); }
  } giveBack{lent};
  view.LoadFromPoint(lent, false);
}

void SetContext(TCustomVal& view, TType* type, uint8_t method, uint8_t complex) {
  view.Type = type;
  view.Method = method;
  view.Complex = complex;
}

}  // namespace

void WriteValueEngineLog(std::string_view text) {
  if (TSysLog* log = gLog.load())
    log->Write(text);
  else
    TSysLog::WriteTo(kValueEngineLogChannel, text);
}

void InitValueEngineUnit() {
  if (!gLog.load()) gLog = new TSysLog(std::string(kValueEngineLogChannel));
  SetCreateAttrEmptyValue(&CreateAttrEmptyValueOfType);
}

void DoneValueEngineUnit() {
  SetCreateAttrEmptyValue(nullptr);
  // exchange nulls gLog before the delete, so a later WriteValueEngineLog finds no log and falls
  // back to the channel.
  delete gLog.exchange(nullptr);
}

// ---- atoms of a type ----

const TAtomClass* GetTypeValueClass(const TDeclaration& declaration, int32_t idt) {
  const TType* type = declaration.GetType(idt);
  // When no atom class is found, a class type is represented by its data address; other types
  // answer null, which CreateTypeValue turns into an error.
  if (const TAtomClass* c = GetTypeAtomClass(type)) return c;
  return type && type->IsClass() ? &TAtomDataAddr::Class : nullptr;
}

std::unique_ptr<TAtomValue> CreateTypeValue(const TDeclaration& declaration, int32_t idt, uint8_t interval,
                                            int32_t size, const void* data) {
  const TAtomClass* c = GetTypeValueClass(declaration, idt);
  if (!c) RaiseKxErrorFmt(kNoValueClassFmt, {GetTypeName(declaration.GetType(idt))});
  switch (interval) {
    case vcSimple:
      // Null data counts as zero bytes whatever size says.
      return TAtomValue::CreateWithData(*c, data, data ? size : 0);
    case vcInterval:
      return TAtomRange::CreateFromData(*c, data, data ? size : 0);
    default:
      RaiseCaseOutOfRange("AComplex");
  }
}

std::unique_ptr<TAtomValue> CreateAttrEmptyValueOfType(const TAttr& attr) {
  const TDeclaration* declaration = attr.GetDeclaration();
  if (!declaration || !attr.AType) RaiseKxErrorFmt(kNoValueClassFmt, {GetTypeName(attr.AType)});
  const TAtomClass* c = GetTypeValueClass(*declaration, attr.AType->IDT);
  if (!c) RaiseKxErrorFmt(kNoValueClassFmt, {GetTypeName(attr.AType)});
  return CreateEmptyValueOfPhysics(*c, attr.Physic);
}

std::unique_ptr<TAtomValue> CreateTypeAtom(const TType& type, uint8_t interval, const void* data, int32_t size) {
  if (type.IsAtomic()) {
    if (!type.GetDeclaration()) RaiseKxErrorFmt(kNoValueClassFmt, {type.name});
    return CreateTypeValue(*type.GetDeclaration(), type.IDT, interval, size, data);
  }
  return TAtomValue::CreateWithData(TAtomDataAddr::Class, data, data ? size : 0);
}

std::unique_ptr<TAtomVal> CreateTypeAtomVal(const TType& type, uint8_t interval, const void* data, int32_t size) {
  return std::make_unique<TAtomVal>(CreateTypeAtom(type, interval, data, size), const_cast<TType*>(&type));
}

std::unique_ptr<TAtomVal> MakeAtomVal(TType* type, std::unique_ptr<TAtomValue> atom, uint8_t complex) {
  auto view = std::make_unique<TAtomVal>(std::move(atom), type);
  view->Complex = complex;
  return view;
}

// ---- empty views ----

std::unique_ptr<TCustomVal> CreateEmptyVal(TType* type, uint8_t array, uint8_t listKind, uint8_t method,
                                           uint8_t interval) {
  // The order of the tests matters: array wins over listKind, so array 1 with listKind 2 makes an
  // array view that notes 2 as its element kind, and no list factory is needed.
  std::unique_ptr<TCustomVal> view;
  if (array == 1) {
    auto arrayView = std::make_unique<TArrayVal>();
    arrayView->ElementListKind = listKind;
    view = std::move(arrayView);
  } else if (array != 0) {
    RaiseCaseOutOfRange("Struct");
  } else if (listKind == 1 || listKind == 2) {
    TValViewShape shape;
    shape.Type = type;
    shape.Method = method;
    shape.Complex = interval;
    shape.ListKind = listKind;
    view = MakeListView(listKind, nullptr, shape);
  } else if (listKind != 0) {
    RaiseCaseOutOfRange("AElem");
  } else if (type && type->IsAtomic()) {
    if (!type->GetDeclaration()) RaiseKxErrorFmt(kNoValueClassFmt, {type->name});
    view = std::make_unique<TAtomVal>(CreateTypeValue(*type->GetDeclaration(), type->IDT, interval, 0, nullptr), type);
  } else if (!type || !type->IsStructured()) {
    RaiseIfElseError(kNotAtomOrStruct);
  } else if (method == vmInside) {
    // A structure stored inside its owner is read through a point, and there is none here; only
    // the outside form can be made, as an empty address.
    RaiseIfElseError(kInsidePointMissing);
  } else if (method == vmOutside) {
    view = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>(), type);
  } else {
    RaiseCaseOutOfRange("AMethod");
  }
  SetContext(*view, type, method, interval);
  return view;
}

std::unique_ptr<TCustomVal> CreateEmptyValByPhysics(TType* type, uint8_t physics) {
  return CreateEmptyVal(type, Phys_Get_Array(physics), Phys_Get_Element(physics), Phys_Get_Method(physics),
                        Phys_Get_Complex(physics));
}

void ApplyValExactness(TCustomVal* view, int exactness) {
  auto* atomView = dynamic_cast<TAtomVal*>(view);
  if (atomView && atomView->GetValue()) atomView->GetValue()->ApplyExactness(exactness);
}

std::unique_ptr<TSingleVal> CloneSingleVal(const TCustomVal* view) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(view, false);
  if (!copy) return nullptr;
  auto* single = dynamic_cast<TSingleVal*>(copy.get());
  if (!single) RaiseInvalidCast();
  // copy keeps ownership until the cast has succeeded, so the clone is freed when RaiseInvalidCast
  // throws; releasing earlier would leak it.
  copy.release();
  return std::unique_ptr<TSingleVal>(single);
}

// ---- the view factory ----

TValViewShape AttrValueShape(const TAttr& attr) {
  TValViewShape shape;
  shape.Type = attr.GetValueType();
  shape.Method = attr.GetMethod();
  shape.Complex = attr.IsInterval() ? vcInterval : vcSimple;
  shape.ListKind = attr.GetElementKind();
  shape.KeyType = attr.KeyType;
  shape.KeyComplex = attr.KeyComplex;
  shape.KeyUnique = attr.KeyUnique() ? 1 : 0;
  shape.KeyExactness = attr.KeyEtn;
  return shape;
}

std::unique_ptr<TCustomVal> MakeValView(THDSPoint& point, const TAtomDataAddr* ownerAddress, int32_t ida,
                                        int32_t element, const TValViewShape& shape) {
  if (shape.ListKind == 1 || shape.ListKind == 2) return MakeListView(shape.ListKind, &point, shape);
  std::unique_ptr<TCustomVal> view;
  if (shape.Method == vmOutside) {
    view = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>(), shape.Type);
  } else if (shape.Method != vmInside) {
    RaiseCaseOutOfRange("AMethod");
  } else if (shape.Type && shape.Type->IsStructured()) {
    // An empty slot reads as no structure at all, whereas an atom comes back as an empty view.
    if (IsNoValueFill(point.GetKind())) return nullptr;
    std::unique_ptr<TAtomDataAddr> address =
        ownerAddress ? CloneAtomDataAddr(ownerAddress) : std::make_unique<TAtomDataAddr>();
    // The object's address is the owner's plus one step: ida 4, element 2 adds (4, 2). It is added
    // to a clone, so ownerAddress is unchanged; without an owner the address has that single step.
    address->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
    // The view gets its own clone of the point, because it outlives this call while the original
    // stays with the caller.
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateOnPoint(std::move(address), shape.Type, point.Clone());
    object->Method = shape.Method;
    object->Complex = shape.Complex;
    return object;
  } else {
    if (!shape.Type || !shape.Type->GetDeclaration()) RaiseKxErrorFmt(kNoValueClassFmt, {GetTypeName(shape.Type)});
    view = std::make_unique<TAtomVal>(
        CreateTypeValue(*shape.Type->GetDeclaration(), shape.Type->IDT, shape.Complex, 0, nullptr), shape.Type);
  }
  LoadFromLentPoint(*view, point);
  view->Method = shape.Method;
  view->Complex = shape.Complex;
  return view;
}

// made tells two kinds of null apart: true means none is the right answer, false means this
// function does not cover the shape and the view has to be built another way. Lists, unknown
// methods and types without a declaration give false here, where MakeValView makes a list or
// raises.
std::unique_ptr<TCustomVal> MakeEmptyLeafView(const TValViewShape& shape, bool& made) {
  made = false;
  if (shape.ListKind != 0) return nullptr;
  std::unique_ptr<TAtomVal> view;
  if (shape.Method == vmOutside) {
    view = std::make_unique<TAtomVal>(std::make_unique<TAtomDataAddr>(), shape.Type);
  } else if (shape.Method != vmInside) {
    return nullptr;
  } else if (shape.Type && shape.Type->IsStructured()) {
    made = true;  // a structure is read as none while its slot holds no value
    return nullptr;
  } else {
    if (!shape.Type || !shape.Type->GetDeclaration()) return nullptr;
    view = std::make_unique<TAtomVal>(
        CreateTypeValue(*shape.Type->GetDeclaration(), shape.Type->IDT, shape.Complex, 0, nullptr), shape.Type);
  }
  // As TAtomVal::LoadFromPoint leaves the atom over a cell of kind empty: no data, marked empty.
  if (!view->GetValue()) return nullptr;
  view->GetValue()->SetData(nullptr, 0);
  view->GetValue()->SetEmpty(true);
  view->Method = shape.Method;
  view->Complex = shape.Complex;
  made = true;
  return view;
}

// Answers the factory that was in place, so a caller can put it back later; after null is passed,
// list requests raise.
TListViewFactory SetListViewFactory(TListViewFactory factory) { return gListFactory.exchange(factory); }

}  // namespace kx
