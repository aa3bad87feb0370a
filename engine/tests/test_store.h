#pragma once
// A standard store for the tests of value views (and the engine's crash writer and fuzz target): every
// value in a cell under the object's store point at (storage index, element) (the element step left out
// for element 0; a value of an attribute that is no array is read at the storage index alone), its
// state in the cell's flag byte, a parked modifier as a 4-byte handle into the store's
// table of parked modifiers. Installed as store kind 0 while it lives. Lists are the engine's list views:
// an outer list's cell holds its list identifier, an inner list's cells are copied in whole.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/array_val.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/modifiers.h"
#include "objmodel/tests/test_views.h"
#include "platform/byte_order.h"

namespace kx::testing {

class TTestStore : public TStoreFunctional {
 public:
  TTestStore() {
    previous_ = SetStoreFunctional(0, this);
  }
  ~TTestStore() override { SetStoreFunctional(0, previous_); }
  TTestStore(const TTestStore&) = delete;
  TTestStore& operator=(const TTestStore&) = delete;

  uint8_t GetState(TStructValEx& o, int32_t ida, int32_t e) override {
    return Point(o).GetKind(StorageIndex(o, ida), Element(o, ida, e));
  }
  bool GetMark(TStructValEx& o, int32_t ida, int32_t e) override {
    return Point(o).GetBit2(StorageIndex(o, ida), Element(o, ida, e));
  }
  bool GetDataState(TStructValEx& o, int32_t ida, int32_t e) override {
    return Point(o).GetBit3(StorageIndex(o, ida), Element(o, ida, e));
  }
  void SetState(TStructValEx& o, int32_t ida, int32_t e, uint8_t state) override {
    Point(o).SetKind(state, StorageIndex(o, ida), Element(o, ida, e));
  }
  void SetMark(TStructValEx& o, int32_t ida, int32_t e, bool mark) override {
    Point(o).SetBit2(mark, StorageIndex(o, ida), Element(o, ida, e));
  }
  void SetDataState(TStructValEx& o, int32_t ida, int32_t e, bool hidden) override {
    Point(o).SetBit3(hidden, StorageIndex(o, ida), Element(o, ida, e));
  }
  bool GetRecalcNeeded(TStructValEx& o, int32_t ida, int32_t e) override {
    return Point(o).GetBit4(StorageIndex(o, ida), Element(o, ida, e));
  }
  void SetRecalcNeeded(TStructValEx& o, int32_t ida, int32_t e, bool needed) override {
    Point(o).SetBit4(needed, StorageIndex(o, ida), Element(o, ida, e));
  }

  std::unique_ptr<TCustomVal> ReadValue(TStructValEx& o, int32_t ida, int32_t e) override {
    const TAttr& attr = *o.GetAttr(ida);
    THDSPoint& point = Point(o);
    const int32_t index = StorageIndex(o, ida);
    const TValViewShape shape = AttrValueShape(attr);
    if (attr.IsArray() && e == 0) {
      std::unique_ptr<TArrayVal> array = TArrayVal::CreateChild(point, index);
      array->Type = shape.Type;
      array->Method = shape.Method;
      array->Complex = shape.Complex;
      array->ElementListKind = shape.ListKind;
      array->KeyType = shape.KeyType;
      array->KeyComplex = shape.KeyComplex;
      array->KeyUnique = shape.KeyUnique;
      array->KeyExactness = shape.KeyExactness;
      std::unique_ptr<TAtomDataAddr> address =
          o.GetAddr() ? CloneAtomDataAddr(o.GetAddr()) : std::make_unique<TAtomDataAddr>();
      address->Add(static_cast<uint32_t>(ida), 0);
      array->SetAddr(std::move(address));
      return array;
    }
    // The view's own point, entered for the read (an atom is read from it; an embedded object is given
    // a copy of it).
    point.Enter(index, attr.IsArray() ? e : 0);
    struct TLeave {
      THDSPoint& P;
      ~TLeave() { P.Leave(); }
    } leave{point};
    return MakeValView(point, o.GetAddr(), ida, e, shape);
  }

  void WriteValue(TStructValEx& o, int32_t ida, int32_t e, TCustomVal* value) override {
    THDSPoint& point = Point(o);
    const int32_t index = StorageIndex(o, ida);
    const int32_t element = Element(o, ida, e);
    if (!value) {
      point.WriteDataKind(nullptr, 0, kFillEmpty, index, element);
    } else if (auto* atom = dynamic_cast<TAtomVal*>(value)) {
      const void* data = TAtomValue::GetDataPtr(atom->GetValue());
      const int32_t size = TAtomValue::GetDataSize(atom->GetValue());
      point.WriteDataKind(data, data ? static_cast<uint32_t>(size) : 0, data ? kFillValue : kFillEmpty, index, element);
    } else if (auto* outer = dynamic_cast<TOuterListVal*>(value)) {
      point.Enter(index, element);
      struct TLeave {
        THDSPoint& P;
        ~TLeave() { P.Leave(); }
      } leave{point};
      outer->SaveToPoint(point);
    } else if (auto* inner = dynamic_cast<TInnerListVal*>(value)) {
      // The list's cells replace the stored ones (a copy, not an insert into what is there).
      if (!inner->GetPoint()) RaiseKxError(kNoDataObject);
      CopyTreeToChild(*inner->GetPoint(), point, index, element);
    } else if (auto* object = dynamic_cast<TStructValEx*>(value)) {
      if (!object->GetPoint()) RaiseKxError(kNoDataObject);
      CopyTreeToChild(*object->GetPoint(), point, index, element);
    } else {
      RaiseKxError(std::string(kStoreUnknownViewFmt) + value->ClassName());
    }
  }

  void WriteModifier(TStructValEx& o, int32_t ida, int32_t e, TModifier* modifier) override {
    parked_.push_back(modifier);
    uint8_t handle[4];
    EncodeFixed32(handle, static_cast<uint32_t>(parked_.size()));
    Point(o).WriteDataKind(handle, 4, kFillParked, StorageIndex(o, ida), Element(o, ida, e));
  }
  TModifier* GetModifier(TStructValEx& o, int32_t ida, int32_t e) override {
    uint32_t size = 0;
    const uint8_t* data = Point(o).GetData(size, StorageIndex(o, ida), Element(o, ida, e));
    const uint32_t handle = data && size == 4 ? DecodeFixed32(data) : 0;
    if (handle == 0 || handle > parked_.size()) RaiseKxError("parked modifier handle names no modifier");
    return parked_[handle - 1];
  }

 private:
  static THDSPoint& Point(TStructValEx& o) {
    if (!o.GetPoint()) throw ETransactError(std::string(kNoDataObject));
    return *o.GetPoint();
  }
  static int32_t Element(TStructValEx&, int32_t, int32_t e) { return e; }

  TStoreFunctional* previous_ = nullptr;
  std::vector<TModifier*> parked_;
};

}  // namespace kx::testing
