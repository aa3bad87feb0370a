#pragma once
// The set functions of two lists: the attribute's list is kept equal to the intersection
// (TInFunc_ListIntersection) or the union (TInFunc_ListUnion) of parameter 1 and parameter 2, element by
// element as a source list changes. Each parameter takes one source; a second one is logged and
// replaces the first. Data and event impulses are not provided for them and raise the abstract-call
// error.
#include <cstdint>

#include "engine/incoming_funcs.h"

namespace kx {

class TInFunc_ListSetCustom : public TListIncomingFunc {
  KX_CLASS(TInFunc_ListSetCustom, TListIncomingFunc)
 public:
  uint8_t GetUsageFlags() const override { return 4; }
  // The attribute's own value type for every parameter.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // "Должен быть единственный параметр" logged for a second source, which replaces the first.
  void CalcParamValue(TParamValueRec& rec) override;
  // Nothing for a value whose object type the attribute's type lists refuse.
  void AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) override;

 protected:
  // Parameters 1 "Первый список" and 2 "Второй список".
  static void AddListParams(TFuncDecl& decl);
  // The other list of parameter n (2 for 1, 1 for 2); another number raises CASE OUT OF RANGE "Param".
  static int32_t OtherParam(int32_t n);
  // Whether a list view holds the pair; a missing view holds nothing.
  static bool ViewHolds(TCustomVal* view, const TAtomValue* key, const TAtomValue* value);
};

class TInFunc_ListIntersection : public TInFunc_ListSetCustom {
  KX_CLASS(TInFunc_ListIntersection, TInFunc_ListSetCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // The old values out; the new list in the place of its parameter, or a new atom inserted.
  void Calc_Direct(TInExec& rec) override;
  void Calc_ListInsert(TInExec& rec) override;
  void Calc_ListDelete(TInExec& rec) override;

 private:
  // Empties the result when either list is empty; else deletes what is not in both and adds what is.
  void Intersect(TInExec& rec, TCustomVal* first, TCustomVal* second);
  // The pair, when the other list of parameter n holds it and the result does not yet.
  void IntersectInsert(TInExec& rec, int32_t n, const TAtomValue* key, const TAtomValue* value);
};

class TInFunc_ListUnion : public TInFunc_ListSetCustom {
  KX_CLASS(TInFunc_ListUnion, TInFunc_ListSetCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // An old atom leaves; a new value is added when absent; an old list unites with the new one in its
  // place.
  void Calc_Direct(TInExec& rec) override;
  void Calc_ListInsert(TInExec& rec) override;
  void Calc_ListDelete(TInExec& rec) override;

 private:
  // Deletes what neither list holds, then adds what is absent from the first list, then the second.
  void Unite(TInExec& rec, TCustomVal* first, TCustomVal* second);
  // The pair leaves the result unless the other list of parameter n still holds it.
  void UnionRemove(TInExec& rec, int32_t n, const TAtomValue* key, const TAtomValue* value);
};

}  // namespace kx
