/*
 * Keeps a list of running totals by key and shows it again as single amounts. Impulses from the
 * adding and the subtracting parameter all end in ApplyContribution, which turns a change into a
 * delta, puts it in at its key and has AdjustFrom carry it through every later element. It then
 * sends the raw amounts, not the totals, on as list element waves. On the way out, Compute wraps a
 * copy of the stored list in TAdditiveList, which subtracts neighbouring totals on reading. A list
 * at rest holds no leading zero total and no total equal to the one before it.
 */
#include "functionals/additive_analytic.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/socket_queries.h"
#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "functionals/impulse_sources.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "values/decimal.h"

namespace kx {

namespace {

constexpr int32_t kAdditiveNumericTypes = 14;
constexpr int32_t kAdditiveNumber = 15;
constexpr int kAdditiveDigitLimit = 27;  // the decimal rounding's range of places

// An amount's value: its float value, negated with neg; a missing or empty amount counts 0.
long double AdditiveAmount(const TAtomValue* amount, bool neg) {
  if (!amount || amount->IsEmpty()) return 0;
  const long double value = TAtomValue::GetFloatValue(amount);
  return neg ? -value : value;
}

bool AdditivePresent(const TAtomValue* atom) { return atom && !atom->IsEmpty(); }

// The total an element holds.
long double AdditiveTotalAt(TListVal& list, int32_t position) {
  list.SetPosition(position);
  return AdditiveAmount(list.GetData(), false);
}

// The result list is reached through the modifier of the running execution; without either of them
// there is nothing to change, and this raises.
TListVal& AdditiveResult(TInExec& rec) {
  TListModifier* modifier = rec.GetListModifier();
  if (!modifier || !modifier->GetList()) RaiseAlgorithmError("список результата без модификатора"_cp);
  return *modifier->GetList();
}

const TAtomValue* AdditiveAtomOf(const TCustomVal* view) {
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
}

// Raises both when there is no impulse and when its data is of another class, so the Calc methods
// can use the reference without checks.
template <class Data>
Data& AdditiveImpulse(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<Data*>(impulse->Data) : nullptr;
  if (!data) RaiseAlgorithmError("нет данных импульса"_cp);
  return *data;
}

// Whether an impulse came through the subtracting parameter.
bool AdditiveNeg(TInExec& rec) { return rec.GetParamIndex() == 2; }

// A copy of the amount, negated with neg.
std::unique_ptr<TAtomValue> AdditiveRawCopy(const TAtomValue* amount, bool neg) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(amount);
  if (neg && copy && !copy->IsEmpty()) TAtomValue::SetFloatValue(copy.get(), -TAtomValue::GetFloatValue(copy.get()));
  return copy;
}

}  // namespace

// ---- the incoming analytic ----

void TInFunc_AdditiveAnalytic::FillDecl(TFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Caption = "Аддитивная аналитика"_cp;
  decl.Icon = "func_analytic_add";
  decl.ShortName = "A+";
  decl.Description = decl.Caption;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) RaiseInvalidCast();
  in->ValueType = kAdditiveNumber;
  in->KindMask = 152;
  // The order matters: the subtracting parameter comes second, and AdditiveNeg, Calc_Again and
  // Calc_UREvent recognize it by the index 2.
  in->Params.AddParam("A+", "", true, true);
  in->Params.AddParam("A+(neg)", "", true, true);
}

// Takes the largest Exactness among the point's own attribute and the sources behind both
// parameters, so totals are not rounded more coarsely than an incoming amount. With 2 on the
// attribute and 4 on one source, the result is 4.
void TInFunc_AdditiveAnalytic::Bind(const TFuncPnt& point) {
  Exactness = point.GetAttr() ? point.GetAttr()->Exactness : 0;
  for (int32_t n = 1; n <= 2; ++n) {
    TSocket* socket = nullptr;
    while (FindPointSocket(point, n, socket)) {
      int32_t element = 0;
      const TAttr* source = ChainSource(*socket, element);
      if (source && source->Exactness > Exactness) Exactness = source->Exactness;
    }
  }
}

TType* TInFunc_AdditiveAnalytic::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.StdType(kAdditiveNumericTypes);
}

// Totals are compared with 0 and with their neighbour, so the small remainders of float arithmetic
// have to be rounded off first; otherwise amounts that cancel out would leave elements behind.
long double TInFunc_AdditiveAnalytic::RoundTotal(long double x) const {
  const int digits = std::clamp<int>(Exactness, -kAdditiveDigitLimit, kAdditiveDigitLimit);
  // A value too large to be scaled keeps its digits rather than failing the change.
  if (!std::isfinite(x) || std::fabs(x) * std::pow(10.0L, digits) >= kLargestScaledValue) return x;
  return RoundToDigits(digits, x);
}

void TInFunc_AdditiveAnalytic::ApplyContribution(TInExec& rec, const TAtomValue* oldAmount, bool neg,
                                                 const TAtomValue* key, const TAtomValue* newAmount) {
  // An amount without a key has no place in the list; it changes no total and is not passed on
  // either.
  if (!AdditivePresent(key)) return;
  // A missing amount counts 0, so one formula serves insertion, deletion and replacement: 5
  // replaced by 8 gives 3, or -3 through the subtracting parameter.
  const long double delta = AdditiveAmount(newAmount, neg) - AdditiveAmount(oldAmount, neg);
  TListVal& list = AdditiveResult(rec);
  const auto addTotal = [&](long double total) {
    std::unique_ptr<TAtomValue> data = list.NewDataAtom(false);
    TAtomValue::SetFloatValue(data.get(), total);
    AddElement(rec, key, data.get());
  };
  if (list.Count() == 0) {
    const long double s = RoundTotal(delta);
    if (s != 0) addTotal(s);
  } else if (list.Find(0, key, nullptr)) {
    AdjustFrom(rec, list.GetPosition(), delta);
  } else {
    // The insertion place: the first element whose key is greater.
    list.Find(3, key, nullptr);
    const int32_t place = list.GetPosition();
    // A new key starts from the total before it. With totals 5 at key 1 and 8 at key 4, adding 2
    // at key 2 gives place 1, base 5 and a new total of 7; AdjustFrom then makes the 8 a 10.
    const long double base = place > 0 ? AdditiveTotalAt(list, place - 1) : 0;
    const long double s = RoundTotal(base + delta);
    int32_t next = place;
    // A total equal to the one before would add nothing, so no element is made; next then still
    // points at the first later key, which has to take the delta all the same.
    if ((s != 0 || place > 0) && s != base) {
      addTotal(s);
      next = place + 1;
    }
    if (next < list.Count()) AdjustFrom(rec, next, delta);
  }
  // Reached even when no total changed, for example after an amount of 0 at a new key.
  PassRawContribution(rec, oldAmount, neg, key, newAmount);
}

// Adds delta to each total from p to the end. An element is replaced by deleting it and adding it
// again under its key. p advances only after such a replacement, since a plain deletion moves the
// next element into p.
void TInFunc_AdditiveAnalytic::AdjustFrom(TInExec& rec, int32_t p, long double delta) {
  TListVal& list = AdditiveResult(rec);
  while (p < list.Count()) {
    const long double s = RoundTotal(AdditiveTotalAt(list, p) + delta);
    // A first total of 0 means nothing has accumulated yet. Taking 5 away from totals 5 and 8
    // deletes the first element and leaves the second as 3.
    if (s == 0 && p == 0) {
      DeleteCurrentElement(rec);  // the next element moves to p
      continue;
    }
    // Cloned now because the deletion below removes the element that holds the key, and because
    // the look at p - 1 moves the position.
    std::unique_ptr<TAtomValue> key = TAtomValue::Clone(list.GetKey());
    const bool equalsBefore = p > 0 && AdditiveTotalAt(list, p - 1) == s;
    list.SetPosition(p);
    DeleteCurrentElement(rec);
    // The element no longer contributes: taking 3 away from the second of the totals 5 and 8 gives
    // 5 again, so it stays deleted.
    if (equalsBefore) continue;
    std::unique_ptr<TAtomValue> data = list.NewDataAtom(false);
    TAtomValue::SetFloatValue(data.get(), s);
    AddElement(rec, key.get(), data.get());
    ++p;
  }
}

void TInFunc_AdditiveAnalytic::PassRawContribution(TInExec& rec, const TAtomValue* oldAmount, bool neg,
                                                   const TAtomValue* key, const TAtomValue* newAmount) {
  TListModifier* modifier = rec.GetListModifier();
  if (!modifier) RaiseAlgorithmError("список результата без модификатора"_cp);
  // Resets StopPropagation to 0 on every way out, including an exception thrown by a wave.
  struct TStopGuard {
    TListModifier& Modifier;
    ~TStopGuard() { Modifier.StopPropagation = 0; }
  } guard{*modifier};
  modifier->StopPropagation = 1;
  modifier->Key = TAtomValue::Clone(key);
  // The old amount goes out as a deletion before the new one goes out as an insertion, both under
  // the same key. An empty amount sends no wave, but a 0 does.
  if (AdditivePresent(oldAmount)) {
    modifier->ChangeKind = lmkDelete;
    modifier->Data = AdditiveRawCopy(oldAmount, neg);
    RunListElementWave(rec);
  }
  if (AdditivePresent(newAmount)) {
    modifier->ChangeKind = lmkInsert;
    modifier->Data = AdditiveRawCopy(newAmount, neg);
    RunListElementWave(rec);
  }
}

// Adding passes each element as a new amount and removing passes it as an old one, so removing a
// source takes back exactly the deltas it had added.
void TInFunc_AdditiveAnalytic::ApplyAll(TInExec& rec, const TCustomVal* source, bool neg,
                                        const TCustomVal* keySource, bool add) {
  ForEachSourceElement(source, AdditiveAtomOf(keySource), [&](const TAtomValue* key, const TAtomValue* value) {
    if (add)
      ApplyContribution(rec, nullptr, neg, key, value);
    else
      ApplyContribution(rec, value, neg, key, nullptr);
  });
}

void TInFunc_AdditiveAnalytic::Calc_Again(TInExec& rec) {
  // The sources are added up from nothing, so totals left from before would be counted twice.
  ClearList(rec);
  for (int32_t n = 1; n <= 2; ++n) {
    std::unique_ptr<TGetParamState> walk = OpenSources(rec, n);
    while (NextSource(*walk)) ApplyAll(rec, walk->Value, n == 2, walk->Key, true);
  }
}

void TInFunc_AdditiveAnalytic::Calc_Direct(TInExec& rec) {
  auto& data = AdditiveImpulse<TDirectIID>(rec);
  const bool neg = AdditiveNeg(rec);
  const TCustomVal* old = TValRef::GetVal(data.First.get());
  const TCustomVal* key = TValRef::GetVal(data.Second.get());
  const TCustomVal* fresh = TValRef::GetVal(data.Third.get());
  // If either side is a single atom, old and new go into one call and the list is adjusted once by
  // their difference. Otherwise the old source is taken out in full before the new one is added.
  if (dynamic_cast<const TAtomVal*>(old) || dynamic_cast<const TAtomVal*>(fresh)) {
    ApplyContribution(rec, AdditiveAtomOf(old), neg, AdditiveAtomOf(key), AdditiveAtomOf(fresh));
    return;
  }
  ApplyAll(rec, old, neg, key, false);
  ApplyAll(rec, fresh, neg, key, true);
}

void TInFunc_AdditiveAnalytic::Calc_UREvent(TInExec& rec) {
  auto& event = AdditiveImpulse<TUREventIID>(rec);
  if (event.EventCode != wpReset && event.EventCode != wpUnset) RaiseCaseOutOfRange("UR.Phase");
  // wpReset puts the source's amounts in and wpUnset takes them out; other codes were refused
  // above.
  const bool add = event.EventCode == wpReset;
  const int32_t n = rec.GetParamIndex();
  ForEachImpulseSource(*this, rec, n, [&](const TCustomVal* value, const TCustomVal* key) {
    ApplyAll(rec, value, n == 2, key, add);
  });
}

void TInFunc_AdditiveAnalytic::Calc_URData(TInExec& rec) {
  auto& data = AdditiveImpulse<TURDataIID>(rec);
  if (data.EventCode != wpReset && data.EventCode != wpUnset) RaiseCaseOutOfRange("D.Phase");
  ApplyAll(rec, TValRef::GetVal(data.First()), AdditiveNeg(rec), TValRef::GetVal(data.Second()),
           data.EventCode == wpReset);
}

void TInFunc_AdditiveAnalytic::Calc_ListInsert(TInExec& rec) {
  auto& data = AdditiveImpulse<TListInsertIID>(rec);
  ApplyContribution(rec, nullptr, AdditiveNeg(rec), data.Key, data.Value);
}

void TInFunc_AdditiveAnalytic::Calc_ListDelete(TInExec& rec) {
  auto& data = AdditiveImpulse<TListDeleteIID>(rec);
  ApplyContribution(rec, data.Value, AdditiveNeg(rec), data.Key, nullptr);
}

// ---- the difference list ----

TAdditiveList::TAdditiveList(std::unique_ptr<TListVal> inner) : Inner(std::move(inner)) {
  if (Inner) AssignContext(*Inner);
}

int32_t TAdditiveList::Count() { return Inner ? Inner->Count() : 0; }

const TAtomValue* TAdditiveList::GetData() { return Inner ? TListValEx::GetData() : nullptr; }

const TAtomValue* TAdditiveList::GetKey() { return Inner ? TListValEx::GetKey() : nullptr; }

// Count() itself is accepted as the place past the end, where data and key read as empty. Inner is
// not moved here; SyncInner does that when needed.
void TAdditiveList::SetPosition(int32_t position) {
  if (position < 0 || position > Count()) RaiseKxError(kAdditiveBadPosition);
  Position = position;
}

// The view is read-only: its amounts are computed from Inner's totals, so changing operations
// raise.
void TAdditiveList::Insert(const TAtomValue*, const TAtomValue&) {
  throw ETransactError(std::string(kAdditiveInvalidCall));
}

void TAdditiveList::DeleteCurrent() { throw ETransactError(std::string(kAdditiveInvalidCall)); }

// Reading a difference can leave Inner at Position - 1, so relative moves and PushPosition must
// first bring it back to Position.
void TAdditiveList::SyncInner() {
  if (Inner && Position >= 0 && Position < Inner->Count()) Inner->SetPosition(Position);
}

// The view has the same keys in the same order as Inner, so the place Inner finds is taken over
// unchanged.
bool TAdditiveList::Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) {
  if (!Inner) return false;
  const bool found = Inner->Find(mode, key, data);
  Position = Inner->GetPosition();
  return found;
}

int32_t TAdditiveList::MoveBy(int32_t n) {
  if (!Inner) return 0;
  SyncInner();
  const int32_t moved = Inner->MoveBy(n);
  Position = Inner->GetPosition();
  return moved;
}

void TAdditiveList::First() {
  if (Count() == 0) RaiseKxError(kAdditiveEmptyList);
  Position = 0;
}

void TAdditiveList::Last() {
  if (Count() == 0) RaiseKxError(kAdditiveEmptyList);
  Position = Count() - 1;
}

void TAdditiveList::PushPosition() {
  if (!Inner) return;
  SyncInner();
  Inner->PushPosition();
}

void TAdditiveList::PopPosition() {
  if (!Inner) return;
  Inner->PopPosition();
  // PushPosition saved the place in Inner, so Position has to be read back from there.
  Position = Inner->GetPosition();
}

void TAdditiveList::LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) {
  throw ETransactError(std::string(kAdditiveInvalidCallCapital));
}

void TAdditiveList::SaveToPoint(THDSPoint&) { throw ETransactError(std::string(kAdditiveInvalidCallCapital)); }

void TAdditiveList::Release() { throw ETransactError(std::string(kAdditiveInvalidCallCapital)); }

void TAdditiveList::Assign(const TCustomVal& source, bool deep) {
  const auto* other = dynamic_cast<const TAdditiveList*>(&source);
  // A deep copy is accepted only from another TAdditiveList and is logged as unwanted; a shallow
  // one from another class leaves the view without Inner and at position -1.
  if (deep) {
    if (!other) throw ETransactError(std::string(kAdditiveInvalidCall));
    TSysLog::WriteTo(kAdditiveAnalyticLogChannel, kAdditiveUnwantedCall);
  }
  AssignContext(source);
  std::unique_ptr<TCustomVal> copy = other ? TCustomVal::Clone(other->Inner.get(), deep) : nullptr;
  Inner.reset(dynamic_cast<TListVal*>(copy.release()));
  Position = other ? other->Position : -1;
  InvalidateCaches();
}

// Gives the amount of one element as its total minus the total before it: totals 5, 7 and 10 read
// as 5, 2 and 3. The first element has nothing before it, so its total is the amount.
void TAdditiveList::LoadCurrentData(TAtomValue& atom) {
  const int32_t count = Count();
  if (Position < 0 || Position >= count) {
    atom.SetEmpty(true);
    return;
  }
  Inner->SetPosition(Position);
  long double value = AdditiveAmount(Inner->GetData(), false);
  if (Position > 0) {
    Inner->SetPosition(Position - 1);
    value -= AdditiveAmount(Inner->GetData(), false);
  }
  TAtomValue::SetFloatValue(&atom, value);
}

void TAdditiveList::LoadCurrentKey(TAtomValue& atom) {
  if (Position < 0 || Position >= Count()) {
    atom.SetEmpty(true);
    return;
  }
  Inner->SetPosition(Position);
  const TAtomValue* key = Inner->GetKey();
  if (key)
    atom.Assign(*key);
  else
    atom.SetEmpty(true);
}

// ---- the outgoing analytic ----

void TOutFunc_AdditiveAnalytic::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaption(d, "аддитивная аналитика"_cp);
  d.SourceType = kAdditiveNumber;
  d.ListTransport = 1;
  d.ElementLink = 1;
  d.IteratesInMemory = 0;
  d.SkipsOldValue = 0;
  d.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TOutFunc_AdditiveAnalytic::Compute(TOutComputeRec& request) {
  // No request flags are supported here, so a request carrying one is refused rather than answered
  // as if it had none.
  if (request.Flags != 0) RaiseKxError(kAdditiveInvalidCall);
  TListVal* stored = StoredListOf(request);
  if (!stored) return NoViewResult();
  // Reading through the view moves the position of its list, so it works on a copy and leaves the
  // stored list alone.
  std::unique_ptr<TCustomVal> copy = stored->Clone(true);
  auto* list = dynamic_cast<TListVal*>(copy.get());
  if (!list) RaiseInvalidCast();
  // Released only after the cast is known to have worked; until then copy still frees the object
  // if RaiseInvalidCast throws.
  copy.release();
  return OwnedResult(std::make_unique<TAdditiveList>(std::unique_ptr<TListVal>(list)));
}

void TOutFunc_AdditiveAnalytic::GetResultKeyType(const TFuncPnt& point, const TTypeAndKind*, TTypeAndKind& pair) const {
  const TAttr* attr = point.GetAttr();
  // Without an attribute the pair stays as the caller set it, whereas an attribute without a key
  // type sets TypeNumber to 0.
  if (!attr) return;
  pair.TypeNumber = attr->KeyType ? attr->KeyType->IDT : 0;
  pair.Kind = attr->KeyComplex;
}

}  // namespace kx
