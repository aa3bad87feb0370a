#pragma once
// Logic incoming functionals (incoming numbers 25, 26 and 27): the negation of one logic source and the
// conjunction and disjunction of any number of them.
//
// They keep their result up to date incrementally: a change of one source usually decides the result
// without reading the others (a false arriving at an AND, a true at an OR); otherwise the reaction
// recomputes over every source. A value leaving an AND or a NOT makes the result false at once; the
// phase that delivers the value's successor then settles it again. Values read as logic with a missing
// value reading false; the result is a logic value of the attribute's type.
#include <cstdint>

#include "engine/incoming_funcs.h"

namespace kx {

// The common base: value type "Логика", kind mask 168, every parameter logic. A direct impulse at a
// parameter other than 1 raises CASE OUT OF RANGE "Rec.InImpulse.ParamIndex", a data or event impulse of
// a phase other than 0 and 4 raises it with "D.Phase".
class TInFunc_LogicResultANDParams : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_LogicResultANDParams, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // "Логика" for parameter 1; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 168; }
  void Calc_Direct(TInExec& rec) override;
  void Calc_URData(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;

 protected:
  // The logic value a source view holds; a missing one reads false.
  static bool LogicOf(const TCustomVal* view);
  // Parameter 1 read as logic (the member's combination of every source).
  bool ReadLogic(TInExec& rec);
  // The new value becomes a logic value of the attribute's type.
  static void TakeLogic(TInExec& rec, bool value);
  // A fresh logic value of the standard logic type.
  static std::unique_ptr<TCustomVal> NewLogicParam(const TFuncPnt& point, bool value);

  // The member's reactions, given the old result o and the impulse's value v; each either answers the
  // new result or, through `again`, asks for the full calculation. By default a leaving value or event
  // gives false and an arriving event asks for the full calculation.
  virtual bool OnDirect(bool o, bool v, bool& again) const = 0;
  virtual bool OnArrive(bool o, bool v, bool& again) const = 0;
  virtual bool OnLeave(bool, bool, bool&) const { return false; }
  virtual bool OnEventArrive(bool, bool& again) const {
    again = true;
    return false;
  }
  virtual bool OnEventLeave(bool, bool&) const { return false; }
};

// 25: not S; the newest source counts.
class TInFunc_LogicNot : public TInFunc_LogicResultANDParams {
  KX_CLASS(TInFunc_LogicNot, TInFunc_LogicResultANDParams)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // A copy of the newest source with its logic value normalised.
  void CalcParamValue(TParamValueRec& rec) override;

 protected:
  bool OnDirect(bool, bool v, bool&) const override { return !v; }
  bool OnArrive(bool, bool v, bool&) const override { return !v; }
};

// 26: the conjunction of every source; false without sources.
class TInFunc_LogicAND : public TInFunc_LogicResultANDParams {
  KX_CLASS(TInFunc_LogicAND, TInFunc_LogicResultANDParams)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  void CalcParamValue(TParamValueRec& rec) override;

 protected:
  bool OnDirect(bool o, bool v, bool& again) const override;
  bool OnArrive(bool o, bool v, bool& again) const override;
};

// 27: the disjunction of every source; false without sources.
class TInFunc_LogicOR : public TInFunc_LogicResultANDParams {
  KX_CLASS(TInFunc_LogicOR, TInFunc_LogicResultANDParams)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  void CalcParamValue(TParamValueRec& rec) override;

 protected:
  bool OnDirect(bool o, bool v, bool& again) const override;
  bool OnArrive(bool o, bool v, bool& again) const override;
  bool OnLeave(bool o, bool v, bool& again) const override;
  bool OnEventArrive(bool o, bool& again) const override;
  bool OnEventLeave(bool, bool& again) const override {
    again = true;
    return false;
  }
};

}  // namespace kx
