/*
 * Builds the data side in one fixed order and undoes it in one place. Start sets the mode fields,
 * constructs the engine from them, makes the metadata constructor, starts the service where data
 * is kept locally, and then loads metadata by mode. Each later step leans on what the earlier ones
 * left in the members. TearDown serves both Stop and a failed Start, so it checks for each part
 * before touching it. The constructor and the engine may share one metadata object and the
 * constructor holds a plain pointer to the keeper, so these links are cut before their targets are
 * freed.
 */
#include "engine/data_starter.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/data_engine.h"
#include "engine/modify_locker.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/reexec_transactions.h"
#include "engine/session_context.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_scaner.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "foundation/index_keeper.h"
#include "foundation/job_manager.h"
#include "foundation/reg_expr.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "storage/file_blob_store.h"
#include "storage/personal_convertor.h"
#include "storage/service_factory.h"
#include "storage/service_statistics.h"
#include "storage/traced_values.h"

namespace kx {

namespace {

// A borrowed pointer: engine_ of the starter owns the engine. BuildEngine sets it as its last step
// and TearDown clears it before the engine is destroyed.
TTransactionEngine* gPublishedEngine = nullptr;
TDataVersionTasksRunner gDataVersionTasks;
TMetaConstructorMaker gConstructorMaker;
TDataStarter* gDataStarter = nullptr;

void StarterLog(std::string_view text) { TSysLog::WriteTo(kDataStarterLogChannel, text); }

// A ranged integer key: its value (the default when the key is missing) must lie within the range.
int32_t ReadRangedConfig(std::string_view section, std::string_view key, int32_t minimum, int32_t maximum,
                         int32_t defaultValue) {
  const int32_t value = GetConfigValue(section, key).GetInt(defaultValue);
  if (value < minimum || value > maximum)
    RaiseKxError("Error " + std::string(key) + ". Value must be  " + std::to_string(minimum) + ".." +
                 std::to_string(maximum));
  return value;
}

// Decides four things that must agree: whether the main blob store is built, the service started,
// the user and version tasks run, and the service stopped again in TearDown.
bool KeepsDataLocally(uint8_t mode) { return mode == kStarterModeServer || mode == kStarterModeLocal; }

}  // namespace

TTransactionEngine* GetTransactionEngine() { return gPublishedEngine; }

// The swap leaves the former runner in the by-value parameter, which is then returned, so a caller
// can put it back later. An empty runner is allowed; Start tests it before the call.
TDataVersionTasksRunner SetDataVersionTasksRunner(TDataVersionTasksRunner runner) {
  std::swap(gDataVersionTasks, runner);
  return runner;
}

TMetaConstructorMaker SetMetaConstructorMaker(TMetaConstructorMaker maker) {
  std::swap(gConstructorMaker, maker);
  return maker;
}

std::string MetaFileOfMode(uint8_t mode) {
  std::string_view name;
  switch (mode) {
    case kStarterModeServer: name = kMetaServerFile; break;
    case kStarterModeClient: name = kMetaClientFile; break;
    case kStarterModeLocal: name = kMetaLocalFile; break;
    default: RaiseCaseOutOfRange("AMode");
  }
  return JoinPath(GetGlobalInfo().MetaPath(), name);
}

std::string AutoMetaFile() { return JoinPath(GetGlobalInfo().MetaPath(), kMetaAutoFile); }

// ---- TDataStarter ----

TDataStarter::TDataStarter() : TComponent(nullptr) {}

// Stop raises when nothing is started, hence the test first. A failure that TearDown rethrows must
// not leave a destructor, so it ends in the log.
TDataStarter::~TDataStarter() {
  if (!Started) return;
  try {
    Stop();
  } catch (const std::exception& e) {
    StarterLog(e.what());
  }
}

// The configuration is read anew on each call. Start can need two independent sets, one for the
// conversion and one for the service that BuildEngine creates.
std::unique_ptr<TObjServParams> TDataStarter::MakeServiceParams() {
  auto params = CreateObjServParams();
  params->ObjectLoadWait = ReadRangedConfig("SESSION", "WAIT_GETOBJECT", 100, 100000, 1000);
  params->StateOpenWait = ReadRangedConfig("SESSION", "WAIT_OPENSESSION", 100, 100000, 1000);
  params->TempStateCloseWait = ReadRangedConfig("SESSION", "WAIT_CLOSETS", 1, 600000, 10000);
  params->CacheSize = ReadRangedConfig("CACHE", "CH_SIZE", 1, 1073741824, 52428800);
  params->LargestCachedObject = ReadRangedConfig("CACHE", "CH_STATICOBJMAXSIZE", 1, 10485760, 32768);
  // The default equals the upper bound here, so a configured value can lower the size but not
  // raise it.
  params->CellTableSize = ReadRangedConfig("SESSION", "SES_CATABLESIZE", 1, 1048575, 1048575);
  params->StateCount = ReadRangedConfig("SESSION", "SES_SESSIONCOUNT", 5, 200, 10);
  const TKxGlobalInfo& info = GetGlobalInfo();
  params->WorkPath = info.WorkPath();
  params->RollbackPath = info.RollbackPath();
  params->SecondRollbackPath = info.FullJournalPath();
  params->PointsLimit = info.PointsLimit();
  params->SecondPointsLimit = info.PointsLimit2();
  params->ClusterSize = info.ClasterSize();
  params->ClustersPerBank = info.ClastersByBank();
  params->RollbackPointFrequency = info.RollBackPointFrequency();
  params->ReadOnly = 0;
  params->NoArchiving = info.NotArc() ? 1 : 0;
  params->BackupFolder = info.BackUpDir();
  params->ArchiveDepth = info.ArchiveDeep();
  params->TransactionsFile = info.TransactionsFile();
  params->ObjectRetryCount = info.CellTryCount();
  params->ObjectRetryPause = info.CellTryPause();
  params->StateOpenTries = info.StateOpenTryCount();
  params->SimpleStoreKind = info.SimpleStoreKind();
  params->MultiCutAllowed = info.CanMultiCut() ? 1 : 0;
  params->ClearTransactions = info.ClearTrans() ? 1 : 0;
  return params;
}

// A differing submode alone does not restart: running with (2, 0, 4), a call with (2, 2, 4)
// returns at once and Submode stays 0. If Stop raises, Start is not reached, but the teardown has
// run to its end and the starter is stopped.
void TDataStarter::Restart(uint8_t mode, uint8_t submode, uint8_t startFlags) {
  if (Started && mode == Mode && startFlags == StartFlags) return;
  if (Started) Stop();
  Start(mode, submode, startFlags);
}

// Reads Mode and Submode from the members, so Start must set them first. The parts are held in
// local owners until the engine takes them; an exception on the way frees them and publishes
// nothing.
void TDataStarter::BuildEngine() {
  const TKxGlobalInfo& info = GetGlobalInfo();
  std::unique_ptr<TCustomObjService> service =
      CreateObjService(info.Personal() ? kPersonalServiceKind : kEnterpriseServiceKind, MakeServiceParams());
  std::unique_ptr<TKxBlobStoreCustom> blobStore;
  // Server mode gets the main store, client mode the local one further down, and local mode both.
  // A store the mode does not use is passed to the engine as null.
  if (KeepsDataLocally(Mode)) {
    blobStore = std::make_unique<TKxFileBlobStore>(info.BlobsPath());
    blobStore->Start();
  }
  std::unique_ptr<TKxLocalBlobStoreCustom> localBlobStore;
  if (Mode == kStarterModeClient || Mode == kStarterModeLocal) {
    // "blobs" then "Local", joined with the path separator the files are named with: the local copies'
    // paths are handed to the desktop's programs and shown in messages as they are.
    localBlobStore = std::make_unique<TKxFileLocalBlobStore>(ExpandFromStartDir(JoinPath("blobs", "Local")));
    localBlobStore->Start();
  }
  const uint8_t flags = Mode == kStarterModeLocal && Submode == kDesignerSubmode ? kFlagCheckMetaVersion : 0;
  engine_ = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(MakeDataEngineParams(info)),
                                                 MakeTransactionEngineParams(info), flags, std::move(localBlobStore),
                                                 std::move(blobStore), std::move(service));
  // The replay runs under the designer's metadata when the engine's start asks for it.
  engine_->SetJournalReplayer([this](TTransactionEngine& engine, bool useReplayMeta) {
    // replayMeta_ is read when the engine calls back, not when the lambda is made. Start can
    // therefore fill it after BuildEngine, and it is null when no designer metadata was loaded.
    return MakeJournalReplayer(replayMeta_.get())(engine, useReplayMeta);
  });
  gPublishedEngine = engine_.get();
}

void TDataStarter::Start(uint8_t mode, uint8_t submode, uint8_t startFlags) {
  // Refused before anything is built: the running engine stays as it is.
  if (Started) RaiseKxError(kStarterStartedTwice);
  // An unknown mode is refused before anything is built or opened.
  if (mode != kStarterModeServer && mode != kStarterModeClient && mode != kStarterModeLocal)
    RaiseCaseOutOfRange("Mode");
  // Kept for the catch block, which puts them back once the failed start has been taken down.
  const uint8_t savedMode = Mode, savedSubmode = Submode, savedFlags = StartFlags;
  try {
    // The conversion works on the stored files with its own parameter set, before BuildEngine
    // creates a service.
    if (GetGlobalInfo().ConvertPersonalToKxS2007()) {
      TLongJob job(kConvertJobID, kConvertJobCaption, 0, 0, 0);
      ConvertPersonalToKxS(*MakeServiceParams(), kConvertSkipTransactions | kConvertDeleteOldFiles);
    }
    // These must be set before BuildEngine, which chooses the parts by them, and before any
    // failure that TearDown has to undo, since it reads Mode too.
    Mode = mode;
    Submode = submode;
    StartFlags = startFlags;
    BuildEngine();
    if (GlobalTracedGroup()) statistics_ = RegisterServiceStatistics();
    // The lambda looks up the published engine on each call instead of capturing it, so it answers
    // null once the engine is unpublished.
    SetServiceStatisticsSource([] { return gPublishedEngine ? gPublishedEngine->ObjService.get() : nullptr; });
    Started = 1;
    if (mode == kStarterModeClient || mode == kStarterModeLocal)
      MetaKeeper = std::make_unique<TFileMetaDeclKeeper>(MetaFileOfMode(mode));
    const TKxGlobalInfo& info = GetGlobalInfo();
    TMetaConstructorStartParams params{info.Idvlock(), info.IdvSavePosition()};
    // Comes after MetaKeeper is made, because MakeConstructor hands the keeper over. In server
    // mode there is no keeper and the constructor gets null.
    MakeConstructor(params);
    RegisterIgnoredException<ERegExpr>();
    if (KeepsDataLocally(mode)) {
      if (submode == kDesignerSubmode && MetaKeeper && MetaKeeper->Exists()) {
        // A file that does not load is made again from the base once the engine runs.
        try {
          // On an exception replayMeta_ stays empty, the last argument of the engine's Start
          // becomes false, and the start goes on.
          replayMeta_.reset(MetaKeeper->LoadContainer());
        } catch (const std::exception& e) {
          StarterLog(e.what());
        }
      }
      // The first argument is bit 2 of the flags: 5 & 4 gives 4, so true; 3 & 4 gives 0, so false.
      const bool started = engine_->Start((startFlags & kStartFlagOpenAll) != 0, true, true, replayMeta_ != nullptr);
      // Freed only after the engine's Start has returned, because the replayer reads it during
      // that call.
      replayMeta_.reset();
      if (!started) RaiseKxError(kStarterServiceFailed);
      StartedParts |= kStartedService;
      // Values already stored live at their attributes' positions: numbering the IDVs consecutively
      // would make attributes read each other's values. The constructor has loaded nothing yet.
      if (!params.IdvSavePosition && engine_->GetLastId() > 0) {
        params.IdvSavePosition = true;
        // Frees the first constructor and gives the keeper to the second. This must stay ahead of
        // LoadMetadata, or the loaded metadata would go with the freed constructor.
        MakeConstructor(params);
        StarterLog(kIdvPositionForced);
      }
    }
    // In client mode the service bit is not set, so the short circuit answers true without opening
    // a modification on a service that was not started. The designer's loading is what uses the
    // answer.
    const bool baseIsNew = !(StartedParts & kStartedService) || ReadBaseIsNew();
    {
      TLongJob job(kMetaManagerJobID, kMetaManagerJobCaption, 0, 0, 0);
      LoadMetadata(baseIsNew);
    }
    StartedParts |= kStartedMetadata;
    if (KeepsDataLocally(mode)) {
      // An application without a user class has no built-in users to make.
      TDeclaration* declaration = engine_->GetDeclaration();
      // Needs the declaration that LoadMetadata has just put into the engine. The users are made
      // before the version tasks run.
      if (declaration && UsersType(*declaration)) EnsureBuiltInUsers(*engine_);
      if (gDataVersionTasks) gDataVersionTasks(*engine_);
    }
    CleanGarbage(submode);
  } catch (...) {
    replayMeta_.reset();
    try {
      // Runs before Mode is restored: TearDown decides by the mode of the failed start whether the
      // service has to be stopped. Its own failure is only logged, so that the rethrow below
      // passes on the error that broke the start.
      TearDown();
    } catch (const std::exception& e) {
      TSysLog::WriteFmtTo(kDataStarterLogChannel, kStopFailedOnStartFailure, {std::string(e.what())});
    }
    Mode = savedMode;
    Submode = savedSubmode;
    StartFlags = savedFlags;
    Started = 0;
    throw;
  }
}

// May be called again while a constructor exists. The old one loses its keeper and its global
// registration before it is freed, so no global pointer to it remains. The registration is cleared
// only if it is still this constructor.
void TDataStarter::MakeConstructor(const TMetaConstructorStartParams& params) {
  if (constructor_) {
    constructor_->SetKeeper(nullptr);
    if (GetMetaConstructor() == constructor_.get()) SetMetaConstructor(nullptr);
    constructor_.reset();
  }
  constructor_.reset(gConstructorMaker ? gConstructorMaker(params) : CreateMetaConstructor());
  if (!constructor_) RaiseAlgorithmError("MakeConstructor: конструктор метаданных не создан"_cp);
  SetMetaConstructor(constructor_.get());
  constructor_->SetKeeper(MetaKeeper.get());
}

// StateVersion is read from the thread context between BeginModify and EndModify. Both the normal
// and the failing path close the modification with false, so nothing is left open for the steps
// that follow.
bool TDataStarter::ReadBaseIsNew() {
  engine_->BeginModify(0);
  bool fresh = false;
  try {
    fresh = ThreadContext->StateVersion == 1;
  } catch (...) {
    engine_->EndModify(false);
    throw;
  }
  engine_->EndModify(false);
  return fresh;
}

void TDataStarter::Stop() {
  if (!Started) RaiseKxError(kStarterNotStarted);
  TearDown();
}

// Goes through all its steps even when saving or stopping the service fails. The first failure is
// kept, a later one from the service is dropped, and the kept one is rethrown at the very end with
// the starter already marked stopped.
void TDataStarter::TearDown() {
  std::exception_ptr failure;
  if (constructor_) {
    try {
      // Waits for a pending save while the keeper and the constructor both still exist; they are
      // released further down.
      constructor_->WaitSaved();
    } catch (...) {
      failure = std::current_exception();
    }
    // The engine may use the constructor's metadata object without owning it.
    if (engine_ && engine_->DataEngine && engine_->DataEngine->MetaRef() &&
        !engine_->DataEngine->MetaRef()->OwnsMetaObj())
      engine_->SetMeta(nullptr, false);
    constructor_->SetKeeper(nullptr);
    if (GetMetaConstructor() == constructor_.get()) SetMetaConstructor(nullptr);
    constructor_.reset();
  }
  // A start can fail before the service ran, and a client start does not run it, so Started is
  // asked as well as the mode.
  if (engine_ && KeepsDataLocally(Mode) && engine_->ObjService && engine_->ObjService->Started()) {
    try {
      engine_->ObjService->Stop(TServiceStop::BeforeRestart);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  SetServiceStatisticsSource({});
  if (statistics_) {
    TTracedValueGroup* global = GlobalTracedGroup();
    // statistics_ is not owned. It is removed only if the group still holds this very object under
    // the name; otherwise the pointer is just forgotten, without being dereferenced.
    if (global && global->Find(kServiceStatisticsName) == statistics_) global->Remove(statistics_);
    statistics_ = nullptr;
  }
  // Cleared before the engine is destroyed, so GetTransactionEngine does not hand out an engine in
  // the middle of its destruction.
  gPublishedEngine = nullptr;
  engine_.reset();
  // Released after the constructor, which held a plain pointer to it.
  MetaKeeper.reset();
  Started = 0;
  StartedParts = 0;
  if (failure) std::rethrow_exception(failure);
}

// Opens the client file with a keeper of its own, so it depends neither on the running mode nor on
// a started starter.
std::string TDataStarter::GetClientMetaVersion() {
  TFileMetaDeclKeeper keeper(MetaFileOfMode(kStarterModeClient));
  return keeper.GetStoredUID();
}

// ---- metadata ----

void TDataStarter::LoadMetadata(bool baseIsNew) {
  switch (Mode) {
    case kStarterModeServer:
      LoadServerMetadata(true);
      break;
    case kStarterModeClient: {
      std::unique_ptr<TDeclaration> declaration;
      try {
        // A file that fails to load and one that yields nothing both end in the same error below;
        // the log holds the cause of the first.
        declaration = MetaKeeper->Load();
      } catch (const std::exception& e) {
        StarterLog(e.what());
      }
      if (!declaration) RaiseKxError(kClientGotNoMetadata);
      constructor_->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(declaration.release(), true, true));
      break;
    }
    case kStarterModeLocal:
      if (Submode == kDesignerSubmode)
        LoadDesignerMetadata(baseIsNew);
      else
        LoadServerMetadata(false);
      break;
    default:
      RaiseCaseOutOfRange("Mode");
  }
}

void TDataStarter::LoadServerMetadata(bool writeClientFile) {
  // The order matters here: the stored metadata is attached to the constructor, then the automatic
  // file may replace it, then the type plugins run on the result. The client file is written last,
  // from the engine's declaration, and so includes an applied automatic file.
  if (!engine_->LoadStoredMetadata()) RaiseKxError(kNoStoredMetadata);
  constructor_->AttachMetaObj(engine_->DataEngine->MetaRef()->GetMetaObj(), false);
  ApplyAutoMetaFile();
  constructor_->RunTypePlugins(false);
  if (!writeClientFile) return;
  const std::string folder = GetGlobalInfo().ServerUpdatePath();
  ForceDirectories(folder);
  TFileMetaDeclKeeper::SaveDeclarationToFile(*engine_->GetDeclaration(), JoinPath(folder, kMetaClientFile));
}

void TDataStarter::LoadDesignerMetadata(bool baseIsNew) {
  bool fileLoads = false;
  // No file yet (a first designer start, or a client folder of network mode, which holds the client's
  // metadata only) is expected: one line, and the file is made from the base or a standard declaration.
  MetaKeeper->WaitSaved();
  if (!MetaKeeper->Exists()) {
    StarterLog(kEmptyMetadata);
  } else {
    try {
      // Only a probe: the loaded declaration is dropped at once. Reload further down does the real
      // loading, after the file has been remade if necessary.
      fileLoads = MetaKeeper->Load() != nullptr;
    } catch (const std::exception& e) {
      StarterLog(e.what());
    }
  }
  if (!fileLoads) {
    // The base takes precedence over a standard declaration when the file is remade. Both branches
    // wait for the save, because the file is read again below.
    if (engine_->LoadStoredMetadata()) {
      MetaKeeper->Save(*engine_->GetDeclaration());
      MetaKeeper->WaitSaved();
    } else {
      std::unique_ptr<TDeclaration> fresh = constructor_->CreateStandardDeclaration();
      MetaKeeper->Save(*fresh);
      MetaKeeper->WaitSaved();
    }
  }
  // Loaded as the constructor loads any saved state: its conglomerate counter and task UID follow the file.
  constructor_->Reload(false);
  TMetaObjectRef* loaded = constructor_->GetMetaRef();
  if (!loaded || !loaded->GetDeclaration()) RaiseKxError(kClientGotNoMetadata);
  // Copied as a string before EnsureSystemEntities runs, so the comparison below uses the UID as
  // it was loaded.
  const std::string keeperUID = loaded->GetDeclaration()->MetaUID;
  constructor_->EnsureSystemEntities();
  // Compared with what the base holds, so that the same metadata is not applied at every start.
  if (!engine_->HasMetadata()) engine_->LoadStoredMetadata();
  if (baseIsNew || keeperUID != engine_->GetMetaVersion()) {
    TCellPtr container(MetaKeeper->LoadContainer());
    if (!container) RaiseKxError(kClientGotNoMetadata);
    ApplyNewMetaRecord(*engine_, ZipObject(container.get(), CELL_NONE));
  }
  // Asked for again rather than reusing the earlier pointer, so nothing relies on that one still
  // being current after the steps in between.
  TMetaObjectRef* reference = constructor_->GetMetaRef();
  // The engine uses the constructor's object without owning it. TearDown detaches it before the
  // constructor is freed.
  if (reference && reference->GetMetaObj()) engine_->SetMeta(reference->GetMetaObj(), false);
  constructor_->UpgradeMetadata();
  if (TDeclaration* current = engine_->GetDeclaration())
    TSysLog::WriteFmtTo(kDataStarterLogChannel, kDesignerMetaLine, {current->MetaVersion, current->LastChange});
}

// Needs a built engine with metadata and a constructor. A missing, empty or damaged file leaves
// the current metadata in place and lets the start go on.
void TDataStarter::ApplyAutoMetaFile() {
  const std::string file = AutoMetaFile();
  if (!FileExists(file)) return;
  TCellPtr container;
  std::string uid;
  try {
    container.reset(TFileMetaDeclKeeper::LoadContainerFromFile(file));
    if (!container) return;
    // Reading the declaration yields the UID and also shows that the container can be parsed
    // before anything is applied.
    uid = TomDeclarationKeeper::ReadFromContainer(container.get())->MetaUID;
  } catch (const std::exception& e) {
    TSysLog::WriteFmtTo(kDataStarterLogChannel, kAutoMetaDamaged, {std::string(e.what())});
    return;
  }
  // The file is not removed after use, so without this comparison it would be applied again at
  // every start.
  if (uid == engine_->GetMetaVersion()) {
    StarterLog(kAutoMetaSameVersion);
    return;
  }
  // Outside the try block on purpose of control flow: an error while applying reaches the caller
  // and fails the start, unlike a damaged file.
  ApplyNewMetaRecord(*engine_, ZipObject(container.get(), CELL_NONE));
  // The constructor is attached again so that it works on the metadata object the engine holds
  // after the change.
  constructor_->AttachMetaObj(engine_->DataEngine->MetaRef()->GetMetaObj(), false);
  TSysLog::WriteFmtTo(kDataStarterLogChannel, kAutoMetaApplied, {file});
}

// ---- garbage ----

void TDataStarter::TrimErrorFolder(const std::string& folder, int32_t limit) {
  TKxFileScaner scaner;
  scaner.RootFolder = folder;
  scaner.FileMask = std::string(kErrorFileMask);
  scaner.Scan();
  const TStringVector& files = scaner.Result();
  // A negative limit counts as 0, which deletes every matching file.
  const size_t keep = static_cast<size_t>(std::max(limit, 0));
  // Also guards the unsigned subtraction below: 3 files with a limit of 5 would wrap to a huge
  // count. With 7 files and a limit of 5, the first two are deleted.
  if (files.size() <= keep) return;
  // The listing is sorted by name: the first ones go.
  for (size_t i = 0; i < files.size() - keep; ++i) DeleteFile(files[i]);
}

void TDataStarter::CleanGarbage(uint8_t submode) {
  TLongJob job(kCleanGarbageJobID, kCleanGarbageJobCaption, 0, 0, 0);
  try {
    const TKxGlobalInfo& info = GetGlobalInfo();
    const int64_t sizeMax = info.LogFilesSizeMax();
    // The tail to keep is capped by the size limit: settings of 20 and 10 give 10.
    const int64_t keep = std::min<int64_t>(info.LogFilesSizeTrunc(), sizeMax);
    TKxFileScaner logs;
    logs.RootFolder = GetStartDir();
    logs.FileMask = "*.log";
    logs.Scan();
    for (const std::string& file : logs.Result()) {
      // Caught per file, so one log that cannot be shortened does not keep the others from being
      // handled.
      try {
        TruncateFileToTail(file, keep, sizeMax);
      } catch (const std::exception& e) {
        StarterLog(e.what());
      }
    }
    const int32_t limit = info.ErrorsFilesLimit();
    const std::string errors = ExpandFromStartDir(kErrorsFolder);
    try {
      TrimErrorFolder(errors, limit);
    } catch (const std::exception& e) {
      StarterLog(e.what());
    }
    TKxFileScaner folders;
    folders.RootFolder = errors;
    folders.CollectFiles = false;
    folders.CollectFolders = true;
    folders.Scan();
    // The limit applies to each folder separately. A failure here goes to the outer catch, which
    // skips the remaining folders and the socket optimization.
    for (const std::string& folder : folders.Result()) TrimErrorFolder(folder, limit);
    // The method is public and may be called on a stopped starter, which has no constructor.
    if (submode == kDesignerSubmode && info.DoSocketOptimization() && constructor_) {
      TLongJob optimization(kSocketOptimizationJobID, kSocketOptimizationJobCaption, 0, 0, 0);
      constructor_->OptimizeSockets();
    }
  } catch (const std::exception& e) {
    StarterLog(kCleanGarbageFailed);
    StarterLog(e.what());
  }
}

// ---- the unit ----

TDataStarter* DataStarter() { return gDataStarter; }

void RegisterDataStarter(TStartup& startup) {
  startup.Start(
      std::string(kDataStarterLogChannel), [] { gDataStarter = new TDataStarter(); },
      [] {
        // The destructor stops a running starter while gDataStarter still points to it; the
        // pointer is cleared afterwards.
        delete gDataStarter;
        gDataStarter = nullptr;
      });
}

}  // namespace kx
