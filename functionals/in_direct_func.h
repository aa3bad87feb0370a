#pragma once
// The direct reference: a class-typed attribute takes the object that its sources name.
//
// Parameters 1 ("=*") and 2 (dependencies) feed references directly; among them a binding source (one
// whose socket chain ends in a socket delivering directly, as metadata construction marks it) cannot be
// overridden, and two binding sources naming different objects break referential integrity. Parameter 5
// (a grouping) overrides them; when it names no object, an object of the narrowed type is created in
// the running write block (unless parameter 6 forbids it) and referenced, and the replaced grouping
// object can be deleted (parameter 9). Parameter 7 only fills an empty result, parameter 3 only
// initialises an empty value. Replay never creates objects nor queues actions: the journal holds them.
#include <cstdint>
#include <memory>

#include "engine/incoming_funcs.h"

namespace kx {

class TInFunc_Direct : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Direct, TAtomIncomingFunc)
 public:
  static constexpr int32_t kBackParam = 3;  // "back": the initialising value

  // Filled by metadata construction when parameter 5 is fed through a grouping route; empty otherwise.
  int32_t GroupTargetAttr = 0;  // in the grouped objects: the attribute whose value narrows the type
  int32_t GroupAttr = 0;        // this object's attribute holding the grouping objects (0: none)
  int32_t GroupElement = 0;     // the element of GroupAttr read when GroupArray is off
  uint8_t GroupArray = 0;       // several elements of GroupAttr are read
  uint8_t GroupSameElement = 0;  // with GroupArray: the element being computed, else all of them

  // "Ссылка", nine parameters.
  void FillDecl(TFuncDecl& decl) const override;
  // 6 and 9 logic, 8 the numeric root, the others the attribute's own type; outside 1..9 CASE OUT OF
  // RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // 4 and 5: 184, the others 168.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt&, int32_t n) const override { return n == 3 || n == 6 || n == 8 || n == 9; }
  bool ParamAllowsSoleLink(int32_t n) const override { return n == 1 || n == 2 || n == 4 || n == 5; }
  bool ParamCountsAsSource(int32_t n) const override { return n != 4; }
  bool ParamCountsForEditCheck(int32_t n) const override { return n == 2 || n == 3; }
  bool ReverseOnlyThroughSocket() const override { return true; }
  // One value per parameter: an equal second one is logged, a different one raises.
  void CalcParamValue(TParamValueRec& rec) override;

  void Calc_Again(TInExec& rec) override;
  void Calc_Direct(TInExec& rec) override;
  void Calc_URData(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;

 private:
  // Combines the sources into the new value; see the header comment.
  void Resolve(TInExec& rec, bool allowCreate, bool mayEmpty);
  // The candidate merged into the result by the integrity rule.
  static void Merge(TInExec& rec, std::unique_ptr<TCustomVal>& result, const TCustomVal* candidate, bool binding,
                    bool bindingSeen);
  // The type of an object to create for an empty grouping result.
  TType* TypeToCreate(TInExec& rec, const TCustomVal* grouping);
  // Queues an optional deletion of the object the value names, when parameter 9 asks for it.
  void DeleteReplaced(TInExec& rec, const TCustomVal* value);
  // Parameter 3: an empty old value takes the candidate when allowed; else the old value stays.
  static void TakeBack(TInExec& rec, const TCustomVal* candidate);
};

}  // namespace kx
