/*
 * Runs data actions inside nested blocks over the object store's states and records the ones that
 * succeeded, so that a session can be rolled back or replayed. OpenBlock makes a new block current
 * and moves the outer one to BlockStack; ExecuteAction, DeferAction and the current-object methods
 * work on the current block, and CloseBlock runs its deferred actions before its state is applied
 * or abandoned. A failed action either rolls the session back, by resetting the current block and
 * replaying the recorded transaction into it, or marks the block and passes the error on. Replay
 * goes through ExecuteAction again, which is why that method checks the session's mode before it
 * records.
 */
#include "engine/session_context.h"

#include <utility>

#include "engine/dobj_trash.h"
#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "values/date_engine.h"

namespace kx {

// While this is null, the methods that look for the thread's session fall back to the object they
// were called on.
thread_local TSessionContext* ThreadContext = nullptr;

namespace {

// The no-effect mark of an action: the action changed nothing and is not journaled.
bool HasNoEffect(const TOMDataAction& action) {
  // An action of another class fails the cast and so counts as having an effect: it is stamped and
  // recorded.
  const auto* t = dynamic_cast<const TCustomTransactionAction*>(&action);
  return t && t->NotJournaled;
}

// The follow-up mark: the deferred action runs with its nested actions recorded into it.
bool IsFollowUp(const TOMDataAction& action) {
  const auto* t = dynamic_cast<const TCustomTransactionAction*>(&action);
  return t && t->Composite;
}

double NowDays() { return EventToDateTime(CurrentEvent()); }

}  // namespace

// ---- TSessionBlock ----

TSessionBlock::TSessionBlock(TState2* state)
    : CurrentObject(std::make_unique<TDObjRef>(nullptr, true)),
      State(state),
      ActionStack(std::make_unique<TDataActionStack>()),
      DeferredActions(std::make_unique<TOMDataActionList>()),
      RecordedActions(std::make_unique<TOMDataActionList>()) {}

TSessionBlock::~TSessionBlock() = default;

bool TSessionBlock::IsWrite() const { return State && State->Is<TCustomWriteState2>(); }
bool TSessionBlock::IsTemp() const { return State && State->Is<TTempState2>(); }

// Empties the block in place: it stays current over the same state object, so Rollback can replay
// into it at once.
void TSessionBlock::Reset() {
  CurrentObject->SetVal(nullptr);
  auto* write = dynamic_cast<TCustomWriteState2*>(State);
  if (!write) RaiseIfElseError("State is TCustomWriteState2");
  write->Rollback();
  ActionStack->ClearStack();
  DeferredActions = std::make_unique<TOMDataActionList>();
  FModifyWaveCount = 0;
}

void TSessionBlock::DecModifyWave() {
  // The count goes back to zero before the error is raised, so an unmatched call at 0 (which gives
  // -1) does not disturb later pairs.
  if (--FModifyWaveCount < 0) {
    FModifyWaveCount = 0;
    RaiseKxError(kModifyWaveBelowZero);
  }
}

// ---- TCloseCtxStack ----

void TCloseCtxStack::Push(const void* key, std::unique_ptr<TCustomVal> value) {
  if (!items_) items_ = std::make_unique<std::vector<TPair>>();
  items_->push_back({key, std::move(value)});
}

TCustomVal* TCloseCtxStack::Find(const void* key) const {
  if (!items_) return nullptr;
  // Searched from the newest pair, so a key pushed twice answers its inner value until that one is
  // popped.
  for (auto it = items_->rbegin(); it != items_->rend(); ++it)
    if (it->Key == key) return it->Value.get();
  return nullptr;
}

void TCloseCtxStack::Pop(int32_t n) {
  // Asking for more pairs than are held just empties the stack.
  for (; n > 0 && items_ && !items_->empty(); --n) items_->pop_back();
}

// ---- TSessionContext ----

TSessionContext::TSessionContext(int32_t userIDO, bool rollbackOnError)
    : RollbackOnError(rollbackOnError ? 1 : 0), UserIDO(userIDO), CloseStack(std::make_unique<TCloseCtxStack>()) {}

TSessionContext::~TSessionContext() {
  SecondListActions.reset();
  Transaction.reset();
  // Blocks go before their states, the innermost first; states still open are abandoned.
  CurrentBlock.reset();
  while (!BlockStack.empty()) BlockStack.pop_back();
  while (!states_.empty()) states_.pop_back();
  NumeratorStack.reset();
  Numerators.reset();
  CloseStack.reset();
  ValueCache.reset();
  EngineIdentity = std::string(kDestroyedContextPrefix) + EngineIdentity;
}

// readOnly matters only for the outermost block. A nested block gets its state from
// OpenNestedState whatever the flag says, and the block around it must be a write block.
void TSessionContext::OpenBlock(bool readOnly) {
  std::unique_ptr<TState2> state;
  if (!CurrentBlock) {
    state = ObjService->OpenState(readOnly ? TStateKind::Read : TStateKind::Write);
  } else {
    if (!CurrentBlock->IsWrite()) RaiseKxError(kNestedOverReadBlock);
    state = OpenNestedState(*ObjService, *CurrentBlock->State);
  }
  PushBlock(std::move(state));  // on failure the state is freed with the argument
}

void TSessionContext::PushBlock(std::unique_ptr<TState2> state) {
  // The block keeps a plain pointer; the state itself is owned by states_ and has to outlive the
  // block.
  auto block = std::make_unique<TSessionBlock>(state.get());
  if (CurrentBlock) {
    if (!CurrentBlock->IsWrite()) RaiseKxError(kNestedOverReadBlock);
    block->Nested = 1;
    if (TStructVal* outer = CurrentBlock->CurrentObject->GetVal()) {
      // The nested block starts on its own copy of the outer current object, so moving to another
      // object inside it leaves the outer block where it was.
      std::unique_ptr<TCustomVal> copy = outer->Clone(false);
      block->CurrentObject->SetVal(static_cast<TStructVal*>(copy.release()));
    }
    BlockStack.push_back(std::move(CurrentBlock));
  }
  states_.push_back(std::move(state));
  CurrentBlock = std::move(block);
}

void TSessionContext::CloseBlock(bool commit) {
  // Taken before CloseBlockCore, which frees the block; the address is then the only way to find
  // the state in states_.
  TState2* state = CurrentBlock ? CurrentBlock->State : nullptr;
  CloseBlockCore(commit);
  std::unique_ptr<TState2> owned;
  for (auto it = states_.rbegin(); it != states_.rend(); ++it)
    if (it->get() == state) {
      owned = std::move(*it);
      // base() of a reverse iterator points one past its element, hence the step. For the last of
      // three states it.base() is the end, while std::next(it).base() is index 2, the state just
      // moved out.
      states_.erase(std::next(it).base());
      break;
    }
  // A state of another kind is freed without Apply, even on commit.
  if (commit && owned && owned->Is<TWriteState2>()) static_cast<TWriteState2*>(owned.get())->Apply();
  // Freeing an uncommitted write state abandons it.
}

void TSessionContext::CloseBlockCore(bool commit) {
  if (!CurrentBlock) RaiseAlgorithmError("CloseBlockCore: no block");
  if (commit) {
    TOMDataActionList& deferred = *CurrentBlock->DeferredActions;
    // The count is read again on each pass, so actions deferred by a running deferred action into
    // this list run too. An action is deleted only after it ran: if it throws, the block is still
    // current and its state still held, and the caller can close it without commit.
    while (deferred.GetActionCount() > 0) {
      TOMDataAction* action = deferred.GetAction(1);
      DataEngine->RunAction(*action, IsFollowUp(*action) ? kRecordIntoAction : 0);
      CurrentBlock->DeferredActions->DeleteFirstAction();
    }
  }
  // The recorded actions outlive their block here, until the next closed block replaces them.
  SecondListActions = std::move(CurrentBlock->RecordedActions);
  CurrentBlock.reset();
  if (!BlockStack.empty()) {
    CurrentBlock = std::move(BlockStack.back());
    BlockStack.pop_back();
  }
}

// Answers false only when the failure was handled by a completed rollback; with RollbackOnError
// off the error is rethrown and the current block is marked as having data errors.
bool TSessionContext::ExecuteAction(TOMDataAction& action) {
  TSessionContext* thread = ThreadContext ? ThreadContext : this;
  try {
    DataEngine->RunAction(action, kRecordIntoAction | kRecordByCaller);
  } catch (const EKxException& e) {
    const auto* transact = dynamic_cast<const ETransactError*>(&e);
    const std::string text = transact ? transact->FullText() : std::string(e.what());
    TSysLog::WriteTo(kSessionContextLogChannel, std::string(kActionFailedPrefix) + text);
    if (thread->RollbackOnError) {
      TSysLog::WriteTo(kSessionContextLogChannel, kRollbackText);
      thread->Rollback();
      return false;
    }
    if (thread->CurrentBlock) thread->CurrentBlock->HasDataErrors = 1;
    throw;
  }
  // During a rollback the actions come from Transaction itself, so recording them again would
  // double them.
  if (!thread->RollingBack && !ReexecMode && !HasNoEffect(action)) {
    // Counted up before stamping: with RunningId at 7 the object is stamped with 8.
    ++RunningId;
    const int32_t stamp = StampObject(action);
    if (thread->Transaction) {
      try {
        thread->Transaction->AddAction(*thread->Transaction->List1, action, stamp);
      } catch (...) {
        // The action ran but its record could not take it (a session past the record's size): no block
        // of the session may commit now, whoever catches the error.
        if (thread->CurrentBlock) thread->CurrentBlock->HasDataErrors = 1;
        for (auto& block : thread->BlockStack) block->HasDataErrors = 1;
        throw;
      }
    }
  }
  return true;
}

// Called after the action ran, so the current object is the one the action left. Without a current
// object the action's own address is tried; 0 means that nothing was stamped.
int32_t TSessionContext::StampObject(TOMDataAction& action) {
  if (!action.RefersToObject()) return 0;
  TSessionContext* thread = ThreadContext ? ThreadContext : this;
  TStructVal* object = thread->GetCurrentObject();
  std::unique_ptr<TStructVal> temporary;
  if (!object) {
    if (std::unique_ptr<TAtomDataAddr> address = action.GetObjectAddr()) {
      temporary = TStructVal::CreateByAddr(*address);
      object = temporary.get();
    }
  }
  if (!object) {
    TSysLog::WriteTo(kSessionContextLogChannel, kNothingToStamp);
    return 0;
  }
  return DataEngine->ExchangeObjectStamp(*object, RunningId, NowDays(), UserIDO);
}

void TSessionContext::Rollback() {
  // A replayed action that fails during a rollback can come back here through ExecuteAction; it
  // raises instead of resetting the block under the running replay.
  if (RollingBack) RaiseKxError(kDoubleRollback);
  RollingBack = 1;
  auto done = ScopeExit([&] { RollingBack = 0; });
  // This also drops the work of actions that succeeded; the replay below brings it back. The
  // failed action was never added to Transaction, so it is not repeated.
  CurrentBlock->Reset();
  if (Transaction) Replay(*Transaction, false);
}

void TSessionContext::Replay(TTransaction& record, bool topLevelOnly) {
  TSessionContext* thread = ThreadContext ? ThreadContext : this;
  // The session takes over the record's user and keeps it after the replay.
  thread->UserIDO = record.GetUser();
  // Every part's list 1 in order, then every part's list 2: the order the session recorded them in.
  record.ForEachPart([&](TTransaction& part) { ReplayList(*part.List1, topLevelOnly); });
  if (!topLevelOnly) record.ForEachPart([&](TTransaction& part) { ReplayList(*part.List2, topLevelOnly); });
}

void TSessionContext::ReplayList(TActionList& list, bool topLevelOnly) {
  TSessionContext* thread = ThreadContext ? ThreadContext : this;
  const int32_t count = list.Count();
  for (int32_t i = 1; i <= count; ++i) {
    {
      std::unique_ptr<TOMDataAction> action = list.GetAction(i);
      // False means the session was rolled back meanwhile, so the rest of the list must not run
      // on.
      if (!thread->ExecuteAction(*action)) RaiseKxError(kReplayedActionFailed);
    }
    if (!topLevelOnly && list.HasNested(i)) {
      // Nested actions start from the object their parent action left and may move away from it.
      // It is put back afterwards, also on an error, so that the next action of this list finds
      // the object it expects.
      std::unique_ptr<TCustomVal> saved = TCustomVal::Clone(thread->GetCurrentObject(), false);
      std::unique_ptr<TActionList> nested = list.Nested(i);
      auto restore = ScopeExit([&] {
        thread->SetCurrentObject(std::unique_ptr<TStructVal>(static_cast<TStructVal*>(saved.release())));
      });
      ReplayList(*nested, topLevelOnly);
    }
  }
}

TStructVal* TSessionContext::GetCurrentObject() const {
  return CurrentBlock ? CurrentBlock->CurrentObject->GetVal() : nullptr;
}

// Takes over the view; an empty pointer leaves the block without a current object.
void TSessionContext::SetCurrentObject(std::unique_ptr<TStructVal> view) {
  if (!CurrentBlock) RaiseAlgorithmError("SetCurrentObject: no block");
  CurrentBlock->CurrentObject->SetOwned(true);
  CurrentBlock->CurrentObject->SetVal(view.release());
}

TOMDataAction* TSessionContext::GetCurrentAction() const {
  return CurrentBlock ? CurrentBlock->ActionStack->TopAction() : nullptr;
}

// The action runs when the current block is closed with commit; closing without commit frees it
// unrun.
void TSessionContext::DeferAction(std::unique_ptr<TOMDataAction> action) {
  if (!CurrentBlock) RaiseAlgorithmError("DeferAction: no block");
  CurrentBlock->DeferredActions->AddAction(std::move(action));
}

bool TSessionContext::IsNestedExecution() const {
  // Depth 1 is an outermost action itself, so only 2 and more count as nested within a single
  // block.
  return !BlockStack.empty() || (CurrentBlock && CurrentBlock->ActionStack->GetStackDepth() > 1);
}

bool TSessionContext::IsWriteBlock() const { return CurrentBlock && CurrentBlock->IsWrite(); }
bool TSessionContext::IsTempBlock() const { return CurrentBlock && CurrentBlock->IsTemp(); }

bool TSessionContext::ObjectExists(uint32_t ido) { return ObjService->ObjExists(*GetState(), ido); }

void TSessionContext::DestroyObject(uint32_t ido) {
  auto* write = dynamic_cast<TCustomWriteState2*>(GetState());
  if (!write) RaiseIfElseError("State is TCustomWriteState2");
  write->ObjDelete(ido);
}

int32_t TSessionContext::TrashCount() {
  if (!DataEngine) RaiseKxError(kNoEngineSession);
  TDObjTrash& trash = DataEngine->Trash();
  trash.Open();
  auto close = ScopeExit([&] { trash.Close(); });
  return trash.Count();
}

int32_t TSessionContext::ReleaseTrash(int32_t n) {
  if (!DataEngine) RaiseKxError(kNoEngineSession);
  // A zero or negative n purges nothing and answers 0.
  return n > 0 ? DataEngine->Trash().PurgeCount(n) : 0;
}

void TSessionContext::EnterWave() {
  ++WaveDepth;
  // Compared for equality, so each limit is logged as it is reached and not again at every deeper
  // level.
  if (WaveDepth == kWaveWarnDepth || WaveDepth == kWaveMaxDepth)
    TSysLog::WriteFmtTo(kSessionContextLogChannel, kStackDepthWarning, {WaveDepth});
  if (WaveDepth > kWaveMaxDepth) {
    // The old value goes into the message while the counter steps back: entering from
    // kWaveMaxDepth reports kWaveMaxDepth + 1 and leaves kWaveMaxDepth.
    const int32_t depth = WaveDepth--;  // the failed enter is not paired with a leave
    throw ETransactError(std::string(kLoopTrapText) + std::to_string(depth));
  }
}

// Numbers run per name and restart when the base changes. Only the latest base is kept: calls with
// bases X, X, Y, X answer 1, 2, 1, 1.
int32_t TSessionContext::NextSessionNumber(std::string_view name, const TAtomValue* base) {
  if (!Numerators) Numerators = std::make_unique<TSessionNumIncs>();
  for (const std::unique_ptr<TSessionNumInc>& counter : Numerators->Items) {
    if (counter->Name != name) continue;
    // While the counter holds no base, nothing is compared and the count goes on.
    if (counter->Base && !counter->Base->IsEqual(base)) {
      counter->Base = TAtomValue::Clone(base);
      counter->Count = 0;
    }
    return ++counter->Count;
  }
  auto counter = std::make_unique<TSessionNumInc>();
  counter->Name = std::string(name);
  counter->Base = TAtomValue::Clone(base);
  counter->Count = 1;
  Numerators->Items.push_back(std::move(counter));
  return 1;
}

void TSessionContext::PushNumerators() {
  if (!NumeratorStack) NumeratorStack = std::make_unique<std::vector<std::unique_ptr<TSessionNumIncs>>>();
  // The move leaves Numerators empty, so numbering starts at 1 again until PopNumerators brings
  // the outer counters back.
  NumeratorStack->push_back(std::move(Numerators));
}

void TSessionContext::PopNumerators() {
  // The inner counters are dropped even when nothing was pushed; the next number then starts a
  // fresh set.
  Numerators.reset();
  if (NumeratorStack && !NumeratorStack->empty()) {
    Numerators = std::move(NumeratorStack->back());
    NumeratorStack->pop_back();
  }
}

TCustomVal* TSessionContext::FindCachedValue(TStructVal& owner, int32_t ida, int32_t element) {
  // Write blocks bypass the cache in both directions, here and in StoreCachedValue. A null answer
  // therefore means either not cached or not looked up.
  if (IsWriteBlock() || !ValueCache) return nullptr;
  TCustomVal* value = nullptr;
  return ValueCache->FindCachedValue(owner, ida, value, element) ? value : nullptr;
}

void TSessionContext::StoreCachedValue(TStructVal& owner, int32_t ida, int32_t element, const TCustomVal& value,
                                       uint64_t elapsedMs) {
  if (IsWriteBlock()) return;
  if (!ValueCache) ValueCache = std::make_unique<TValCacheSimple>();
  ValueCache->AddCachedValue(owner, ida, value, element);
  ValueCache->SetElapsed(owner, ida, element, elapsedMs);
}

}  // namespace kx
