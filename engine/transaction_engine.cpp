#include "engine/transaction_engine.h"

#include <utility>

#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/declaration.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/meta_constructor.h"
#include "foundation/index_keeper.h"
#include "foundation/cells.h"
#include "values/date_engine.h"

namespace kx {

platform::TMutex& ApplyLock() {
  static platform::TMutex lock;
  return lock;
}

namespace {

void Log(std::string_view text) { TSysLog::WriteTo(kDataEngineLogChannel, text); }

TCommitHook gCommitHook;

}  // namespace

TCommitHook SetCommitHook(TCommitHook hook) {
  std::swap(gCommitHook, hook);
  return hook;
}

TTransactionEngine::TTransactionEngine(std::unique_ptr<TDataEngine> dataEngine,
                                       std::unique_ptr<TTransactionEngineParams> params, uint8_t flags,
                                       std::unique_ptr<TKxLocalBlobStoreCustom> localBlobStore,
                                       std::unique_ptr<TKxBlobStoreCustom> blobStore,
                                       std::unique_ptr<TCustomObjService> objService)
    : DataEngine(std::move(dataEngine)),
      ObjService(std::move(objService)),
      LocalBlobStore(std::move(localBlobStore)),
      BlobStore(std::move(blobStore)),
      Flags(flags),
      Params(params ? std::move(params) : std::make_unique<TTransactionEngineParams>()),
      Identity(NewGUIDString()) {}

TTransactionEngine::~TTransactionEngine() {
  DataEngine.reset();
  ObjService.reset();
  // A store that was never started (or was stopped already) is not stopped again: that would raise.
  try {
    if (BlobStore && BlobStore->WorkStarted()) BlobStore->Stop();
    if (LocalBlobStore && LocalBlobStore->WorkStarted()) LocalBlobStore->Stop();
  } catch (const std::exception& e) {
    Log(std::string("stopping a blob store failed: ") + e.what());
  }
  BlobStore.reset();
  LocalBlobStore.reset();
  Params.reset();
  Identity = std::string(kDestroyedEnginePrefix) + Identity;
}

// ---- entering and leaving ----

TSessionContext* TTransactionEngine::OwnContext() const {
  TSessionContext* c = ThreadContext;
  return c && c->EngineIdentity == Identity ? c : nullptr;
}

size_t TTransactionEngine::SavedContextCount() {
  platform::TMutexLock lock(savedLock_);
  return SavedContexts.size();
}

void TTransactionEngine::EnterContext(TSessionContext* context, int32_t mode) {
  if (!context || context->EngineIdentity != Identity) RaiseKxError(kForeignContextEnter);
  if (mode != kEnterRead && mode != kEnterModify) RaiseCaseOutOfRange("AMode");
  {
    platform::TMutexLock lock(savedLock_);
    SavedContexts.push_back({std::this_thread::get_id(), ThreadContext});
  }
  ThreadContext = context;
  if (mode == kEnterRead)
    ++context->FReadDeep;
  else
    ++context->FModifyDeep;
}

TSessionContext* TTransactionEngine::LeaveContext(int32_t mode) {
  TSessionContext* context = OwnContext();
  if (!context) RaiseKxError(kForeignContextLeave);
  if (mode == kEnterModify) {
    if (context->FModifyDeep <= 0) RaiseKxError(kModifyDeepZero);
    --context->FModifyDeep;
  } else if (mode == kEnterRead) {
    if (context->FReadDeep <= 0) RaiseKxError(kReadDeepZero);
    --context->FReadDeep;
  } else {
    RaiseCaseOutOfRange("AMode");
  }
  TSessionContext* saved = nullptr;
  {
    platform::TMutexLock lock(savedLock_);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = SavedContexts.rbegin(); it != SavedContexts.rend(); ++it)
      if (it->Thread == self) {
        saved = it->Context;
        SavedContexts.erase(std::next(it).base());
        break;
      }
  }
  ThreadContext = saved;
  return context;
}

void TTransactionEngine::SetEngineRefs(TSessionContext& context) const {
  context.EngineIdentity = Identity;
  context.DataEngine = DataEngine.get();
  context.ObjService = ObjService.get();
  context.BlobStore = BlobStore.get();
  context.LocalBlobStore = LocalBlobStore.get();
  context.ReexecMode = ReexecMode;
}

// ---- read sessions ----

std::unique_ptr<TSessionContext> TTransactionEngine::CreateReadContext(int32_t userIDO) {
  auto context = std::make_unique<TSessionContext>(userIDO, false);
  SetEngineRefs(*context);
  context->OpenBlock(true);
  context->StateVersion = static_cast<int32_t>(context->GetState()->GetStateNumber());
  if (!context->IsTempBlock()) ++ReadSessionCount;
  return context;
}

void TTransactionEngine::BeginRead(int32_t userIDO) {
  if (TSessionContext* own = OwnContext()) {
    EnterContext(own, kEnterRead);
    return;
  }
  std::unique_ptr<TSessionContext> context = CreateReadContext(userIDO);
  EnterContext(context.get(), kEnterRead);
  context.release();  // entered: freed by the End call that brings both depths to 0
}

void TTransactionEngine::EndRead() {
  TSessionContext* context = LeaveContext(kEnterRead);
  if (context->FReadDeep != 0 || context->FModifyDeep != 0) return;
  // A modify session whose outermost EndModify came while reads were open is applied now, as its
  // EndModify asked: closing it as a read context would commit its changes without a journal record
  // and outside the apply lock, even after EndModify(false).
  if (context->ApplyPending)
    Apply(std::unique_ptr<TSessionContext>(context), context->PendingCommit != 0);
  else
    CloseReadContext(std::unique_ptr<TSessionContext>(context));
}

void TTransactionEngine::CloseReadContext(std::unique_ptr<TSessionContext> context) {
  if (context->GetCurrentBlock()) context->CloseBlock(true);
}

// ---- modify sessions ----

std::unique_ptr<TSessionContext> TTransactionEngine::CreateModifyContext(int32_t userIDO, bool rollbackOnError,
                                                                         double time) {
  auto context = std::make_unique<TSessionContext>(userIDO, rollbackOnError);
  SetEngineRefs(*context);
  context->OpenBlock(false);
  {
    // LastId is read under the apply lock: a session applying now has released its store state (so
    // this one could open its own) but may not have advanced LastId yet.
    platform::TMutexLock lock(ApplyLock());
    context->StartId = context->RunningId = LastId.load();
  }
  if (time == 0) time = EventToDateTime(CurrentEvent());
  context->Transaction = TTransaction::CreateNew(context->StartId + 1, time);
  context->Transaction->SetUser(userIDO);
  context->Transaction->PartLimit = JournalPartLimit;
  context->StateVersion = static_cast<int32_t>(context->GetState()->GetStateNumber());
  if (!context->IsTempBlock()) ++ModifySessionCount;
  return context;
}

void TTransactionEngine::BeginModify(int32_t userIDO, bool rollbackOnError, double time) {
  CheckMetadataVersion();
  if (TSessionContext* own = OwnContext()) {
    if (own->FReadDeep > 0 && own->FModifyDeep == 0) RaiseKxError(kModifyInsideRead);
    EnterContext(own, kEnterModify);
    return;
  }
  std::unique_ptr<TSessionContext> context = CreateModifyContext(userIDO, rollbackOnError, time);
  EnterContext(context.get(), kEnterModify);
  context.release();
}

std::unique_ptr<TTransactionEngineParams> MakeTransactionEngineParams(const TKxGlobalInfo& info) {
  auto params = std::make_unique<TTransactionEngineParams>();
  params->PurgeTrash = info.ObjTrashAutoClear() ? 1 : 0;
  return params;
}

bool TTransactionEngine::ShouldPurgeTrash(bool commit) const {
  if (!commit || !Params->PurgeTrash || ReexecMode) return false;
  TSessionContext* own = OwnContext();
  if (own && (own->InTrashPurge || own->FModifyDeep != 1 || own->FReadDeep != 0)) return false;
  return DataEngine->TrashPurgeDue();
}

void TTransactionEngine::EndModify(bool commit) {
  bool purge = ShouldPurgeTrash(commit);
  TSessionContext* context = LeaveContext(kEnterModify);
  if (context->FReadDeep == 0 && context->FModifyDeep == 0) {
    Apply(std::unique_ptr<TSessionContext>(context), commit);
  } else {
    purge = false;  // only the end that applies the session purges after it
    if (context->FModifyDeep == 0) {
      context->ApplyPending = 1;
      context->PendingCommit = commit ? 1 : 0;
    }
  }
  if (purge) PurgeTrashSession();
}

void TTransactionEngine::PurgeTrashSession() {
  BeginModify(0, false, 0);
  ThreadContext->InTrashPurge = 1;
  int32_t purged = 0;
  try {
    purged = DataEngine->PurgeTrashPass();
  } catch (const std::exception& e) {
    Log(std::string("trash purge failed: ") + e.what());
    EndModify(false);
    return;
  }
  EndModify(purged > 0);
}

void TTransactionEngine::Apply(std::unique_ptr<TSessionContext> context, bool commit) {
  EnterContext(context.get(), kEnterModify);
  auto leave = ScopeExit([this] { LeaveContext(kEnterModify); });
  TSessionBlock* top = context->GetCurrentBlock();
  if (commit && top && top->HasDataErrors) {
    commit = false;
    top->Reset();
    Log(kApplyCancelled);
  }
  if (commit && !ReexecMode && gCommitHook) {
    try {
      gCommitHook();
    } catch (...) {
      platform::TMutexLock lock(ApplyLock());
      CommitAndJournal(*context, false);
      throw;
    }
  }
  platform::TMutexLock lock(ApplyLock());
  CommitAndJournal(*context, commit);
}

void TTransactionEngine::CommitAndJournal(TSessionContext& context, bool commit) {
  if (!ReexecMode && context.Transaction && context.Transaction->IsEmpty()) commit = false;
  try {
    context.CloseBlock(commit);
  } catch (...) {
    commit = false;
    try {
      if (context.GetCurrentBlock()) context.CloseBlock(false);
    } catch (const std::exception& e) {
      Log(std::string("Apply: closing without commit failed: ") + e.what());
    }
    throw;
  }
  // A session advances LastId only when committed; a discarded one leaves it where it is (its StartId,
  // unless a session of the same thread committed while it was open: going back would give that
  // session's action ids out again).
  if (commit) LastId = context.RunningId;
  const auto version = static_cast<uint32_t>(context.StateVersion);
  if (ReexecMode) {
    if (ReexecChain) {
      WriteJournalParts(version, *ReexecChain);
    } else if (ReexecRecord) {
      WriteJournalRecord(*ObjService, version, ReexecRecord);
    }
    return;
  }
  std::unique_ptr<TOMDataActionList> second = context.TakeSecondListActions();
  std::unique_ptr<TTransaction> record = context.TakeTransaction();
  if (!record) return;
  if (commit && second) record->AddActions(*second, *record->List2);
  if (commit) {
    record->FinishParts();
    WriteJournalParts(version, *record);
  }
}

void TTransactionEngine::WriteJournalParts(uint32_t version, TTransaction& record) {
  // The parts in order, the last one with the flush: a journal never takes a continuation out of order
  // and cuts a chain whose last part it does not hold when it opens.
  for (const TObjectPtr& part : record.Parts) WriteJournalRecord(*ObjService, version, part.get(), TJournalFlush::NoFlush);
  WriteJournalRecord(*ObjService, version, record.Container());
}

void TTransactionEngine::EmergencyClose() {
  TSessionContext* own = OwnContext();
  if (!own) return;
  Log(std::string(49, '+'));
  Log(kEmergencyClose);
  TSysLog::WriteFmtTo(kDataEngineLogChannel, kEmergencyReadCount, {own->FReadDeep});
  TSysLog::WriteFmtTo(kDataEngineLogChannel, kEmergencyModifyCount, {own->FModifyDeep});
  while ((own = OwnContext()) && own->FReadDeep > 0) EndRead();
  while ((own = OwnContext()) && own->FModifyDeep > 0) EndModify(false);
  Log(kEmergencyDone);
}

// ---- metadata ----

std::string TTransactionEngine::GetMetaVersion() const {
  TDeclaration* declaration = GetDeclaration();
  return declaration ? declaration->MetaUID : std::string();
}

bool TTransactionEngine::LoadStoredMetadata() {
  TCellPtr stored;
  {
    BeginRead(0);
    auto end = ScopeExit([this] { EndRead(); });
    stored.reset(GetStoredMetadata());
  }
  if (!stored) return false;
  std::unique_ptr<TDeclaration> declaration;
  {
    TCellPtr container(UnzipObject(stored.get()));
    if (!container) RaiseKxError(kObjectDamaged);
    declaration = TomDeclarationKeeper::ReadFromContainer(container.get());
  }
  if (TOMMetaConstructor* constructor = GetMetaConstructor()) constructor->CalcDeclarationCache(*declaration);
  SetMeta(new TMetaObj(declaration.release(), true), true);
  return true;
}

bool TTransactionEngine::IsBaseNew() {
  BeginRead(0);
  auto end = ScopeExit([this] { EndRead(); });
  return ThreadContext->StateVersion == 0;
}

void TTransactionEngine::CheckMetadataVersion() {
  if (!(Flags & kFlagCheckMetaVersion) || MetaCheckBusy || ReexecMode || !HasMetadata()) return;
  MetaCheckBusy = 1;
  auto clear = ScopeExit([this] { MetaCheckBusy = 0; });
  const std::string version = GetMetaVersion();
  if (version == SeenMetaVersion) return;
  bool needed = false;
  {
    BeginRead(0);
    auto end = ScopeExit([this] { EndRead(); });
    if (ThreadContext->StateVersion == 0 || ThreadContext->StateVersion == 1) return;
    needed = DataEngine->RootNeedsLateFill();
  }
  if (needed) {
    BeginModify(0, false, 0);
    try {
      DataEngine->RecalcRootLateFills();
    } catch (...) {
      EndModify(false);
      throw;
    }
    EndModify(true);
  }
  SeenMetaVersion = version;
}

// ---- journal ----

void TTransactionEngine::ApplyReceivedTransaction(PObject record, bool topLevelOnly) {
  ApplyReceivedView(*TTransaction::CreateFromRecord(record, false), topLevelOnly);
}

void TTransactionEngine::ApplyReceivedChain(std::vector<TObjectPtr> parts, bool topLevelOnly) {
  std::unique_ptr<TTransaction> view = TTransaction::CreateFromParts(std::move(parts));
  ReexecChain = view.get();
  auto clear = ScopeExit([this] { ReexecChain = nullptr; });
  ApplyReceivedView(*view, topLevelOnly);
}

void TTransactionEngine::ApplyReceivedView(TTransaction& record, bool topLevelOnly) {
  TTransaction* view = &record;
  BeginModify(view->GetUser(), false, view->GetTime());
  try {
    auto* write = dynamic_cast<TCustomWriteState2*>(ThreadContext->GetState());
    const auto stored = static_cast<uint32_t>(view->GetStateVersion());
    if (write && write->GetStateNumber() != stored) {
      TSysLog::WriteFmtTo(kDataEngineLogChannel, kStateVersionLine,
                          {static_cast<int32_t>(write->GetStateNumber()), static_cast<int32_t>(stored)});
      Log(kStateVersionFix);
      write->ExternalDBVersionset(stored);
      ThreadContext->StateVersion = static_cast<int32_t>(stored);  // the version the record is journaled under
    }
    ThreadContext->Replay(*view, topLevelOnly);
  } catch (...) {
    EndModify(false);
    throw;
  }
  EndModify(true);
}

void TTransactionEngine::EnterReexecMode() {
  if (ReexecMode) RaiseKxError(kReexecEnterTwice);
  ReexecMode = 1;
}

void TTransactionEngine::LeaveReexecMode() {
  if (!ReexecMode) RaiseKxError(kReexecLeaveTwice);
  ReexecMode = 0;
}

int32_t TTransactionEngine::GetLastIdFromStore() {
  int32_t version = 0;
  {
    BeginRead(0);
    auto end = ScopeExit([this] { EndRead(); });
    version = ThreadContext->StateVersion;
  }
  if (version == 0) return 0;
  std::unique_ptr<TJournalCursor> cursor = ObjService->OpenJournalCursor();
  cursor->LoadLastTransaction();
  PObject last = cursor->CurrentRecord();
  if (!last) {
    Log(kNoLastTransaction);
    return 0;
  }
  CheckJournalRecord(last, GetCellSize(last), nullptr);
  std::unique_ptr<TTransaction> view = TTransaction::CreateFromRecord(last, false);
  return view->GetLastId();
}

bool TTransactionEngine::Start(bool openAll, bool replay, bool startService, bool replayMeta) {
  // The service's initialisation and opening belong to its construction here (the personal and
  // enterprise services are ready once made); openAll has nothing further to open.
  (void)openAll;
  if (replay && replayer_ && !replayer_(*this, replayMeta)) return false;
  if (startService) ObjService->Start();
  LastId = GetLastIdFromStore();
  return true;
}

void TTransactionEngine::ResetStatistics() {
  ReadSessionCount = 0;
  ModifySessionCount = 0;
  TransactionCount = 0;
}

}  // namespace kx
