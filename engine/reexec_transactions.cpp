#include "engine/reexec_transactions.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "engine/session_context.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_obj.h"
#include "objmodel/reexec_out_of_sequence.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

void ReexecLog(std::string_view text) { TSysLog::WriteTo(kReexecLogChannel, text); }
void StarterManagerLog(std::string_view text) { TSysLog::WriteTo(kStarterManagerLogChannel, text); }

TReexecParam& ReexecParamOf(void* parameter) {
  if (!parameter) RaiseAlgorithmError("TReexecParam");
  return *static_cast<TReexecParam*>(parameter);
}

}  // namespace

TReexecParam::~TReexecParam() { delete Form; }

// ---- TReexecTransactions ----

TReexecTransactions::TReexecTransactions(TComponent* owner)
    : TComponent(owner),
      StepBegin(new TSignal(this)),
      StepEnd(new TSignal(this)),
      Extra(new TSignal(this)),
      End(new TSignal(this)),
      Step(new TSignal(this)),
      Begin(new TSignal(this)),
      Error(new TSignal(this)) {}

bool TReexecTransactions::Run(const TCell* replayMeta, TTransactionEngine& engine) {
  TCustomObjService& service = *engine.ObjService;
  // The replay source is known once the service has opened its store; the engine's start starts the
  // service again afterwards.
  service.Start();
  if (!service.IsReexecPending()) {
    service.Stop(TServiceStop::BeforeRestart);
    return true;
  }
  bool reachedEnd = false;
  try {
    reachedEnd = Replay(replayMeta, engine);
  } catch (...) {
    service.Stop(TServiceStop::BeforeRestart);
    throw;
  }
  // Ended even after a stop: the records applied so far must not run a second time. The source of a
  // stopped replay also holds the records after the failure, which nothing has applied: the service
  // keeps it where no later replay's source can overwrite it.
  TReexecSource::TStoppedSource stopped;
  if (reachedEnd)
    service.EndReexec();
  else if (auto* setAside = forgedStop_ ? dynamic_cast<TReexecOutOfSequenceEnd*>(&service) : nullptr)
    stopped = setAside->EndOutOfSequenceReexec(lastSound_);
  else
    stopped = service.EndStoppedReexec();
  service.Stop(TServiceStop::BeforeRestart);
  service.Start();
  const bool stillPending = service.IsReexecPending();
  service.Stop(TServiceStop::BeforeRestart);
  if (!reachedEnd) {
    if (!stopped.Place.empty())
      TSysLog::WriteFmtTo(kReexecLogChannel, stopped.Retired ? kReexecSourceRetired : kReexecSourceKept,
                          {stopped.Place});
    // A record out of sequence ends the replay at the last sound record: the store starts with what
    // it had (the source, kept aside, holds the rest for whoever examines it).
    if (forgedStop_ && stopped.Retired) return !stillPending;
    return false;
  }
  if (stillPending) {
    ReexecLog(kReexecPendingTwice);
    return false;
  }
  return true;
}

void TReexecTransactions::SetUpMetadata(const TCell* replayMeta, TTransactionEngine& engine) {
  if (replayMeta) {
    std::unique_ptr<TDeclaration> declaration = TomDeclarationKeeper::ReadFromContainer(replayMeta);
    if (TOMMetaConstructor* constructor = GetMetaConstructor()) constructor->CalcDeclarationCache(*declaration);
    engine.SetMeta(new TMetaObj(declaration.release(), true), true);
    return;
  }
  // Metadata its owner gave the engine is kept; otherwise the base's own is loaded.
  if (engine.HasMetadata()) return;
  bool fresh = false;
  engine.BeginModify(0);
  try {
    fresh = ThreadContext->StateVersion == 1;
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(false);
  if (!fresh) engine.LoadStoredMetadata();
}

std::vector<TObjectPtr> TReexecTransactions::ReadChain(TCustomObjService& service, uint32_t id) {
  std::vector<TObjectPtr> chain;
  const TCell* record = service.GetReexecRecord();
  if (!record || !JournalPartMark(record, GetCellSize(record)).Continued()) return chain;
  chain.emplace_back(CompactObjectCopy(record));
  while (JournalPartMark(chain.back().get(), GetCellSize(chain.back().get())).Continued()) {
    if (!service.NextReexecRecord() || service.GetReexecRecordID() != id || !service.GetReexecRecord())
      RaiseKxErrorFmt(kReexecBrokenChain, {int64_t(id)});
    chain.emplace_back(CompactObjectCopy(service.GetReexecRecord()));
  }
  std::vector<const TCell*> cells;
  for (const TObjectPtr& part : chain) cells.push_back(part.get());
  CheckJournalChain(cells, nullptr);
  return chain;
}

bool TReexecTransactions::Replay(const TCell* replayMeta, TTransactionEngine& engine) {
  TCustomObjService& service = *engine.ObjService;
  const uint32_t first = service.GetReexecFirstID(), last = service.GetReexecLastID();
  // Numbers past the int32 range (a damaged or forged source) are bounded before anything subtracts them;
  // the records themselves are checked one by one below.
  if (first > uint32_t(INT32_MAX) || last > uint32_t(INT32_MAX))
    TSysLog::WriteFmtTo(kReexecLogChannel, kReexecRangeOutside, {int64_t(first), int64_t(last)});
  TReexecParam param;
  param.LastId = static_cast<int32_t>(std::min<uint32_t>(last, INT32_MAX));
  param.FirstId = static_cast<int32_t>(std::min<uint32_t>(first, INT32_MAX));
  param.CurrentId = 0;
  TLongJob job(kReexecJobID, kReexecJobCaption, 0, 0, std::max(0, param.LastId - param.FirstId));
  forgedStop_ = false;

  bool reachedEnd = false;
  param.State = kReexecContinue;
  Begin->Emit(&param);
  if (param.State == kReexecContinue) {
    SetUpMetadata(replayMeta, engine);
    engine.EnterReexecMode();
    auto leave = ScopeExit([&engine] {
      engine.ReexecRecord = nullptr;
      engine.LeaveReexecMode();
    });
    bool more = false;
    // Each record must be the one after the record before it (the first one the source's first): a
    // record numbered otherwise would move the store's version past transactions it never had.
    uint32_t expected = first;
    for (;;) {
      try {
        more = service.NextReexecRecord();
      } catch (const std::exception& e) {
        // An unreadable record (cut, or a forged length): the replay stops before it, as at a failed one.
        ReexecLog(e.what());
        param.State = kReexecFailed;
        Error->Emit(&param);
        param.State = kReexecFailed;  // nothing after an unreadable record can be found: no answer skips it
        TSysLog::WriteFmtTo(kReexecLogChannel, kReexecStoppedAt, {static_cast<int32_t>(param.CurrentId), param.LastId});
        more = true;
        break;
      }
      if (!more) break;
      const uint32_t id = service.GetReexecRecordID();
      if (id != expected) {
        TSysLog::WriteFmtTo(kReexecLogChannel, kReexecOutOfSequence,
                            {int64_t(id), int64_t(expected), static_cast<int64_t>(param.CurrentId)});
        forgedStop_ = true;
        lastSound_ = expected - 1;
        break;
      }
      expected = id + 1;
      // A record of several parts is read whole before any of it runs: a chain the source lost the end
      // of stops the replay before it, as an unreadable record does.
      std::vector<TObjectPtr> chain;
      try {
        chain = ReadChain(service, id);
      } catch (const std::exception& e) {
        ReexecLog(e.what());
        param.State = kReexecFailed;
        Error->Emit(&param);
        param.State = kReexecFailed;
        TSysLog::WriteFmtTo(kReexecLogChannel, kReexecStoppedAt, {static_cast<int32_t>(param.CurrentId), param.LastId});
        more = true;
        break;
      }
      try {
        engine.ReexecRecord = service.GetReexecRecord();
        if (chain.empty())
          engine.ApplyReceivedTransaction(engine.ReexecRecord, false);
        else
          engine.ApplyReceivedChain(std::move(chain), false);
      } catch (const std::exception& e) {
        engine.ReexecRecord = nullptr;
        ReexecLog(std::string(kReexecFailedAt) + std::to_string(param.CurrentId));
        ReexecLog(e.what());
        param.State = kReexecFailed;
        Error->Emit(&param);
        if (param.State == kReexecContinue) continue;  // the failed record stays unapplied
        if (param.State != kReexecDone && param.State != kReexecFailed) RaiseCaseOutOfRange(kReexecActionCase);
        TSysLog::WriteFmtTo(kReexecLogChannel, kReexecStoppedAt,
                            {static_cast<int32_t>(service.GetReexecRecordID()), param.LastId});
        break;
      }
      engine.ReexecRecord = nullptr;
      param.CurrentId = service.GetReexecRecordID();
      if (param.CurrentId % 500 == 0)
        TSysLog::WriteFmtTo(kReexecLogChannel, kReexecEvery500, {static_cast<int32_t>(param.CurrentId)});
      job.SetProgress(static_cast<int32_t>(param.CurrentId - param.FirstId), "");
      param.State = param.CurrentId == param.LastId ? kReexecDone : kReexecContinue;
      Step->Emit(&param);
      if (param.State == kReexecDone || param.State == kReexecFailed) break;
    }
    reachedEnd = !forgedStop_ && (!more || param.CurrentId == param.LastId);
    if (!reachedEnd && !forgedStop_ && param.State != kReexecFailed)
      TSysLog::WriteFmtTo(kReexecLogChannel, kReexecStoppedAt, {static_cast<int32_t>(param.CurrentId), param.LastId});
  }
  End->Emit(&param);
  return reachedEnd;
}

TJournalReplayer MakeJournalReplayer(const TCell* replayMeta) {
  return [replayMeta](TTransactionEngine& engine, bool useReplayMeta) {
    TReexecTransactions replay;
    TStarterManager manager;
    manager.ConnectTo(replay);
    return replay.Run(useReplayMeta ? replayMeta : nullptr, engine);
  };
}

// ---- TStarterManager ----

TStarterManager::TStarterManager(TComponent* owner) : TComponent(owner), Connections(new TSignalConnections(this)) {}

void TStarterManager::Connect(TSignal* stepBegin, TSignal* stepEnd, TSignal* error, TSignal* end, TSignal* step,
                              TSignal* begin, TSignal* extra) {
  auto connect = [this](TSignal* signal, const TSignalMethod& method) {
    if (signal) Connections->Connect(signal, method);
  };
  connect(stepBegin, SignalMethod<&TStarterManager::OnStepBegin>(this));
  connect(stepEnd, SignalMethod<&TStarterManager::OnStepEnd>(this));
  connect(error, SignalMethod<&TStarterManager::OnError>(this));
  connect(end, SignalMethod<&TStarterManager::OnEnd>(this));
  connect(step, SignalMethod<&TStarterManager::OnStep>(this));
  connect(begin, SignalMethod<&TStarterManager::OnBegin>(this));
  connect(extra, SignalMethod<&TStarterManager::OnExtra>(this));
}

void TStarterManager::ConnectTo(TReexecTransactions& replay) {
  Connect(replay.StepBegin, replay.StepEnd, replay.Error, replay.End, replay.Step, replay.Begin, replay.Extra);
}

void TStarterManager::OnBegin(TComponent*, void* parameter) {
  TReexecParam& param = ReexecParamOf(parameter);
  TSysLog::WriteFmtTo(kStarterManagerLogChannel, kStarterBegin, {param.FirstId, param.LastId});
  param.State = kReexecContinue;
}

void TStarterManager::OnStep(TComponent*, void* parameter) {
  TReexecParam& param = ReexecParamOf(parameter);
  if (!param.Form && param.CurrentId % 500 == 0)
    StarterManagerLog(std::string(kStarterStep) + std::to_string(param.CurrentId));
  param.State = kReexecContinue;
}

void TStarterManager::OnError(TComponent*, void* parameter) { ReexecParamOf(parameter).State = kReexecFailed; }

void TStarterManager::OnEnd(TComponent*, void* parameter) {
  TReexecParam& param = ReexecParamOf(parameter);
  TSysLog::WriteFmtTo(kStarterManagerLogChannel, kStarterEnd, {static_cast<int32_t>(param.CurrentId)});
  delete param.Form;
  param.Form = nullptr;
}

void TStarterManager::OnStepBegin(TComponent*, void* parameter) {
  if (parameter) StarterManagerLog(static_cast<TReexecStepParam*>(parameter)->Name + std::string(kStarterStepBegun));
}

void TStarterManager::OnStepEnd(TComponent*, void* parameter) {
  if (parameter) StarterManagerLog(static_cast<TReexecStepParam*>(parameter)->Name + std::string(kStarterStepEnded));
}

void TStarterManager::OnExtra(TComponent*, void*) {}

}  // namespace kx
