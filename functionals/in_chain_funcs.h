#pragma once
// The list of values and the chain maker.
//
// TInFunc_ListOfValues collects every value fed to its parameter into the attribute's list: a full
// calculation rebuilds the list from the sources in order, a changed source takes its old values out
// and adds its new ones, a source list's insert or delete adds or removes that element.
//
// TInFunc_ListChainMaker keeps the objects of such a list chained: parameter 2 names the attribute Prev
// of the element objects (Next is the attribute paired with Prev by its relation). A new object added
// after others gets the last element as its Prev; an element taken out of the middle of the chain is
// unlinked, the Next of the object before it taking over its Next. The links are set by actions queued
// after the current one, and nothing is queued while the session replays its journal (the journal holds
// those actions already).
#include <cstdint>

#include "engine/incoming_funcs.h"

namespace kx {

class TInFunc_ListOfValues : public TListIncomingFunc {
  KX_CLASS(TInFunc_ListOfValues, TListIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's own value type for every parameter.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Clears the list and adds every value of every source of parameter 1, in order, with the list's
  // unique-key switch off meanwhile.
  void Calc_Again(TInExec& rec) override;
  // The source's old values out (each must be there), its new ones in.
  void Calc_Direct(TInExec& rec) override;
  // Phase 4 adds the value, phase 0 takes it out; another phase raises CASE OUT OF RANGE "D.Phase".
  void Calc_URData(TInExec& rec) override;
  // The value of the source that arrived (phase 4) or left (phase 0); another phase "UR.Phase".
  void Calc_UREvent(TInExec& rec) override;
  void Calc_ListInsert(TInExec& rec) override;
  void Calc_ListDelete(TInExec& rec) override;
  // Nothing for a value whose object type the attribute's type lists refuse.
  void AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) override;
};

class TInFunc_ListChainMaker : public TInFunc_ListOfValues {
  KX_CLASS(TInFunc_ListChainMaker, TInFunc_ListOfValues)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Parameter 2: the class root; the others as the list of values.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 2: 168.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // A new object whose Prev is empty gets the last element as Prev; then the element is added.
  void AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) override;
  // An element inside the chain (neither first nor last, in a list of more than two) is unlinked; then
  // it is deleted.
  void DeleteCurrentElement(TInExec& rec) override;
};

}  // namespace kx
