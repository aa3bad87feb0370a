/*
 * Runs a session's actions and carries writes to attribute slots through outgoing functionals.
 * RunAction is the centre: it asks the modify lock, opens a nested block for an optional action,
 * executes, runs the follow-ups queued meanwhile and puts a copy of the action in the recording
 * list. Path writes find the owning object and slot with OwnerOfPath and end in ReverseOutFunc,
 * whether they bring raw bytes, a view or a list element. They start at the session's current
 * object unless an address is given. Actions need a session context on the calling thread with an
 * open block.
 */
#include "engine/data_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/dobj_custom.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/modify_locker.h"
#include "engine/modify_wave.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/out_func_records.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"
#include "platform/scope_exit.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

inline constexpr std::string_view kEngineLogChannel = "omDataEngine";

// Raises unless the thread has both a context and an open block, so callers here use
// GetCurrentBlock() without testing it again.
TSessionContext& EngineSession() {
  TSessionContext* context = ThreadContext;
  if (!context || !context->GetCurrentBlock()) RaiseKxError(kNoEngineSession);
  return *context;
}

// RunFollowUps records a composite action as an entry of its own. An action of another class
// counts as not composite and runs with mode 0, which records no copy of it.
bool IsFollowUpAction(const TOMDataAction& action) {
  const auto* t = dynamic_cast<const TCustomTransactionAction*>(&action);
  return t && t->Composite;
}

// For such an action RunAction skips Execute but still runs its follow-ups and records it.
bool IsRecordedOnly(const TOMDataAction& action) {
  const auto* t = dynamic_cast<const TCustomTransactionAction*>(&action);
  return t && t->RecordedOnly;
}

// A type's creation count lives in its first run-time word.
void CountTypeCreation(TType& type) {
  // The pointer-sized word is used as a plain number. A failed exchange reloads seen, so creations
  // counted by several threads at once are not lost; relaxed order is enough because the count
  // publishes no other data.
  std::atomic_ref<void*> word(type.RunTimeA);
  void* seen = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(seen, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(seen) + 1),
                                     std::memory_order_relaxed)) {
  }
}

// A new object's stored slots (each element of an array) made empty values in one pass over its
// container: the same cells in the same order as setting each slot's state one by one, without walking
// the container twice a slot or widening its root a slot at a time. A new object holds no cells yet, so every slot is absent. Answers false,
// writing nothing, when a stored attribute is kept other than in a cell of the object (the slots are
// then set one by one through their stores).
bool MarkNewSlotsEmpty(TStructValEx& view, TType& type) {
  THDSPoint* point = view.GetPoint();
  // The routes collected below start at the object's root, so a view that stands deeper in an
  // object is left to the slot-by-slot way.
  if (!point || GetRouteLength(point->Route()) != 0) return false;
  // Both buffers keep their capacity from one creation to the next. They are cleared on entry
  // because an early return can leave routes of the previous call in ids.
  thread_local std::vector<TRouteId> ids;
  thread_local std::vector<PCell> cells;
  ids.clear();
  cells.clear();
  for (TAttr* attr = nullptr; type.NextAttr(attr);) {
    TStoreFunctional& store = GetStore(*attr);
    // The slot of an embedded structure stays absent here; InitAttrElem builds the whole structure
    // for it.
    if (!store.IsStored() || (view.IsEmbeddedAttr(attr->IDA) && !attr->IsObjectAttr())) continue;
    if (!store.Is<TStoreStd>()) return false;
    const auto index = static_cast<TRouteId>(StorageIndex(view, attr->IDA));
    // In ids a 0 ends a route, so an index of 0 could not be told from that end mark.
    if (index == 0) return false;
    if (!attr->IsArray()) {
      ids.insert(ids.end(), {index, 0});
      continue;
    }
    for (int32_t e = 1; e <= attr->ElementCount; ++e) ids.insert(ids.end(), {index, static_cast<TRouteId>(e), 0});
  }
  size_t count = 0;
  TRouteId widest = 0;  // the root NODE's slot count once every slot is made
  // For the routes 3 0 5 1 0 5 2 0 the zeros give a count of 3. Just the first entry and those
  // after a 0 are root slots, here 3, 5 and 5, so widest is 5; the element numbers 1 and 2 do not
  // enter into it.
  for (size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] == 0) ++count;
    if (k == 0 || ids[k - 1] == 0) widest = std::max(widest, ids[k]);
  }
  if (count == 0) return true;
  point->BeginWrite();
  PObject container = point->GetContainer();
  // A cell already at the root means that the object is not fresh. Writing a new node over it
  // would lose what it holds, so the slower way takes over.
  if (!container || GetObjectCell(container, point->Route()) != nullptr) return false;
  cells.reserve(count);
  // Owns the cells until SetObjectCellsBelow takes them, so a failure while they or the node are
  // being made does not leak them.
  auto freeCells = ScopeExit([] {
    for (PCell& cell : cells)
      if (cell) FreeCell(cell);
    cells.clear();
  });
  for (size_t k = 0; k < count; ++k) cells.push_back(CreateCell(kFillEmpty, nullptr, 0));
  CreateNodeAt(container, point->Route(), widest);  // made at its width at once, not widened a slot at a time
  SetObjectCellsBelow(container, point->Route(), ids.data(), cells.data(), count);  // takes every cell
  // The container owns the cells now; forgetting them here keeps the guard from freeing them a
  // second time.
  cells.clear();
  return true;
}

// The outgoing functional of the registry number (0: the attribute's default).
std::unique_ptr<TOutgoingFunc> EngineOutFunc(const TAttr& attr, int32_t funcIndex) {
  const TFuncManager& registry = TFuncManager::Instance();
  const int32_t number = registry.OutFuncOrDefault(funcIndex, attr.IsList());
  std::unique_ptr<TFuncEx> func = registry.CreateFunc(kFuncKindOutgoing, number);
  // Ownership passes to the derived pointer after the class is confirmed. On a wrong class func
  // still holds the object and frees it when the error is raised.
  auto* out = func && func->Is<TOutgoingFunc>() ? static_cast<TOutgoingFunc*>(func.get()) : nullptr;
  if (!out) RaiseKxErrorFmt("Исходящий функционал %d не создан"_cp, {number});
  func.release();
  return std::unique_ptr<TOutgoingFunc>(out);
}

// An empty value of one element of the attribute: an atom of its value type for a single value (also
// for one element of an array), else the functional's empty result.
std::unique_ptr<TCustomVal> EmptyElementValue(TStructValEx& object, TAttr& attr, int32_t element,
                                              const TOutgoingFunc& func) {
  if (attr.IsSingle() && attr.GetValueType() && !object.IsEmbeddedAttr(attr.IDA))
    return CreateTypeAtomVal(*attr.GetValueType(), attr.IsInterval() ? 1 : 0, nullptr, 0);
  TWavePnt point(&object, 0, element, attr.IDA);
  point.SetAttr(&attr);
  return func.NewResultValue(point);
}

}  // namespace

void WriteDataEngineLog(std::string_view text) { TSysLog::WriteTo(kEngineLogChannel, text); }

// Needs a data engine in the thread's context but, unlike EngineSession, no open block.
TDataEngine& SessionDataEngine() {
  TSessionContext* context = ThreadContext;
  if (!context || !context->DataEngine) RaiseKxError(kNoEngineSession);
  return *context->DataEngine;
}

bool SessionInTempState() {
  TSessionContext* context = ThreadContext;
  return context && context->IsTempBlock();
}

namespace {

std::unique_ptr<TDObjTrashParams> TrashParamsOf(const TDataEngineParams& params) {
  auto trash = std::make_unique<TDObjTrashParams>();
  // Negative settings become 0 before the cast; -1 would otherwise turn into 4294967295 and change
  // the meaning of the limit completely.
  trash->KeepMinimum = static_cast<uint32_t>(std::max<int32_t>(params.TrashKeepMinimum, 0));
  trash->ClearMinimum = static_cast<uint32_t>(std::max<int32_t>(params.TrashClearMinimum, 0));
  return trash;
}

}  // namespace

// Null parameters stand for the defaults. The trash is built from *params_, so params_ has to be
// declared before trash_ in the class, as members are initialised in declaration order.
TDataEngine::TDataEngine(std::unique_ptr<TDataEngineParams> params)
    : params_(params ? std::move(params) : std::make_unique<TDataEngineParams>()),
      trash_(std::make_unique<TDObjTrash>(TrashParamsOf(*params_))),
      locker_(std::make_unique<TModifyLocker>()) {}

TDataEngine::~TDataEngine() {
  // Resetting by hand fixes the order of destruction, with the parameters last, whatever the order
  // of the fields in the class.
  trash_.reset();
  locker_.reset();
  metaRef_.reset();
  params_.reset();
}

void TDataEngine::SetParams(std::unique_ptr<TDataEngineParams> params) {
  params_ = params ? std::move(params) : std::make_unique<TDataEngineParams>();
  // The trash works on its own parameter object built from these, so a changed setting reaches it
  // through this call and not by sharing.
  trash_->SetParams(TrashParamsOf(*params_));
  locker_->ForgetDeclaration();  // the lock prepares again under the new settings
}

// An error during the check is logged and counts as not due. PurgeTrashPass differs: it lets
// errors through, and answers 0 when there is no trash attribute.
bool TDataEngine::TrashPurgeDue() {
  try {
    if (!TDObjTrash::TrashAttr()) return false;
    return trash_->NeedsPurge();
  } catch (const std::exception& e) {
    WriteDataEngineLog(e.what());
    return false;
  }
}

int32_t TDataEngine::PurgeTrashPass() { return TDObjTrash::TrashAttr() ? trash_->Purge() : 0; }

void TDataEngine::ClosePeriod(const TAtomValue*, const TAtomValue*) { RaiseKxError(kEngineEmpty); }

// ---- actions ----

void TDataEngine::RunAction(TOMDataAction& action, uint8_t recordMode) {
  TSessionContext& context = EngineSession();
  // The lock is asked before any block is opened or list replaced, so an action it refuses leaves
  // the session's recording as it was.
  locker_->Check(*this, GetDeclaration(), action);
  if (params_->LogActions) WriteDataEngineLog(std::string(kActionLogPrefix) + action.GetDescription());
  const bool replay = context.ReexecMode != 0;
  const bool optional = action.IsBlock();
  TOMDataActionList* previous = context.RecordingList;
  // The nested list the action records into is the action's own: what its execution puts there itself
  // and what the actions it runs record land in one list, in the order they happened.
  const bool recordsIntoOwn = !replay && !optional && (recordMode & kRecordIntoAction);
  if (recordsIntoOwn) {
    action.SetNestedList(std::make_unique<TOMDataActionList>());
    context.RecordingList = &action.GetNestedList();
  }
  // An optional action gets a nested block, so its failure can be undone by closing that block
  // with false. Outside a replay the block's own list collects what is recorded until the outcome
  // is known.
  if (optional) {
    context.OpenBlock(false);
    if (!replay) context.RecordingList = context.GetCurrentBlock()->RecordedActions.get();
  }
  bool failed = false;
  try {
    // Taken after OpenBlock, so that an optional action is pushed on the stack of its nested block
    // and its follow-ups are queued there.
    TDataActionStack& stack = *context.GetCurrentBlock()->ActionStack;
    stack.PushAction(&action);
    try {
      if (!IsRecordedOnly(action)) {
        action.SetMark(0);  // the done byte alone: a creation keeps the identifier it carries
        action.Execute();
      }
      // RunFollowUps reads the queue at the top of the stack, so it has to run before this action
      // is popped.
      RunFollowUps(action);
    } catch (...) {
      stack.PopAction();
      throw;
    }
    stack.PopAction();
  } catch (const std::exception& error) {
    failed = true;
    // The recording list may be the nested list that the next step drops. Restoring the former one
    // first keeps the session from pointing at a list that is gone.
    context.RecordingList = previous;
    if (recordsIntoOwn) action.SetNestedList(nullptr);  // a failed action records nothing
    if (!optional) {
      // An error that rises through several nested actions is logged at each non-optional level
      // with that action's caption. ETransactError passes without these lines.
      if (!dynamic_cast<const ETransactError*>(&error)) LogFailedAction(action, error);
      throw;
    }
    // An optional action: its nested state is discarded and its error swallowed; nothing is recorded.
    context.CloseBlock(false);
    // Taken and dropped, so that the next action to ask for this list does not receive the actions
    // of the failed one.
    context.TakeSecondListActions();
    WriteDataEngineLog(std::string(kActionFailedPrefix) + error.what());
  }
  if (optional && !failed) {
    context.CloseBlock(true);
    // With kRecordIntoAction these actions join the action's nested list and travel with it.
    // Otherwise they go to the list that was recording before, and they are let go when there was
    // none.
    std::unique_ptr<TOMDataActionList> handed = context.TakeSecondListActions();
    if (!replay && handed && handed->GetActionCount() > 0) {
      if (recordMode & kRecordIntoAction) {
        MoveActions(action.GetNestedList(), handed);
      } else if (previous) {
        MoveActions(*previous, handed);
      }
    }
  }
  context.RecordingList = previous;
  if (!failed && !replay) {
    // With kRecordByCaller no copy is made and the nested list stays in the action, where the
    // caller can take it. A failed optional action does not get here, so it leaves no entry.
    if ((recordMode & kRecordIntoAction) && !(recordMode & kRecordByCaller)) {
      std::unique_ptr<TOMDataAction> copy = CloneAction(action, 1);
      // The nested list is moved, not copied, so the executed action no longer has it afterwards.
      copy->SetNestedList(action.TakeNestedList());
      // An optional action's nested block is closed by now, so the current block is again the one
      // around the action.
      TOMDataActionList* target = previous ? previous : context.GetCurrentBlock()->RecordedActions.get();
      target->AddAction(std::move(copy));
    }
  }
  if (!failed && CountingOn()) std::atomic_ref<uint32_t>(ActionCount).fetch_add(1, std::memory_order_relaxed);
}

void TDataEngine::RunFollowUps(TOMDataAction& action) {
  TSessionContext& context = EngineSession();
  TOMDataActionList* queue = context.GetCurrentBlock()->ActionStack->TopFollowUps();
  if (!queue || queue->GetActionCount() == 0) return;
  (void)action;
  // A follow-up may make another object current. The clone taken here is put back after the loop,
  // so that later steps find the object the action left.
  std::unique_ptr<TCustomVal> saved = TCustomVal::Clone(context.GetCurrentObject(), false);
  const int32_t count = queue->GetActionCount();  // follow-ups queued while these run wait outside the count
  for (int32_t i = 1; i <= count; ++i) {
    TOMDataAction& followUp = *queue->GetAction(i);
    // The follow-up's own follow-ups run inside this call, before the next one of this queue.
    RunAction(followUp, IsFollowUpAction(followUp) ? kRecordIntoAction : 0);
  }
  context.SetCurrentObject(std::unique_ptr<TStructVal>(static_cast<TStructVal*>(saved.release())));
}

void TDataEngine::LogFailedAction(TOMDataAction& action, const std::exception& error) {
  // Called while another error is being handled and is about to be rethrown. A failure in building
  // the text is logged instead of thrown, so it cannot take that error's place.
  try {
    std::string caption, kind;
    action.GetCaption(caption);
    action.GetKindName(kind);
    WriteDataEngineLog(caption + " / " + kind + ": " + error.what());
    if (TStructVal* current = ThreadContext ? ThreadContext->GetCurrentObject() : nullptr) {
      const std::string type = current->Type ? current->Type->name : std::string();
      WriteDataEngineLog(Format(kCurrentObjectFmt, {current->GetAddrText(), type}));
    }
  } catch (const std::exception& inner) {
    WriteDataEngineLog(inner.what());
  }
}

void TDataEngine::QueueAction(std::unique_ptr<TOMDataAction> action) {
  // The action is queued at the top of the current block's stack and runs after the Execute now in
  // progress, inside the same RunAction.
  EngineSession().GetCurrentBlock()->ActionStack->QueueFollowUp(std::move(action));
}

int32_t TDataEngine::ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user) {
  auto* view = dynamic_cast<TStructValEx*>(&object);
  uint8_t* header = view ? view->GetHeader() : nullptr;
  if (!header) RaiseKxError(kStampNeedsStoredObject);
  // The stamp fills header bytes 12 to 27: the user at 12, the action at 16 and eight bytes of
  // time at 20. The old action number must be read before it is overwritten, since it is the
  // answer.
  const auto previous = static_cast<int32_t>(DecodeFixed32(header + 16));
  uint64_t timeBits = 0;
  static_assert(sizeof time == sizeof timeBits);
  // The time's bits are carried over unchanged into an integer, which EncodeFixed64 can write in a
  // fixed byte order; a numeric cast would drop the fraction.
  std::memcpy(&timeBits, &time, sizeof timeBits);
  EncodeFixed32(header + 16, static_cast<uint32_t>(actionId));
  EncodeFixed64(header + 20, timeBits);
  EncodeFixed32(header + 12, static_cast<uint32_t>(user));
  return previous;
}

// ---- objects ----

bool TDataEngine::SetCurrentObject(const TAtomDataAddr& address) {
  TSessionContext& context = EngineSession();
  if (auto* current = dynamic_cast<TStructValEx*>(context.GetCurrentObject())) {
    // A current object that already stands at the address keeps its view, and false tells the
    // caller that nothing changed. A view without an address is replaced.
    if (current->GetAddr() && TAtomValue::CompareWithOperation(current->GetAddr(), coEqual, &address)) return false;
  }
  context.SetCurrentObject(TStructValEx::CreateByAddr(address));
  return true;
}

uint32_t TDataEngine::CreateDataObjectOfType(int32_t idt, uint32_t ido) {
  TDeclaration& declaration = SessionDeclaration();
  TType* type = declaration.Types().GetType(idt);
  if (!type) RaiseKxErrorFmt(kNoSuchType, {idt});
  std::unique_ptr<TStructValEx> view = CreateDataObject(*type, ido);
  // Read before the view is moved into the session, since view is null afterwards. The new object
  // becomes the current one here, which CreateDataObject alone does not do.
  const uint32_t id = view->GetAddr()->GetObjectID();
  EngineSession().SetCurrentObject(std::move(view));
  return id;
}

std::unique_ptr<TStructValEx> TDataEngine::CreateDataObject(TType& type, uint32_t ido) {
  TSessionContext& context = EngineSession();
  if (params_->LogDataModify) WriteDataEngineLog(Format(kCreateObjectFmt, {context.LogIndent, type.name}));
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(&type, ido);
  // Slots are made empty before any is initialised, so a functional that reads a later attribute
  // of the new object finds an empty value there. The slot-by-slot call serves the objects that
  // the single pass declines.
  if (!MarkNewSlotsEmpty(*view, type)) MarkUnsetEmpty(*view);
  InitObjectValues(*view, 0);
  if (CountingOn()) {
    std::atomic_ref<uint32_t>(ObjectCount).fetch_add(1, std::memory_order_relaxed);
    CountTypeCreation(type);
  }
  return view;
}

// Attributes are filled in the type's own order, and an array one element at a time from 1, so a
// functional run for one attribute can see the values given to those before it.
void TDataEngine::InitObjectValues(TStructValEx& object, uint8_t mode) {
  if (!object.Type) return;
  for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
    if (attr->IsArray()) {
      for (int32_t e = 1; e <= attr->ElementCount; ++e) InitAttrElem(object, *attr, mode, nullptr, e);
    } else {
      InitAttrElem(object, *attr, mode, nullptr, 0);
    }
  }
}

// Gives a stored slot without a value its first value by the first rule that fits: type number,
// embedded structure, root object, Calc or Init functional, own address. If none fits, a late fill
// may be deferred. With a mode other than 0 the late fill is the one step left. A slot that has a
// value is not touched.
void TDataEngine::InitAttrElem(TStructValEx& object, TAttr& attr, uint8_t mode, TInImpulseData* /*impulse*/,
                               int32_t element) {
  if (!GetStore(attr).IsStored()) return;
  if (!attr.IsArray()) element = 0;
  const uint8_t fill = object.GetState(attr.IDA, element);
  if (!IsNoValueFill(fill)) return;
  TSessionContext& context = EngineSession();
  if (mode == 0) {
    if (attr.IsTypeAttr() && object.Type) {
      const uint8_t* header = object.HasPath() ? nullptr : object.GetHeader();
      // Element 0 of the type attribute is the slot just read.
      const uint8_t typeFill = element == 0 ? fill : object.GetState(1, 0);
      // For element 0 the fill has just passed the no-value test, so typeStored is false and the
      // type's number is written. The header word and the type slot can make a difference for an
      // array element alone.
      const bool typeStored = header && DecodeFixed32(header + 4) != 0 && !IsNoValueFill(typeFill);
      if (!typeStored) {
        AssignOwnedValue(object, attr, 0,
                         std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(static_cast<long double>(object.Type->IDT)),
                                                    nullptr),
                         0, nullptr);
        return;
      }
    }
    TType* valueType = attr.GetValueType();
    if (valueType && valueType->IsStructured() && object.IsEmbeddedAttr(attr.IDA) && !attr.IsObjectAttr() &&
        !attr.IsSuperclassRef()) {
      std::unique_ptr<TAtomDataAddr> address =
          object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : TAtomDataAddr::CreateForObject(0);
      address->Add(static_cast<uint32_t>(attr.IDA), static_cast<uint32_t>(element));
      // The address grows by one step for each structure inside another, so its length limits the
      // nesting. A type that embeds itself ends in this error instead of endless recursion.
      if (address->GetCount() > kMaxEmbeddedDepth)
        RaiseKxError(std::string(kEmbeddedTooDeep) + std::to_string(valueType->IDT));
      std::unique_ptr<TStructValEx> embedded = TStructValEx::CreateDetached(std::move(address), valueType);
      {
        // Reads made while the embedded object initialises see it through the parked modifier.
        TSingleModifier parked(nullptr, nullptr, nullptr);
        parked.SetNewValue(std::unique_ptr<TCustomVal>(embedded.release()));
        // The modifier owns the embedded object while it is parked; view is a borrowed pointer for
        // the initialising action.
        auto* view = static_cast<TStructValEx*>(parked.GetNewValue());
        object.WriteModifier(attr.IDA, element, &parked);
        try {
          TActionObjInit init(view);
          RunAction(init, 0);
        } catch (...) {
          // The slot refers to parked, which ends with this scope. It must let go of the modifier
          // on the failing way as well as the normal one, or later reads would follow a dead
          // pointer.
          object.WriteValue(attr.IDA, element, nullptr);
          throw;
        }
        object.WriteValue(attr.IDA, element, nullptr);
        // Takes the object back from the modifier, so that it outlives the scope and can be
        // assigned below.
        embedded.reset(static_cast<TStructValEx*>(parked.TakeNewValue().release()));
      }
      AssignValue(object, attr, element, embedded.get(), 0, nullptr);
      return;
    }
    // A single superclass reference of a whole object starts at the root object. One in an
    // embedded object, or a list of them, goes on to the functionals.
    if (attr.IsSuperclassRef() && !object.HasPath() && !attr.IsList()) {
      AssignOwnedValue(object, attr, element,
                       std::make_unique<TAtomVal>(TAtomDataAddr::CreateForObject(kRootObjectId), nullptr), 0, nullptr);
      return;
    }
    // An applicable Calc functional, else an applicable Init functional, fills the slot.
    for (const uint8_t kind : {kCalcFunc, kInitFunc}) {
      auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(kind));
      if (!func || !CallInFuncApplicable(*this, &object, attr, kind, element)) continue;
      RunInFunc(*this, object, attr, false, nullptr, kind, *func, element);
      return;
    }
    // Reached when neither functional applied: the object attribute then refers to the object
    // itself.
    if (attr.IsObjectAttr() && object.GetAddr()) {
      AssignOwnedValue(object, attr, element, std::make_unique<TAtomVal>(CloneAtomDataAddr(object.GetAddr()), nullptr),
                       0, nullptr);
      return;
    }
  }
  if (attr.isLateFill() && !context.ReexecMode) {
    auto* running = dynamic_cast<TActionCreateNewObject*>(context.GetCurrentAction());
    // The action now running decides: a creation marked this way leaves its late-fill slots empty.
    if (running && running->WithoutLateFill) return;
    auto fill = std::make_unique<TActionFillEmpty>();
    // The deferred action carries an address and a one-step path rather than the view, which may
    // be gone when the action runs.
    fill->Object = object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : nullptr;
    fill->Path = std::make_unique<TAtomPath>();
    fill->Path->Add(static_cast<uint32_t>(attr.IDA), static_cast<uint32_t>(element));
    context.DeferAction(std::move(fill));
  }
}

std::unique_ptr<TStructValEx> TDataEngine::RootObject() { return TStructValEx::CreateById(kRootObjectId); }

// ---- writes ----

std::unique_ptr<TStructValEx> TDataEngine::OwnerOfPath(TStructValEx& start, const TAtomPath& path, TAttr*& attr,
                                                       int32_t& element) {
  attr = nullptr;
  element = 0;
  // Walks to the object that holds the path's last step; that step itself comes back in attr and
  // element.
  std::unique_ptr<TStructVal> owner = start.FollowPathToOwner(path, attr, element);
  auto* view = dynamic_cast<TStructValEx*>(owner.get());
  if (!view || !attr) RaiseKxError(kNoEngineAttr);
  // Released after the class check, so a result of another class is still freed when the error is
  // raised.
  owner.release();
  return std::unique_ptr<TStructValEx>(view);
}

namespace {
TStructValEx& CurrentEngineObject() {
  auto* view = dynamic_cast<TStructValEx*>(EngineSession().GetCurrentObject());
  if (!view) RaiseKxError(kNoDataObject);
  return *view;
}
}  // namespace

void TDataEngine::SetPathValue(const TAtomPath& path, int32_t funcIndex, const void* data, int32_t size, bool* done) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(CurrentEngineObject(), path, attr, element);
  AssignRaw(*owner, *attr, element, data, size, funcIndex, done);
}

void TDataEngine::SetPathValueFrom(const TAtomDataAddr& address, const TAtomPath& path, int32_t funcIndex,
                                   const void* data, int32_t size, bool* done) {
  std::unique_ptr<TStructValEx> start = TStructValEx::CreateByAddr(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(*start, path, attr, element);
  AssignRaw(*owner, *attr, element, data, size, funcIndex, done);
}

void TDataEngine::AssignRaw(TStructValEx& object, TAttr& attr, int32_t element, const void* data, int32_t size,
                            int32_t funcIndex, bool* done) {
  std::unique_ptr<TOutgoingFunc> func = EngineOutFunc(attr, funcIndex);
  std::unique_ptr<TCustomVal> value = EmptyElementValue(object, attr, element, *func);
  auto* atom = dynamic_cast<TAtomVal*>(value.get());
  // Null data or a size of 0 leaves the fresh atom empty, so such a write empties the slot.
  if (atom && atom->GetValue() && data && size > 0) atom->GetValue()->SetData(data, size);
  // The impulse gets a bare pointer, so value has to live until ReverseOutFunc returns.
  TSingleReverseImpulse impulse(value.get());
  ReverseOutFunc(object, attr, done, nullptr, impulse, *func, element);
}

void TDataEngine::AssignValue(TStructValEx& object, TAttr& attr, int32_t element, const TCustomVal* value,
                              int32_t funcIndex, bool* done) {
  // The functional may change the value it is given: it gets a copy of the caller's.
  AssignOwnedValue(object, attr, element, value ? value->Clone(true) : nullptr, funcIndex, done);
}

void TDataEngine::AssignOwnedValue(TStructValEx& object, TAttr& attr, int32_t element,
                                   std::unique_ptr<TCustomVal> value, int32_t funcIndex, bool* done) {
  std::unique_ptr<TOutgoingFunc> func = EngineOutFunc(attr, funcIndex);
  // A null value means an empty one of the kind the attribute takes. ClearSlot relies on this to
  // empty a slot through the ordinary write.
  if (!value) value = EmptyElementValue(object, attr, element, *func);
  TSingleReverseImpulse impulse(value.get());
  ReverseOutFunc(object, attr, done, nullptr, impulse, *func, element);
}

void TDataEngine::WriteListElement(bool insert, const TAtomPath& path, const void* data, int32_t dataSize,
                                   const void* key, int32_t keySize, int32_t funcIndex) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(CurrentEngineObject(), path, attr, element);
  if (!attr->GetValueType()) RaiseKxError(kNoEngineAttr);
  // A size of 0 passes a null pointer whatever data is, which asks for an atom without data.
  std::unique_ptr<TAtomValue> dataAtom =
      CreateTypeAtom(*attr->GetValueType(), attr->IsInterval() ? 1 : 0, dataSize > 0 ? data : nullptr, dataSize);
  std::unique_ptr<TAtomValue> keyAtom;
  if (attr->KeyType)
    keyAtom = CreateTypeAtom(*attr->KeyType, attr->KeyComplex & 1, keySize > 0 ? key : nullptr, keySize);
  // Insertion and deletion differ in the class of the impulse alone; both carry the key first and
  // the data second, and the key stays null for an attribute without a key type.
  std::unique_ptr<TIterateListReverseImpulse> impulse;
  if (insert)
    impulse = std::make_unique<TInsertListReverseImpulse>();
  else
    impulse = std::make_unique<TDeleteListReverseImpulse>();
  // The atoms remain owned here and must outlive the ReverseOutFunc call.
  impulse->First = keyAtom.get();
  impulse->Second = dataAtom.get();
  std::unique_ptr<TOutgoingFunc> func = EngineOutFunc(*attr, funcIndex);
  ReverseOutFunc(*owner, *attr, nullptr, nullptr, *impulse, *func, element);
}

void TDataEngine::InsertListElement(const TAtomPath& path, const void* data, int32_t dataSize, const void* key,
                                    int32_t keySize, int32_t funcIndex) {
  WriteListElement(true, path, data, dataSize, key, keySize, funcIndex);
}

void TDataEngine::DeleteListElement(const TAtomPath& path, const void* data, int32_t dataSize, const void* key,
                                    int32_t keySize, int32_t funcIndex) {
  WriteListElement(false, path, data, dataSize, key, keySize, funcIndex);
}

bool TDataEngine::CheckAttrChange(TStructValEx& object, TAttr& attr, int32_t element, uint8_t mode) {
  // Mode 2 is the one mode served; any other raises instead of being answered.
  if (mode != 2) RaiseCaseOutOfRange("AMode");
  // A slot with a parked modifier is in the middle of a change, and an attribute with a Calc
  // functional gets its value from that functional, so both answer false.
  if (object.GetState(attr.IDA, element) == kFillParked) return false;
  return attr.GetInFunc(kCalcFunc) == nullptr;
}

bool TDataEngine::CheckAttrChange(TStructValEx& start, const TAtomPath& path, uint8_t mode) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(start, path, attr, element);
  return owner && attr && CheckAttrChange(*owner, *attr, element, mode);
}

bool TDataEngine::ClearSlot(TStructValEx& object, TAttr& attr, int32_t element, uint8_t /*clearKind*/) {
  const uint8_t fill = object.GetState(attr.IDA, element);
  // A slot with nothing in it answers false and causes no write, so no impulse is sent for a clear
  // that changes nothing.
  if (fill != kFillValue && fill != kFillParked) return false;
  AssignValue(object, attr, element, nullptr, 0, nullptr);
  return true;
}

bool TDataEngine::ClearValue(const TAtomPath& path, uint8_t clearKind) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(CurrentEngineObject(), path, attr, element);
  return ClearSlot(*owner, *attr, element, clearKind);
}

namespace {
// A null address or object number 0 stands for the session's current object. That one is cloned,
// so the caller's view holds even if another object becomes current during the work.
std::unique_ptr<TStructValEx> EngineStartObject(const TAtomDataAddr* address) {
  if (address && address->GetObjectID() != 0) return TStructValEx::CreateByAddr(*address);
  return CurrentEngineObject().CloneView();
}
}  // namespace

bool TDataEngine::BlinkValue(const TAtomDataAddr* address, const TAtomPath& path) {
  std::unique_ptr<TStructValEx> start = EngineStartObject(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(*start, path, attr, element);
  const uint8_t fill = owner->GetState(attr->IDA, element);
  if (IsNoValueFill(fill)) return false;
  // The value is still being changed by a modifier, so clearing and rewriting it now would cut
  // into that change. The error names the slot through its address, attribute and element.
  if (fill == kFillParked) {
    throw ETransactError(std::string(kReinitOverModifier),
                         owner->GetAddr() ? CloneAtomDataAddr(owner->GetAddr()) : nullptr, attr, element, false);
  }
  std::unique_ptr<TCustomVal> old = owner->GetAttrVal(attr->IDA, element);
  // The copy has to be made before the clear, because old is a view of the very slot that
  // ClearSlot empties.
  std::unique_ptr<TCustomVal> kept = TCustomVal::Clone(old.get(), true);
  ClearSlot(*owner, *attr, element, 2);
  // The slot ends with the value it began with, but two full writes have gone through the
  // functional: one to empty, one with the value.
  AssignValue(*owner, *attr, element, kept.get(), 0, nullptr);
  return true;
}

bool TDataEngine::FillEmptySlot(const TAtomDataAddr* address, const TAtomPath& path) {
  std::unique_ptr<TStructValEx> start = EngineStartObject(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(*start, path, attr, element);
  // A slot that has been filled in the meantime keeps its value, and no object is created for it.
  if (!IsNoValueFill(owner->GetState(attr->IDA, element))) return false;
  TType* type = attr->GetValueType();
  if (!type) RaiseKxError(kNoEngineAttr);
  // The path is counted from start and not from the owner found above, so the address passed on is
  // that of start.
  std::unique_ptr<TAtomDataAddr> ownerAddress =
      start->GetAddr() ? CloneAtomDataAddr(start->GetAddr()) : TAtomDataAddr::CreateForObject(0);
  CreateLinked(*ownerAddress, path, type->IDT);
  return true;
}

void TDataEngine::CreateLinked(const TAtomDataAddr& owner, const TAtomPath& path, int32_t idt) {
  TSessionContext& context = EngineSession();
  // In a replay nothing is created or linked here, though FillEmptySlot still answers true.
  if (context.ReexecMode) return;
  auto create = std::make_unique<TActionCreateNewObject>();
  create->IDT = idt;
  context.ExecuteAction(*create);
  // The creation has put the new object's number into IDO, so it is read after the action has run.
  const uint32_t created = create->IDO;
  // The set action below carries a path but no object and so starts from the current one. The
  // owner is therefore made current first, and it stays current afterwards.
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->Object = CloneAtomDataAddr(&owner);
  context.ExecuteAction(*current);
  auto set = std::make_unique<TActionSetAtomValue>();
  set->Path = std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(TAtomValue::Clone(&path).release()));
  std::unique_ptr<TAtomDataAddr> value = TAtomDataAddr::CreateForObject(created);
  set->SetBytes(TAtomValue::GetDataPtr(value.get()), TAtomValue::GetDataSize(value.get()));
  context.ExecuteAction(*set);
}

void TDataEngine::ClearListValue(TAttr& attr, int32_t element, const TAtomValue* key, const TAtomValue* value) {
  TStructValEx& object = CurrentEngineObject();
  // Without a socket a parked slot gives a copy of the modifier's new value, and any other slot
  // gives its stored value.
  std::unique_ptr<TCustomVal> stored = ReadSlot(object, attr, element, nullptr, nullptr);
  if (auto* list = dynamic_cast<TListVal*>(stored.get())) {
    if (value) list->DeleteByKeyData(key, *value, false);
  } else if (stored) {
    stored->MakeEmpty();
  }
  // Written straight into the slot: neither an outgoing functional nor an impulse takes part,
  // unlike AssignValue.
  object.WriteValue(attr.IDA, element, stored.get());
}

// ---- metadata ----

void TDataEngine::CreateMetaObject(const uint8_t* bytes, uint32_t length) {
  TSessionContext& context = EngineSession();
  // A modify session over a base nothing was ever committed to works in state 1 (its reads in state 0).
  const bool newBase = context.StateVersion <= 1;
  if (newBase) {
    TCustomWriteState2* state = dynamic_cast<TCustomWriteState2*>(context.GetState());
    if (!state) RaiseKxError(kNoSessionWriteState);
    // Draws the object numbers 1, 2 and 3 before any object is made. Any other number shows that
    // numbers have already been given out in this base, and the work stops there.
    for (uint32_t expected = 1; expected <= 3; ++expected)
      if (state->NewID(TIdKind::Object) != expected) RaiseKxErrorFmt(kReserveIdsFailedFmt, {static_cast<int32_t>(expected)});
  }
  TMDObj meta;
  if (newBase)
    meta.CreateNew(nullptr, kMetaObjectId);
  else
    meta.Create(kMetaObjectId);
  meta.WriteMetaBytes(bytes, length);
  // On a base already in use the metadata bytes are replaced and nothing else is done; the
  // reserved and root objects are made with a new base.
  if (!newBase) return;
  TDObjCustom reserved;
  reserved.CreateNew(nullptr, kReservedObjectId);
  // The session's declaration must be in place by now, since the root object's type comes from it.
  // If it has no superclass type, kIdtSuperclass is used.
  TType* super = SessionDeclaration().Types().GetSuperclassType();
  auto create = std::make_unique<TActionCreateNewObject>();
  create->IDT = super ? super->IDT : kIdtSuperclass;
  create->IDO = kRootObjectId;
  // The root object is created by an action and so gets recorded, while the two objects before it
  // are made directly.
  RunAction(*create, kRecordIntoAction);
}

TDeclaration* TDataEngine::GetDeclaration() const { return metaRef_ ? metaRef_->GetDeclaration() : nullptr; }

void TDataEngine::SetMeta(TMetaObj* metaObject, bool owned) {
  if (!metaRef_) metaRef_ = std::make_unique<TMetaObjectRef>();
  metaRef_->SetMetaObj(metaObject);
  metaRef_->SetOwnsMetaObj(owned);
  // What the lock prepared belongs to the former declaration, so it has to be prepared again for
  // the new one.
  locker_->ForgetDeclaration();
}

TCell* GetStoredMetadata() {
  TSessionContext& context = EngineSession();
  // In state 0 nothing has been committed yet, so there is no metadata to read.
  if (context.StateVersion == 0) return nullptr;
  TMDObj meta;
  meta.Create(kMetaObjectId);
  uint32_t size = 0;
  const uint8_t* data = meta.StorePoint()->GetData(size);
  // The bytes begin with a four-byte cell header whose size includes the header. For 104 stored
  // bytes the header must say 104, and the new cell gets the 100 bytes after it. Missing, short or
  // mismatched bytes answer null instead of raising.
  if (!data || size < 4 || CellSizeOfHeader(ReadCellHeader(data)) != size) return nullptr;
  // A newly made cell, which the caller has to free.
  return CreateCell(CellTypeOfHeader(ReadCellHeader(data)), data + 4, size - 4);
}

// ---- reads ----

std::unique_ptr<TCustomVal> TDataEngine::ReadSlot(TStructValEx& object, TAttr& attr, int32_t element, TSocket* socket,
                                                  bool* unfinished) {
  // Set first, so that every early return below leaves the caller a defined answer.
  if (unfinished) *unfinished = false;
  if (socket && attr.isObjHEntry() && !HeldByOwner(object)) return nullptr;
  // A socket on element 0 of an array sees nothing; the array as a whole is read without a socket.
  if (socket && attr.IsArray() && element == 0 && socket->Elem == 0) return nullptr;
  if (object.GetState(attr.IDA, element) == kFillParked) {
    TModifier* modifier = object.GetModifier(attr.IDA, element);
    // Outside a socket the value on its way in counts as the slot's value. It is cloned because
    // the modifier keeps its own.
    if (!socket || !modifier) return TCustomVal::Clone(modifier ? modifier->GetNewValue() : nullptr, true);
    // Through a socket: what the socket sees by the phase and its position against the socket being served.
    const bool stateChange = dynamic_cast<TValueStateModifier*>(modifier) != nullptr;
    // A transport socket sees nothing of a slot whose data state is set, unless the modifier is a
    // change of state.
    if (socket->IsTransport() && !stateChange && object.GetDataState(attr.IDA, element)) return nullptr;
    const uint8_t phase = modifier->Phase;
    if (phase == wpResetNil || phase == wpUnsetNil) {
      // Nothing is seen; the primary attribute reports a parameter or transport socket unfinished that is
      // not yet served (wpResetNil) or already served (wpUnsetNil).
      if (unfinished && IsPrimaryAttr(object, attr) && !socket->IsMain() && !socket->IsConstant()) {
        const TSockets& map = attr.Sockets();
        // With a SocketBound of 3, a socket of order 2 is served and one of order 5 is not:
        // wpResetNil reports the second as unfinished, wpUnsetNil the first. A socket without a
        // slot in the map takes order 0.
        const int32_t order = map.HasSlot(socket->IDS) ? map.GetOrder(socket->IDS) : 0;
        const bool served = order <= modifier->SocketBound;
        *unfinished = phase == wpResetNil ? !served : served;
      }
      return nullptr;
    }
    bool skip = false;
    // GetSocketValue works out what this socket may see of the change, and skip comes back as the
    // unfinished answer.
    std::unique_ptr<TCustomVal> value = GetSocketValue(*modifier, attr, *socket, &skip);
    if (unfinished) *unfinished = skip;
    return value;
  }
  if (socket && socket->IsTransport() && object.GetDataState(attr.IDA, element)) return nullptr;
  return object.GetAttrVal(attr.IDA, element);
}

std::unique_ptr<TCustomVal> TDataEngine::ReadThroughOutFunc(TStructValEx& object, int32_t ida, int32_t element,
                                                            int32_t funcIndex, TAtomValue* nearValue,
                                                            TAtomValue* farValue) {
  TAttr* attr = object.GetAttr(ida);
  if (!attr) RaiseKxErrorFmt(kNoAttributeFmt, {object.Type ? object.Type->name : std::string(), ida});
  // Read without a socket, so during a change the functional computes from the modifier's new
  // value.
  std::unique_ptr<TCustomVal> stored = ReadSlot(object, *attr, element, nullptr, nullptr);
  std::unique_ptr<TOutgoingFunc> func = EngineOutFunc(*attr, funcIndex);
  // The options tell the functional which of the two link parameters are present in the request.
  if (nearValue) func->Options |= kOutLinkNear;
  if (farValue) func->Options |= kOutLinkFar;
  TWavePnt point(&object, 0, element, ida);
  // The functional gets copies of the parameters, so the caller's atoms stay as they are.
  std::unique_ptr<TAtomVal> nearView = nearValue ? MakeAtomVal(nullptr, TAtomValue::Clone(nearValue), 0) : nullptr;
  std::unique_ptr<TAtomVal> farView = farValue ? MakeAtomVal(nullptr, TAtomValue::Clone(farValue), 0) : nullptr;
  TOutComputeRec request;
  request.Point = &point;
  request.Object = &object;
  request.StoredValue = stored.get();
  request.NearParam = nearView.get();
  request.FarParam = farView.get();
  std::unique_ptr<TOutResult> result = func->Compute(request);
  if (!result || !result->Value || !result->Value->GetVal()) return nullptr;
  std::unique_ptr<TValRef> ref = result->TakeValue();
  if (ref->Owned()) return std::unique_ptr<TCustomVal>(ref->Release());
  // A result that is not owned may point into stored or another local that ends with this call, so
  // the caller gets a copy of it.
  return TCustomVal::Clone(ref->GetVal(), true);
}

}  // namespace kx
