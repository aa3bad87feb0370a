/*
 * Presents the store node of a fixed array as a value: element n is the child point at slot n, and
 * each request builds a fresh view over it. The base's type, method and complex, with the key
 * fields here, form the shape from which MakeValView makes that view. Saving goes through slots 1
 * to Count() and lets each element write itself at the same slot of the target.
 */
#include "engine/array_val.h"

#include "engine/store_functional.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"

namespace kx {

TArrayVal::~TArrayVal() = default;

std::unique_ptr<TArrayVal> TArrayVal::Create(std::unique_ptr<THDSPoint>& point, bool take) {
  auto view = std::make_unique<TArrayVal>();
  view->LoadFromPoint(point, take);
  return view;
}

std::unique_ptr<TArrayVal> TArrayVal::CreateChild(THDSPoint& point, int32_t slot) {
  auto view = std::make_unique<TArrayVal>();
  view->point_ = point.CreateChild(slot, 0);
  return view;
}

int32_t TArrayVal::Count() {
  if (!point_) return 0;
  const TCell* cell = point_->GetCell();
  if (!cell) return 0;
  if (GetCellType(cell) == CELL_NODE) return static_cast<int32_t>(point_->GetChildCount());
  // A leaf is a value written over the whole array; one that holds nothing counts as no elements.
  if (IsNoValueFill(static_cast<uint8_t>(GetCellType(cell) & kFlagKindMask))) return 0;
  RaiseKxError(kArrayCellDamaged);
}

std::unique_ptr<TCustomVal> TArrayVal::GetElementVal(int32_t n) {
  if (n < 1) RaiseKxErrorFmt(kArrayElementOutOfRangeFmt, {n});
  TValViewShape shape;
  shape.Type = Type;
  shape.Method = Method;
  shape.Complex = Complex;
  shape.ListKind = ElementListKind;
  shape.KeyType = KeyType;
  shape.KeyComplex = KeyComplex;
  shape.KeyUnique = KeyUnique;
  shape.KeyExactness = KeyExactness;
  // The array's address ends in (IDA, 0): an element's owner is the address without that step.
  std::unique_ptr<TAtomDataAddr> owner = address_ ? CloneAtomDataAddr(address_.get()) : std::make_unique<TAtomDataAddr>();
  int32_t ida = 0;
  // With a last step of (7, 0), ida becomes 7 and the step is cut off. An array without an address
  // gives its elements an empty owner and ida 0.
  if (owner->GetCount() > 0) {
    ida = static_cast<int32_t>(owner->GetLastId());
    owner->SetCount(owner->GetCount() - 1);
  }
  if (!point_) RaiseKxErrorFmt(kArrayElementOutOfRangeFmt, {n});  // an array without a place has no elements
  std::unique_ptr<THDSPoint> child = point_->CreateChild(n, 0);
  return MakeValView(*child, owner.get(), ida, n, shape);
}

void TArrayVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  if (take)
    point_ = std::move(point);
  else
    point_ = point->Clone();
}

void TArrayVal::SaveToPoint(THDSPoint& point) {
  const int32_t count = Count();
  for (int32_t n = 1; n <= count; ++n) {
    point.Enter(n);
    try {
      std::unique_ptr<TCustomVal> element = GetElementVal(n);
      if (element) element->SaveTo(point);
    } catch (...) {
      // The caller's point is moved in place, so the slot is left before the error goes on;
      // otherwise the caller would continue one level too deep.
      point.Leave();
      throw;
    }
    point.Leave();
  }
}

void TArrayVal::Release() {
  TCustomVal::Release();
  point_.reset();
}

void TArrayVal::AssignContext(const TCustomVal& source) {
  // A source of another class leaves the key fields as they are.
  if (const auto* array = dynamic_cast<const TArrayVal*>(&source)) {
    KeyType = array->KeyType;
    KeyComplex = array->KeyComplex;
    KeyUnique = array->KeyUnique;
  }
}

}  // namespace kx
