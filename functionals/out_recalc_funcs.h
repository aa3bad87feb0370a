#pragma once
// The recalculation and interleaving outgoing functionals (outgoing numbers 30, 38, 39 and 40).
//
// 30 turns a read into a command: it recalculates the attribute it sits on in the object read (an
// array attribute read at element 0: every element) and answers an empty value. Its changes travel
// through the usual modification wave, so a read in a read session meets the store's refusal and that
// error reaches the reader.
//
// The interleaving members split a stored amount by the relation carried by the address of the object
// that holds it: 1 incoming, 2 outgoing. An empty slot counts as 0. None of the four takes a write.
#include <memory>

#include "engine/outgoing_funcs.h"

namespace kx {

// 30: recalculates the slot; the result holds no view.
class TOutFunc_Recalc : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_Recalc, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Standard type 1 ("Типы данных").
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetTypesRoot(); }
  // Without an engine object view raises the invalid-call error.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// The base of the interleaving members (not registered): a new float value Split(stored number,
// relation of the object read; 0 without an address).
class TOutFunc_InterleavingCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_InterleavingCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Abstract here.
  virtual long double Split(long double x, uint32_t relation) const;
};

// 38: -x in an outgoing object (relation 2), else x.
class TOutFunc_InterleavingSignum : public TOutFunc_InterleavingCustom {
  KX_CLASS(TOutFunc_InterleavingSignum, TOutFunc_InterleavingCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  long double Split(long double x, uint32_t relation) const override;
};

// 39: 0 in an outgoing object, else x.
class TOutFunc_InterleavingOnlyComing : public TOutFunc_InterleavingCustom {
  KX_CLASS(TOutFunc_InterleavingOnlyComing, TOutFunc_InterleavingCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  long double Split(long double x, uint32_t relation) const override;
};

// 40: 0 in an incoming object (relation 1), else x.
class TOutFunc_InterleavingOnlyExpense : public TOutFunc_InterleavingCustom {
  KX_CLASS(TOutFunc_InterleavingOnlyExpense, TOutFunc_InterleavingCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  long double Split(long double x, uint32_t relation) const override;
};

}  // namespace kx
