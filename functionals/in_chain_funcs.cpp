/*
 * Keeps a list attribute in step with the sources of its first parameter, and optionally links the
 * listed objects to one another. A full calculation rebuilds the list, while the impulse handlers
 * translate a change into removals and additions. The chain maker reuses those handlers and
 * overrides the add and delete steps, where it compares the list with the objects' own link
 * attributes. It does not write links at once but queues actions in the session's data engine, and
 * both overrides end in the base class's step, so the list changes whether or not a link was
 * queued.
 */
#include "functionals/in_chain_funcs.h"

#include <utility>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/exec_records.h"
#include "engine/modify_wave.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/text.h"
#include "functionals/in_simple_equal.h"
#include "objmodel/attrs.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

constexpr int32_t kChainParam = 2;
constexpr int32_t kRebuildProgressStep = 500;
// The line ends in a lone "%", written as it stands after the formatted part.
constexpr std::string_view kRebuildProgressFmt = "Идет пересчет: %d из %d: %s "_cp;

// Raises instead of returning null, so callers can use the reference unchecked.
TListVal& ChainResultList(TInExec& rec) {
  TListModifier* modifier = rec.GetListModifier();
  TListVal* list = modifier ? modifier->GetList() : nullptr;
  if (!list) RaiseAlgorithmError("список значений без списка результата"_cp);
  return *list;
}

const TAtomValue* ChainAtomOf(const TCustomVal* view) {
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
}

// A missing impulse and data of another type raise the same error; the returned pointer is never
// null.
template <class Data>
Data* ChainImpulseData(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<Data*>(impulse->Data) : nullptr;
  if (!data) RaiseAlgorithmError("нет данных импульса"_cp);
  return data;
}

// Prev: the attribute that feeds parameter 2 and its element; Next: the attribute Prev's relation pairs
// it with.
struct TChainLinks {
  TAttr* Prev = nullptr;
  int32_t Element = 0;
  // Stays null when Prev has no related attribute; deletion then skips unlinking, while adding
  // does not need it.
  TAttr* Next = nullptr;
};

// Slots are numbered from 1 and the first incoming calculation socket bound to parameter 2 wins.
// False means that parameter is not connected, and links is left untouched.
bool FindChainLinks(TInExec& rec, TChainLinks& links) {
  TAttr* attr = rec.GetAttr();
  if (!attr) return false;
  const TSockets& sockets = attr->Sockets();
  for (int32_t slot = 1; slot <= sockets.GetCount(); ++slot) {
    const TSocket* socket = sockets.GetEntity(slot);
    if (!socket || !socket->IsIncoming() || socket->FuncKind != kCalcFunc ||
        socket->FuncParam != kChainParam || !socket->GetA)
      continue;
    links.Prev = socket->GetA;
    links.Element = socket->Elem;
    links.Next = socket->GetA->RelatedAttr;
    return true;
  }
  return false;
}

bool ChainReplaying() {
  return ThreadContext && ThreadContext->ReexecMode != 0;
}

// Folds a non-address, an empty address and object ID 0 into null, so callers need one test for
// "no real object".
const TAtomDataAddr* ChainObjectAddr(const TAtomValue* atom) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  return address && !address->IsEmpty() && address->GetObjectID() != 0 ? address : nullptr;
}

// Queues a set-value action writing the atom (none: an empty value) into the attribute of the object.
void QueueChainLink(const TAtomDataAddr& object, const TAttr& attr, int32_t element, const TAtomValue* atom) {
  auto action = std::make_unique<TActionSetAtomValue2>();
  // The action gets its own copy of the address because it runs later, when the list element the
  // address was read from may already be deleted.
  action->Object = CloneAtomDataAddr(&object);
  action->SetPath(attr.IDA, element);
  action->SetBytes(TAtomValue::GetDataPtr(atom), TAtomValue::GetDataSize(atom));
  SessionDataEngine().QueueAction(std::move(action));
}

}  // namespace

// ---- list of values ----

void TInFunc_ListOfValues::FillDecl(TFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Caption = "Список значений"_cp;
  decl.ShortName = "L=";
  decl.Icon = "scroll";
  decl.Description = "Содержит весь список значений, поданых на параметр"_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 156;
  in->Params.AddParam("=", "", true, true);
}

TType* TInFunc_ListOfValues::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetValueType();
}

void TInFunc_ListOfValues::Calc_Again(TInExec& rec) {
  TListVal& list = ChainResultList(rec);
  // The destructor puts the switch back even when reading a source or adding a value throws.
  struct TRestoreUnique {
    TListVal& List;
    uint8_t Saved;
    ~TRestoreUnique() { List.KeyUnique = Saved; }
  } restore{list, list.KeyUnique};
  list.KeyUnique = 0;
  // The sources are read before the list is cleared, so a source that reads this list sees it whole.
  std::vector<std::pair<std::unique_ptr<TCustomVal>, std::unique_ptr<TCustomVal>>> sources;
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
  while (NextSource(*walk))
    sources.emplace_back(TCustomVal::Clone(walk->Value, true), TCustomVal::Clone(walk->Key, true));
  ClearList(rec);
  // A list that is one side of a relation can be fed by very many sources: the rebuild reports its
  // progress every 500 of them.
  TAttr* attr = rec.GetExecAttr();
  const bool relationBound = attr && attr->IsList() && attr->RelatedAttr;
  const auto total = static_cast<int32_t>(sources.size());
  int32_t done = 0;
  for (const auto& [value, key] : sources) {
    AddAllOf(rec, value.get(), ChainAtomOf(key.get()), false);
    // The counter advances only for a relation-bound list. With 1200 sources there are reports at
    // 500 and 1000, and none at the end.
    if (relationBound && ++done % kRebuildProgressStep == 0)
      WriteInFuncSimplestLog(Format(kRebuildProgressFmt, {done, total, attr->GetCaption()}) + "%");
  }
}

// Second is the key shared by both values, First the old value and Third the new one. Removal
// comes first: when A, B changes to B, C, adding first would put the new B beside the old one, and
// the removal could then take the wrong one.
void TInFunc_ListOfValues::Calc_Direct(TInExec& rec) {
  auto* data = ChainImpulseData<TDirectIID>(rec);
  const TAtomValue* key = ChainAtomOf(TValRef::GetVal(data->Second.get()));
  RemoveAllOf(rec, TValRef::GetVal(data->First.get()), key, true);
  AddAllOf(rec, TValRef::GetVal(data->Third.get()), key, false);
}

void TInFunc_ListOfValues::Calc_URData(TInExec& rec) {
  auto* data = ChainImpulseData<TURDataIID>(rec);
  const TCustomVal* value = TValRef::GetVal(data->First());
  const TAtomValue* key = ChainAtomOf(TValRef::GetVal(data->Second()));
  switch (data->EventCode) {
    case wpReset:
      AddAllOf(rec, value, key, false);
      break;
    case wpUnset:
      RemoveAllOf(rec, value, key, true);
      break;
    default:
      RaiseCaseOutOfRange("D.Phase");
  }
}

// The event data gives only the phase; the value is held by the impulse itself and stays null when
// that is not a full impulse.
void TInFunc_ListOfValues::Calc_UREvent(TInExec& rec) {
  auto* data = ChainImpulseData<TUREventIID>(rec);
  auto* full = dynamic_cast<TFullIncomingImpulse*>(rec.GetInImpulse());
  const TCustomVal* value = full ? TValRef::GetVal(full->Value.get()) : nullptr;
  switch (data->EventCode) {
    case wpReset:
      AddAllOf(rec, value, nullptr, false);
      break;
    case wpUnset:
      RemoveAllOf(rec, value, nullptr, true);
      break;
    default:
      RaiseCaseOutOfRange("UR.Phase");
  }
}

void TInFunc_ListOfValues::Calc_ListInsert(TInExec& rec) {
  auto* data = ChainImpulseData<TListInsertIID>(rec);
  // The call is virtual, so in the chain maker an insert from a source list also links the new
  // object.
  AddElement(rec, data->Key, data->Value);
}

void TInFunc_ListOfValues::Calc_ListDelete(TInExec& rec) {
  auto* data = ChainImpulseData<TListDeleteIID>(rec);
  RemoveOne(rec, data->Key, data->Value, true);
}

// A refused value is dropped without an error. The check is skipped when there is no executing
// attribute or no value.
void TInFunc_ListOfValues::AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) {
  TAttr* attr = rec.GetExecAttr();
  if (attr && value && !IsAtomInDomain(*attr, value, true)) return;
  TListIncomingFunc::AddElement(rec, key, value);
}

// ---- chain maker ----

void TInFunc_ListChainMaker::FillDecl(TFuncDecl& decl) const {
  TInFunc_ListOfValues::FillDecl(decl);
  decl.Caption = "Создатель цепочки объектов."_cp;
  decl.Description = "Новый объект получает указатель на предыдущий."_cp;
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) return;
  in->ValueType = 29;
  // Must follow the base FillDecl, which adds parameter 1: this one then becomes number 2, the
  // number kChainParam looks for.
  TInParam& prev = in->Params.AddParam("Атриубт Prev в цепочке"_cp, "", true, false);
  prev.DesignFlagA = 1;
  prev.DesignFlagB = 1;
  prev.DesignFlagC = 1;
  prev.CanReverse = 0;
}

TType* TInFunc_ListChainMaker::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == kChainParam) return point.GetClassRoot();
  return TInFunc_ListOfValues::GetParamType(n, point);
}

uint8_t TInFunc_ListChainMaker::GetParamKindMask(int32_t n, const TFuncPnt& point) const {
  if (n == kChainParam) return 168;
  return TInFunc_ListOfValues::GetParamKindMask(n, point);
}

// Linking happens before the element is added, while the last position still holds its
// predecessor. Adding C to A, B finds count 2, reads B at position 1 and queues Prev of C = B. The
// first object of an empty list gets no link, and a Prev that is already filled is left as it is.
void TInFunc_ListChainMaker::AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) {
  TChainLinks links;
  const TAtomDataAddr* added = ChainObjectAddr(value);
  if (added && !ChainReplaying() && FindChainLinks(rec, links)) {
    TListVal& list = ChainResultList(rec);
    const int32_t count = list.Count();
    if (count > 0) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*added);
      std::unique_ptr<TCustomVal> prev = object->GetAttrVal(links.Prev->IDA, links.Element);
      if (!prev || prev->IsEmpty()) {
        const int32_t position = list.GetPosition();
        list.SetPosition(count - 1);
        // Cloned because the list's position is moved back before the atom is used; the base
        // class's add must find the position unchanged.
        std::unique_ptr<TAtomValue> last = TAtomValue::Clone(list.GetData());
        list.SetPosition(position);
        if (ChainObjectAddr(last.get())) QueueChainLink(*added, *links.Prev, links.Element, last.get());
      }
    }
  }
  TInFunc_ListOfValues::AddElement(rec, key, value);
}

// Unlinking has to precede the base call, while the element is still current and its links can be
// read. In A, B, C with B current, count is 3 and position 1, so the test passes; A at 0 and C at
// 2 are the ends and queue nothing.
void TInFunc_ListChainMaker::DeleteCurrentElement(TInExec& rec) {
  TChainLinks links;
  if (!ChainReplaying() && FindChainLinks(rec, links) && links.Next) {
    TListVal& list = ChainResultList(rec);
    const int32_t count = list.Count();
    const int32_t position = list.GetPosition();
    const TAtomDataAddr* current = ChainObjectAddr(list.GetData());
    if (current && count > 2 && position > 0 && position < count - 1) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*current);
      // The neighbours come from the object's own Prev and Next, not from the adjacent list
      // positions, so the chain may be ordered differently from the list.
      std::unique_ptr<TCustomVal> prev = object->GetAttrVal(links.Prev->IDA, links.Element);
      std::unique_ptr<TCustomVal> next = object->GetAttrVal(links.Next->IDA, links.Element);
      const TAtomDataAddr* before = ChainObjectAddr(ChainAtomOf(prev.get()));
      const TAtomValue* after = ChainAtomOf(next.get());
      if (before && ChainObjectAddr(after)) {
        // Next of the removed object is emptied before its predecessor takes the same target over,
        // so the queued order does not ask for two objects pointing at one successor.
        QueueChainLink(*current, *links.Next, links.Element, nullptr);
        QueueChainLink(*before, *links.Next, links.Element, after);
      }
    }
  }
  TInFunc_ListOfValues::DeleteCurrentElement(rec);
}

}  // namespace kx
