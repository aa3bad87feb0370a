// The server data source's modification and value actions: every change is a transaction action run in
// a modify session of the group's seance user; a refused action cancels its session, so the stored data
// stay as before it, while the modification itself stays open until EndModify. The values of an edit of
// a stored object are held until the apply writes them in one session (srv_data_source.h, held_).
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/transaction_engine.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Turns modification calls on the data source into engine actions and tracks the state between
// BeginModify and EndModify. A new object is created and applied at once, then filled by further
// immediate writes; cancelling has to delete it. An edit of an object other than the unconfirmed
// new one collects its writes in held_, tries them out as they arrive and stores them in
// EndModify. modifyType_, modifyObject_, unconfirmedNew_ and valuesSetCount_ carry the decision on
// whether the object survives. Sessions swap ThreadContext while they run and put the caller's
// value back afterwards.
constexpr std::string_view kSrvModifyChannel = "SC_ServerDS";

// The caller owns the copy, so it stays usable after the current object or modifyObject_ is
// replaced. Null gives null.
std::unique_ptr<TOMDObjAddr> SrvModCopy(const TOMDObjAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*address);
  return copy;
}

// Null or invalid addresses match nothing, not even each other. Callers rely on this: with no
// unconfirmed object, a comparison against unconfirmedNew_ simply answers false.
bool SrvModSame(const TOMDObjAddr* a, const TOMDObjAddr* b) {
  if (!a || !b || !a->IsValid() || !b->IsValid()) return false;
  return a->DataAddr().IsEqual(&b->DataAddr());
}

// A lookup that raises EKxException becomes null, so callers can skip a link or option whose
// attribute does not resolve instead of aborting the whole operation.
TOMAttr* SrvModAttr(const TOMAttrAddr* address) {
  if (!address || !address->IsValid()) return nullptr;
  try {
    return GetOMGlobal().GetAttrByAddr(*address);
  } catch (const EKxException&) {
    return nullptr;
  }
}

// The attribute's data path with the element of its last step replaced.
std::unique_ptr<TAtomPath> SrvModDataPath(const TOMAttrAddr& attr, int32_t element) {
  // The element comes from the parameter and not from attr.Elem, which lets SetValueAt address
  // element 0 for a whole attribute. A path without steps is left as it is.
  std::unique_ptr<TAtomPath> path = AttrAddrToPath(attr);
  if (path->GetCount() > 0) path->SetLastIndex(static_cast<uint32_t>(element));
  return path;
}

// The action of one held write: the value set at the attribute's path (an empty value without bytes),
// or the scenario's clear.
std::unique_ptr<TOMDataAction> SrvModHeldAction(const TOMAttrAddr* attr, const std::vector<uint8_t>& bytes,
                                                bool clear) {
  if (clear) {
    auto action = std::make_unique<TActionScenarioClear>();
    action->Path = SrvModDataPath(*attr, attr->Elem);
    return action;
  }
  auto action = std::make_unique<TActionSetAtomValue>();
  action->Path = SrvModDataPath(*attr, attr->Elem);
  if (!bytes.empty()) action->SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return action;
}

// The type and its descendants, depth first.
void SrvModCollectTypes(TType* type, std::vector<TType*>& out) {
  out.push_back(type);
  // The child pointer is both cursor and result: it starts null and NextChildType moves it on. The
  // parent is pushed before its children, so the first entry of the output is the starting type.
  for (TType* child = nullptr; type->NextChildType(child);) SrvModCollectTypes(child, out);
}

// Runs the actions in one modify session of the seance's user: the session applies when every action
// ran (and `commit` asks for it), and is cancelled when one raised or was refused. False when refused.
bool SrvModRun(TSCSeance& seance, const std::vector<TOMDataAction*>& actions, bool commit = true) {
  TTransactionEngine& engine = seance.Engine();
  // The caller may already be inside a session on this thread. Its context is set aside and
  // restored by the scope guard on return and on a raise, including a raise from BeginModify
  // itself.
  TSessionContext* saved = ThreadContext;
  auto restore = ScopeExit([&] { ThreadContext = saved; });
  ThreadContext = nullptr;
  engine.BeginModify(seance.User());
  bool done = true;
  try {
    for (TOMDataAction* action : actions) {
      // Null entries are allowed, which lets ExecuteAction pass its optional set-current action
      // without building a different list.
      if (!action) continue;
      // A refusal stops the loop, so later actions do not run. With three actions and the second
      // refused, the third is not tried and the session ends with false, which also discards the
      // first.
      if (!ThreadContext->ExecuteAction(*action)) {
        done = false;
        break;
      }
    }
  } catch (const ETransactError& error) {
    TSysLog::WriteTo(kSrvModifyChannel, std::string(kSrvDSTransactLog) + error.what());
    engine.EndModify(false);
    throw;
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  // The result reports whether the actions ran, not whether they were stored: with commit false, a
  // fully successful run still returns true.
  engine.EndModify(done && commit);
  return done;
}

bool SrvModRun(TSCSeance& seance, std::initializer_list<TOMDataAction*> actions) {
  return SrvModRun(seance, std::vector<TOMDataAction*>(actions));
}

// Raises when there is no group or no seance, so callers can use the returned reference without a
// check.
TSCSeance& SrvModSeance(const TSrvDataSource& ds) {
  TDSSrvGroup* group = ds.SrvGroup();
  if (!group || !group->Seance()) RaiseKxError(kSrvDSNoSeance);
  return *group->Seance();
}

}  // namespace

// Runs one action with the given object, or the current one when none is given, made current
// inside the same session first. Without a valid target the action runs alone and it is up to the
// engine to accept it. The write is applied immediately and bypasses held_.
bool TSrvDataSource::ExecuteAction(TOMDataAction& action, const TOMDObjAddr* object) {
  const TOMDObjAddr* target = object ? object : GetCurrentAddr();
  TActionDObjSetCurrent setCurrent;
  if (target && target->IsValid()) setCurrent.Object = CloneAtomDataAddr(&target->DataAddr());
  return SrvModRun(SrvModSeance(*this), {setCurrent.Object ? &setCurrent : nullptr, &action});
}

// ---- the modification ----

void TSrvDataSource::BeginModify(TDSModifyType mode, const TOMTypeAddr* type, bool noMasterFill) {
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSModifyOpen);
  modifyType_ = mode;
  try {
    if (mode == dmtNew) {
      // Must be zeroed before CreateObject, because the default values written there already count
      // towards keeping the object.
      valuesSetCount_ = 0;
      CreateObject(type, noMasterFill);
      NotifySlaves();
      // Remembers the object as provisional beyond this modification. If it is applied in a list
      // without counted values, a later edit can still recognise it, and cancelling that edit
      // deletes it.
      unconfirmedNew_ = SrvModCopy(modifyObject_.get());
    } else {
      // The qualified call takes the base class's current object, bypassing any override. Starting
      // work on a different object ends the provisional state of the earlier new one, which then
      // stays stored.
      modifyObject_ = SrvModCopy(TCustomDataSource::GetCurrentAddr());
      if (unconfirmedNew_ && !SrvModSame(unconfirmedNew_.get(), modifyObject_.get())) unconfirmedNew_.reset();
    }
    if (modifyObject_ && modifyObject_->IsValid()) {
      TReadSession session(*this);
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(modifyObject_->DataAddr());
      // Records the type found in the stored object, which can be a descendant of the data
      // source's class.
      if (view->Type) modifyObject_->Reserved = view->Type->IDT;
    }
  } catch (...) {
    try {
      // Creation and filling run in separate applied sessions, so a failure half way can leave a
      // stored object. Cancelling here deletes it if modifyObject_ was already set. An error of
      // that clean-up is logged, so that the rethrow below reports the original cause.
      EndModify(false, false);
    } catch (const EKxException& error) {
      TSysLog::WriteTo(kSrvModifyChannel, error.what());
    }
    modifyType_ = dmtNone;
    modifyObject_.reset();
    throw;
  }
}

// Picks the type, creates the object, then fills it from the masters and the option defaults.
// SetAttrValue sees dmtNew here, so its writes go straight to the engine and are not held.
void TSrvDataSource::CreateObject(const TOMTypeAddr* type, bool noMasterFill) {
  TOMType* own = GetClassType();
  std::vector<TType*> candidates;
  if (own && own->Type) SrvModCollectTypes(own->Type, candidates);
  {
    TReadSession session(*this);
    for (TDSLink* link : MasterLinks().Items()) {
      if (candidates.empty()) break;
      const TOMDObjAddr* master = link->GetMasterObject();
      // Links that cannot restrict the type are passed over: no valid master, related classes, or
      // a slave reference that is not a single object reference.
      if (!master || !master->IsValid() || link->ClassesRelated()) continue;
      TOMAttr* slaveRef = SrvModAttr(link->GetSlaveRefAddr());
      if (!slaveRef || !slaveRef->Attr || !slaveRef->IsObjectRef() || slaveRef->Attr->IsList()) continue;
      const TOMAttrAddr* masterRef = link->GetMasterRefAddr();
      if (!masterRef || !masterRef->IsValid()) continue;
      std::unique_ptr<TStructValEx> masterView = TStructValEx::CreateByAddr(master->DataAddr());
      TAttr* declared = masterView->Type ? masterView->Type->GetAttr(masterRef->IDA) : nullptr;
      const TType* valueType = declared ? declared->GetValueType() : nullptr;
      if (!valueType) continue;
      // Keeps the types that the master's reference can hold. With candidates A, B, C, where B and
      // C derive from A, a reference valued B leaves B alone; one valued A removes nothing.
      // Several links narrow the same list in turn.
      std::erase_if(candidates, [&](TType* t) { return !(t == valueType || t->InheritsFrom(valueType)); });
    }
  }
  TType* chosen = nullptr;
  if (type && type->IsValid()) {
    // A requested type must have survived the narrowing. In the example above, asking for C after
    // the list shrank to B leaves chosen null and raises the conflict.
    for (TType* t : candidates)
      if (t->IDT == type->IDT) chosen = t;
  } else if (!candidates.empty()) {
    // Depth-first order puts the data source's own type in front, so it is taken unless a master
    // excluded it; then the first remaining descendant is.
    chosen = candidates.front();
  }
  if (!chosen) RaiseKxError(kSrvDSRefConflict);
  TActionCreateNewObject create;
  create.IDT = chosen->IDT;
  // This session is applied before any value is written. The zero test also rejects a run that
  // succeeded without yielding an object id.
  if (!SrvModRun(SrvModSeance(*this), {&create}) || create.IDO == 0) RaiseKxError(kSrvDSTransactFailed);
  // Set before the fills below, so that a raise in one of them lets BeginModify's clean-up find
  // and delete the object.
  modifyObject_ = TOMDObjAddr::Create(create.IDO);
  modifyObject_->Reserved = chosen->IDT;
  // The masters' objects go into the new object's references to them (not counted).
  if (!noMasterFill) {
    for (TDSLink* link : MasterLinks().Items()) {
      const TOMAttrAddr* slaveAddr = link->GetSlaveRefAddr();
      TOMAttr* slaveRef = SrvModAttr(slaveAddr);
      if (!slaveRef || !slaveRef->IsObjectRef()) continue;
      const TOMDObjAddr* master = link->GetMasterObject();
      if (!master || !master->IsValid()) continue;
      const TDSAttrOption* option = AttrOptions().GetClass() ? AttrOptions().Find(*slaveAddr) : nullptr;
      if (option && option->GetSecondFlag()) continue;
      // A value already present is not overwritten. When two links share one slave reference, the
      // first master's object stays and the second link is skipped.
      if (!AttrValueEmpty(*modifyObject_, *slaveAddr)) continue;
      SetAttrValue(*slaveAddr, &master->DataAddr(), true, slaveAddr->Elem);
    }
  }
  // The options' default values (counted).
  TDSAttrOptions& options = AttrOptions();
  for (int32_t i = 0; i < options.GetCount(); ++i) {
    const TDSAttrOption& option = options.GetItem(i);
    const TAtomValue* value = option.GetValue();
    // Defaults that are null, empty or zero are not written, and so do not raise valuesSetCount_
    // either.
    if (!value || value->IsEmpty() || value->IsZero() || !option.GetAttr()) continue;
    TOMAttr* attr = SrvModAttr(option.GetAttr());
    if (!attr || attr->IsRelationBase()) continue;
    SetAttrValue(*option.GetAttr(), value, false, option.GetAttr()->Elem);
  }
}

// A missing value, an empty list and an atom that is empty or zero all count as empty. For a
// required attribute this means a stored zero is refused just like no value.
bool TSrvDataSource::AttrValueEmpty(const TOMDObjAddr& object, const TOMAttrAddr& attr) {
  TReadSession session(*this);
  std::unique_ptr<TCustomVal> value = GetObjectAttrVal(object, attr);
  if (!value) return true;
  if (auto* list = dynamic_cast<TListVal*>(value.get())) return list->Count() == 0;
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get()));
  return !atom || atom->IsEmpty() || atom->IsZero();
}

// Closes the modification. The checks and the held write come first because a raise there must
// leave the state untouched; the later steps work on local copies of that state, and their order
// matters.
void TSrvDataSource::EndModify(bool apply, bool keep) {
  if (modifyType_ == dmtNone) RaiseKxError(kSrvDSNoModify);
  // 1.
  if (apply) {
    // Raises before anything has changed, so the user can fill the attribute and apply again.
    if (const TOMAttrAddr* empty = FindEmptyRequired())
      RaiseKxError(Format(kSrvDSFieldEmpty, {GetEntityCaption(empty)}));
  }
  // The held values of an edit are written in one session; when the engine refuses them the
  // modification stays open with its values, for the user to mend or discard.
  if (apply && !held_.empty()) {
    std::vector<std::unique_ptr<TOMDataAction>> owned;
    // Two held writes with valid objects give four actions: set current, write, set current,
    // write. The owned vector keeps them alive while the raw pointers are in use.
    for (const THeldWrite& write : held_)
      for (auto& action : write.Actions()) owned.push_back(std::move(action));
    std::vector<TOMDataAction*> actions;
    for (auto& action : owned) actions.push_back(action.get());
    if (!SrvModRun(SrvModSeance(*this), actions)) RaiseKxError(kSrvDSTransactFailed);
  }
  // Reached after a successful write or on a cancel; in the latter case the held values are simply
  // forgotten, as the stored object was not touched by them.
  held_.clear();
  const TDSModifyType mode = modifyType_;
  const bool list = GetIsList();
  // Has to be worked out here, since the next steps reset unconfirmedNew_ and move modifyObject_
  // away.
  const bool editOfUnconfirmed = mode == dmtEdit && SrvModSame(unconfirmedNew_.get(), modifyObject_.get());
  // 2.
  if (apply && (mode == dmtEdit || (mode == dmtNew && valuesSetCount_ > 0))) unconfirmedNew_.reset();
  // 3.
  bool drop = false;
  // In a list, applying is enough to keep a new object. Outside a list it also needs a counted
  // value: if just the masters' references were filled, the count is 0 and even an applied object
  // is dropped, unless keep is set.
  if (mode == dmtNew) drop = list ? !apply : !(apply && valuesSetCount_ > 0);
  // Writes to an unconfirmed object were applied directly and cannot be taken back one by one, so
  // cancelling its edit removes the whole object.
  if (editOfUnconfirmed && !apply) drop = true;
  if (keep && apply) drop = false;
  std::unique_ptr<TOMDObjAddr> object = std::move(modifyObject_);
  // From here on the modification is closed, and a raise in a later step no longer leaves it open.
  modifyType_ = dmtNone;
  // 4.
  if (drop && object && object->IsValid()) {
    {
      // DeleteCurrent works on the current object, so the dropped one is made current first.
      // Notifications are muted for this short move and switched on again before the deletion.
      SetNotifySuppressed(true);
      auto unmute = ScopeExit([&] { SetNotifySuppressed(false); });
      SetCurrentAddr(SrvModCopy(object.get()));
    }
    DeleteCurrent(false);
    // The deleted object must not remain the provisional one, or later comparisons would refer to
    // an object that is gone.
    if (SrvModSame(unconfirmedNew_.get(), object.get())) unconfirmedNew_.reset();
  }
  // 5. The late fill.
  if (apply && !drop && object && object->IsValid() && (mode == dmtNew || unconfirmedNew_)) {
    TActionObjReLateFill lateFill;
    lateFill.Object = CloneAtomDataAddr(&object->DataAddr());
    bool filled = false;
    try {
      filled = SrvModRun(SrvModSeance(*this), {&lateFill});
    } catch (const EKxException& error) {
      TSysLog::WriteTo(kSrvModifyChannel, error.what());
    }
    if (!filled) RaiseKxError(kSrvDSCannotDelete);
  }
  // 6.
  if (apply && mode == dmtNew && !list) singleJustCreated_ = true;
  // 7.
  if (list) ResetList();
  // 8.
  bool currentChanged = false;
  if (apply && !drop) {
    if (object && !SrvModSame(TCustomDataSource::GetCurrentAddr(), object.get())) {
      SetCurrentAddr(SrvModCopy(object.get()));
      currentChanged = true;
    }
  } else if (drop) {
    // After a drop no object is left current, whichever neighbour DeleteCurrent had picked.
    SetCurrentAddr(nullptr);
  }
  // 9.
  if (apply) {
    // The data are already stored at this point, so a failure to mark the change is logged and
    // does not turn the apply into an error.
    try {
      MarkChangedInGroup();
    } catch (const EKxException& error) {
      TSysLog::WriteTo(kSrvModifyChannel, error.what());
    }
  }
  // 10. The slaves re-derive their master objects.
  if (!(apply && (currentChanged || drop))) NotifySlaves();
  // 11.
  if (apply && mode == dmtNew && !drop) {
    for (TDSLink* link : SlaveLinks().Items())
      if (auto* slave = dynamic_cast<TSrvDataSource*>(link->GetOwnerDS())) slave->ComputeFilterFlags();
  }
}

// Returns the first option, in option order, that is flagged, in use and empty, or null. An
// attribute counts as in use when a selection context shows it or a master link refers through it;
// flagged attributes outside both do not block the apply.
const TOMAttrAddr* TSrvDataSource::FindEmptyRequired() {
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!current || !current->IsValid() || !AttrOptions().GetClass()) return nullptr;
  TDSAttrOptions& options = AttrOptions();
  TASCList& contexts = Contexts();
  for (int32_t i = 0; i < options.GetCount(); ++i) {
    const TDSAttrOption& option = options.GetItem(i);
    const TOMAttrAddr* attr = option.GetAttr();
    if (!option.GetFirstFlag() || !attr) continue;
    bool used = false;
    // Contexts are numbered from 1, hence the inclusive upper bound.
    for (int32_t n = 1; n <= contexts.GetCount() && !used; ++n) {
      TAttrSelectionContext* context = contexts.Get(n);
      const TOMAttrAddr* shown = context ? context->GetAttr() : nullptr;
      if (!shown) continue;
      if (shown->GetStepCount() > 0)
        used = shown->GetStep(0).IDA == attr->IDA;
      else
        used = shown->IDA == attr->IDA && shown->Elem == attr->Elem;
    }
    for (TDSLink* link : MasterLinks().Items()) {
      if (used) break;
      const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
      used = slaveRef && slaveRef->IDA == attr->IDA && slaveRef->Elem == attr->Elem;
    }
    if (used && AttrValueEmpty(*current, *attr)) return attr;
  }
  return nullptr;
}

// ---- values ----

void TSrvDataSource::SetValueAt(int32_t context, const TCell* value, bool outsideModify, bool wholeAttr) {
  // With outsideModify set and no modification open, the value is still accepted; HoldsWrites is
  // then false, so SetAttrValue stores it immediately.
  if (modifyType_ == dmtNone && !outsideModify) RaiseKxError(kSrvDSModifyInactive);
  TAttrSelectionContext* selectionContext = Contexts().Get(context);
  const TOMAttrAddr* attr = selectionContext ? selectionContext->GetAttr() : nullptr;
  TOMAttr* outward = SrvModAttr(attr);
  if (!outward || !outward->Attr) RaiseKxError(kSrvDSNoCurrent);
  // An empty value of the attribute's type: a range of two bounds for an interval attribute.
  std::unique_ptr<TAtomValue> atom = CreateAttrEmptyValueOfType(*outward->Attr);
  // A null or zero-length cell leaves the atom empty, and the resulting action carries no bytes.
  if (value && GetCellDataSize(value) > 0)
    atom->SetData(GetCellData(value), static_cast<int32_t>(GetCellDataSize(value)));
  SetAttrValue(*attr, atom.get(), false, wholeAttr ? 0 : attr->Elem);
}

// True for an edit of a valid object that is not the provisional new one. New and provisional
// objects take their writes directly, since a cancel can delete them as a whole.
bool TSrvDataSource::HoldsWrites() const {
  if (modifyType_ != dmtEdit || !modifyObject_ || !modifyObject_->IsValid()) return false;
  return !SrvModSame(unconfirmedNew_.get(), modifyObject_.get());
}

// Builds fresh actions on each call, because the same write is run repeatedly: in its own trial,
// in the trials of later writes and in the final apply. The object is made current first so that
// the write lands on it.
std::vector<std::unique_ptr<TOMDataAction>> TSrvDataSource::THeldWrite::Actions() const {
  std::vector<std::unique_ptr<TOMDataAction>> actions;
  if (Object && Object->IsValid()) {
    auto setCurrent = std::make_unique<TActionDObjSetCurrent>();
    setCurrent->Object = CloneAtomDataAddr(&Object->DataAddr());
    actions.push_back(std::move(setCurrent));
  }
  actions.push_back(SrvModHeldAction(Attr.get(), Bytes, Clear));
  return actions;
}

// Needs an open session in ThreadContext and raises at the first refusal; ending the session is
// left to the caller. Writes run in the order they were held, so a later one meets the effects of
// the earlier ones.
void TSrvDataSource::RunHeldWrites(const THeldWrite* extra) const {
  auto run = [](const THeldWrite& write) {
    for (const auto& action : write.Actions())
      if (!ThreadContext->ExecuteAction(*action)) RaiseKxError(kSrvDSTransactFailed);
  };
  for (const THeldWrite& write : held_) run(write);
  if (extra) run(*extra);
}

void TSrvDataSource::HoldWrite(THeldWrite write) {
  // The trial: every held write and this one in a session that is never applied. A refusal (or an
  // engine error) leaves the held values as they were.
  TTransactionEngine& engine = SrvModSeance(*this).Engine();
  TSessionContext* saved = ThreadContext;
  auto restore = ScopeExit([&] { ThreadContext = saved; });
  ThreadContext = nullptr;
  engine.BeginModify(SrvModSeance(*this).User());
  try {
    // With two writes already held, a third is tried as the last of three, so a value that depends
    // on the earlier ones is judged in their presence.
    RunHeldWrites(&write);
  } catch (const ETransactError& error) {
    TSysLog::WriteTo(kSrvModifyChannel, std::string(kSrvDSTransactLog) + error.what());
    engine.EndModify(false);
    throw;
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(false);
  // Added after the trial has passed. A second write to the same attribute does not replace the
  // first; both are kept and run in order.
  held_.push_back(std::move(write));
}

// Either holds the value or stores it at once, depending on HoldsWrites. A calculated attribute is
// refused before either path.
void TSrvDataSource::SetAttrValue(const TOMAttrAddr& attr, const TAtomValue* value, bool uncounted, int32_t element) {
  RefuseCalculated(attr, element);
  if (HoldsWrites()) {
    THeldWrite write;
    write.Object = SrvModCopy(GetCurrentAddr());
    write.Attr = std::make_unique<TOMAttrAddr>(attr);
    // SrvModHeldAction reads the element from the stored address, so the requested one must
    // replace the element copied from attr.
    write.Attr->Elem = element;
    if (value && !value->IsEmpty()) {
      const auto* data = static_cast<const uint8_t*>(TAtomValue::GetDataPtr(value));
      write.Bytes.assign(data, data + TAtomValue::GetDataSize(value));
    }
    HoldWrite(std::move(write));
    return;
  }
  TActionSetAtomValue action;
  action.Path = SrvModDataPath(attr, element);
  if (value && !value->IsEmpty()) action.SetBytes(TAtomValue::GetDataPtr(value), TAtomValue::GetDataSize(value));
  if (!ExecuteAction(action)) RaiseKxError(kSrvDSTransactFailed);
  // Counted after the write succeeded, and just for a new object. Master fills pass uncounted, so
  // they do not by themselves make the object worth keeping.
  if (modifyType_ == dmtNew && !uncounted) ++valuesSetCount_;
}

void TSrvDataSource::RefuseCalculated(const TOMAttrAddr& attr, int32_t element) {
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!current || !current->IsValid()) return;  // the action itself refuses the write
  TOMAttr* outward = SrvModAttr(&attr);
  // A reference of a relation is chosen, not calculated: the reference selector decides for it.
  if (!outward || !outward->Attr || outward->IsDirectRelationBase()) return;
  bool writable = true;
  {
    TReadSession session(*this);
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(current->DataAddr());
    std::unique_ptr<TAtomPath> path = SrvModDataPath(attr, element);
    // The check needs the object that holds the last step. For a path of three steps the first two
    // must be followable; if they are not, the check is skipped and the write action decides.
    if (path->GetCount() <= 1 || view->CanFollowPath(*path, path->GetCount() - 1))
      writable = SessionDataEngine().CheckAttrChange(*view, *path, 2);
  }
  if (!writable) RaiseKxError(std::string(kSrvDSCalculated) + outward->Attr->GetCaption());
}

// Writes to a named object immediately. It does not look at held_, the calculated check or
// valuesSetCount_, so it stays independent of the modification in progress.
void TSrvDataSource::SetObjectAttrValue(const TOMDObjAddr& object, const TOMAttrAddr& attr, const TAtomValue* value,
                                        int32_t element) {
  TActionSetAtomValue action;
  action.Path = SrvModDataPath(attr, element);
  if (value && !value->IsEmpty()) action.SetBytes(TAtomValue::GetDataPtr(value), TAtomValue::GetDataSize(value));
  if (!ExecuteAction(action, &object)) RaiseKxError(kSrvDSTransactFailed);
}

// Follows the same hold-or-store choice as SetAttrValue. A clear does not raise valuesSetCount_,
// so clears alone do not keep a new single object.
void TSrvDataSource::ClearAttr(const TOMAttrAddr& attr) {
  if (HoldsWrites()) {
    THeldWrite write;
    write.Object = SrvModCopy(GetCurrentAddr());
    write.Attr = std::make_unique<TOMAttrAddr>(attr);
    write.Clear = true;
    HoldWrite(std::move(write));
    return;
  }
  TActionScenarioClear action;
  action.Path = SrvModDataPath(attr, attr.Elem);
  if (!ExecuteAction(action)) RaiseKxError(kSrvDSTransactFailed);
}

void TSrvDataSource::DeleteCurrent(bool refresh) {
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!current || !current->IsValid()) RaiseKxError(kSrvDSNoCurrent);
  // Copied because the address is still needed to find the row after the deletion has run.
  std::unique_ptr<TOMDObjAddr> deleted = SrvModCopy(current);
  TActionDObjDelete action;
  action.Object = CloneAtomDataAddr(&deleted->DataAddr());
  bool done = false;
  try {
    // An engine error and a plain refusal end alike: the reason goes to the log and the caller
    // gets the cannot-delete error, with the current object unchanged by this method.
    done = ExecuteAction(action, deleted.get());
  } catch (const EKxException& error) {
    TSysLog::WriteTo(kSrvModifyChannel, error.what());
    done = false;
  }
  if (!done) RaiseKxError(kSrvDSCannotDelete);
  // The next row's object (the previous one for the last row) becomes current.
  std::unique_ptr<TOMDObjAddr> next;
  const int32_t rows = selectionList_.GetCount();
  if (GetIsList() && rows >= 2) {
    for (int32_t i = 0; i < rows; ++i) {
      if (!SrvModSame(selectionList_.Get(i).Object.get(), deleted.get())) continue;
      // With three rows, deleting index 0 selects index 1, and deleting index 2 selects index 1. A
      // list of fewer than two rows, or one without the deleted object, leaves next null.
      next = SrvModCopy(selectionList_.Get(i + 1 < rows ? i + 1 : i - 1).Object.get());
      break;
    }
  }
  SetCurrentAddr(std::move(next));
  if (refresh) MarkChangedInGroup();
}

// Kinds 0 and 1 work on the current object, kind 2 on the list as reached from its master. A
// missing current object or master ends the call quietly, while an unknown kind raises.
void TSrvDataSource::Recalculate(int32_t kind, const TOMAttrAddr& attr) {
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSExecInModify);
  // Without a list there is no path from a master to follow, so the request falls back to the
  // current object.
  if (kind == 2 && !GetIsList()) kind = 1;
  const TOMDObjAddr* current = GetCurrentAddr();
  std::unique_ptr<TActionAttrOfObjectCustom> action;
  switch (kind) {
    case 0:
    case 1:
      if (!current || !current->IsValid()) return;
      if (kind == 0)
        action = std::make_unique<TActionBlinkValue>();
      else
        action = std::make_unique<TActionRecalc2>();
      action->Object = CloneAtomDataAddr(&current->DataAddr());
      action->Path = SrvModDataPath(attr, attr.Elem);
      break;
    case 2: {
      if (!listLink_) {
        TReadSession session(*this);
        // The list link may not have been determined yet; resolving it reads data and therefore
        // runs inside a read session.
        ResolveList();
      }
      const TOMDObjAddr* master = listLink_ ? listLink_->GetMasterObject() : nullptr;
      const TOMAttrAddr* masterRef = listLink_ ? listLink_->GetMasterRefAddr() : nullptr;
      if (!master || !master->IsValid() || !masterRef) return;
      auto recalc = std::make_unique<TActionRecalcPath>();
      recalc->Object = CloneAtomDataAddr(&master->DataAddr());
      recalc->Path = SrvModDataPath(attr, attr.Elem);
      // The list link's master reference stands in for the path's first step.
      recalc->Path->SetItem(1, {static_cast<uint32_t>(masterRef->IDA), static_cast<uint32_t>(masterRef->Elem)});
      if (recalc->Path->GetCount() == 2) {
        TOMAttr* first = SrvModAttr(masterRef);
        const TType* leads = first && first->Attr ? first->Attr->GetValueType() : nullptr;
        TOMType* own = GetClassType();
        // The filter is set when the list's class is a strict descendant of what the reference
        // leads to. If the reference leads to A and the list shows B derived from A, the filter is
        // B's id; if the list shows A itself, none is set.
        if (leads && own && own->Type && own->Type != leads && own->Type->InheritsFrom(leads))
          recalc->TypeFilter = own->Type->IDT;
      }
      action = std::move(recalc);
      break;
    }
    default: RaiseKxError(kSrvDSBadRecalcKind);
  }
  bool done = false;
  try {
    // Run without a set-current action, since the action carries its own object.
    done = SrvModRun(SrvModSeance(*this), {action.get()});
  } catch (const EKxException& error) {
    // The engine's reason stays in the log; the client hears that nothing was done.
    TSysLog::WriteTo(kSrvModifyChannel, error.what());
    done = false;
  }
  if (!done) RaiseKxError(kSrvDSTransactFailed);
}

}  // namespace kx
