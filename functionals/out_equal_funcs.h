#pragma once
// The equality and logic outgoing functionals, outgoing numbers 1 to 7 of the standard order:
// atom equality (the default of every single attribute), list equality (of every list attribute),
// equality with the key (when a reader asks for value and key), data present, data absent, equality
// with a logic locker and logic negation.
//
// Conventions every outgoing member follows: it derives from an outgoing family base or another member
// and keeps no state (the engine makes a fresh instance for each read or write); FillDecl lets the
// parent fill first and then sets its own row; Compute answers no result (no value at all) or a
// TOutResult whose references to the request's views are not owned and whose new values are; a write
// back into a single slot sets the modifier's new value.
//
// A list write back's impulse carries the key in First and the value in Second.
#include <string_view>

#include "engine/outgoing_funcs.h"
#include "foundation/text.h"
#include "functionals/out_func_shapes.h"

namespace kx {

inline constexpr std::string_view kOutListElementNotFoundFmt = "Элемент списка не найден Key=%s Val=%s"_cp;
inline constexpr std::string_view kOutTransferBlocked =
    "реверс не может отработать в данное значение, так как передача блокирована логическим значением"_cp;
inline constexpr std::string_view kOutInvalidCall = "недопустимый вызов"_cp;

class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsageEquality; }
  // A reference to the stored value (no view when nothing is stored); never no result.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // A deep copy of the impulse's value becomes the modifier's new value.
  void ReverseExec(TOutReverseExec& exec) override;
};

class TOutFunc_ListEqual : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // A reference to the stored list; a request with its flag byte set raises "недопустимый вызов".
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Insert or delete of one element through the list write back; deleting a (key, value) pair the list
  // does not hold raises the transaction error kOutListElementNotFoundFmt and changes nothing.
  void ReverseExec(TOutReverseExec& exec) override;
  // The attribute's key type and key complex.
  void GetResultKeyType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

class TOutFunc_AtomEqualContext : public TOutFunc_AtomEqual {
  KX_CLASS(TOutFunc_AtomEqualContext, TOutFunc_AtomEqual)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The stored value with the near parameter as Key (both references, the key also without a view).
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // With a hint its type and 160 + the complex mask; without, type 1 and mask 172.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  // Copies the hint.
  void GetResultKeyType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

class TOutFunc_HaveData : public TLogicResultOf<TOutgoingFunc> {
  KX_CLASS(TOutFunc_HaveData, TLogicResultOf<TOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // A new logic value: data present (the stored view exists and is not empty).
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_NotHaveData : public TLogicResultOf<TOutgoingFunc> {
  KX_CLASS(TOutFunc_NotHaveData, TLogicResultOf<TOutgoingFunc>)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // A new logic value: no data (nothing stored, or the stored view is empty).
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

class TOutFunc_EqualWithLogicLocker : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_EqualWithLogicLocker, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsageEquality; }
  // Blocked: no result; else a reference to the stored value.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Blocked: the transaction error kOutTransferBlocked before the modifier is touched; else as equality.
  void ReverseExec(TOutReverseExec& exec) override;
  // Logic (type 4), mask 232 / 168.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  // A linked near parameter that is false or has no view, or a linked far one likewise.
  bool IsBlocked(const TCustomVal* nearParam, const TCustomVal* farParam) const;
};

class TOutFunc_LogicNot : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_LogicNot, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // A new logic value: the negation of the stored one, true when nothing is stored.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // A deep copy of the new value, negated.
  void ReverseExec(TOutReverseExec& exec) override;
};

}  // namespace kx
