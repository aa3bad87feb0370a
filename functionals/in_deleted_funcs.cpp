/*
 * Calculates and guards the deletion mark of an object, and creates an object to fill a reference
 * when a control flag is true. For the mark, Evaluate gathers the reasons for and against
 * deletion, and both CalcResult and ReverseNotify decide by its verdict. For the fill, Calc_Again
 * finds its target through the attribute's sockets, makes its checks, then runs a create and a
 * link action and queues a record of its counter. Those two actions take effect at once, so the
 * checks have to stay ahead of them.
 */
#include "functionals/in_deleted_funcs.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr std::string_view kLinkedByValueFmt = "Объект не может быть удален, так как связан значением: %s"_cp;
constexpr std::string_view kNotRestorable = "Объект не может быть восстановлен"_cp;
constexpr std::string_view kRefAutofillUnexpected = "TInFunc_RefAutofill.Calc_Again: Непредусмотренная ситуация"_cp;

// Missing and empty values both read as false, so neither can start or forbid a deletion.
bool MarkReadsTrue(const TCustomVal* view) { return view && !view->IsEmpty() && TAtomVal::GetValLogic(view, false); }

// Leaves a copy of the old value as the new one, or a fresh value of the attribute's type if there
// was none. Without a modifier it does nothing, so callers can return through it untested.
void MarkKeepOld(TInExec& rec) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  modifier->SetNewValue(modifier->GetOldValue() ? modifier->GetOldValue()->Clone(true) : NewPointValue(rec));
}

void MarkSetLogic(TInExec& rec, bool value) {
  if (TSingleModifier* modifier = rec.GetSingleModifier())
    modifier->SetNewValue(std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), rec.GetLogicType()));
}

// Whether a stored value holds anything: a present atom neither empty nor zero, or such a list element.
bool MarkValueHolds(TCustomVal* view) {
  // Walking a list moves its position, which is why the view is not const. A list of 0, empty and
  // 5 holds something because of its third element. A view that is neither list nor atom holds
  // something as soon as it is not empty.
  if (!view || view->IsEmpty()) return false;
  if (auto* list = dynamic_cast<TListVal*>(view)) {
    for (int32_t p = 0; p < list->Count(); ++p) {
      list->SetPosition(p);
      if (!TAtomValue::IsEmptyOrZero(list->GetData())) return true;
    }
    return false;
  }
  if (const auto* atom = dynamic_cast<const TAtomVal*>(view)) return !TAtomValue::IsEmptyOrZero(TAtomVal::GetValue(atom));
  return true;
}

// Returns a clone so that the error built with it owns its address; null when the object has none.
std::unique_ptr<TAtomValue> MarkObjectAddress(TInExec& rec) {
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  return object && object->GetAddr() ? CloneAtomDataAddr(object->GetAddr()) : nullptr;
}

// The attribute and element parameter 1's source socket leads to.
struct TFillTarget {
  TAttr* Attr = nullptr;
  int32_t Element = 0;
};

// Slots count from 1 and the first fitting socket wins: incoming, of a calculating functional,
// feeding parameter 1 and with a source attribute. When none fits, the target is left untouched.
bool FindFillTarget(TInExec& rec, TFillTarget& target) {
  TAttr* attr = rec.GetAttr();
  if (!attr) return false;
  const TSockets& sockets = attr->Sockets();
  for (int32_t slot = 1; slot <= sockets.GetCount(); ++slot) {
    const TSocket* socket = sockets.GetEntity(slot);
    if (!socket || !socket->IsIncoming() || socket->FuncKind != kCalcFunc || socket->FuncParam != 1 || !socket->GetA)
      continue;
    target.Attr = socket->GetA;
    target.Element = socket->Elem;
    return true;
  }
  return false;
}

// Runs the action now, inside the current one; the current object is put back whatever happens.
void RunKeepingCurrent(TOMDataAction& action) {
  TDataEngine& engine = SessionDataEngine();
  auto* current = ThreadContext ? dynamic_cast<TStructValEx*>(ThreadContext->GetCurrentObject()) : nullptr;
  // The address is cloned before the run because the action may change the current object. With no
  // addressed current object there is nothing to put back.
  std::unique_ptr<TAtomDataAddr> saved = current && current->GetAddr() ? CloneAtomDataAddr(current->GetAddr()) : nullptr;
  try {
    engine.RunAction(action, 1);
  } catch (...) {
    if (saved) engine.SetCurrentObject(*saved);
    throw;
  }
  if (saved) engine.SetCurrentObject(*saved);
}

}  // namespace

// ---- the deletion mark ----

void TInFunc_Deleted::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Инициирование и запрет удаления"_cp;
  decl.ShortName = "Deleted";
  decl.Icon = "trash";
  decl.Description = "Инициирование и запрет удаления (Deleted)"_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 4;
  in->KindMask = 168;
  in->ReverseAfterOutput = 1;
  // Evaluate walks these by number: automatic deletion is parameter 1, the prohibition parameter
  // 2. Both accept several sources.
  TInParam& automatic = in->Params.AddParam("автоудаление"_cp, "автоудаление"_cp, true, false);
  automatic.DesignFlagC = 1;
  TInParam& forbid = in->Params.AddParam("запрет удаления"_cp, "запрет удаления"_cp, true, false);
  forbid.DesignFlagA = forbid.DesignFlagB = forbid.DesignFlagC = 1;
}

TType* TInFunc_Deleted::GetParamType(int32_t, const TFuncPnt& point) const { return point.GetLogicType(); }

TInFunc_Deleted::TVerdict TInFunc_Deleted::Evaluate(TInExec& rec) {
  TVerdict verdict;
  {
    // All sources have to agree: the verdict follows each one and the walk stops at the first that
    // is not true, so true, false, true gives false without reading the third. The enclosing
    // braces end this walk before the next one opens.
    std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
    while (NextSource(*walk)) {
      verdict.AutoDelete = MarkReadsTrue(walk->Value);
      if (!verdict.AutoDelete) break;
    }
  }
  {
    // Here one true source is enough. Forbid is tested before NextSource, so no further source is
    // computed once the answer is known.
    std::unique_ptr<TGetParamState> walk = OpenSources(rec, 2);
    while (!verdict.Forbid && NextSource(*walk)) verdict.Forbid = MarkReadsTrue(walk->Value);
  }
  TStructVal* object = rec.GetExecStruct();
  if (verdict.Forbid || !object || !object->Type) return verdict;
  // The attribute through which a cascade is deleting this object does not hold it back.
  const auto* cascade = ThreadContext ? dynamic_cast<const TActionDObjDeleteEx*>(ThreadContext->GetCurrentAction()) : nullptr;
  // 0 means that no cascade is running or that it names no attribute; then no attribute is exempt.
  const int32_t cascadeIDA = cascade ? cascade->RelationIDA : 0;
  for (TAttr* attr = nullptr; object->Type->NextAttr(attr);) {
    if (attr->DelTrigger != 3 || (cascadeIDA != 0 && attr->IDA == cascadeIDA)) continue;
    // A single attribute with ElementCount 3 is checked at elements 1, 2 and 3; a list, or an
    // attribute without elements, just at element 0.
    const int32_t last = attr->IsSingle() && attr->ElementCount > 0 ? attr->ElementCount : 0;
    for (int32_t element = last > 0 ? 1 : 0; element <= last; ++element) {
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(attr->IDA, element);
      if (!MarkValueHolds(value.get())) continue;
      verdict.Forbid = true;
      verdict.Reporting = attr;
      // Leaves only the element loop. The attribute loop goes on, so with several holding
      // attributes Reporting ends at the last one in the type's order.
      break;
    }
  }
  return verdict;
}

void TInFunc_Deleted::CalcResult(TInExec& rec, uint8_t) {
  bool marked = false;
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  // An object reached by a path takes its mark from the object that owns it, which is looked up by
  // the object ID alone.
  if (object && object->HasPath() && object->GetAddr()) {
    std::unique_ptr<TStructValEx> owner =
        TStructValEx::CreateByAddr(*TAtomDataAddr::CreateForObject(object->GetAddr()->GetObjectID()));
    marked = owner->IsDeleted();
  }
  if (marked) return MarkSetLogic(rec, true);
  // A change of the prohibition alone leaves the mark as it was; the verdict is not evaluated.
  if (rec.GetInImpulse() && rec.GetParamIndex() == 2) return MarkKeepOld(rec);
  const TVerdict verdict = Evaluate(rec);
  MarkSetLogic(rec, verdict.AutoDelete && !verdict.Forbid);
}

void TInFunc_Deleted::ReverseNotify(TReverseNotifyRec& notice) {
  auto* rec = dynamic_cast<TInExec*>(notice.Point);
  if (!rec) return;
  const TVerdict verdict = Evaluate(*rec);
  // A write of true is a wish to delete and fails only on a prohibition. The caption in the
  // message stays empty when no attribute is reporting, as when parameter 2 forbids.
  if (MarkReadsTrue(notice.NewValue)) {
    if (!verdict.Forbid) return;
    throw ETransactError(Format(kLinkedByValueFmt, {verdict.Reporting ? verdict.Reporting->GetCaption() : std::string()}),
                         MarkObjectAddress(*rec), rec->GetExecAttr(), rec->GetElemNum(), true);
  }
  // From here on the mark is being taken away. That is accepted unless the automatic deletion
  // still holds, since its sources would ask for the mark again.
  if (!verdict.AutoDelete) return;
  // A missing thread context counts as not nested, so the restore is refused there too.
  if (!ThreadContext || !ThreadContext->IsNestedExecution())
    throw ETransactError(std::string(kNotRestorable), MarkObjectAddress(*rec), rec->GetExecAttr(), rec->GetElemNum(),
                         true);
  // Nested execution: the object stays deleted.
  MarkSetLogic(*rec, true);
}

// ---- the reference auto-fill ----

void TInFunc_RefAutoFill::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Заполнение ссылочного значения по флагу"_cp;
  decl.ShortName = "[ ] -> Val";
  decl.Icon = "list:new";
  decl.Description =
      "Когда значение управляющей логики становится равным True, то создается новый объект и ссылка на енго "
      "помещается в целевой атрибут."_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 15;
  in->KindMask = 168;
  in->ReverseAfterOutput = 0;
  TInParam& target = in->Params.AddParam("Целевой атрибут"_cp, "Целевой атрибут"_cp, false, false);
  target.DesignFlagA = target.DesignFlagB = target.DesignFlagC = target.DesignFlagG = 1;
  target.CanReverse = 0;
  in->Params.AddParam("Флаг управления"_cp, "Флаг управления"_cp, false, false);
}

TType* TInFunc_RefAutoFill::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return point.GetStandardClassRoot();
  if (n == 2) return point.GetLogicType();
  RaiseCaseOutOfRange("Param");
}

// Parameter 1, the target, accepts other kinds than the flag does, hence the separate mask.
uint8_t TInFunc_RefAutoFill::GetParamKindMask(int32_t n, const TFuncPnt&) const { return n == 1 ? 184 : 168; }

// The attribute's own value is a counter of the fills made. Each check that fails keeps the old
// counter and creates nothing.
void TInFunc_RefAutoFill::Calc_Again(TInExec& rec) {
  if (ThreadContext && ThreadContext->ReexecMode) return MarkKeepOld(rec);
  TFillTarget target;
  if (!FindFillTarget(rec, target)) return MarkKeepOld(rec);
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  if (!object || !object->GetAddr()) return MarkKeepOld(rec);
  const bool single = target.Attr->IsSingle();
  const uint8_t fill = object->GetState(target.Attr->IDA, target.Element);
  // A parked target stops the fill in both cases. A filled one stops it only for a single
  // attribute, because a list can take another object.
  if (fill == kFillParked || (fill == kFillValue && single)) return MarkKeepOld(rec);
  std::unique_ptr<TCustomVal> flag = ReadParam(rec, 2);
  if (!MarkReadsTrue(flag.get())) return MarkKeepOld(rec);
  TSingleModifier* modifier = rec.GetSingleModifier();
  const TCustomVal* old = modifier ? modifier->GetOldValue() : nullptr;
  // On a single target a counter that is not zero blocks a second fill, even if the target has
  // been emptied since: the first fill stores 1, and the next run stops here. A list target goes
  // on to 2, 3 and so on.
  if (single && MarkValueHolds(const_cast<TCustomVal*>(old))) return MarkKeepOld(rec);
  // Checked before anything is created, so that a refusal leaves nothing behind.
  if (!single && !(target.Attr->IsList() && target.Attr->RelatedAttr)) {
    // The old value is set before raising, so the modifier has its value although the calculation
    // ends in an error.
    MarkKeepOld(rec);
    RaiseKxError(kRefAutofillUnexpected);
  }
  // The value type is preferred, then the attribute's own type; with neither, the IDT passed is 0.
  TType* type = target.Attr->GetValueType();
  if (!type) type = target.Attr->AType;
  TActionCreateNewObject create;
  create.IDT = type ? type->IDT : 0;
  RunKeepingCurrent(create);
  // IDO is read only after the action has run, because the new object gets its number there.
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateForObject(create.IDO);

  TActionSetAtomValue2 link;
  // A single target is written in this object and receives the new object's address. For a list
  // the link is written from the other side: the related attribute of the new object receives this
  // object's address.
  if (single) {
    link.Object = CloneAtomDataAddr(object->GetAddr());
    link.SetPath(target.Attr->IDA, target.Element);
    link.SetBytes(TAtomValue::GetDataPtr(created.get()), TAtomValue::GetDataSize(created.get()));
  } else {
    link.Object = CloneAtomDataAddr(created.get());
    link.SetPath(target.Attr->RelatedAttr->IDA, 0);
    link.SetBytes(TAtomValue::GetDataPtr(object->GetAddr()), TAtomValue::GetDataSize(object->GetAddr()));
  }
  RunKeepingCurrent(link);

  // The first fill turns a missing old counter into 1.
  const long double count = TAtomVal::GetValFloat(old, 0) + 1;
  auto counter = TAtomFloat::CreateValue(count);
  auto recorded = std::make_unique<TActionSetAtomValue2>(TCustomTransactionAction::TComposite{});
  // The action carries the new counter for this attribute and element; the value itself reaches
  // the attribute through the modifier below.
  recorded->RecordedOnly = 1;
  recorded->Object = CloneAtomDataAddr(object->GetAddr());
  recorded->SetPath(rec.GetExecAttr() ? rec.GetExecAttr()->IDA : 0, rec.GetElemNum());
  // The bytes have to be taken before the counter is moved into the modifier, since the pointer is
  // null afterwards.
  recorded->SetBytes(TAtomValue::GetDataPtr(counter.get()), TAtomValue::GetDataSize(counter.get()));
  if (modifier) modifier->SetNewValue(std::make_unique<TAtomVal>(std::move(counter), rec.GetValueType()));
  SessionDataEngine().QueueAction(std::move(recorded));
}

}  // namespace kx
