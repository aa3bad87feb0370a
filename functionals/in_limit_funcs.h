#pragma once
// The simplest limit functionals: a non-negative number, a number in an interval, a permission flag for
// changes, a comparison with a second value, and the prohibition of any change of an object while a
// condition holds.
//
// The wave asks CheckValue before a new value is stored and CheckCondition when a source of the limit
// changes; a false answer refuses the change with "Нарушение ограничения значения: " and the reason the
// limit filled in. The number limits and the permission check only values: a change of one of their
// sources (a bound, the permission) passes, and the next change of the value is checked against it.
//
// The prohibition (TInLimit_FixObjectModify) refuses any change of its own attribute and, through the
// type's before-modify event, a change of any other attribute of the object while its control is active
// and its own attribute holds true.
#include <cstdint>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kMoreEqualZeroReason = "Значение должно быть > 0, текущее значение = "_cp;
inline constexpr std::string_view kNumIntervalReasonFmt =
    "Значение должно быть больше %f и меньше %f, текущее значение = %f"_cp;
inline constexpr std::string_view kObjectModifyForbidden = "Модификация запрещена"_cp;
inline constexpr std::string_view kLimitIgnoredInReplay = "Ограничение обнаружено, но проигнорировано: "_cp;

class TInLimit_NumMoreEqualZero : public TLimitIncomingFunc {
  KX_CLASS(TInLimit_NumMoreEqualZero, TLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The new value as a number (none reads 0) passes when >= 0; else the reason ends in it with two
  // decimals.
  bool CheckValue(TLimitValParams& rec) override;
  // A source change passes.
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

class TInLimit_NumInterval : public TLimitIncomingFunc {
  KX_CLASS(TInLimit_NumInterval, TLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Both bounds: the numeric types' root.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Passes when minimum <= value <= maximum (a missing one reads 0).
  bool CheckValue(TLimitValParams& rec) override;
  // A change of a bound passes.
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

class TInLimit_ChangePermission : public TLimitIncomingFunc {
  KX_CLASS(TInLimit_ChangePermission, TLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 logic, 2 string; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // 1 the newest source, 2 the texts of all sources joined; another raises CASE OUT OF RANGE "Rec.Param".
  void CalcParamValue(TParamValueRec& rec) override;
  // No permission or permission true passes; false passes only a write of the value it already has,
  // else the reason is parameter 2.
  bool CheckValue(TLimitValParams& rec) override;
  // A change of the permission passes.
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

class TInLimit_RelativeControl : public TStdLimitIncomingFunc {
  KX_CLASS(TInLimit_RelativeControl, TStdLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 string, 2 the operation type, 3 the attribute's own type.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // The new value compared with parameter 3 by the operation of parameter 2 (0 counts as equality);
  // passes without an operation, without a second value or with an empty value.
  bool TestValue(TLimitValParams& rec) override;
  // The same with the value the condition checks.
  bool TestCondition(TLimitCondParams& rec) override;

 private:
  template <class Rec>
  bool Compares(Rec& rec, const TCustomVal* value);
};

class TInLimit_FixObjectModify : public TStdLimitIncomingFunc {
  KX_CLASS(TInLimit_FixObjectModify, TStdLimitIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 string, 2 logic.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 2: the conjunction of the logic values of its sources; 1 as the standard limit.
  void CalcParamValue(TParamValueRec& rec) override;
  // Before-modify events of the type.
  uint8_t GetLimitMode() const override { return 2; }
  // A change of the attribute carrying the limit is always refused.
  bool TestValue(TLimitValParams&) override { return false; }
  bool TestCondition(TLimitCondParams&) override { return false; }
  // Another attribute of the object (the session's current wave point) is about to change: refused with
  // parameter 1's text (default "Модификация запрещена") as a quiet data error when the control is
  // active and the functional's own attribute holds true; "Объект", "Тип" and embedded structures are
  // always allowed; in replay the refusal is only logged.
  void BeforeModify(TEventAttrBeforModifyParams& point) override;
};

}  // namespace kx
