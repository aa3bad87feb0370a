#pragma once
// Additive analytics: a running total by key (a balance by date, for example).
//
// The attribute computed by TInFunc_AdditiveAnalytic (incoming 38) is a keyed list of numbers. Its
// parameters deliver contributions (key, amount): parameter 1 "A+" adds them, parameter 2 "A+(neg)"
// subtracts them. The list holds, for each key where the total changes, the total of every contribution
// with a key up to and including that key; no element's total equals the total before it (0 before the
// first one), so a first element is never 0. A contribution changes only the totals from its key on: the
// cost of one follows the length of the list after its key. Totals are rounded to Exactness decimal
// places, the largest exactness of the attribute and of the outermost sources of both parameters.
//
// Each contribution is also passed on raw to the dependents: the list modifier carries it as an element
// insert (new amount) or delete (old amount) under the propagation-stop flag, which only the outgoing
// additive analytic (outgoing 45) lets through; so one analytic can feed another. That outgoing
// functional reads the list as per-key differences (TAdditiveList, read-only).
//
// Log channel "omInFunc_AdditiveAnalytic".
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "engine/outgoing_funcs.h"
#include "foundation/text.h"
#include "objmodel/value_views.h"

namespace kx {

inline constexpr std::string_view kAdditiveAnalyticLogChannel = "omInFunc_AdditiveAnalytic";
inline constexpr std::string_view kAdditiveInvalidCall = "недопустимый вызов"_cp;
inline constexpr std::string_view kAdditiveInvalidCallCapital = "Недопустимый вызов"_cp;
inline constexpr std::string_view kAdditiveUnwantedCall = "нежелательный вызов"_cp;
inline constexpr std::string_view kAdditiveBadPosition = "невозможно установить заданную позицию"_cp;
inline constexpr std::string_view kAdditiveEmptyList = "Count = 0";

class TInFunc_AdditiveAnalytic : public TListIncomingFunc {
  KX_CLASS(TInFunc_AdditiveAnalytic, TListIncomingFunc)
 public:
  // "Аддитивная аналитика", "A+", value type 15, kind mask 152; parameters "A+" and "A+(neg)".
  void FillDecl(TFuncDecl& decl) const override;
  // Exactness := the attribute's, raised to that of the outermost source attribute of every socket of
  // parameters 1 and 2.
  void Bind(const TFuncPnt& point) override;
  uint8_t GetParamLinkMode(int32_t) const override { return 1; }
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 184; }
  // The standard type 14 "Числовые типы".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

  // The list emptied, then every source of parameter 1 and of parameter 2 added.
  void Calc_Again(TInExec& rec) override;
  // Atomic values: one contribution (old, key, new); lists: the old one's elements removed, the new
  // one's added.
  void Calc_Direct(TInExec& rec) override;
  // The sources of the impulse added (phase wpReset) or removed (wpUnset); another phase raises
  // CASE OUT OF RANGE "UR.Phase".
  void Calc_UREvent(TInExec& rec) override;
  // The arriving value added (wpReset) or the leaving one removed (wpUnset); another phase raises
  // CASE OUT OF RANGE "D.Phase".
  void Calc_URData(TInExec& rec) override;
  void Calc_ListInsert(TInExec& rec) override;
  void Calc_ListDelete(TInExec& rec) override;

  // Applies one contribution: the totals from the key on move by new - old (each negated with neg; a
  // missing amount counts 0) and the invariant is kept; then the raw contribution goes to the
  // dependents. Nothing at all for a missing or empty key.
  void ApplyContribution(TInExec& rec, const TAtomValue* oldAmount, bool neg, const TAtomValue* key,
                         const TAtomValue* newAmount);

  int16_t Exactness = 0;

 private:
  // x rounded to Exactness decimal places.
  long double RoundTotal(long double x) const;
  // The totals from position p to the end moved by delta, each element deleted and added again (or
  // left out where it would equal the total before it).
  void AdjustFrom(TInExec& rec, int32_t p, long double delta);
  // Every element of a list source, or the atom of an atomic one with the key source's atom, applied as
  // new amounts (add) or old amounts (remove).
  void ApplyAll(TInExec& rec, const TCustomVal* source, bool neg, const TCustomVal* keySource, bool add);
  // The raw contribution to the dependents under the propagation-stop flag, cleared also on failure.
  static void PassRawContribution(TInExec& rec, const TAtomValue* oldAmount, bool neg, const TAtomValue* key,
                                  const TAtomValue* newAmount);
};

// The read-only list of the per-key differences of an analytic list (Inner, owned): element p holds
// Inner's total at p minus the total before it (the total itself at 0). Moving and searching are done on
// Inner. Every change raises a transaction error: Insert and DeleteCurrent "недопустимый вызов",
// LoadFromPoint, SaveToPoint and Release "Недопустимый вызов".
class TAdditiveList : public TListValEx {
  KX_CLASS(TAdditiveList, TListValEx)
 public:
  TAdditiveList() = default;
  // Over the list: its context, Inner := the list.
  explicit TAdditiveList(std::unique_ptr<TListVal> inner);

  int32_t Count() override;
  // None without Inner.
  const TAtomValue* GetData() override;
  const TAtomValue* GetKey() override;
  int32_t GetPosition() override { return Position; }
  // 0 .. Count; otherwise "невозможно установить заданную позицию".
  void SetPosition(int32_t position) override;
  void Insert(const TAtomValue* key, const TAtomValue& data) override;
  void DeleteCurrent() override;
  bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) override;
  int32_t MoveBy(int32_t n) override;
  // "Count = 0" on an empty list.
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void SaveToPoint(THDSPoint& point) override;
  void Release() override;
  // Deep: the source must be a TAdditiveList ("недопустимый вызов" otherwise); logs "нежелательный вызов"
  // and takes a deep copy of its Inner. Not deep: the context and a shallow copy of the source's Inner.
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TAdditiveList>(); }

  int32_t Position = -1;
  std::unique_ptr<TListVal> Inner;

 protected:
  void LoadCurrentData(TAtomValue& atom) override;
  void LoadCurrentKey(TAtomValue& atom) override;

 private:
  // Inner put on Position when that names an element.
  void SyncInner();
};

class TOutFunc_AdditiveAnalytic : public TListOutgoingFunc {
  KX_CLASS(TOutFunc_AdditiveAnalytic, TListOutgoingFunc)
 public:
  // "аддитивная аналитика", source type 15, ListTransport and ElementLink set.
  void FillDecl(TFuncDecl& decl) const override;
  // A read with the flag byte set raises "недопустимый вызов"; otherwise a TAdditiveList over a copy of
  // the stored list (no view without one), with no key.
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Only a modifier whose propagation-stop flag is set: the raw contributions.
  bool PassesPhase(const TModifier& modifier) const override { return modifier.StopPropagation != 0; }
  // The attribute's key type and key complex.
  void GetResultKeyType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
};

}  // namespace kx
