#pragma once
// The personal (single-user) object service: the object-service interface over the simple data
// service, with its files in "sdb" under the working folder, automatic backups by week, by day and by
// start, a re-execution journal for transactions the data has not caught up with, and "Readme.txt".
//
//   sdb\SDataStore.kxb, Objs.dat, Lists.dat   the data store (doc/unitary_store.md)
//   sdb\STransactStore.kxt                     the journal (or the TransactionsFile parameter)
//   sdb\Reexec\STransactStore.kxt              the re-execution journal; "_" appended once replayed,
//                                              "_1", "_2", ... when its replay stopped on a failed record
//   <backups>\1_by_weeks\yyyy_mm_dd            weekly (named after the week's Sunday), never removed
//   <backups>\2_by_days\yyyy_mm_dd             daily, seven kept
//   <backups>\3_by_start\yyyy_mm_dd__hh_nn_ss  one a start, seven kept
// The backup root is the BackupFolder parameter, else sdb\BackUp. A backup is copied into a folder
// with ".part" appended and renamed into place once whole; a start removes leftover ".part" folders.
// A file equal to its copy in the newest backup of a kind (or in a backup this start made already) is
// hard-linked to that copy instead of copied again, so backups of an unchanged store take no room. A
// file of 1 MiB or more is backed up in pieces ("SDataStore.kxb.0000", ".0001", ...; the file is the
// pieces joined in order): those of the backups before that hold its bytes are linked and only what was
// added since is copied (storage/unitary_files.h, doc/unitary_store.md). A backup is restored by copying
// (or joining) its files out, never by opening a store where it lies: a file there may be shared with
// other backups.
//
// Threads: Start, Stop and the backups run on the thread that starts the engine; states and accesses
// may be used from several threads (the simple service locks them).
#include <memory>
#include <string>

#include "objmodel/obj_service.h"
#include "storage/data_store.h"
#include "storage/simple_service.h"

namespace kx {

inline constexpr std::string_view kPersonalServiceLogChannel = "PersonalObjectService";
inline constexpr std::string_view kServiceReturnedOtherID = "По переданному ID сервис вернул объект с другим ID"_cp;
inline constexpr std::string_view kCannotOpenDataSession = "не удалось открыть сессию данных"_cp;
inline constexpr std::string_view kAutoArchiveCaption = "автосозданный архив"_cp;
inline constexpr int32_t kPersonalStateOpenTries = 3;
// A record of the re-execution journal that cannot be read: the file, the record it follows (0: the
// first) and the reader's error.
inline constexpr std::string_view kReexecRecordUnreadable =
    "Журнал переисполнения %s: запись после транзакции %d не читается (обрезана или неверная длина): %s"_cp;

class TPersonalObjectService;

class TPOSObjAccess : public TObjAccess2 {
  KX_CLASS(TPOSObjAccess, TObjAccess2)

 public:
  explicit TPOSObjAccess(simple_service::TObjAccess* inner) : inner_(inner) {}
  PObject GetObject() override { return inner_ ? inner_->GetObject() : nullptr; }
  uint32_t GetID() override { return inner_ ? inner_->ID : 0; }
  void BeginModify() override { inner_->MakeWritable(); }
  // Closes the inner access.
  void Release() override;
  simple_service::TObjAccess* Inner() const { return inner_; }

 private:
  simple_service::TObjAccess* inner_;
};

class TPOSReadState : public TReadState2 {
  KX_CLASS(TPOSReadState, TReadState2)

 public:
  explicit TPOSReadState(TPersonalObjectService& service);
  uint32_t GetLastListID() override;
  uint32_t GetLastObjectID() override;
  uint32_t GetStateNumber() override { return inner_->Version(); }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override;
  // An access of this service's read states moves through the inner state (see its Rebind).
  bool ObjRebind(TObjAccess2& access, uint32_t id) override;
  bool ObjExists(uint32_t id) override;

 private:
  std::unique_ptr<simple_service::TReadState> inner_;
};

// What the write and temporary adapters share: a top-level inner state made at construction, or one
// nested in the parent adapter's inner state ("Классы вкладываемого и носителя должны совпадать" when the
// parent is no adapter of the same kind).
template <class TBase, class TInner>
class TPOSWriteAdapter : public TBase {
 public:
  explicit TPOSWriteAdapter(TPersonalObjectService& service);
  TPOSWriteAdapter(TState2& parent, TInner& carrier) : TBase(parent), inner_(std::make_unique<TInner>(carrier)) {}
  uint32_t GetLastListID() override { return LastUsedID(false, inner_->GetNextIDL()); }
  uint32_t GetLastObjectID() override { return LastUsedID(true, inner_->GetNextIDO()); }
  uint32_t GetStateNumber() override { return inner_->Version(); }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
    return std::make_unique<TPOSObjAccess>(inner_->GetObj(id));
  }
  bool ObjExists(uint32_t) override { RaiseKxError(kNotImplementedText); }
  // The inner state's pending flag, which a write or temporary state never sets.
  bool IsModified() override { return inner_->Pending(); }
  // The container is taken over (compacted first).
  void ObjPut(uint32_t id, PObject object) override {
    CompactObject(object);
    inner_->TakeOver(id, object);
  }
  void ObjDelete(uint32_t id) override { inner_->DeleteObj(id); }
  uint32_t NewID(TIdKind kind) override { return inner_->NewID(static_cast<uint8_t>(kind)); }
  void Rollback() override { inner_->Rollback(); }
  // Applies and frees the inner state (a refused apply leaves it as it was).
  void Close() override {
    inner_->Apply();
    inner_.reset();
  }
  uint32_t Apply() override {
    inner_->Apply();
    return inner_->Version();
  }
  TInner& Inner() { return *inner_; }

 protected:
  std::unique_ptr<TInner> inner_;
};

class TPOSWriteState : public TPOSWriteAdapter<TWriteState2, simple_service::TWriteState> {
  KX_CLASS(TPOSWriteState, TWriteState2)

 public:
  explicit TPOSWriteState(TPersonalObjectService& service) : TPOSWriteAdapter(service) {}
  // Nested in a personal write adapter.
  TPOSWriteState(TPersonalObjectService& service, TState2& parent);
};

class TPOSTempState : public TPOSWriteAdapter<TTempState2, simple_service::TTempState> {
  KX_CLASS(TPOSTempState, TTempState2)

 public:
  explicit TPOSTempState(TPersonalObjectService& service) : TPOSWriteAdapter(service) {}
  TPOSTempState(TPersonalObjectService& service, TState2& parent);
  // Close of a top-level temporary state raises "Для временного самого нижнего уровня недопустимо
  // применение" and leaves it as it was.
  bool IsOpen() override { return inner_->Valid(); }
  void CloseIfNot(TTempStateEnd end) override { inner_->SetValid(end != TTempStateEnd::Reset); }
  bool IsLocked() override { return inner_->IsLocked(); }
  void Lock() override { inner_->Lock(); }
  void Unlock() override { inner_->Unlock(); }
};

// A reader's current record in the journal (the walk is the journal's own, see TJournalCursor).
class TPOSJournalCursor : public TJournalCursor {
 public:
  explicit TPOSJournalCursor(simple_service::TSimpleService& simple) : simple_(simple) {}
  // The record, owned by the caller; the current record stays as it was.
  PObject LoadTransaction(uint32_t transactionId) override;
  std::vector<TObjectPtr> LoadTransactionParts(uint32_t transactionId) override;
  void ClearCurrentRecord() override { SetCurrentRecord(nullptr); }
  bool NextTransaction() override;
  void LoadLastTransaction() override;

 private:
  simple_service::TSimpleService& simple_;
};

class TPersonalObjectService : public TCustomObjService {
  KX_CLASS(TPersonalObjectService, TCustomObjService)

 public:
  explicit TPersonalObjectService(std::unique_ptr<TObjServParams> params);
  ~TPersonalObjectService() override;

  // ---- states and object reads ----
  std::unique_ptr<TReadState2> OpenReadState() override;
  std::unique_ptr<TWriteState2> OpenWriteState() override;
  std::unique_ptr<TTempState2> OpenTempState() override;
  std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) override;
  std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) override;
  std::unique_ptr<TState2> OpenState(TStateKind kind) override;
  std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) override;
  bool ObjRebind(TState2& state, TObjAccess2& access, uint32_t id) override;
  bool ObjExists(TState2& state, uint32_t id) override;
  bool IsListID(uint32_t id) override { return simple_->IsListID(id); }
  bool IsObjectID(uint32_t id) override { return simple_->IsObjID(id); }

  // ---- journal ----
  int32_t WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush flush) override;
  uint32_t GetLastTransactionID() override { return simple_->Journal().LastID(); }
  int32_t Transact_TructFrom(uint32_t transactionId) override;
  void ClearJournal() override { simple_->Journal().ClearJournal(NoProgress()); }
  std::unique_ptr<TJournalCursor> OpenJournalCursor() override;

  // ---- re-execution ----
  bool IsReexecPending() override { return simple_->HasReexecJournal(); }
  uint32_t GetReexecLastID() override;
  uint32_t GetReexecFirstID() override;
  bool NextReexecRecord() override;
  PObject GetReexecRecord() override { return ReexecRecord(); }
  uint32_t GetReexecRecordID() override { return RecordTransactionID(ReexecRecord()); }
  void ClearCurrentRecord() override { SetReexecRecord(nullptr); }
  void EndReexec() override;
  // The renamed re-execution file of a finished replay (the re-execution journal with "_" appended).
  std::string ReexecSourcePlace() override;
  // The journal of a stopped replay goes to the first free numbered name beside it ("_1", "_2", ...),
  // so that a later stopped or finished replay never overwrites the records it holds.
  TStoppedSource EndStoppedReexec() override;

  // ---- service control ----
  void Start() override;
  void Stop(TServiceStop why) override;
  void ClearData() override { simple_->Store().Clear(NoProgress()); }
  void MakeArchive(std::string_view folder, std::string_view caption) override;

  simple_service::TSimpleService& Simple() { return *simple_; }
  // The backup root: BackupFolder, else sdb\BackUp under the working folder.
  std::string BackupRoot() const;
  // The folder "sdb" under the working folder.
  static std::string SdbFolder();

 private:
  void MakeAutoBackups();
  void MakeBackup(const std::string& folder);
  void Prune(const std::string& folder, std::string_view troubleLine);
  void WriteReadme();
  // Closes the re-execution journal and renames it to the target (an existing target is deleted first
  // when replace is set, else refused); false, logged, when it stays where it was.
  bool RetireReexecJournal(const std::string& target, bool replace);
  std::string StoppedReexecPlace() const;

  std::unique_ptr<simple_service::TSimpleService> simple_;
  TSysLog log_{std::string(kPersonalServiceLogChannel)};
};

template <class TBase, class TInner>
TPOSWriteAdapter<TBase, TInner>::TPOSWriteAdapter(TPersonalObjectService& service)
    : TBase(service), inner_(std::make_unique<TInner>(service.Simple())) {}

}  // namespace kx
