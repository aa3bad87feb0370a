#pragma once
// List and array outgoing functionals (outgoing numbers 8, 11, 25, 28, 29, 57 to 59, 66 and 102): one
// fact read out of a stored list (its size, its first or last element or key, the position of a key)
// or one element of an array attribute. None of them takes a write back.
//
// The position members read their key from the far parameter; a keyed list is searched by key, a list
// without keys by its values. Of the three, only the first answers what its caption says: the members
// for a greater or equal key and for a greater key keep the numbers and declarations the registry
// stores, the first answering the position of an equal key, the second never a value.
#include "engine/outgoing_funcs.h"
#include "functionals/out_func_shapes.h"

namespace kx {

class TListVal;

// 8: the number of elements (0 when nothing is stored).
class TOutFunc_ListElementCount : public TNumberResultOf<TListOutgoingFunc> {
  KX_CLASS(TOutFunc_ListElementCount, TNumberResultOf<TListOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 11: whether the list has elements.
class TOutFunc_ListElementCountMoreZero : public TLogicResultOf<TListOutgoingFunc> {
  KX_CLASS(TOutFunc_ListElementCountMoreZero, TLogicResultOf<TListOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsagePresenceTest; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 25 and 66: the key of the last / first element (no view for an empty list; a view without an atom
// for a list without keys).
class TOutFunc_LastListKey : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_LastListKey, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's key type; 160 plus 8 for a simple key, 4 for an interval key.
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetKeyType(); }
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_FirtsListKey : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_FirtsListKey, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetKeyType(); }
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 28 and 29: the last / first element's value with its key (neither for an empty list).
class TOutFunc_ListLastElement : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_ListLastElement, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's physics mask with the element flag set.
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ListFirstElement : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_ListFirstElement, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// The base of the position members (not registered): declaration, types and the key search.
class TOutFunc_ListElementPosCustom : public TNumberResultOf<TListOutgoingFunc> {
  KX_CLASS(TOutFunc_ListElementPosCustom, TNumberResultOf<TListOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's key type, or its value type for a list without keys; mask 168.
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

 protected:
  // The 1-based position of the first element whose key equals the far parameter's atom; 0 when no
  // list is stored, it is empty, the key is missing or no element holds it.
  static int32_t KeyPosition(const TOutComputeRec& request);
};

// 57 and 58: the position of the first element with the key; no value when there is none.
class TOutFunc_ListElementPosByKey : public TOutFunc_ListElementPosCustom {
  KX_CLASS(TOutFunc_ListElementPosByKey, TOutFunc_ListElementPosCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_ListElementPosByMoreEqualKey : public TOutFunc_ListElementPosCustom {
  KX_CLASS(TOutFunc_ListElementPosByMoreEqualKey, TOutFunc_ListElementPosCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 59: never a value.
class TOutFunc_ListElementPosByMoreKey : public TOutFunc_ListElementPosCustom {
  KX_CLASS(TOutFunc_ListElementPosByMoreKey, TOutFunc_ListElementPosCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 102: the array element whose number the far parameter gives (rounded half to even), read in the
// object being read inside the calling thread's session; no value for a number outside 1..the
// attribute's element count.
class TOutFunc_ArrayGetValByIndex : public TArrayAtomOutgoingFunc {
  KX_CLASS(TOutFunc_ArrayGetValByIndex, TArrayAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return kKindEveryAttr | kKindSingle | kKindAtomic; }
  // Numeric types (14), mask 168.
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// Find mode 0 for the key: by key in a keyed list, by value in a list without keys. Positions the
// list on the element found.
bool FindListElementByKey(TListVal& list, const TAtomValue& key);

}  // namespace kx
