#pragma once
// Session contexts and blocks.
//
// A TSessionContext is one open database session of one thread: the journal record being built, the
// stack of blocks opened over store states, the read and modify depths, and the per-session
// facilities (loop trap, session numerators, open-context stack, value cache). The transaction engine
// (engine/transaction_engine.h) makes, enters, leaves and applies contexts; everything that works on
// stored data reaches the calling thread's session through the thread-local ThreadContext.
//
// A TSessionBlock is one level of nesting inside a session, over one store state: the block's current
// object, the stack of actions being executed, the actions deferred to the block's end and the
// actions the data engine recorded by itself for the journal's second list.
//
// Threads: a context belongs to the thread whose ThreadContext points at it; nothing in it is locked.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_engine.h"
#include "engine/transaction.h"
#include "objmodel/data_actions.h"
#include "objmodel/impulses.h"
#include "objmodel/obj_states.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"

namespace kx {

class TSessionContext;
class TContext;
class TWavePnt;
class TKxBlobStoreCustom;
class TKxLocalBlobStoreCustom;

inline constexpr std::string_view kSessionContextLogChannel = "omSessionContext";
inline constexpr std::string_view kNestedOverReadBlock = "попытка открыть вложенный блок в немодифицирующем блоке"_cp;
inline constexpr std::string_view kActionFailedPrefix = "Действие не выполнено... причина: "_cp;
inline constexpr std::string_view kRollbackText = "откат..."_cp;
inline constexpr std::string_view kDoubleRollback = "попытка двойного отката"_cp;
inline constexpr std::string_view kReplayedActionFailed = "действие не выполнено"_cp;
inline constexpr std::string_view kStackDepthWarning = "предупреждение: глубина стека = %d"_cp;
inline constexpr std::string_view kLoopTrapText = "ловушка зацикливания прерывает отработку N = "_cp;
inline constexpr std::string_view kModifyWaveBelowZero = "алгоритимическая ошибка ... FModifyWaveCount < 0"_cp;
inline constexpr std::string_view kNothingToStamp = "not assigned(ThreadContext.TransactObject)";
inline constexpr std::string_view kDestroyedContextPrefix = "РАЗРУШЕНО! "_cp;
// Loop trap thresholds: a warning at each of the first two, an error past the second.
inline constexpr int32_t kWaveWarnDepth = 50;
inline constexpr int32_t kWaveMaxDepth = 200;

// The calling thread's current session (none when the thread has no session). Only the transaction
// engine's EnterContext / LeaveContext (and a runtime's own read sessions) change it.
extern thread_local TSessionContext* ThreadContext;

// ---- blocks ----

class TSessionBlock : public TObject {
  KX_CLASS(TSessionBlock, TObject)

 public:
  // Over the state (not owned: CloseBlock frees it).
  explicit TSessionBlock(TState2* state);
  ~TSessionBlock() override;

  // Discards the block's work: clears the current object, rolls the write state back, empties the
  // action stack and the deferred actions, and sets the modification-record count to 0.
  void Reset();
  void IncModifyWave() { ++FModifyWaveCount; }
  // Below 0 raises "алгоритимическая ошибка ... FModifyWaveCount < 0".
  void DecModifyWave();

  bool IsWrite() const;  // a write or temporary state
  bool IsTemp() const;

  std::unique_ptr<TDObjRef> CurrentObject;  // the block's TransactObject
  TState2* State;
  uint8_t Nested = 0;
  std::unique_ptr<TDataActionStack> ActionStack;
  std::unique_ptr<TOMDataActionList> DeferredActions;
  int64_t FModifyWaveCount = 0;  // 32-bit unsigned in the record; kept wider so that going below 0 is seen
  std::unique_ptr<TOMDataActionList> RecordedActions;
  uint8_t HasDataErrors = 0;
};

// ---- the open-context stack: (key, value) pairs, the value owned ----

class TCloseCtxStack : public TObject {
  KX_CLASS(TCloseCtxStack, TObject)

 public:
  void Push(const void* key, std::unique_ptr<TCustomVal> value);
  // The value of the most recently pushed pair of the key (pointer identity); none when absent.
  TCustomVal* Find(const void* key) const;
  // Removes the last n pairs and frees their values (n above the count removes all).
  void Pop(int32_t n);
  int32_t Count() const { return items_ ? static_cast<int32_t>(items_->size()) : 0; }

 private:
  struct TPair {
    const void* Key;
    std::unique_ptr<TCustomVal> Value;
  };
  std::unique_ptr<std::vector<TPair>> items_;  // made on first push
};

// ---- session numerators ----

class TSessionNumInc : public TObject {
  KX_CLASS(TSessionNumInc, TObject)

 public:
  std::string Name;
  std::unique_ptr<TAtomValue> Base;
  int32_t Count = 0;
};

class TSessionNumIncs : public TObject {
  KX_CLASS(TSessionNumIncs, TObject)

 public:
  std::vector<std::unique_ptr<TSessionNumInc>> Items;
};

// ---- the context ----

class TSessionContext : public TObject {
  KX_CLASS(TSessionContext, TObject)

 public:
  TSessionContext(int32_t userIDO, bool rollbackOnError);
  ~TSessionContext() override;
  TSessionContext(const TSessionContext&) = delete;
  TSessionContext& operator=(const TSessionContext&) = delete;

  // ---- blocks ----
  // Opens a state (a top read or write state, or one nested in the current block's) and pushes a
  // block over it; when pushing fails the new state is freed.
  void OpenBlock(bool readOnly);
  // A block over a state the caller opened; the block takes the state over.
  void PushBlock(std::unique_ptr<TState2> state);
  // Closes the current block (CloseBlockCore), then commits a write state when commit, and frees the
  // state.
  void CloseBlock(bool commit);
  // Runs the deferred actions when commit, hands the recorded actions to SecondListActions, and makes
  // the saved outer block current.
  void CloseBlockCore(bool commit);

  // ---- actions ----
  // Runs the action through the data engine and journals it (see the unit's page); false only when a
  // failure was rolled back.
  bool ExecuteAction(TOMDataAction& action);
  void Replay(TTransaction& record, bool topLevelOnly);
  void Rollback();
  // Stamps the changed object's header and returns the stamp it held before (0 when nothing to stamp).
  int32_t StampObject(TOMDataAction& action);

  // ---- current block ----
  TSessionBlock* GetCurrentBlock() const { return CurrentBlock.get(); }
  TStructVal* GetCurrentObject() const;
  // Points the current block's object reference at the view and takes it over.
  void SetCurrentObject(std::unique_ptr<TStructVal> view);
  TOMDataAction* GetCurrentAction() const;
  void DeferAction(std::unique_ptr<TOMDataAction> action);
  bool IsNestedExecution() const;
  bool IsWriteBlock() const;
  bool IsTempBlock() const;
  TState2* GetState() const { return CurrentBlock ? CurrentBlock->State : nullptr; }
  bool ObjectExists(uint32_t ido);
  void DestroyObject(uint32_t ido);
  // For scripts: the number of objects in the data engine's trash, counted with the trash open; and the
  // release of up to n of its first entries, answering how many were sent.
  int32_t TrashCount();
  int32_t ReleaseTrash(int32_t n);
  int32_t BlockDepth() const { return static_cast<int32_t>(BlockStack.size()) + (CurrentBlock ? 1 : 0); }

  // ---- loop trap ----
  void EnterWave();
  void LeaveWave() { --WaveDepth; }

  // ---- numerators ----
  int32_t NextSessionNumber(std::string_view name, const TAtomValue* base);
  void PushNumerators();
  void PopNumerators();

  // ---- value cache: nothing while the current block writes ----
  TCustomVal* FindCachedValue(TStructVal& owner, int32_t ida, int32_t element);
  // Keeps a copy with the time its computing took (milliseconds).
  void StoreCachedValue(TStructVal& owner, int32_t ida, int32_t element, const TCustomVal& value,
                        uint64_t elapsedMs = 0);

  // ---- detaching (the engine's apply) ----
  std::unique_ptr<TTransaction> TakeTransaction() { return std::move(Transaction); }
  std::unique_ptr<TOMDataActionList> TakeSecondListActions() { return std::move(SecondListActions); }

  // ---- fields, in order ----
  std::unique_ptr<TTransaction> Transaction;
  int32_t StartId = 0;
  std::vector<std::unique_ptr<TSessionBlock>> BlockStack;  // outer blocks saved while a nested one is current
  std::unique_ptr<TSessionBlock> CurrentBlock;
  std::unique_ptr<TOMDataActionList> SecondListActions;
  TOMDataActionList* RecordingList = nullptr;
  uint8_t RollbackOnError = 0;
  uint8_t RollingBack = 0;
  int32_t StateVersion = 0;
  int32_t UserIDO = 0;
  std::unique_ptr<TCloseCtxStack> CloseStack;
  int32_t WaveDepth = 0;
  std::unique_ptr<TSessionNumIncs> Numerators;
  std::unique_ptr<std::vector<std::unique_ptr<TSessionNumIncs>>> NumeratorStack;
  int32_t FReadDeep = 0;
  int32_t FModifyDeep = 0;
  uint8_t InTrashPurge = 0;
  std::unique_ptr<TValCacheSimple> ValueCache;
  // The modification whose before-modify events run (set by the wave for the element's life); not owned.
  TWavePnt* CurrentWavePoint = nullptr;
  std::string LogIndent;
  TDataEngine* DataEngine = nullptr;
  int32_t RunningId = 0;
  TObjStates* ObjService = nullptr;  // the service's states and object reads
  TKxLocalBlobStoreCustom* LocalBlobStore = nullptr;
  TKxBlobStoreCustom* BlobStore = nullptr;
  TContext* ScriptContext = nullptr;
  // The shared script context of the selection or report being made on this session (not owned: its
  // maker sets and clears it); none outside one.
  TContext* RefreshContext = nullptr;
  uint8_t ReexecMode = 0;
  std::string EngineIdentity;
  // The outermost modify level ended while reads of the context were still open: the last EndRead
  // applies the session with this commit flag (see TTransactionEngine::EndRead).
  uint8_t ApplyPending = 0;
  uint8_t PendingCommit = 0;

 private:
  void ReplayList(TActionList& list, bool topLevelOnly);
  std::vector<std::unique_ptr<TState2>> states_;  // the open states, innermost last (freed by CloseBlock)
};

}  // namespace kx
