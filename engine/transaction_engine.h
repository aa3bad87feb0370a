#pragma once
// The transaction engine: the door to the stored data.
//
// Every reader and writer opens a session through it on its own thread: BeginRead / EndRead for
// reading, BeginModify / EndModify (commit flag) for changing; the end call is made also when the work
// fails, then with commit false. Sessions nest per thread (ThreadContext, engine/session_context.h);
// only the outermost end applies. When the outermost modify session ends, the engine applies it under
// the one process-wide apply lock: the store state is committed, LastId advances by the session's
// journaled actions and the journal record goes to the object service (WriteJournalRecord) - or
// everything is discarded and LastId returns to where the session started. A read of the session that
// is still open when the outermost EndModify comes delays the application to its last EndRead.
//
// Threads: the apply lock serialises the application of modify sessions (store commit and journal
// write). Every EnterContext / LeaveContext of the engine, on any thread, pushes and pops one stack of
// saved contexts, guarded by its own lock. Each entry remembers the thread that pushed it, and a leave
// pops the calling thread's most recent entry: where the sessions of all threads nest strictly this is
// the top of the stack; where threads interleave, a thread still gets back its own saved context and
// never another thread's. Everything else of a session runs on the thread that holds it.
//
// Log channel "omDataEngine" (shared with the data engine).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/transaction.h"
#include "objmodel/obj_service.h"
#include "platform/mutex.h"
#include "storage/blob_store.h"

namespace kx {

inline constexpr std::string_view kDataEngineLogChannel = "omDataEngine";
inline constexpr std::string_view kForeignContextEnter = "Открытие доступа к сессии KxB: передан чужой контекст"_cp;
inline constexpr std::string_view kForeignContextLeave = "Закрытие доступа к сессии KxB: передан чужой контекст"_cp;
inline constexpr std::string_view kReadDeepZero = "FReadDeep = 0";
inline constexpr std::string_view kModifyDeepZero = "FModifyDeep = 0";
inline constexpr std::string_view kModifyInsideRead = "модификация при незакрытом чтении"_cp;
inline constexpr std::string_view kApplyCancelled =
    "Применение сессии данных отменено, так как при исполнении действий были ошибки данных."_cp;
inline constexpr std::string_view kReexecEnterTwice = "Попытка повторного входа в режим переисполнения"_cp;
inline constexpr std::string_view kReexecLeaveTwice = "Попытка повторного выхода из режима переисполнения"_cp;
inline constexpr std::string_view kEmergencyClose = "ВНИМАНИЕ: аварийное закрытие сессии"_cp;
inline constexpr std::string_view kEmergencyReadCount = "Количество открытий на чтение = %d"_cp;
inline constexpr std::string_view kEmergencyModifyCount = "Количество открытий на модификацию = %d"_cp;
inline constexpr std::string_view kEmergencyDone = "ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии"_cp;
inline constexpr std::string_view kNoLastTransaction = "Внимание! Стартер не получил последнюю транзакцию."_cp;
inline constexpr std::string_view kStateVersionLine = "Версия состояния = %d, ID транзакции = %d"_cp;
inline constexpr std::string_view kStateVersionFix = "Будет произведена корректировка версии данных."_cp;
inline constexpr std::string_view kDestroyedEnginePrefix = "РАЗРУШЕНО!!! "_cp;

inline constexpr int32_t kEnterRead = 0;
inline constexpr int32_t kEnterModify = 1;
inline constexpr uint8_t kFlagCheckMetaVersion = 1;  // Flags bit 0

class TTransactionEngineParams : public TObject {
  KX_CLASS(TTransactionEngineParams, TObject)

 public:
  uint8_t PurgeTrash = 0;  // configuration objtrash\autoclear
};

class TKxGlobalInfo;
// The parameters from the configuration: PurgeTrash from objtrash\autoclear (default false).
std::unique_ptr<TTransactionEngineParams> MakeTransactionEngineParams(const TKxGlobalInfo& info);

// The one process-wide apply lock.
platform::TMutex& ApplyLock();

// Replays the service's pending journal (the journal re-execution unit installs it); answers false
// when the replay did not finish. Without one, Start with replay answers true at once.
using TJournalReplayer = std::function<bool(class TTransactionEngine& engine, bool replayMeta)>;

// Runs before a modify session is committed (not when it is discarded, not while the journal is
// re-executed), on the committing thread and outside the apply lock. Metadata construction installs one
// that waits for a pending save of the metadata: a value must never reach the store under an attribute
// that the metadata file does not hold yet, or after a crash a later attribute would get its value slot
// and read the value. A hook that raises refuses the commit: the session is discarded and the failure
// passes on. Gives back the hook it replaces.
using TCommitHook = std::function<void()>;
TCommitHook SetCommitHook(TCommitHook hook);

class TTransactionEngine : public TObject {
  KX_CLASS(TTransactionEngine, TObject)

 public:
  // Takes ownership of all of them (the blob stores may be none).
  TTransactionEngine(std::unique_ptr<TDataEngine> dataEngine, std::unique_ptr<TTransactionEngineParams> params,
                     uint8_t flags, std::unique_ptr<TKxLocalBlobStoreCustom> localBlobStore,
                     std::unique_ptr<TKxBlobStoreCustom> blobStore,
                     std::unique_ptr<TCustomObjService> objService);
  ~TTransactionEngine() override;
  TTransactionEngine(const TTransactionEngine&) = delete;
  TTransactionEngine& operator=(const TTransactionEngine&) = delete;

  // ---- sessions of the calling thread ----
  void BeginRead(int32_t userIDO);
  void EndRead();
  // time in days since 30.12.1899; 0 = now.
  void BeginModify(int32_t userIDO, bool rollbackOnError = false, double time = 0);
  void EndModify(bool commit);
  void EmergencyClose();

  // ---- lower level ----
  std::unique_ptr<TSessionContext> CreateModifyContext(int32_t userIDO, bool rollbackOnError, double time);
  std::unique_ptr<TSessionContext> CreateReadContext(int32_t userIDO);
  // The engine keeps the context entered (ThreadContext points at it) until LeaveContext.
  void EnterContext(TSessionContext* context, int32_t mode);
  TSessionContext* LeaveContext(int32_t mode);
  // Applies or discards and frees the context.
  void Apply(std::unique_ptr<TSessionContext> context, bool commit);
  // Closes the top block with commit and frees the context.
  void CloseReadContext(std::unique_ptr<TSessionContext> context);
  void SetEngineRefs(TSessionContext& context) const;

  // ---- metadata ----
  TDeclaration* GetDeclaration() const { return DataEngine->GetDeclaration(); }
  bool HasMetadata() const { return GetDeclaration() != nullptr; }
  std::string GetMetaVersion() const;
  void SetMeta(TMetaObj* metaObject, bool owned) { DataEngine->SetMeta(metaObject, owned); }
  bool IsBaseNew();
  // In a read session takes the stored metadata (object 2) and, when there is some, makes a declaration
  // of it (prepared by the metadata constructor when one is installed) the engine's owned metadata.
  // Answers whether there was stored metadata; damaged metadata raises.
  bool LoadStoredMetadata();

  // ---- journal ----
  // Replays one received record (not owned) in a modify session of its user and time.
  void ApplyReceivedTransaction(PObject record, bool topLevelOnly);
  // The same for a record of several parts (taken over; a broken chain raises before anything runs).
  // In re-execution the parts are journaled again as they came.
  void ApplyReceivedChain(std::vector<TObjectPtr> parts, bool topLevelOnly);
  void EnterReexecMode();
  void LeaveReexecMode();
  bool Start(bool openAll, bool replay, bool startService, bool replayMeta);
  int32_t GetLastId() const { return LastId.load(); }
  int32_t GetLastIdFromStore();
  void SetJournalReplayer(TJournalReplayer replayer) { replayer_ = std::move(replayer); }

  // ---- statistics ----
  void ResetStatistics();

  // ---- fields, in order ----
  std::atomic<int32_t> LastId{0};
  std::atomic<int32_t> ReadSessionCount{0};
  std::atomic<int32_t> ModifySessionCount{0};
  std::atomic<int32_t> TransactionCount{0};  // shown by the statistics; advanced by nothing but its reset
  std::unique_ptr<TDataEngine> DataEngine;
  std::unique_ptr<TCustomObjService> ObjService;
  std::unique_ptr<TKxLocalBlobStoreCustom> LocalBlobStore;  // may be none; stopped with the engine
  std::unique_ptr<TKxBlobStoreCustom> BlobStore;            // may be none; stopped with the engine
  uint8_t Flags = 0;
  uint8_t ReexecMode = 0;
  PObject ReexecRecord = nullptr;  // not owned
  TTransaction* ReexecChain = nullptr;  // not owned: the chain being re-executed
  // The size each part of a session's journal record is kept within (a cell's maximum; tests and the
  // crash writer set less, so small sessions are journaled in several parts).
  uint32_t JournalPartLimit = kMaxCellSize;
  std::unique_ptr<TTransactionEngineParams> Params;
  std::string Identity;
  uint8_t MetaCheckBusy = 0;
  std::string SeenMetaVersion;

  // Depth of the saved-context stack (all threads).
  size_t SavedContextCount();

 private:
  // The context of the calling thread when it belongs to this engine.
  TSessionContext* OwnContext() const;
  void CheckMetadataVersion();
  bool ShouldPurgeTrash(bool commit) const;
  void PurgeTrashSession();
  // The part of Apply that commits the store state and writes the journal record.
  void CommitAndJournal(TSessionContext& context, bool commit) REQUIRES(ApplyLock());
  void WriteJournalParts(uint32_t version, TTransaction& record) REQUIRES(ApplyLock());
  void ApplyReceivedView(TTransaction& record, bool topLevelOnly);

  struct TSavedContext {
    std::thread::id Thread;
    TSessionContext* Context;
  };
  platform::TMutex savedLock_;
  std::vector<TSavedContext> SavedContexts GUARDED_BY(savedLock_);
  TJournalReplayer replayer_;
};

}  // namespace kx
