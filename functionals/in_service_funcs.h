#pragma once
// Service incoming functionals: the checksum of a text, the limit on the number of list elements, the
// noise filter, the common base of minimum and maximum, the user and the moment of an object's last
// change, the equality fed by events and the making of blobs.
//
// The noise filter passes a change of its source once per action: every impulse, and a full
// calculation outside a recalculation, queue a personal recalculation of the slot (TActionRecalc2) that
// runs after the current action; only that recalculation takes the source's value, so several changes
// within one action reach the dependants once, with the last value.
//
// Blob make keeps the blob an attribute holds up to date with a name and a body: a new body becomes a
// new version (or a new blob with "always"), the same body only renames it; a checked-out blob is
// refused. It works through the session's blob store.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/incoming_funcs.h"
#include "engine/om_users.h"  // kUsersTypeGUID
#include "functionals/in_simple_equal.h"

namespace kx {

class TKxBlobStoreCustom;

// Whether the point's attribute value type is, or descends from, the type the declaration binds to the
// GUID (false without an attribute, a declaration or such a type).
bool ValueTypeIsBoundType(const TFuncPnt& point, std::string_view guid);
// The blob store of the calling thread's session; raises "blob store is not available" without one.
TKxBlobStoreCustom& SessionContextBlobStore();

inline constexpr std::string_view kBlobBusyText =
    "Нет возможности выполнить модификацию блоба. Блоб занят."_cp;

class TInFunc_CRC : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_CRC, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // The checksum of the main parameter's text as a number; 0 for an empty text.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInLimit_ListCount : public TStdLimitIncomingFunc {
  KX_CLASS(TInLimit_ListCount, TStdLimitIncomingFunc)
 public:
  // Adds parameter 2 (the activity, logic) and 3 (the maximum, a number) after the error text.
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Off (parameter 2 false) passes everything; else the list passes with at most the whole part of
  // parameter 3 elements (absent: 0).
  bool TestValue(TLimitValParams& rec) override;
  bool TestCondition(TLimitCondParams& rec) override;

 private:
  template <class Rec>
  bool Passes(Rec& rec, const TCustomVal* list);
};

class TInFunc_BlinkLocker : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_BlinkLocker, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // A copy of the newest source value the attribute's type lists allow; a refused one is left out.
  void CalcParamValue(TParamValueRec& rec) override;
  // Inside the recalculation it queued: the main parameter becomes the new value; otherwise queues it.
  void Calc_Again(TInExec& rec) override;
  void Calc_Direct(TInExec& rec) override { QueueRecalc(rec); }
  void Calc_UREvent(TInExec& rec) override { QueueRecalc(rec); }
  void Calc_URData(TInExec& rec) override { QueueRecalc(rec); }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  bool ParamCountsForEditCheck(int32_t) const override { return false; }
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return false; }

 private:
  // Queues a TActionRecalc2 of the record's object, attribute and element; the value stays as it was.
  static void QueueRecalc(TInExec& rec);
};

// The common base of minimum and maximum over the values of parameter 1: the members compute the extreme
// (CalcExtreme) on a full calculation and on an event impulse.
class TInFunc_AtomMinMaxCustom : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_AtomMinMaxCustom, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Sets IsTemporal: the attribute holds dates, times or events.
  void Bind(const TFuncPnt& point) override;
  // Dates, times, events, numbers, and enumerations other than logic.
  bool IsApplicableTo(const TFuncPnt& point) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInExec& rec) override { CalcExtreme(rec); }
  void Calc_UREvent(TInExec& rec) override { CalcExtreme(rec); }
  // True when the attribute's exactness is smaller than the source's.
  bool LosesExactness(const TFuncPnt& point, int32_t n, int16_t sourceExactness) const override;

  // ---- virtual operation after those of TAtomIncomingFunc ----
  // Abstract: the extreme of the values made the new value.
  virtual void CalcExtreme(TInExec& rec);

  uint8_t IsTemporal = 0;
};

class TInFunc_LastModifyUser : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_LastModifyUser, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute holds references to the users' class or a descendant of it.
  bool IsApplicableTo(const TFuncPnt& point) const override;
  // A reference to the user the object's header names as the author of its last change.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInFunc_LastModifyEvent : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_LastModifyEvent, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The moment of the object's last change, from its header, as an event.
  void Calc_Again(TInExec& rec) override;
};

// The equality fed by events: parameter 1 gives the value, the sources of parameter 2 ("События") only
// make it calculate again.
class TInFunc_SignalEqual : public TInFunc_AnySimpleEqual {
  KX_CLASS(TInFunc_SignalEqual, TInFunc_AnySimpleEqual)
 public:
  // The assignment's declaration renamed, with parameter 2 added.
  void FillDecl(TFuncDecl& decl) const override;
  bool IsApplicableTo(const TFuncPnt&) const override { return true; }
  // Parameter 1 the attribute's own type, the others the types' root.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 1 the atom family's mask, the others 252.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // Parameter 2.
  bool LosesExactness(const TFuncPnt& point, int32_t n, int16_t sourceExactness) const override;
  // The main parameter's value becomes the new value, whatever arrived.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInFunc_Blob_Make : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Blob_Make, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute holds blobs (the external-values type or a descendant).
  bool IsApplicableTo(const TFuncPnt& point) const override;
  // 1 and 2 string, 3 and 4 logic; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

}  // namespace kx
