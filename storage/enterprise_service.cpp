/*
 * Connects the object service interface to a TServiceControl: parameters are translated into its
 * form, states are opened on it, and transactions and journal reads are forwarded to it. Start
 * creates the control and Stop destroys it, so calls that go through the control need a completed
 * Start. Getting and putting objects and opening states are wrapped in retry loops whose pauses
 * grow with each failure.
 */
#include "storage/enterprise_service.h"

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/clock.h"
#include "storage/standart_store.h"

namespace kx {

namespace {

// Caps the retry loop whatever count the parameters give.
constexpr int kPassBound = 1000;
constexpr uint32_t kStateOpenPauseMs = 200;

// Runs `attempt` with the object retries: a non-critical EKxService is logged and tried again after
// i x pause, up to `count` tries; any other error passes on at once.
template <class F>
auto WithObjectRetries(F&& attempt, int32_t count, int32_t pause, std::string_view nonCritical,
                       std::string_view usedUp, std::string_view sleepText, std::string_view badExit)
    -> decltype(attempt()) {
  int32_t i = 0;
  for (int pass = 0; pass < kPassBound; ++pass) {
    try {
      return attempt();
    } catch (const EKxService& e) {
      // Rethrown as it is, so the caller sees the original error and its code.
      if (e.Critical) throw;
      TSysLog::WriteTo(kEnterpriseLogChannel, std::string(nonCritical) + e.what());
      ++i;
      // With count 3 and pause 100, the first failure sleeps 100 ms, the second 200 ms, and the
      // third raises without sleeping. A count of 1 or less allows a single try.
      if (i >= count) RaiseKxErrorFmt(usedUp, {count});
      const int32_t ms = i * pause;
      TSysLog::WriteFmtTo(kEnterpriseLogChannel, sleepText, {ms});
      platform::Clock().Sleep(static_cast<uint32_t>(ms));
    }
  }
  // Reached only when count exceeds kPassBound and every pass has failed.
  RaiseKxError(badExit);
}

}  // namespace

void TEOSObjAccess::BeginModify() {
  if (!cell_) ServiceError(kAccessWithoutCell, secWrongCellState);
  cell_->BeginModify();
}

void TEOSObjAccess::Release() {
  if (!cell_) return;
  TObjAccess* cell = cell_;
  // Cleared before the call, so neither a repeated Release nor one after an error releases the
  // same cell twice.
  cell_ = nullptr;
  cell->Release();
}

TEOSReadState::TEOSReadState(TEnterpriseObjectService& service)
    : TReadState2(service), inner_(std::make_unique<control_access::TReadState>(&service.Control())) {
  // If Open raises, the constructor fails and inner_ is destroyed with it, so no half-open state
  // reaches the caller.
  inner_->Open();
}

std::unique_ptr<TObjAccess2> TEOSReadState::ObjGet(uint32_t id) {
  return std::make_unique<TEOSObjAccess>(LiveObjAccess(*inner_, id));
}

void TEOSWriteState::ObjPut(uint32_t id, PObject object) {
  const TObjServParams& p = Owner().Params();
  TObjectPtr owned(object);  // taken over: the state keeps a compact copy
  // The container is owned outside the lambda, so each retry passes the same one, and it is freed
  // whether the put succeeds or finally raises.
  WithObjectRetries(
      [&] {
        // The second put runs inside the handler, so its own error is not caught here again; it
        // goes to the outer loop and counts as one failed try. The same happens when WriteDown
        // returns false.
        try {
          inner_->ObjPut(id, owned.get(), true);
        } catch (const EKxService& e) {
          // No free cell: editions waiting in the write queue hold them. Written here, the put goes on at
          // once instead of pausing for the idle write thread.
          if (e.Code() != secNoFreeCells || !Owner().Control().WriteManager().WriteDown()) throw;
          inner_->ObjPut(id, owned.get(), true);
        }
      },
      p.ObjectRetryCount, p.ObjectRetryPause,
                    "ObjPut. Некритичная ошибка сервиса:"_cp, kObjPutTriesUsedUp, "ObjPut. Sleep %d ms",
                    "ObjPut. непредусмотренный способ выхода из функции"_cp);
}

TEnterpriseObjectService::TEnterpriseObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)) {}

TEnterpriseObjectService::~TEnterpriseObjectService() {
  if (!control_) return;
  // An exception leaving a destructor would end the process, so a failed stop is logged instead.
  try {
    Stop(TServiceStop::Plain);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kEnterpriseLogChannel, e.what());
  }
}

TServiceParams TEnterpriseObjectService::MakeServiceParams() const {
  const TObjServParams& s = Params();
  TServiceParams p;
  p.ObjectWaitPause = s.ObjectLoadWait;
  p.StateWaitTimeout = s.StateOpenWait;
  p.TempStateWaitTimeout = s.TempStateCloseWait;
  p.CacheSize = s.CacheSize;
  p.CacheObjMaxSize = s.LargestCachedObject;
  p.CellCount = s.CellTableSize;
  // Only the low 16 bits are passed on: 65537 becomes 1.
  p.StateCount = static_cast<uint16_t>(s.StateCount & 0xFFFF);
  p.WorkPath = s.WorkPath;
  p.RollBackPath = s.RollbackPath;
  p.RollBackPath2 = s.SecondRollbackPath;
  p.PointsLimit = s.PointsLimit;
  p.PointsLimit2 = s.SecondPointsLimit;
  p.ClusterSize = s.ClusterSize;
  p.ClustersByBank = s.ClustersPerBank;
  p.RollBackPointFrequency = s.RollbackPointFrequency;
  p.ReadOnly = s.ReadOnly != 0;
  p.NotArc = s.NoArchiving != 0;
  // Comes from outside the parameter object, unlike the fields above.
  p.WriteLagBytes = WriteLagBytes;
  return p;
}

void TEnterpriseObjectService::Start() {
  const TServiceParams p = MakeServiceParams();
  // A restart ends the running control first; if that stop is refused, the error leaves Start and
  // the old control stays.
  if (control_) Stop(TServiceStop::Plain);
  // Held locally until Init succeeds. If Init raises, control_ stays null and the service is not
  // marked as started.
  auto control = std::make_unique<TServiceControl>();
  control->UseWriteThread();
  control->Init(p);
  control_ = std::move(control);
  SetStarted(true);
}

void TEnterpriseObjectService::Stop(TServiceStop) {
  if (control_) {
    // A refused stop (states still open) keeps the control for a later try.
    control_->Done();
    control_.reset();
  }
  SetStarted(false);
}

int32_t TEnterpriseObjectService::WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush) {
  // The flush argument is not used, and failures arrive as exceptions, not through the result,
  // which is always 0.
  control_->TransWrite(transactionId, record);
  return 0;
}

int32_t TEnterpriseObjectService::Transact_TructFrom(uint32_t) {
  TSysLog::WriteTo(kEnterpriseLogChannel, kEnterpriseTruncText);
  return 0;
}

void TEnterpriseObjectService::MakeArchive(std::string_view, std::string_view) { RaiseKxError(kNotImplementedLower); }
void TEnterpriseObjectService::ClearJournal() { RaiseKxError(kNotImplementedLower); }
void TEnterpriseObjectService::ClearCurrentRecord() { RaiseKxError(kNotImplementedText); }
void TEnterpriseObjectService::ReservedWithArgument(int32_t) { RaiseKxError(kNotImplementedLower); }

std::unique_ptr<TReadState2> TEnterpriseObjectService::OpenReadState() {
  return std::make_unique<TEOSReadState>(*this);
}
std::unique_ptr<TWriteState2> TEnterpriseObjectService::OpenWriteState() {
  return std::make_unique<TEOSWriteState>(*this, *control_);
}
std::unique_ptr<TTempState2> TEnterpriseObjectService::OpenTempState() {
  return std::make_unique<TEOSTempState>(*this, *control_);
}
std::unique_ptr<TWriteState2> TEnterpriseObjectService::OpenNestedWriteState(TState2& parent) {
  return std::make_unique<TEOSWriteState>(parent, *control_);
}
std::unique_ptr<TTempState2> TEnterpriseObjectService::OpenNestedTempState(TState2& parent) {
  return std::make_unique<TEOSTempState>(parent, *control_);
}

bool TEnterpriseObjectService::NextReexecRecord() {
  TObjectPtr record;
  const bool more = control_->NextTrans(record);
  // release gives up ownership, so the record is not freed when this method ends. The record is
  // set even when there are no more, before the result is returned.
  SetReexecRecord(record.release());
  return more;
}

TReexecSource::TStoppedSource TEnterpriseObjectService::EndStoppedReexec() {
  EndReexec();
  // This place is the fallback; the hot point's folder replaces it only when the store is a
  // TStandartKxStore with a rollback area and a hot point.
  std::string place = ReexecSourcePlace();
  if (auto* store = control_ ? dynamic_cast<TStandartKxStore*>(&control_->Store()) : nullptr)
    if (TKxSSafePoint* hot = store->RollBack() ? store->RollBack()->HotPoint() : nullptr) place = hot->Folder();
  return {place, false};
}

TReexecSource::TStoppedSource TEnterpriseObjectService::EndOutOfSequenceReexec(uint32_t lastSound) {
  auto* store = control_ ? dynamic_cast<TStandartKxStore*>(&control_->Store()) : nullptr;
  // The tail is set aside within WithJournal. An empty result, from a store of another type or
  // from the call itself, falls back to the plain stopped ending; otherwise the returned place
  // comes with true.
  const std::string aside = store ? control_->WithJournal([&] { return store->SetJournalTailAside(lastSound); })
                                  : std::string();
  if (aside.empty()) return EndStoppedReexec();
  return {aside, true};
}

std::unique_ptr<TJournalCursor> TEnterpriseObjectService::OpenJournalCursor() {
  return std::make_unique<TEOSJournalCursor>(*this);
}

// ---- Journal cursor ----

uint32_t TEOSJournalCursor::GetCurrentTransactionID() { return service_.Control().GetCachedLastTransID(); }

PObject TEOSJournalCursor::LoadTransaction(uint32_t transactionId) {
  // The record is delivered as the cursor's current record; the return value is always null, so
  // callers must not take that for "not found".
  SetCurrentRecord(service_.Control().ReadTrans(transactionId).release());
  return nullptr;
}

std::vector<TObjectPtr> TEOSJournalCursor::LoadTransactionParts(uint32_t transactionId) {
  // The parts go straight to the caller; the cursor's current record stays as it was.
  return service_.Control().ReadTransParts(transactionId);
}

void TEOSJournalCursor::ClearCurrentRecord() { RaiseKxError(kNotImplementedText); }

bool TEOSJournalCursor::NextTransaction() {
  TObjectPtr record;
  const bool more = service_.Control().NextTrans(record);
  SetCurrentRecord(record.release());
  return more;
}

void TEOSJournalCursor::LoadLastTransaction() {
  TObjectPtr last = service_.Control().GetLastTrans();
  // The local pointer frees its container on return, so the cursor is given a separate copy; with
  // no last transaction the current record becomes null.
  SetCurrentRecord(last ? CompactObjectCopy(last.get()) : nullptr);
}

std::unique_ptr<TObjAccess2> TEnterpriseObjectService::ObjGet(TState2& state, uint32_t id) {
  const TObjServParams& p = Params();
  return WithObjectRetries(
      [&]() -> std::unique_ptr<TObjAccess2> {
        std::unique_ptr<TObjAccess2> access = state.ObjGet(id);
        const uint32_t got = access->GetID();
        // An access to the wrong object is never returned. It is reported through its cell while
        // the cell is still held, then released before the raise, so the failed call keeps no hold
        // on it.
        if (got != id) {
          const std::string text = Format(kEnterpriseOtherID, {id, got});
          auto* eos = dynamic_cast<TEOSObjAccess*>(access.get());
          if (eos && eos->Cell()) eos->Cell()->ReportError(text);
          else TSysLog::WriteTo(kEnterpriseLogChannel, "Ячейка = nil"_cp);
          TObjAccess2::Release(access);
          RaiseKxError(text);
        }
        return access;
      },
      p.ObjectRetryCount, p.ObjectRetryPause, "Некритичная ошибка сервиса:"_cp, kObjGetTriesUsedUp,
      "ObjGet. Sleep %d ms", "ObjGet. непредусмотренный способ выхода из функции"_cp);
}

std::unique_ptr<TState2> TEnterpriseObjectService::OpenState(TStateKind kind) {
  const int32_t tries = Params().StateOpenTries;
  // With 3 tries the waits are 200, 400 and 600 ms, the last also before the final error. With 0
  // tries no state is opened and the error is raised at once.
  for (int32_t n = 1; n <= tries; ++n) {
    try {
      if (kind == TStateKind::Read) return OpenReadState();
      return OpenWriteState();
    } catch (const EKxService& e) {
      // Only a busy service is worth waiting for; other errors reach the caller on the first try.
      if (e.Code() != secBusy) throw;
      const uint32_t ms = static_cast<uint32_t>(n) * kStateOpenPauseMs;
      TSysLog::WriteFmtTo(kEnterpriseLogChannel, "Не удалось открыть состояние. Ждем %d ms"_cp, {ms});
      platform::Clock().Sleep(ms);
    }
  }
  RaiseKxErrorFmt(kEnterpriseBusy, {tries});
}

}  // namespace kx
