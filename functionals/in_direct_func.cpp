/*
 * Decides which object a reference attribute names when several sources compete for it. The Calc
 * methods look at the parameter that sent the impulse, some also at its phase, and choose between
 * a fresh Resolve, TakeBack, clearing the element and keeping the old value. Resolve combines the
 * sources through Merge and, when a grouping names no object, may create one of the type found by
 * TypeToCreate. The outcome is written to the single modifier of the TInExec record, while journal
 * entries and deletions are queued on the session's data engine.
 */
#include "functionals/in_direct_func.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/modify_wave.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "functionals/in_simple_equal.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr std::string_view kIntegrityBreach = "Значение не может быть присвоено (Нарушение ссылочной целостности)"_cp;
constexpr std::string_view kSecondValue = "второе значение не ожидалось"_cp;
constexpr std::string_view kBackEvent = "TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK";
constexpr std::string_view kSameSecondValue = "TInFunc_Direct.CalcParamValue: WARNING 1";

// The address a reference view holds: an object view's own, or a data-address atom.
const TAtomDataAddr* DirectAddr(const TCustomVal* view) {
  if (!view) return nullptr;
  if (const auto* object = dynamic_cast<const TStructValEx*>(view)) return object->GetAddr();
  return dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view)));
}

// The object a view names; 0 when it is missing, empty or zero.
uint32_t DirectObject(const TCustomVal* view) {
  // Two views without an object both give 0 and would compare as equal, so Merge and Resolve test
  // for 0 before they treat a match as the same object.
  if (!view || view->IsEmpty()) return 0;
  const TAtomDataAddr* address = DirectAddr(view);
  return address && !address->IsEmpty() ? address->GetObjectID() : 0;
}

// The type a view's object is of: an object view's type, else the type the view carries.
TType* DirectViewType(const TCustomVal* view) {
  if (!view) return nullptr;
  if (const auto* object = dynamic_cast<const TStructVal*>(view)) return object->Type;
  return view->Type;
}

// A missing attribute or value passes, as there is nothing to test. Callers that need a real
// reference must also check the view or its object ID.
bool DirectInDomain(TInExec& rec, const TCustomVal* view) {
  TAttr* attr = rec.GetExecAttr();
  return !attr || !view || IsValueInDomain(*attr, view, true);
}

bool DirectReplaying() { return ThreadContext && ThreadContext->ReexecMode != 0; }

// An impulse that is missing or carries no TUREventIID reads as wpUnset, so the branches for that
// phase also serve impulses without one.
uint8_t DirectPhase(TInExec& rec) {
  auto* data = dynamic_cast<TUREventIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  return data ? data->EventCode : static_cast<uint8_t>(wpUnset);
}

const TCustomVal* DirectOldValue(TInExec& rec) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  return modifier ? modifier->GetOldValue() : nullptr;
}

void DirectKeepOld(TInExec& rec) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  modifier->SetNewValue(modifier->GetOldValue() ? modifier->GetOldValue()->Clone(true) : NewPointValue(rec));
}

// The result becomes the new value; none leaves the element without a value.
void DirectSetResult(TInExec& rec, std::unique_ptr<TCustomVal> result) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  modifier->SetNewValue(result ? std::move(result) : NewPointValue(rec));
}

std::unique_ptr<TAtomValue> DirectObjectAddress(TInExec& rec) {
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  return object && object->GetAddr() ? CloneAtomDataAddr(object->GetAddr()) : nullptr;
}

// A set-value action recorded after the current one, not run again: the value is already in place.
void QueueRecordedSet(TInExec& rec, const TAtomDataAddr& value) {
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  TAttr* attr = rec.GetExecAttr();
  if (!object || !object->GetAddr() || !attr) return;
  auto action = std::make_unique<TActionSetAtomValue2>(TCustomTransactionAction::TComposite{});
  action->RecordedOnly = 1;
  action->Object = CloneAtomDataAddr(object->GetAddr());
  action->SetPath(attr->IDA, rec.GetElemNum());
  action->SetBytes(TAtomValue::GetDataPtr(&value), TAtomValue::GetDataSize(&value));
  SessionDataEngine().QueueAction(std::move(action));
}

// Once either side has an address, object IDs decide and text is ignored: object 7 against a plain
// text compares 7 with 0 and differs.
bool DirectSameValue(const TCustomVal* a, const TCustomVal* b) {
  if (DirectAddr(a) || DirectAddr(b)) return DirectObject(a) == DirectObject(b);
  return TCustomVal::GetText(a) == TCustomVal::GetText(b);
}

}  // namespace

void TInFunc_Direct::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Ссылка"_cp;
  decl.ShortName = "Direct";
  decl.Icon = "ref16";
  decl.Description = "Функция прямой ссылки (Direct)"_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 28;
  in->KindMask = 168;
  in->ReverseAfterOutput = 0;
  struct TDirectParam {
    std::string_view Name, Hint;
    bool Multi, A, B;
  };
  // The position of a row is the parameter number that ReadParam, GetParamType and the Calc
  // methods use, so rows cannot be reordered: row 3 is kBackParam, row 5 the grouping.
  static const TDirectParam kParams[] = {
      {"=*", "мульти равно"_cp, true, false, false},
      {"зависисмость(direct)"_cp, "direct", true, false, false},
      {"back", "инициализация"_cp, true, true, false},
      {"сценарные правила(far rules)"_cp, "правила для сценария"_cp, true, false, false},
      {"группировка(far)"_cp, "автоматический выбор и автоматическое создание объекта"_cp, true, false, false},
      {"разрешение на автоматическое создание объекта"_cp,
       "разрешение на автоматическое создание объекта (def = true)"_cp, false, true, true},
      {"Ref Source", "источник ссылочного значения"_cp, false, false, false},
      {"RelNum", "номер реляции для извлечения значения из списка FAR"_cp, false, true, true},
      {"MustDel", "необходимость удаления объекта группировки"_cp, false, true, true},
  };
  int32_t n = 0;
  for (const TDirectParam& p : kParams) {
    ++n;
    TInParam& param = in->Params.AddParam(p.Name, p.Hint, p.Multi, false);
    param.DesignFlagA = p.A ? 1 : 0;
    param.DesignFlagB = p.B ? 1 : 0;
    param.DesignFlagC = n == 5 ? 0 : 1;
  }
}

TType* TInFunc_Direct::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: case 2: case 3: case 4: case 5: case 7: return point.GetValueType();
    case 6: case 9: return point.GetLogicType();
    case 8: return point.GetNumericRoot();
    default: RaiseCaseOutOfRange("Param");
  }
}

uint8_t TInFunc_Direct::GetParamKindMask(int32_t n, const TFuncPnt&) const {
  if (n < 1 || n > 9) RaiseCaseOutOfRange("Param");
  return n == 4 || n == 5 ? 184 : 168;
}

void TInFunc_Direct::CalcParamValue(TParamValueRec& rec) {
  const TCustomVal* source = rec.SourceValue;
  TAttr* attr = rec.Point ? rec.Point->GetAttr() : nullptr;
  // A value outside the domain is dropped before the comparison, so it neither fills the parameter
  // nor counts as a second value. With 7 stored, another 7 is logged and a 9 raises.
  if (!source || (attr && !IsValueInDomain(*attr, source, true))) return;
  if (!rec.ParamValue) {
    rec.ParamValue = source->Clone(true);
    return;
  }
  if (DirectSameValue(rec.ParamValue.get(), source)) {
    WriteInFuncSimplestLog(kSameSecondValue);
    return;
  }
  RaiseKxError(kSecondValue);
}

// The flags decide between two different objects. An ordinary 7 gives way to a later 9; a 7 from a
// binding source stands against an ordinary 9; 7 and 9 from two binding sources raise. Resolve
// passes false for both flags with the grouping, which therefore replaces even a binding source's
// object.
void TInFunc_Direct::Merge(TInExec& rec, std::unique_ptr<TCustomVal>& result, const TCustomVal* candidate,
                           bool binding, bool bindingSeen) {
  if (!DirectInDomain(rec, candidate)) return;
  if (DirectObject(result.get()) == 0) {
    result = TCustomVal::Clone(candidate, true);
    return;
  }
  const uint32_t named = DirectObject(candidate);
  if (named == 0 || named == DirectObject(result.get())) return;
  if (bindingSeen && binding)
    throw ETransactError(std::string(kIntegrityBreach), DirectObjectAddress(rec), rec.GetExecAttr(),
                         rec.GetElemNum(), false);
  if (bindingSeen) return;
  result = candidate->Clone(true);
}

void TInFunc_Direct::Resolve(TInExec& rec, bool allowCreate, bool mayEmpty) {
  std::unique_ptr<TCustomVal> result;
  bool bindingSeen = false;
  // Both parameters share one result and one binding flag, so a conflict between them is judged
  // like one within a single parameter; among ordinary sources the last one wins.
  for (int32_t n : {1, 2}) {
    std::unique_ptr<TGetParamState> walk = OpenSources(rec, n);
    while (NextSource(*walk)) {
      const TCustomVal* value = walk->Value;
      const bool binding = walk->IsBindingSource();
      if (DirectObject(value) != 0 && DirectInDomain(rec, value)) {
        if (!result)
          result = value->Clone(true);
        else
          Merge(rec, result, value, binding, bindingSeen);
      }
      // Set after the merge, so a source is weighed against the earlier ones and not against
      // itself.
      bindingSeen = bindingSeen || binding;
    }
  }

  std::unique_ptr<TCustomVal> grouping = ReadParam(rec, 5);
  std::unique_ptr<TCustomVal> refSource = ReadParam(rec, 7);
  // A grouping that names an object replaces the result: 7 from parameter 1 and 9 here give 9. One
  // that names none leaves an existing 7 in place; with no result yet it becomes the result and
  // may lead to the creation below.
  if (grouping && DirectInDomain(rec, grouping.get())) {
    if (!result)
      result = grouping->Clone(true);
    else
      Merge(rec, result, grouping.get(), false, false);
  }
  if (DirectObject(refSource.get()) != 0 && DirectObject(result.get()) == 0)
    Merge(rec, result, refSource.get(), false, false);

  TAttr* attr = rec.GetExecAttr();
  const TCustomVal* old = DirectOldValue(rec);
  const uint32_t resultObject = DirectObject(result.get());
  // Records a reference that the grouping named and that differs from the old one, unless the
  // attribute's Store is 1. This must precede the move of the result into the modifier, since the
  // address is borrowed from it.
  if (!DirectReplaying() && DirectObject(grouping.get()) != 0 && resultObject != 0 &&
      (DirectObject(old) != resultObject) && resultObject == DirectObject(grouping.get()) && attr &&
      attr->Store != 1)
    QueueRecordedSet(rec, *DirectAddr(result.get()));

  if (resultObject != 0) return DirectSetResult(rec, std::move(result));
  // Without a grouping value nothing can be created, and mayEmpty tells whether the element is
  // emptied or keeps its old value. A grouping value that names no object goes on to the creation.
  if (!grouping) {
    if (!mayEmpty) return DirectKeepOld(rec);
    return DirectSetResult(rec, std::move(result));
  }

  std::unique_ptr<TCustomVal> permission = ReadParam(rec, 6);
  const bool permitted = TAtomVal::GetValLogic(permission.get(), true);
  // Creation needs permission, a caller that allows it, a write block and a run that is no replay;
  // otherwise the element gets no object.
  if (!permitted || !allowCreate || !ThreadContext || !ThreadContext->IsWriteBlock() || DirectReplaying())
    return DirectSetResult(rec, std::move(result));
  TType* type = TypeToCreate(rec, grouping.get());
  if (!type) return DirectSetResult(rec, std::move(result));

  // The creation makes the new object current; the current object is put back whatever happens.
  TDataEngine& engine = SessionDataEngine();
  auto* current = dynamic_cast<TStructValEx*>(ThreadContext->GetCurrentObject());
  // The address is kept instead of the pointer, because the action changes which object is
  // current. Without an addressable current object nothing is put back.
  std::unique_ptr<TAtomDataAddr> saved = current && current->GetAddr() ? CloneAtomDataAddr(current->GetAddr()) : nullptr;
  TActionCreateNewObject create;
  create.IDT = type->IDT;
  try {
    engine.RunAction(create, 1);
  } catch (...) {
    if (saved) engine.SetCurrentObject(*saved);
    throw;
  }
  if (saved) engine.SetCurrentObject(*saved);
  // The new ID is read after the action has run. The set is queued before the address is moved
  // into the new value, and the old object's deletion is queued after the set.
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateForObject(create.IDO);
  QueueRecordedSet(rec, *created);
  DirectSetResult(rec, std::make_unique<TAtomVal>(std::move(created), type));
  DeleteReplaced(rec, old);
}

// Starts from the narrower of the attribute's type and the grouping's, then narrows it by what the
// grouping objects hold. A null result makes Resolve skip the creation.
TType* TInFunc_Direct::TypeToCreate(TInExec& rec, const TCustomVal* grouping) {
  TType* type = TType::GetNarrowerType(rec.GetValueType(), DirectViewType(grouping));
  if (!type) return nullptr;
  TType* child = nullptr;
  if (!type->NextChildType(child) || GroupAttr == 0) return type;
  TStructVal* object = rec.GetExecStruct();
  if (!object) return type;
  // With ElementCount 3 and GroupElement 2, the list is 2 when GroupArray is off, the computed
  // element when GroupSameElement is also on, and otherwise 1, 2, 3. An empty list leaves the type
  // as it is.
  std::vector<int32_t> elements;
  if (!GroupArray) {
    elements.push_back(GroupElement);
  } else if (GroupSameElement) {
    elements.push_back(rec.GetElemNum());
  } else {
    TAttr* group = object->Type ? object->Type->GetAttr(GroupAttr) : nullptr;
    for (int32_t e = 1; group && e <= group->ElementCount; ++e) elements.push_back(e);
  }
  for (int32_t element : elements) {
    std::unique_ptr<TCustomVal> value = object->GetAttrVal(GroupAttr, element);
    const TAtomDataAddr* address = DirectAddr(value.get());
    if (!address || DirectObject(value.get()) == 0) continue;
    std::unique_ptr<TStructValEx> grouped = TStructValEx::CreateByAddr(*address);
    std::unique_ptr<TCustomVal> target = grouped->GetAttrVal(GroupTargetAttr, 0);
    if (TType* narrowing = DirectViewType(target.get())) type = TType::GetNarrowerType(type, narrowing);
  }
  return type;
}

void TInFunc_Direct::DeleteReplaced(TInExec& rec, const TCustomVal* value) {
  if (!value) return;
  std::unique_ptr<TCustomVal> mustDelete = ReadParam(rec, 9);
  if (!mustDelete || !TAtomVal::GetValLogic(mustDelete.get(), false)) return;
  if (DirectObject(value) == 0) return;
  auto action = std::make_unique<TActionDObjDeleteOptional>();
  action->Object = CloneAtomDataAddr(DirectAddr(value));
  SessionDataEngine().QueueAction(std::move(action));
}

void TInFunc_Direct::TakeBack(TInExec& rec, const TCustomVal* candidate) {
  const TCustomVal* old = DirectOldValue(rec);
  // The candidate needs its own null test because the domain check passes a missing value. An old
  // 7 survives a candidate 9.
  if ((!old || old->IsEmpty()) && candidate && DirectInDomain(rec, candidate))
    return DirectSetResult(rec, candidate->Clone(true));
  DirectKeepOld(rec);
}

void TInFunc_Direct::Calc_Again(TInExec& rec) {
  if (rec.GetInImpulse() && rec.GetParamIndex() == kBackParam) return CalcResult(rec, kCalcByImpulse);
  Resolve(rec, true, false);
  TSingleModifier* modifier = rec.GetSingleModifier();
  const TCustomVal* now = modifier ? modifier->GetNewValue() : nullptr;
  // Resolve may have kept the old value, so parameter 3 is read just for an element that is still
  // empty afterwards.
  if (now && !now->IsEmpty()) return;
  if (std::unique_ptr<TCustomVal> back = ReadParam(rec, kBackParam)) DirectSetResult(rec, std::move(back));
}

void TInFunc_Direct::Calc_Direct(TInExec& rec) {
  switch (rec.GetParamIndex()) {
    case 6: case 9: return DirectKeepOld(rec);
    case kBackParam: {
      auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
      return TakeBack(rec, data ? TValRef::GetVal(data->Third.get()) : nullptr);
    }
    // A change in these sources may empty the element; the default branch keeps the old value when
    // there is no grouping value.
    case 1: case 2: case 7: return Resolve(rec, true, true);
    default: return Resolve(rec, true, false);
  }
}

void TInFunc_Direct::Calc_URData(TInExec& rec) {
  const int32_t n = rec.GetParamIndex();
  const uint8_t phase = DirectPhase(rec);
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  const TCustomVal* value = data ? TValRef::GetVal(data->First()) : nullptr;
  if (n == 1 || n == 2 || n == 7 || n == 4) return Resolve(rec, false, true);
  if (n == 5 && phase == wpUnset && value) {
    DeleteReplaced(rec, DirectOldValue(rec));
    return DirectSetResult(rec, nullptr);
  }
  // Past this line the phase is not wpUnset, and of the declared parameters 3, 5 and 8 remain.
  if (n == 6 || n == 9 || phase == wpUnset) return DirectKeepOld(rec);
  if (n == kBackParam && phase == wpReset) return TakeBack(rec, value);
  if (phase == wpReset) return Resolve(rec, true, false);
  DirectKeepOld(rec);
}

void TInFunc_Direct::Calc_UREvent(TInExec& rec) {
  const int32_t n = rec.GetParamIndex();
  const uint8_t phase = DirectPhase(rec);
  // Parameter 4 takes this path in phase wpUnset alone; in wpReset it reaches the later Resolve,
  // which may create an object.
  if (n == 1 || n == 2 || n == 7 || (n == 4 && phase == wpUnset)) return Resolve(rec, false, true);
  if (n == 5 && phase == wpUnset) {
    // No value is taken from the event here, so the parameter itself is read to learn whether a
    // grouping value exists.
    if (!ReadParam(rec, 5)) return DirectKeepOld(rec);
    DeleteReplaced(rec, DirectOldValue(rec));
    return DirectSetResult(rec, nullptr);
  }
  if (n == kBackParam && phase == wpReset) RaiseAlgorithmError(kBackEvent);
  if (n != 6 && n != 9 && phase == wpReset) return Resolve(rec, true, false);
  DirectKeepOld(rec);
}

}  // namespace kx
