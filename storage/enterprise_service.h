#pragma once
// The enterprise (multi-user) object service: the object-service interface over a service control and
// its bank store, with the store's folders from the params (WorkPath, RollbackPath, SecondRollbackPath).
// Object reads and write puts that fail for a passing reason (a non-critical service error) are tried
// again after pauses of i x ObjectRetryPause, up to ObjectRetryCount tries; OpenState tries again while
// the state table stays full (code 9), pausing n x 200 ms. Pauses go through platform::Clock().
#include <memory>
#include <string>
#include <type_traits>

#include "objmodel/obj_service.h"
#include "objmodel/reexec_out_of_sequence.h"
#include "storage/service_control.h"
#include "storage/service_states.h"

namespace kx {

inline constexpr std::string_view kEnterpriseLogChannel = "EnterpriseObjectService";
inline constexpr std::string_view kEnterpriseGetInfoText = "TEnterpriseObjectService.GetInfo - не реализована"_cp;
inline constexpr std::string_view kEnterpriseTruncText = "TEnterpriseObjectService.Transact_TructFrom - не реализована"_cp;
inline constexpr std::string_view kEnterpriseOtherID =
    "TEnterpriseObjectService.ObjGet: по переданному ID=%d сервис вернул объект с другим ID=%d"_cp;
inline constexpr std::string_view kEnterpriseBusy =
    "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено %d попыток исполнить действие)"_cp;
inline constexpr std::string_view kObjGetTriesUsedUp = "ObjGet. не удалось получить объект из сервиса, исполнено %d попыток"_cp;
inline constexpr std::string_view kObjPutTriesUsedUp = "ObjPut. Не удалось получить объект из сервиса, исполнено %d попыток"_cp;
inline constexpr std::string_view kAccessWithoutCell = "Доступ к объекту без ячейки"_cp;

class TEnterpriseObjectService;

// An access to a cell, or to none (an identifier the state does not know): then GetObject answers none,
// GetID 0 and BeginModify raises code 92.
class TEOSObjAccess : public TObjAccess2 {
  KX_CLASS(TEOSObjAccess, TObjAccess2)

 public:
  explicit TEOSObjAccess(TObjAccess* cell) : cell_(cell) {}
  PObject GetObject() override { return cell_ ? cell_->GetObject() : nullptr; }
  uint32_t GetID() override { return cell_ ? cell_->GetIDO() : 0; }
  void BeginModify() override;
  void Release() override;
  TObjAccess* Cell() const { return cell_; }

 private:
  TObjAccess* cell_;
};

// The state's access to the object, none for an object deleted in the state or by a committed state
// whose deletion is not yet written to the store: a deleted object is gone for every reader at once.
inline TObjAccess* LiveObjAccess(control_access::TState& state, uint32_t id) {
  TObjAccess* cell = state.GetObjAccess(id);
  if (cell && cell->FisDeleted) {
    cell->Release();
    return nullptr;
  }
  return cell;
}

class TEOSReadState : public TReadState2 {
  KX_CLASS(TEOSReadState, TReadState2)

 public:
  explicit TEOSReadState(TEnterpriseObjectService& service);
  uint32_t GetLastListID() override { return inner_->LastListIDO; }
  uint32_t GetLastObjectID() override { return inner_->LastObjIDO; }
  uint32_t GetStateNumber() override { return inner_->DBV; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override;
  void ExternalDBVersionset(uint32_t number) override { inner_->ExternalDBVersionset(number); }
  bool ObjExists(uint32_t id) override {
    TObjAccess* cell = LiveObjAccess(*inner_, id);
    if (cell) cell->Release();
    return cell != nullptr;
  }
  control_access::TReadState& Inner() { return *inner_; }

 private:
  std::unique_ptr<control_access::TReadState> inner_;
};

// What the write and temporary wrappers share: a top-level inner state, or one nested in the parent
// wrapper's inner state.
template <class TBase, class TInner>
class TEOSWriteAdapter : public TBase {
 public:
  TEOSWriteAdapter(TEnterpriseObjectService& service, TServiceControl& control);
  TEOSWriteAdapter(TState2& parent, TServiceControl& control);
  TEnterpriseObjectService& Owner() const { return *owner_; }
  uint32_t GetLastListID() override { return inner_->LastListIDO; }
  uint32_t GetLastObjectID() override { return inner_->LastObjIDO; }
  uint32_t GetStateNumber() override { return inner_->DBV; }
  // An object deleted in this state is gone for the state's readers, as for every reader once applied.
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
    return std::make_unique<TEOSObjAccess>(LiveAccess(id));
  }
  void ExternalDBVersionset(uint32_t number) override { inner_->ExternalDBVersionset(number); }
  bool ObjExists(uint32_t id) override {
    TObjAccess* cell = LiveAccess(id);
    if (cell) cell->Release();
    return cell != nullptr;
  }
  bool IsModified() override { return inner_->Applied; }
  void ObjDelete(uint32_t id) override { inner_->ObjDelete(id); }
  uint32_t NewID(TIdKind kind) override { return inner_->NewID(static_cast<uint8_t>(kind)); }
  void Rollback() override { inner_->ResetModifications(); }
  // Applies and frees the inner state; a top-level temporary state refuses.
  void Close() override {
    control_access::TCustomWriteState* inner = inner_.get();
    inner->ApplyAndFree(std::move(inner_));
  }
  uint32_t Apply() override {
    inner_->Apply();
    return 0;
  }
  TInner& Inner() { return *inner_; }

 protected:
  TObjAccess* LiveAccess(uint32_t id) { return LiveObjAccess(*inner_, id); }

  TEnterpriseObjectService* owner_ = nullptr;
  std::unique_ptr<control_access::TCustomWriteState> inner_;
};

class TEOSWriteState : public TEOSWriteAdapter<TWriteState2, control_access::TWriteState> {
  KX_CLASS(TEOSWriteState, TWriteState2)

 public:
  using TEOSWriteAdapter::TEOSWriteAdapter;
  // The inner ObjPut (a compact copy of the object) with the service's retries; the object is taken
  // over, as the interface has it, and freed once copied.
  void ObjPut(uint32_t id, PObject object) override;
};

class TEOSTempState : public TEOSWriteAdapter<TTempState2, control_access::TTempState> {
  KX_CLASS(TEOSTempState, TTempState2)

 public:
  using TEOSWriteAdapter::TEOSWriteAdapter;
  // The object is taken over; the state keeps a compact copy.
  void ObjPut(uint32_t id, PObject object) override {
    TObjectPtr owned(object);
    inner_->ObjPut(id, owned.get(), true);
  }
  bool IsOpen() override { return Temp().IsOpen(); }
  void CloseIfNot(TTempStateEnd end) override {
    if (end == TTempStateEnd::Reset) Temp().CloseAll();
  }
  bool IsLocked() override { return Temp().IsLocked(); }
  void Lock() override { Temp().Lock(); }
  void Unlock() override { Temp().Unlock(); }

 private:
  control_access::TTempState& Temp() { return static_cast<control_access::TTempState&>(*inner_); }
};

// A reader's place in the store's journal. NextTransaction moves the store's one enumeration of the
// journal, which the re-execution walk moves too.
class TEOSJournalCursor : public TJournalCursor {
 public:
  explicit TEOSJournalCursor(TEnterpriseObjectService& service) : service_(service) {}
  // The store's last journaled transaction as its hot journal caches it.
  uint32_t GetCurrentTransactionID() override;
  // Makes the record current and returns null.
  PObject LoadTransaction(uint32_t transactionId) override;
  // The parts are handed out; the current record stays as it was.
  std::vector<TObjectPtr> LoadTransactionParts(uint32_t transactionId) override;
  void ClearCurrentRecord() override;  // raises "Не реализовано"
  bool NextTransaction() override;
  void LoadLastTransaction() override;

 private:
  TEnterpriseObjectService& service_;
};

class TEnterpriseObjectService : public TCustomObjService, public TReexecOutOfSequenceEnd {
  KX_CLASS(TEnterpriseObjectService, TCustomObjService)

 public:
  explicit TEnterpriseObjectService(std::unique_ptr<TObjServParams> params);
  ~TEnterpriseObjectService() override;

  // ---- states and object reads ----
  std::unique_ptr<TReadState2> OpenReadState() override;
  std::unique_ptr<TWriteState2> OpenWriteState() override;
  std::unique_ptr<TTempState2> OpenTempState() override;
  std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) override;
  std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) override;
  std::unique_ptr<TState2> OpenState(TStateKind kind) override;
  std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) override;
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }
  bool IsListID(uint32_t id) override { return control_->IsListID(id); }
  bool IsObjectID(uint32_t id) override { return control_->IsObjectID(id); }

  // ---- journal ----
  int32_t WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush flush) override;
  uint32_t GetLastTransactionID() override { return control_->GetLastTransID(); }
  int32_t Transact_TructFrom(uint32_t transactionId) override;
  void ClearJournal() override;
  std::unique_ptr<TJournalCursor> OpenJournalCursor() override;

  // ---- re-execution ----
  bool IsReexecPending() override { return control_ && control_->IsReexecMode(); }
  uint32_t GetReexecLastID() override { return control_->GetReexecLastID(); }
  uint32_t GetReexecFirstID() override { return control_->GetReexecFirstID(); }
  bool NextReexecRecord() override;
  // The copy NextReexecRecord made: the store's own current record is replaced by every later read of
  // it (GetReexecRecordID among them), so handing that out would leave the caller a freed record.
  PObject GetReexecRecord() override { return ReexecRecord(); }
  uint32_t GetReexecRecordID() override { return control_->GetCurrentTransID(); }
  // The rollback folder whose hot point holds the journal replayed.
  std::string ReexecSourcePlace() override { return Params().RollbackPath; }
  // Nothing is renamed: the hot point keeps its journal, and the work area stays at the last record
  // applied, so the next start replays from the failed record again and no record is lost or run twice.
  // Answers the hot point's folder (the rollback folder when the store has none), not retired.
  TStoppedSource EndStoppedReexec() override;
  // A record out of sequence: the hot point's files are copied aside and its journal cut after the last
  // record in sequence (TStandartKxStore::SetJournalTailAside), retired; otherwise as a stopped replay.
  TStoppedSource EndOutOfSequenceReexec(uint32_t lastSound) override;  // TReexecOutOfSequenceEnd
  void ClearCurrentRecord() override;  // raises "Не реализовано": the store's walk does not restart

  // ---- service control ----
  void Start() override;
  void Stop(TServiceStop why) override;
  void ClearData() override { control_->RecreateEmpty(); }
  void CreateCheckpoint(std::string_view caption, int32_t number) override {
    control_->MakeCheckpoint(std::string(caption), number);
  }
  void MakeArchive(std::string_view folder, std::string_view caption) override;
  void GetInfo(std::string& text) override { text = kEnterpriseGetInfoText; }

  // ---- optimiser and reserved ----
  bool IsOptimizerActive() override { return control_->IsOptimizerRequested(); }
  void StartOptimizer() override { control_->EnableOptimizer(); }
  void StopOptimizer() override { control_->DisableOptimizer(); }
  void ReservedWithArgument(int32_t argument) override;

  TServiceControl& Control() { return *control_; }
  // The params' fields in the service control's record.
  TServiceParams MakeServiceParams() const;
  // The write queue's bound (TServiceParams::WriteLagBytes), taken at the next Start.
  int64_t WriteLagBytes = TServiceParams{}.WriteLagBytes;

 private:
  std::unique_ptr<TServiceControl> control_;
};

template <class TBase, class TInner>
TEOSWriteAdapter<TBase, TInner>::TEOSWriteAdapter(TEnterpriseObjectService& service, TServiceControl& control)
    : TBase(service), owner_(&service), inner_(std::make_unique<TInner>(&control)) {
  if constexpr (std::is_same_v<TInner, control_access::TTempState>) inner_->Open();
}

template <class TBase, class TInner>
TEOSWriteAdapter<TBase, TInner>::TEOSWriteAdapter(TState2& parent, TServiceControl& control) : TBase(parent) {
  auto* carrier = dynamic_cast<TEOSWriteAdapter*>(&parent);
  if (!carrier || !carrier->inner_) RaiseKxError(kNestedParentText);
  owner_ = carrier->owner_;
  std::unique_ptr<TInner> inner;
  if constexpr (std::is_same_v<TInner, control_access::TWriteState>)
    inner = std::make_unique<TInner>(&control, control_access::TWriteState::NestedTag{});
  else
    inner = std::make_unique<TInner>(&control);
  inner->InitNested(*carrier->inner_);
  inner_ = std::move(inner);
}

}  // namespace kx
