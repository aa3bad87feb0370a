#pragma once
// Pass-through, choice and presence outgoing functionals (outgoing numbers 17 to 20, 49, 70, 71, 83
// and 84): the stored value passed on under a logic lock with a key, under a lock on a list, or for a
// given array element; the value fetched from the root of the object hierarchy; the first or the
// second of two values by a condition; and logic facts about the stored value (list present, value
// initialised), plus its text for debugging. None of them takes a write back.
//
// The gate and condition parameters are logic values, the element numbers numbers: a parameter view
// holding another class of atom raises EInvalidCast and the read gives nothing.
#include <string_view>

#include "engine/outgoing_funcs.h"
#include "foundation/text.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_func_shapes.h"

namespace kx {

// A hierarchy whose parent references lead back to an object already passed.
inline constexpr std::string_view kHierarchyLoopFmt = "Иерархия объектов замкнута в кольцо на объекте %u"_cp;

// 17: the stored value with the near parameter as Key, unless the second near parameter is false or
// missing (no result then).
class TOutFunc_EqualWithKeyAndLogicLocker : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsageEquality; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Near: the hint's type and mask, else type 1 and mask 172; second near: logic, mask 168.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetSecondNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

// 18: true when the stored list has elements.
class TOutFunc_HaveDataInList : public TLogicResultOf<TOutgoingFunc> {
  KX_CLASS(TOutFunc_HaveDataInList, TLogicResultOf<TOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 19: true when no list is stored or it has no elements.
class TOutFunc_NotHaveDataInList : public TLogicResultOf<TOutgoingFunc> {
  KX_CLASS(TOutFunc_NotHaveDataInList, TLogicResultOf<TOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 20: true when a value is stored and its atom is not empty (a stored zero counts).
class TOutFunc_AtomStoredValueInitialized : public TLogicResultOf<TAtomOutgoingFunc> {
  KX_CLASS(TOutFunc_AtomStoredValueInitialized, TLogicResultOf<TAtomOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsagePresenceTest; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 49: the point's attribute read in the root of the object's hierarchy (the object reached by
// following the hierarchy attribute while it is filled); without a hierarchy, atom equality. A chain
// that comes back to an object already passed raises kHierarchyLoopFmt.
class TOutFunc_ObjHierTopVal : public TOutFunc_AtomEqual {
  KX_CLASS(TOutFunc_ObjHierTopVal, TOutFunc_AtomEqual)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 70: the stored list, unless a linked near or far gate is false or missing: then no result for a list
// of class references and an empty list otherwise.
class TListOutFunc_EqualWithLogicLocker : public TListOutgoingFunc {
  KX_CLASS(TListOutFunc_EqualWithLogicLocker, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsageEquality; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Logic, mask 232 / 168.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

// 71: the stored value passed to the array elements the near and far numbers name (see IsPassing);
// blocked, an empty copy of it.
class TOutFunc_AtomEqualByElem : public TOutFunc_AtomEqual {
  KX_CLASS(TOutFunc_AtomEqualByElem, TOutFunc_AtomEqual)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Numeric types (14), mask 168, both.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  // The numbers are the linked parameters' values truncated toward zero (0 when not linked); a
  // negative one blocks every element; both 0 pass every element; two different non-zero numbers block
  // every element; otherwise only an element equal to one of them passes.
  static bool IsPassing(int64_t first, int64_t second, int32_t element);
};

// 83: the text of the stored view (a list's count line and elements; empty for nothing stored).
class TOutFunc_ToStr : public TStringResultOf<TAtomOutgoingFunc> {
  KX_CLASS(TOutFunc_ToStr, TStringResultOf<TAtomOutgoingFunc>)
 public:
  // Filled without the parent's declaration: fields not set here keep the empty declaration's values.
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 84: the stored value when the far condition is true, otherwise the near parameter ("Значение, если
// НЕТ"). The second near parameter is declared and not read.
class TOutFunc_OdnoIliDrugoe : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_OdnoIliDrugoe, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Near (and the declared second near): the attribute's value type, 160 plus its complex; far: logic,
  // mask 168.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetSecondNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

}  // namespace kx
