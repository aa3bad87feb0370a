/*
 * Reads lengths and ends out of ranges, combines up to three ranges, and builds or changes ranges
 * from a stored value and a far parameter. The set members clone the stored view and pass each
 * linked parameter to ApplyParam; the builders and changers share ComputeBuiltRange, which makes
 * an empty range and lets the member's Fill complete it. The length and end members also take
 * writes: they change a deep copy of the current value and hand it to the modifier as the last
 * step. Lengths and offsets are counted in units of an exactness, taken from the point on a read
 * and from the changed attribute on a write.
 */
#include "functionals/out_range_funcs.h"

#include <string_view>
#include <utility>

#include "engine/struct_val.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "functionals/range_arithmetic.h"
#include "objmodel/types.h"
#include "values/physics.h"

namespace kx {

namespace {

// The masks share 160; adding 4 admits a range and adding 8 an atom, so the last one, 160 + 4 + 8
// = 172, admits both.
constexpr uint8_t kRangeSingleRange = 164, kRangeSingleAtom = 168, kRangeAtomOrRange = 172;
constexpr uint8_t kRangeSourceAtomic = 2;

// The outgoing declaration of a range member: SourceType 2, the kind mask, Caption and ShortName the
// caption, Icon empty, FuncClass the member's class.
TOutFuncDecl& FillRangeMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                                  std::string_view description, uint8_t kindMask) {
  // AcceptsReverse and the parameter modes are left alone. A derived FillDecl can therefore call
  // this again after its parent to replace captions and mask, and keep what the parent set.
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaptions(d, caption, description, caption);
  d.Icon.clear();
  d.SourceType = kRangeSourceAtomic;
  d.KindMask = kindMask;
  return d;
}

// The range a view holds; none for no view, no atom or an atom that is no range.
TAtomRange* RangeOfView(TCustomVal* view) {
  auto* atomView = dynamic_cast<TAtomVal*>(view);
  // dynamic_cast gives null for null, so an atom view that holds no atom ends as no range without
  // a separate test.
  return atomView ? dynamic_cast<TAtomRange*>(atomView->GetValue()) : nullptr;
}

const TAtomValue* AtomOfRangeParam(const TCustomVal* view) {
  // The atom still belongs to the view. Whoever wants to keep it has to clone it, as PutRangeEnd
  // does.
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
}

TFuncPnt& RangeRequestPoint(const TOutComputeRec& request) {
  // Raising here lets the callers take a reference and use the point without testing it again.
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return *request.Point;
}

// The single-value modifier and the written view of a write back.
TSingleModifier& RangeReverseModifier(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  // The dereference below relies on this call not returning.
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  return *modifier;
}
TCustomVal* RangeWrittenView(TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  return impulse->Value;
}

// The attribute changed by a write back; none when the record names none.
TAttr* RangeReverseAttr(const TOutReverseExec& exec) {
  return exec.Modification ? exec.Modification->GetAttr() : nullptr;
}

// A deep copy of the modifier's current value holding a range: an empty range of the changed
// attribute's value type when the current value has none.
std::unique_ptr<TCustomVal> CopyOfCurrentRange(TOutReverseExec& exec, TSingleModifier& modifier) {
  // Writes work on this copy, and it reaches the modifier only through SetNewValue, so an error
  // raised on the way leaves the old value as it was.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(modifier.GetOldValue(), true);
  if (RangeOfView(copy.get())) return copy;
  // The changed attribute's type comes first, and the old value's type serves only when the
  // modification gives none.
  TType* type = exec.Modification ? exec.Modification->GetValueType() : nullptr;
  if (!type && modifier.GetOldValue()) type = modifier.GetOldValue()->Type;
  const TAtomClass* elementClass = GetTypeAtomClass(type);
  if (!elementClass) RaiseNotImplemented();
  // The callers dereference RangeOfView of the returned copy without a test, so each path out of
  // this function has to deliver a view that holds a range.
  return MakeAtomVal(type, TAtomRange::CreateForClass(*elementClass), vcInterval);
}

void SetPointTypePair(const TFuncPnt& point, uint8_t kinds, TTypeAndKind& pair) {
  TType* type = point.GetValueType();
  // Type number 0 stands for a point whose value type is not known.
  pair.TypeNumber = type ? type->IDT : 0;
  pair.Kind = kinds;
}

// The read of a builder or changer: a new range of the point's value type filled by the member. The
// range is owned here until it is handed to the result, so a refusal frees it.
template <class Member>
std::unique_ptr<TOutResult> ComputeBuiltRange(const Member& member, TOutComputeRec& request) {
  TFuncPnt& point = RangeRequestPoint(request);
  TType* type = point.GetValueType();
  const TAtomClass* elementClass = GetTypeAtomClass(type);
  // The element class decides what kind of ends the new range can hold, so a type without one
  // cannot be built.
  if (!elementClass) RaiseNotImplemented();
  std::unique_ptr<TAtomRange> range = TAtomRange::CreateForClass(*elementClass);
  TRangeMakeArgs args;
  // Source may be a single atom or a range, depending on the member. It is not checked here: the
  // builders from two values use it as an end, while the offset member and the changers look for a
  // range in it.
  args.Source = AtomOfRangeParam(request.StoredValue);
  args.Far = AtomOfRangeParam(request.FarParam);
  // Read as a number only when the member expects one. For a member whose far parameter is itself
  // an end, such as a date, the conversion to a number would be refused.
  if (!member.FarIsValue()) args.FarNumber = ParamNumber(request.FarParam);
  args.Exactness = member.GetExactness(point);
  // The range is still empty when Fill receives it, and the members that need a source range rely
  // on this for their fallback.
  member.Fill(*range, args);
  return OwnedResult(MakeAtomVal(type, std::move(range), vcInterval));
}

// The source range of a changer; an empty range of the class when the stored value holds none.
const TAtomRange& SourceRangeOf(const TRangeMakeArgs& args, const TAtomRange& fallback) {
  // Callers pass their new range as the fallback, so this has to be called before anything is put
  // into that range. A missing source, or one that is a single atom, then acts as a range with
  // empty ends.
  const auto* source = dynamic_cast<const TAtomRange*>(args.Source);
  return source ? *source : fallback;
}

// An end put into the new range: a copy of the atom, or an empty end for none.
void PutRangeEnd(TAtomRange& range, const TAtomValue* end, bool first) {
  // The copy is made before a setter runs, because with the fallback source the given end can
  // belong to this same range.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(end);
  if (first)
    range.SetLow(std::move(copy));
  else
    range.SetHigh(std::move(copy));
}

}  // namespace

// ---- 31 ----

void TOutFunc_RangeLen::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillRangeMemberDecl(*this, decl, "Длина интервала."_cp, "Вычисляется в заданной точности значения."_cp,
                      kRangeSingleRange)
      .AcceptsReverse = 1;
}

// A length counts units, so it is a plain number even when the ends are of another type.
TType* TOutFunc_RangeLen::ResultTypeFor(const TFuncPnt& point) const { return point.GetNumericRoot(); }

std::unique_ptr<TOutResult> TOutFunc_RangeLen::Compute(TOutComputeRec& request) {
  TFuncPnt& point = RangeRequestPoint(request);
  const TAtomRange* range = RangeOfView(request.StoredValue);
  // A view without a range, or a range that does not know the class of its ends, has no length to
  // measure and gives no result.
  if (!range || !range->ElementClass()) return nullptr;
  const long double length = RangeSpan(*range, GetExactness(point));
  // A computed length of 0 is answered with NoViewResult and not with the number 0, and it is also
  // kept apart from the null result above for a missing range.
  if (length == 0) return NoViewResult();
  return OwnedResult(NewNumberResultValue(*this, point, length));
}

void TOutFunc_RangeLen::ReverseExec(TOutReverseExec& exec) {
  TSingleModifier& modifier = RangeReverseModifier(exec);
  const long double length = ParamNumber(RangeWrittenView(exec));
  std::unique_ptr<TCustomVal> copy = CopyOfCurrentRange(exec, modifier);
  TAtomRange& range = *RangeOfView(copy.get());
  const TAttr* attr = RangeReverseAttr(exec);
  // The low end is the base and the high end the target: a written length moves the end of the
  // range and keeps its start. Without a changed attribute the units are those of exactness 0.
  RangeMoveEndByUnits(*range.Low(), attr ? attr->Exactness : 0, length, *range.High());
  modifier.SetNewValue(std::move(copy));
}

// ---- 32, 33 ----

void TOutFunc_RangeValCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = FillRangeMemberDecl(*this, decl, "", "", kRangeSingleRange);
  // The captions stay blank at this level. The two derived members enter theirs through a second
  // call of the same filler, which does not touch this flag.
  d.AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_RangeValCustom::Compute(TOutComputeRec& request) {
  TFuncPnt& point = RangeRequestPoint(request);
  const TAtomRange* range = RangeOfView(request.StoredValue);
  if (!range || !range->ElementClass()) return nullptr;
  // ReadsFirst picks the end here and in ReverseExec, so a value is written to the same end it was
  // read from.
  const TAtomValue* end = ReadsFirst() ? range->Low() : range->High();
  // The result gets an atom of its own, since the end still belongs to the stored range.
  return OwnedResult(NewAtomResultValue(*this, point, TAtomValue::Clone(end)));
}

void TOutFunc_RangeValCustom::ReverseExec(TOutReverseExec& exec) {
  TSingleModifier& modifier = RangeReverseModifier(exec);
  const TAtomValue* written = AtomOfRangeParam(RangeWrittenView(exec));
  std::unique_ptr<TCustomVal> copy = CopyOfCurrentRange(exec, modifier);
  // Only the chosen end is replaced. With 3..8 and 5 written through the first-value member the
  // copy becomes 5..8; if nothing is written, that end becomes empty and 8 stays.
  PutRangeEnd(*RangeOfView(copy.get()), written, ReadsFirst());
  modifier.SetNewValue(std::move(copy));
}

void TOutFunc_RangeFirstVal::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  const std::string_view caption = "Первое значение интервала"_cp;
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeSingleRange);
}

void TOutFunc_RangeSecondVal::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  const std::string_view caption = "Второе значение интервала"_cp;
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeSingleRange);
}

// ---- 85, 86, 87 ----

void TOutFunc_AllRangesCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // The class name is only a stand-by caption; the three derived members replace it and keep the
  // parameter settings made below.
  const std::string_view caption = ClassName();
  TOutFuncDecl& d = FillRangeMemberDecl(*this, decl, caption, caption, kRangeAtomOrRange);
  d.NearParamMode = 1;
  d.NearParamCaption = "Второй интервал"_cp;
  d.FarParamMode = 1;
  d.FarParamCaption = "Третий интервал"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_AllRangesCustom::Compute(TOutComputeRec& request) {
  // Called only for its check, so that a request without a point is refused here as in the other
  // members.
  RangeRequestPoint(request);
  // ApplyParam changes the range in place, so it has to work on a deep copy and not on the stored
  // value.
  std::unique_ptr<TCustomVal> result = TCustomVal::Clone(request.StoredValue, true);
  TAtomRange* range = RangeOfView(result.get());
  // A source that is no range, or is empty or zero, is returned before the parameters are looked
  // at. A union of an empty source with 3..8 therefore stays empty.
  if (!range || TAtomValue::IsEmptyOrZero(range)) return OwnedResult(std::move(result));
  // Near is applied first and far then works on what is left. A linked parameter without a range
  // still reaches ApplyParam as null, and the member decides what that means; an unlinked one is
  // skipped.
  if (HasNearLink()) ApplyParam(*range, RangeOfView(request.NearParam));
  if (HasFarLink()) ApplyParam(*range, RangeOfView(request.FarParam));
  return OwnedResult(std::move(result));
}

void TOutFunc_AllRangesCustom::GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind*,
                                                     TTypeAndKind& pair) const {
  // Both parameters have to be ranges of the point's own value type, whatever the hint says.
  SetPointTypePair(point, kRangeSingleRange, pair);
}

void TOutFunc_AllRangesCustom::GetFarParamType(const TFuncPnt& point, const TTypeAndKind*, TTypeAndKind& pair) const {
  SetPointTypePair(point, kRangeSingleRange, pair);
}

void TOutFunc_AllRangesCustom::ApplyParam(TAtomRange&, const TAtomRange*) const { RaiseAbstract("ApplyParam"); }

void TOutFunc_RangesIntersection::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  const std::string_view caption = "Пересечение интервалов"_cp;
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeAtomOrRange);
}

void TOutFunc_RangesIntersection::ApplyParam(TAtomRange& result, const TAtomRange* param) const {
  // Nothing can be common with a parameter that is linked but unusable, so the result is emptied.
  // With usable ones it narrows step by step: 1..10 with 3..20 gives 3..10, and then with 5..7
  // gives 5..7.
  if (!RangeIsUsable(param))
    RangeClear(result);
  else
    RangeIntersect(result, *param);
}

void TOutFunc_RangesUnion::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  const std::string_view caption = "Объединение интервалов"_cp;
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeAtomOrRange);
}

void TOutFunc_RangesUnion::ApplyParam(TAtomRange& result, const TAtomRange* param) const {
  // An unusable parameter adds nothing and leaves the result as it stands, the opposite of the
  // intersection. The test also guards the dereference.
  if (RangeIsUsable(param)) RangeUnite(result, *param);
}

void TOutFunc_RangesSubtraction::FillDecl(TFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  FillRangeMemberDecl(*this, decl, "Вычетание интервалов"_cp, "Из источника вычетаются интервалы-параметры"_cp,
                      kRangeAtomOrRange);
}

void TOutFunc_RangesSubtraction::ApplyParam(TAtomRange& result, const TAtomRange* param) const {
  // The parameter is taken away from the result, not the reverse, and an unusable one takes
  // nothing away.
  if (RangeIsUsable(param)) RangeSubtract(result, *param);
}

// ---- 88 - 91 ----

namespace {

void FillRangeBuilderDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                          std::string_view description, uint8_t kindMask, std::string_view farCaption) {
  TOutFuncDecl& d = FillRangeMemberDecl(member, decl, caption, description, kindMask);
  d.AcceptsReverse = 1;
  d.FarParamMode = 2;
  d.FarParamCaption = farCaption;
}

void SetBuilderFarType(const TFuncPnt& point, bool farIsValue, TTypeAndKind& pair) {
  // FarIsValue also decides in ComputeBuiltRange whether the far parameter is read as a number, so
  // the type declared here and the way it is read stay in step.
  if (farIsValue) {
    SetPointTypePair(point, kRangeSingleAtom, pair);
  } else {
    pair.TypeNumber = kIdtNumericRoot;
    pair.Kind = kRangeSingleAtom;
  }
}

}  // namespace

void TOutFunc_RangesMakeCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  const std::string_view caption = "TOutFunc_RangesMakeCustom";
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeSingleAtom);
}

std::unique_ptr<TOutResult> TOutFunc_RangesMakeCustom::Compute(TOutComputeRec& request) {
  // The shared template calls back into Fill, so a derived builder supplies only the way the two
  // ends are set.
  return ComputeBuiltRange(*this, request);
}

// A value written into a built range has no way back into the value it was built from.
void TOutFunc_RangesMakeCustom::ReverseExec(TOutReverseExec&) { RaiseNotImplemented(); }

void TOutFunc_RangesMakeCustom::GetFarParamType(const TFuncPnt& point, const TTypeAndKind*, TTypeAndKind& pair) const {
  SetBuilderFarType(point, FarIsValue(), pair);
}

void TOutFunc_RangesMakeCustom::Fill(TAtomRange&, const TRangeMakeArgs&) const { RaiseAbstract("Fill"); }

void TOutFunc_RangesMake1::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  const std::string_view caption = "Сборка интервала из Значения1 и Значения2"_cp;
  FillRangeBuilderDecl(*this, decl, caption, caption, kRangeSingleAtom, "Значение2"_cp);
}

void TOutFunc_RangesMake1::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  // The stored value becomes the start and the far value the end, 3 and 8 giving 3..8. A missing
  // one leaves its end empty.
  PutRangeEnd(range, args.Source, true);
  PutRangeEnd(range, args.Far, false);
}

void TOutFunc_RangesMake2::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  FillRangeBuilderDecl(*this, decl, "Сборка интервала из Значения1 и длины"_cp,
                       "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, то и "
                       "прибавится заданное количество месяцев."_cp,
                       kRangeSingleAtom, "Длина"_cp);
}

void TOutFunc_RangesMake2::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  // The start has to be in place first, because the end is computed from it. The length counts
  // units of Exactness: 3 at month exactness adds three months.
  PutRangeEnd(range, args.Source, true);
  RangeSetEndFromStart(range, args.Exactness, args.FarNumber);
}

void TOutFunc_RangesMake3::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  FillRangeBuilderDecl(*this, decl, "Сборка интервала из Значения2 и длины"_cp,
                       "Длина интервала отнимается в единицах точности результата. Если результат в месяцах, то и "
                       "прибавится заданное количество месяцев."_cp,
                       kRangeSingleAtom, "Длина"_cp);
}

void TOutFunc_RangesMake3::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  PutRangeEnd(range, args.Source, false);
  // The offset is signed, so the length is negated to go back from the end: a length of 3 is
  // passed as -3. The end has to be set before this call.
  RangeSetStartFromEnd(range, args.Exactness, -args.FarNumber);
}

void TOutFunc_RangesOffset::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  FillRangeBuilderDecl(*this, decl, "Смещение интервала."_cp, "На заданное количество единиц точности"_cp,
                       kRangeSingleRange, "Смещение в единицах целевой точности."_cp);
}

void TOutFunc_RangesOffset::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  const TAtomRange& source = SourceRangeOf(args, range);
  PutRangeEnd(range, source.Low(), true);
  PutRangeEnd(range, source.High(), false);
  // Both ends are copied first and then moved by the same number of units, so 3..8 shifted by 2
  // units of 1 becomes 5..10, and a negative number moves the range down.
  RangeShiftBoth(range, args.Exactness, args.FarNumber);
}

// ---- 94 - 97 ----

void TOutFunc_RangesChangeCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  const std::string_view caption = "TOutFunc_RangesChangeCustom";
  FillRangeMemberDecl(*this, decl, caption, caption, kRangeSingleRange);
}

std::unique_ptr<TOutResult> TOutFunc_RangesChangeCustom::Compute(TOutComputeRec& request) {
  // The same path as for the builders; the difference lies in Fill, which here looks for a range
  // in the source.
  return ComputeBuiltRange(*this, request);
}

// As the builders: a changed range has no way back.
void TOutFunc_RangesChangeCustom::ReverseExec(TOutReverseExec&) { RaiseNotImplemented(); }

void TOutFunc_RangesChangeCustom::GetFarParamType(const TFuncPnt& point, const TTypeAndKind*,
                                                  TTypeAndKind& pair) const {
  SetBuilderFarType(point, FarIsValue(), pair);
}

void TOutFunc_RangesChangeCustom::Fill(TAtomRange&, const TRangeMakeArgs&) const { RaiseAbstract("Fill"); }

void TOutFunc_RangesChangeV1::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  const std::string_view caption = "Замена ПЕРВОГО значения в интервале."_cp;
  FillRangeBuilderDecl(*this, decl, caption, caption, kRangeSingleRange, "Новое ПЕРВОЕ значение"_cp);
}

void TOutFunc_RangesChangeV1::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  const TAtomRange& source = SourceRangeOf(args, range);
  // The old end is kept and the old start is not copied: 3..8 with a new first value of 5 becomes
  // 5..8. Without a far value the start is left empty.
  PutRangeEnd(range, source.High(), false);
  PutRangeEnd(range, args.Far, true);
}

void TOutFunc_RangesChangeV2::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  const std::string_view caption = "Замена ВТОРОГО значения в интервале."_cp;
  FillRangeBuilderDecl(*this, decl, caption, caption, kRangeSingleRange, "Новое ВТОРОЕ значение "_cp);
}

void TOutFunc_RangesChangeV2::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  const TAtomRange& source = SourceRangeOf(args, range);
  // The mirror of the first-value change: 3..8 with a new second value of 12 becomes 3..12.
  PutRangeEnd(range, source.Low(), true);
  PutRangeEnd(range, args.Far, false);
}

void TOutFunc_RangesChangeLen::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  const std::string_view caption = "Замена значения длины в интервале."_cp;
  FillRangeBuilderDecl(*this, decl, caption, caption, kRangeSingleRange, "Новое значение длины"_cp);
}

void TOutFunc_RangesChangeLen::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  // Only the old start is taken over. The old end plays no part, because the new one is counted
  // from the start by the whole new length.
  PutRangeEnd(range, SourceRangeOf(args, range).Low(), true);
  RangeSetEndFromStart(range, args.Exactness, args.FarNumber);
}

void TOutFunc_RangesChangeAddLen::FillDecl(TFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  FillRangeBuilderDecl(*this, decl, "Изменить длину интервала на дельту."_cp,
                       "Изменение производится в единицах точности целевого значения."_cp, kRangeSingleRange,
                       "Дельта длины"_cp);
}

void TOutFunc_RangesChangeAddLen::Fill(TAtomRange& range, const TRangeMakeArgs& args) const {
  const TAtomRange& source = SourceRangeOf(args, range);
  PutRangeEnd(range, source.Low(), true);
  PutRangeEnd(range, source.High(), false);
  // The far number is a difference and not a length, so the old end has to be copied before it is
  // moved: 3..8 with a delta of 2 units of 1 becomes 3..10, and a negative delta shortens the
  // range.
  RangeShiftEnd(range, args.Exactness, args.FarNumber);
}

}  // namespace kx
