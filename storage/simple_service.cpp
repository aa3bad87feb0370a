/*
 * Gives many readers and one writing thread at a time a consistent view of a single object store.
 * A state looks either at the committed data, through the cache, or at the newest applied but
 * unwritten changes, its base. Applying a write state stores its changes at once if nobody holds
 * an older view; otherwise they join a queue linked by base_ and nextPending_, which ending states
 * flush oldest first. Nested states pass their changes to a carrier instead. serviceLock_ is taken
 * again by methods already holding it, and comes before stateListLock_ and cacheLock_. Starting
 * first brings journal and store to the same version.
 */
#include "storage/simple_service.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/file_services.h"
#include "platform/scope_exit.h"
#include "storage/file_store.h"
#include "storage/unitary_files.h"
#include "storage/unitary_store.h"

namespace kx::simple_service {

// ---- TReentrantLock ----

void TReentrantLock::Enter() {
  std::unique_lock lock(lock_);
  const auto me = std::this_thread::get_id();
  // The owning thread passes straight through and only deepens depth_, which lets one thread nest
  // write states; other threads wait until depth_ is back to 0.
  free_.wait(lock, [&] { return depth_ == 0 || owner_ == me; });
  owner_ = me;
  ++depth_;
}

void TReentrantLock::Leave() {
  std::lock_guard lock(lock_);
  // Only the Leave matching the outermost Enter frees the lock; a call at depth 0 changes nothing.
  if (depth_ > 0 && --depth_ == 0) {
    owner_ = {};
    free_.notify_all();
  }
}

// ---- Accesses ----

void TReadObjAccess::MakeWritable() { RaiseKxError(kReadStateNotModifiable); }

// Gives back the cache use taken by TReadState::GetObj or Rebind and destroys the access, so the
// caller's pointer is dead afterwards.
void TReadObjAccess::Close() {
  Service->CacheRelease(ID);
  delete this;
}

// Gives the content back to where it came from: closes the carrier's access, releases the cache
// use or frees the private copy. It ends as an own copy holding null, so a second call does
// nothing.
void TWriteObjAccess::ReleaseHeld() {
  switch (Source) {
    case asCarrier:
      if (Borrowed) Borrowed->Close();
      break;
    case asCache:
      Service->CacheRelease(ID);
      break;
    case asOwnCopy: {
      PObject o = Object;
      if (o) FreeObject(o);
      break;
    }
  }
  Object = nullptr;
  Borrowed = nullptr;
  Source = asOwnCopy;
}

// Takes ownership of object, which must not be the container already held, since that one is
// released first.
void TWriteObjAccess::HoldOwn(PObject object) {
  ReleaseHeld();
  Object = object;
  Source = asOwnCopy;
}

// Copy on write: the shared container is copied before it is given back, and later calls return at
// once. Pointers to the old content must be fetched again. A null object stays null but counts as
// owned from here on.
void TWriteObjAccess::MakeWritable() {
  std::lock_guard lock(Service->serviceLock_);
  if (Source == asOwnCopy) return;
  PObject current = GetObject();
  PObject copy = current ? CompactObjectCopy(current) : nullptr;
  HoldOwn(copy);
}

// Unlike a read access, this one stays in its state's map for the next GetObj. Both counters drop
// together; FlushQueue relies on the owner's total to know that nobody is inside a pending state.
void TWriteObjAccess::Close() {
  std::lock_guard lock(Service->serviceLock_);
  if (OpenCount <= 0) RaiseKxError(kObjectAlreadyClosed);
  --OpenCount;
  --Owner->openAccessCount_;
}

// ---- TState ----

TState::~TState() = default;

uint32_t TState::GetNextIDL() {
  std::lock_guard lock(service_->serviceLock_);
  return base_ ? base_->GetNextIDL() : service_->store_->NextIDL;
}

uint32_t TState::GetNextIDO() {
  std::lock_guard lock(service_->serviceLock_);
  return base_ ? base_->GetNextIDO() : service_->store_->NextIDO;
}

// Called from the bodies of the concrete constructors, not from TState. Pending states made by
// ApplyTopLevel skip it, so they are absent from states_.
void TState::Register() {
  std::lock_guard lock(service_->serviceLock_);
  {
    std::lock_guard listLock(service_->stateListLock_);
    service_->states_.push_back(this);
  }
  registered_ = true;
  Init();
}

void TState::Init() {
  // The view is fixed here. With changes waiting, the state depends on the newest of them;
  // otherwise it counts as a holder of the committed data, which keeps the store from being
  // written under it.
  base_ = service_->newestPending_;
  holding_ = true;
  if (base_) ++base_->dependants_;
  else ++service_->committedHolders_;
  ++service_->openStates_;
  version_ = service_->store_->DBVersion;
}

// Undoes the count made in Init exactly once, whichever of Apply, invalidation or End comes first.
// It must run while base_ is still the one counted, so base_ is cleared only afterwards.
void TState::StopHolding() {
  if (!holding_) return;
  holding_ = false;
  if (base_) --base_->dependants_;
  else --service_->committedHolders_;
}

void TState::End(bool flush) {
  if (ended_) return;
  std::lock_guard lock(service_->serviceLock_);
  // May raise for objects still open. Nothing has changed by then and ended_ is still false, so
  // the destructors can zero the open counts and call End again.
  CheckClosedOnEnd();
  ended_ = true;
  FreeAccesses();
  if (registered_) {
    std::lock_guard listLock(service_->stateListLock_);
    auto& list = service_->states_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  --service_->openStates_;
  StopHolding();
  base_ = nullptr;
  // Comes last, because this state's own hold would otherwise block the queue it is trying to
  // write.
  if (flush) service_->FlushQueue();
}

// ---- TReadState ----

TReadState::TReadState(TSimpleService& service) : TState(service) { Register(); }

TReadState::~TReadState() {
  try {
    End(true);
  } catch (const std::exception& e) {
    service_->log_.Write(std::string("~TReadState: ") + e.what());
  }
}

TObjAccess* TReadState::GetObj(uint32_t id) {
  std::lock_guard lock(service_->serviceLock_);
  // With a base, the access belongs to the pending state and its Close only lowers counters;
  // without one, the caller gets a fresh access that deletes itself on Close.
  if (base_) return base_->GetObj(id);
  auto access = std::make_unique<TReadObjAccess>(id, *service_);
  access->Object = service_->CacheGet(id);
  return access.release();
}

bool TReadState::Rebind(TObjAccess& access, uint32_t id) {
  // A read state's base is set when it is made and dropped when it ends, both by its user: it is read
  // here without the service lock, and a state without one reads the cache alone, under its lock.
  if (base_ || ended_ || access.Service != service_ || typeid(access) != typeid(TReadObjAccess)) return false;
  std::lock_guard cacheLock(service_->cacheLock_);
  // The new object is acquired before the old one is released, so rebinding to the same ID never
  // lets its use drop to none. If the release raises, the new use is given back and the access is
  // unchanged.
  PObject object = service_->cache_->Get(id);
  try {
    service_->cache_->Release(access.ID);
  } catch (...) {
    service_->cache_->Release(id);
    throw;
  }
  access.ID = id;
  access.Object = object;
  return true;
}

// ---- TCustomWriteState ----

TCustomWriteState::~TCustomWriteState() {
  if (ended_) return;
  // A pending state written by the flush, or a state whose end failed: force the end.
  try {
    // No flush is asked for: FlushQueue deletes the states it has written and walks on through the
    // queue itself.
    End(false);
  } catch (const std::exception& e) {
    service_->log_.Write(std::string("~TCustomWriteState: ") + e.what());
    std::lock_guard lock(service_->serviceLock_);
    for (auto& [id, a] : accesses_) a->OpenCount = 0;
    End(false);
  }
}

void TCustomWriteState::Init() {
  TState::Init();
  TakeCounters();
  // The version these changes will have once written: with the store at 7 and nothing waiting it
  // is 8, and a state opened over that pending 8 gets 9.
  version_ = (base_ ? base_->version_ : service_->store_->DBVersion) + 1;
}

// The nearest view wins: the carrier, then the base, then the store. Starting from the carrier's
// counters keeps a nested state from reissuing identifiers the carrier has handed out but not
// applied.
void TCustomWriteState::TakeCounters() {
  if (carrier_) {
    nextIDO_ = carrier_->nextIDO_;
    nextIDL_ = carrier_->nextIDL_;
  } else if (base_) {
    nextIDO_ = base_->nextIDO_;
    nextIDL_ = base_->nextIDL_;
  } else {
    nextIDO_ = service_->store_->NextIDO;
    nextIDL_ = service_->store_->NextIDL;
  }
}

// Set the carrier before the first GetObj, because accesses already in the map keep the source
// they were filled from.
void TCustomWriteState::SetCarrier(TCustomWriteState* carrier) {
  std::lock_guard lock(service_->serviceLock_);
  carrier_ = carrier;
  TakeCounters();
}

// Returns the state's single access for an ID, filling it on first use from carrier, base, store
// or cache. The entry joins the map only once its content has been obtained, so a failed read
// leaves nothing behind.
TWriteObjAccess& TCustomWriteState::FindOrCreate(uint32_t id) {
  auto it = accesses_.find(id);
  if (it != accesses_.end()) return *it->second;
  auto access = std::make_unique<TWriteObjAccess>(id, *service_, *this);
  if (carrier_) {
    TObjAccess* from = carrier_->GetObj(id);
    // The carrier's access stays open while borrowed, so the carrier can neither apply nor roll
    // back until this state lets go.
    access->Borrowed = static_cast<TWriteObjAccess*>(from);
    access->Source = asCarrier;
  } else if (base_) {
    TObjAccess* from = base_->GetObj(id);
    access->Object = from->GetObject() ? CompactObjectCopy(from->GetObject()) : nullptr;
    access->Source = asOwnCopy;
    // Closed at once because the content was copied; an access left open would keep the base from
    // being written. The copy counts as own, so Apply carries it along even if it was only read.
    from->Close();
  } else if (auto* temp = dynamic_cast<TTempState*>(this); temp && !temp->Valid()) {
    // An invalidated temporary state holds no data: it reads a copy, so that the cache never has an
    // object in use that a write is about to replace.
    access->Object = service_->store_->ReadObject(id).release();
    access->Source = asOwnCopy;
  } else {
    access->Object = service_->CacheGet(id);
    access->Source = asCache;
  }
  return *accesses_.emplace(id, std::move(access)).first->second;
}

TObjAccess* TCustomWriteState::GetObj(uint32_t id) {
  std::lock_guard lock(service_->serviceLock_);
  TWriteObjAccess& a = FindOrCreate(id);
  // A deletion hides the object from this state and from those reading through it, until TakeOver
  // puts new content under the same ID.
  if (a.Deleted) RaiseKxError(kObjectDeletedInState);
  ++a.OpenCount;
  ++openAccessCount_;
  return &a;
}

// Takes ownership of object and replaces whatever the access held, also reviving a deleted ID.
// PutObj hands in a copy, so its caller keeps the original.
void TCustomWriteState::TakeOver(uint32_t id, PObject object) {
  std::lock_guard lock(service_->serviceLock_);
  TWriteObjAccess* a;
  auto it = accesses_.find(id);
  if (it != accesses_.end()) {
    a = it->second.get();
  } else {
    // A new access needs nothing borrowed: the container given is its content.
    a = accesses_.emplace(id, std::make_unique<TWriteObjAccess>(id, *service_, *this)).first->second.get();
  }
  a->HoldOwn(object);
  a->Deleted = false;
  if (IsObjectID(id)) {
    // An ID chosen by the caller pushes the counter past itself, so NewID does not issue it again:
    // putting object 150 beyond the last used one makes the next 151. For lists the counter moves
    // down, to id - 1.
    if (IDIndexAbove(id, LastUsedID(true, nextIDO_))) nextIDO_ = id + 1;
  } else if (IDIndexAbove(id, LastUsedID(false, nextIDL_))) {
    nextIDL_ = id - 1;
  }
}

void TCustomWriteState::PutObj(uint32_t id, const TCell* object) { TakeOver(id, CompactObjectCopy(object)); }

void TCustomWriteState::DeleteObj(uint32_t id) {
  std::lock_guard lock(service_->serviceLock_);
  auto it = accesses_.find(id);
  TWriteObjAccess* a;
  if (it != accesses_.end()) {
    a = it->second.get();
    if (a->OpenCount > 0) RaiseKxError(kObjectStillInUse);
  } else {
    // An object never read still gets an entry: the deletion mark is what carries the delete on to
    // the carrier or the store.
    a = accesses_.emplace(id, std::make_unique<TWriteObjAccess>(id, *service_, *this)).first->second.get();
  }
  a->ReleaseHeld();
  a->Deleted = true;
}

uint32_t TCustomWriteState::NewID(uint8_t kind) {
  std::lock_guard lock(service_->serviceLock_);
  uint32_t id;
  if (kind == 1) id = nextIDO_++;
  else id = nextIDL_--;
  // Object IDs rise and list IDs fall, so the ranges close in on each other. With counters 10 and
  // 12, NewID(1) returns 10; the next call would bring both to 12 and raises.
  if (nextIDO_ >= nextIDL_) RaiseKxError(kIdentifiersExhausted);
  return id;
}

// Logs every open object with its count before raising, so that one failure names all the holders.
void TCustomWriteState::CheckClosed() {
  bool open = false;
  for (const auto& [id, a] : accesses_) {
    if (a->OpenCount <= 0) continue;
    if (!open) service_->log_.Write("Не все объекты освобождены: "_cp);
    open = true;
    service_->log_.WriteFmt("IDO=%d, Count=%d", {id, a->OpenCount});
  }
  if (open) RaiseKxError(kNotAllObjectsReleased);
}

void TCustomWriteState::Rollback() {
  std::lock_guard lock(service_->serviceLock_);
  CheckClosed();
  accesses_.clear();
  // Identifiers issued since the state began are forgotten too, and NewID may issue them again.
  TakeCounters();
}

void TCustomWriteState::Apply() {
  if (carrier_) ApplyNested();
  else ApplyTopLevel();
}

void TCustomWriteState::ApplyNested() {
  std::lock_guard lock(service_->serviceLock_);
  CheckClosed();
  for (auto& [id, a] : accesses_)
    if (a->Deleted) carrier_->DeleteObj(id);
  for (auto& [id, a] : accesses_) {
    if (a->Deleted || a->Source != asOwnCopy) continue;
    PObject own = a->Object;
    a->Object = nullptr;  // given up to the carrier
    carrier_->TakeOver(id, own);
  }
  accesses_.clear();
  // The carrier takes the nested counters as they stand, including identifiers that were issued
  // but not used in the applied objects.
  carrier_->nextIDO_ = nextIDO_;
  carrier_->nextIDL_ = nextIDL_;
}

void TCustomWriteState::ApplyTopLevel() {
  std::lock_guard lock(service_->serviceLock_);
  CheckClosed();
  // The state's own hold goes first, or it would count among the committed holders and force its
  // changes into the queue. With one reader open, the count falls from 2 to 1 and the changes
  // wait; when that reader ends, it reaches 0 and they are written.
  StopHolding();
  // Changes wait while any state looks at the committed data or older changes still wait (they go to
  // the store in the order applied).
  if (base_ || service_->committedHolders_ > 0 || service_->newestPending_) {
    std::unique_ptr<TCustomWriteState> pending(new TCustomWriteState(*service_));
    // Only the changes wait; objects borrowed unchanged are given back (a newer view than theirs may
    // reach the store first).
    for (auto& [id, a] : accesses_) {
      if (!a->Deleted && a->Source != asOwnCopy) continue;
      // Closing an access lowers its owner's count, so the owner has to follow the move.
      a->Owner = pending.get();
      pending->accesses_.emplace(id, std::move(a));
    }
    accesses_.clear();
    // Linked without raising dependants_, so a queued successor does not keep its predecessor from
    // being written; dependants_ counts just the states that look through it.
    pending->base_ = service_->newestPending_;
    pending->nextIDO_ = nextIDO_;
    pending->nextIDL_ = nextIDL_;
    pending->version_ = version_;
    pending->pending_ = true;
    // Matched by the decrement in End when the pending state is destroyed.
    ++service_->openStates_;
    if (service_->newestPending_) service_->newestPending_->nextPending_ = pending.get();
    service_->newestPending_ = pending.release();
  } else {
    WriteToStore();
    accesses_.clear();
  }
}

// Callers make sure that nobody holds the committed data. Deleted objects and own copies with
// content go to the store; borrowed or null entries are skipped.
void TCustomWriteState::WriteToStore() {
  TCustomDataStore& store = *service_->store_;
  store.BeginWrite();
  for (auto& [id, a] : accesses_) {
    if (a->Deleted) {
      store.DeleteObject(id);
    } else if (a->Source == asOwnCopy && a->Object) {
      WriteObjectVersioned(store, id, a->Object);
    } else {
      continue;
    }
    std::lock_guard cacheLock(service_->cacheLock_);
    // Dropped so that the next read fetches the new version. This access gave up its own cache use
    // when it became an own copy or was deleted.
    service_->cache_->Remove(id);
  }
  store.Commit();
  store.NextIDO = nextIDO_;
  store.NextIDL = nextIDL_;
}

void ApplyAndFree(std::unique_ptr<TCustomWriteState> state) {
  // Destroying the state matters as much as applying it: its End is what tries to write the queue.
  // If Apply raises, the parameter still frees the state.
  state->Apply();
  state.reset();
}

// ---- TWriteState ----

TWriteState::TWriteState(TSimpleService& service) : TCustomWriteState(service) {
  // Held for the whole life of the state, so a second writing thread waits here until the first
  // one's state is destroyed. It comes before Register, so that the view includes what the
  // previous writer applied.
  service.writerLock_.Enter();
  try {
    Register();
  } catch (...) {
    // A constructor that raises never reaches ~TWriteState, so the lock is given back here.
    service.writerLock_.Leave();
    throw;
  }
}

// The nested state enters writerLock_ a second time on the same thread. If SetCarrier raises, the
// delegated constructor has already finished, so the destructor runs and leaves the lock.
TWriteState::TWriteState(TWriteState& carrier) : TWriteState(carrier.Service()) { SetCarrier(&carrier); }

TWriteState::~TWriteState() {
  try {
    End(true);
  } catch (const std::exception& e) {
    service_->log_.Write(std::string("~TWriteState: ") + e.what());
    {
      std::lock_guard lock(service_->serviceLock_);
      for (auto& [id, a] : accesses_) a->OpenCount = 0;
    }
    End(true);
  }
  // Left after the flush, so the next writer starts from the state of the queue that this one
  // leaves.
  service_->writerLock_.Leave();
}

void TWriteState::SetCarrier(TCustomWriteState* carrier) {
  if (carrier && !dynamic_cast<TWriteState*>(carrier)) RaiseKxError(kCarrierClassMismatch);
  TCustomWriteState::SetCarrier(carrier);
}

void TWriteState::Apply() {
  TCustomWriteState::Apply();
  // Temporary states may be what made the changes wait. Giving up their holds here lets the flush
  // at this state's end write the queue. A nested Apply reaches only the carrier and leaves them
  // alone.
  if (!carrier_) service_->InvalidateTempStates();
}

// ---- TTempState ----

TTempState::TTempState(TSimpleService& service) : TCustomWriteState(service) { Register(); }

TTempState::TTempState(TTempState& carrier) : TTempState(carrier.Service()) { SetCarrier(&carrier); }

TTempState::~TTempState() {
  try {
    End(true);
  } catch (const std::exception& e) {
    service_->log_.Write(std::string("~TTempState: ") + e.what());
    {
      std::lock_guard lock(service_->serviceLock_);
      for (auto& [id, a] : accesses_) a->OpenCount = 0;
    }
    End(true);
  }
}

void TTempState::SetCarrier(TCustomWriteState* carrier) {
  if (carrier && !dynamic_cast<TTempState*>(carrier)) RaiseKxError(kCarrierClassMismatch);
  TCustomWriteState::SetCarrier(carrier);
}

void TTempState::Apply() {
  if (!carrier_) RaiseKxError(kTopTempApply);
  TCustomWriteState::Apply();
}

// Locks nest. InvalidateTempStates passes over a locked state, which thus keeps its view and its
// hold on the data. Unlock does not invalidate it later for an Apply it missed; the next one will.
void TTempState::Lock() {
  std::lock_guard lock(service_->serviceLock_);
  ++lockCount_;
}

void TTempState::Unlock() {
  std::lock_guard lock(service_->serviceLock_);
  if (lockCount_ <= 0) RaiseKxError(kStateNotLocked);
  --lockCount_;
}

void TTempState::SetValid(bool valid) {
  std::lock_guard lock(service_->serviceLock_);
  valid_ = valid;
  // Raises if objects are still open, which is why InvalidateTempStates checks the open count
  // beforehand.
  if (!valid) Rollback();
}

// ---- TSimpleService ----

TSimpleService::~TSimpleService() {
  if (store_ || journal_) Shutdown();
}

void TSimpleService::LogVersions() {
  log_.Write("===================================================================");
  log_.Write("Персональный сервис собирается отбросить последние версии данных..."_cp);
  log_.Write(std::string("Версия транзакций: "_cp) + std::to_string(journal_->LastID()));
  log_.Write(std::string("Версия данных: "_cp) + std::to_string(store_->DBVersion));
}

void TSimpleService::Start() {
  // Taken before anything is opened, since OpenStores may cut, split or delete files in the
  // folder. A failed start drops whatever was opened and releases it, so Start can be called
  // again.
  folderLock_.Acquire(ExtractFilePath(DataPath), true);
  try {
    OpenStores();
  } catch (...) {
    cache_.reset();
    store_.reset();
    journal_.reset();
    reexec_.reset();
    folderLock_.Release();
    throw;
  }
}

// Brings store and journal to one version. Store 12 with journal 11 is cut to 11; with journal 9
// it is cut only if CanMultiCut is set. Store 9 with journal 12 moves records 10 to 12 into the
// re-execution file.
void TSimpleService::OpenStores() {
  journal_ = std::make_unique<TUnitaryTransactStore>(JournalPath);
  switch (params_.StoreKind) {
    case 1: store_ = std::make_unique<TUnitaryStore>(DataPath); break;
    case 2: store_ = std::make_unique<TFileStore>(DataPath); break;
    default: RaiseCaseOutOfRange("SimpleStoreKind");
  }
  const uint32_t last = journal_->LastID();
  if (last < store_->DBVersion) {
    if (store_->DBVersion - last == 1) {
      LogVersions();
      log_.Write("Откидывается одно состояние данных"_cp);
      // The first state alone, its journal record never written (killed in between): the store goes
      // back to empty, which is what a cut to the version before it means (a cut to 0 restricts nothing).
      if (last == 0) store_->Clear(NoProgress());
      else store_->CutToVersion(last, NoProgress());
    } else if (!params_.CanMultiCut) {
      LogVersions();
      log_.Write("Решение не может быть принято автоматически, выход"_cp);
      RaiseKxError(kMultiCutRefused);
    } else {
      LogVersions();
      log_.Write("Опасная операция для данных.... начинается"_cp);
      store_->CutToVersion(last, NoProgress());
      log_.Write("Опасная операция для данных.... завершена"_cp);
    }
  }
  if (journal_->LastID() > store_->DBVersion) {
    LogVersions();
    log_.Write("Подготовка к малому переисполнению"_cp);
    SplitJournalFrom(store_->DBVersion + 1);
  }
  if (FileExists(ReexecPath)) {
    uint32_t first = 0, last = 0;
    const uint32_t next = journal_->LastID() + 1;
    try {
      reexec_ = std::make_unique<TUnitaryTransactStore>(ReexecPath);
      first = reexec_->FirstID();
      last = reexec_->LastID();
    } catch (const std::exception& e) {
      // A first or last record cut short or with a forged length: the file is named, and stays.
      RaiseKxErrorFmt("Журнал переисполнения %s не читается (первая или последняя запись обрезана или неверной длины): %s"_cp,
                      {ReexecPath, std::string(e.what())});
    }
    // Valid when it starts at 1 or right after the journal; one whose replay a crash cut short still
    // holds the next transaction (its replayed records are passed over when it is read).
    if (first != 1 && !(first <= next && next <= last)) {
      reexec_.reset();
      DeleteFile(ReexecPath);
    }
  }
  if (params_.ClearTrans) journal_->CompactJournal(NoProgress());
  // Checked after every repair and after compaction, so the service does not start on a mismatch.
  if (journal_->LastID() != store_->DBVersion) {
    LogVersions();
    RaiseKxError(kVersionsDiffer);
  }
  store_->Optimize(NoProgress());
  TCustomDataStore* store = store_.get();
  // The loader keeps a bare pointer to the store, so the cache has to be destroyed before the
  // store, as Shutdown and a failed Start do.
  cache_ = std::make_unique<TDATAdvCache>([store](uint32_t id) { return store->ReadObject(id); });
}

void TSimpleService::SplitJournalFrom(uint32_t version) {
  const std::string newName = TempFileName(ReexecPath);
  DeleteIfExists(newName);
  {
    TUnitaryTransactStore surplus(newName);
    uint32_t id = 0, last = 0;
    while (journal_->NextRecord(id)) {
      if (id < version) continue;
      surplus.AppendTransaction(id, journal_->CurrentRecord(), false);
      last = id;
    }
    // A re-execution cut short by a crash keeps what it had not replayed yet.
    if (FileExists(ReexecPath)) {
      TUnitaryTransactStore older(ReexecPath);
      for (id = 0; older.NextRecord(id);)
        if (id > last) surplus.AppendTransaction(id, older.CurrentRecord(), false);
    }
  }
  // The surplus is in place before the journal loses it: a crash in between only repeats the split.
  if (FileExists(ReexecPath)) DeleteFile(ReexecPath);
  if (!RenameFile(newName, ReexecPath))
    log_.Write("Не удалось сформировать файл переисполнения... переисполнения не будет"_cp);
  journal_->TruncateAfter(version - 1);
}

void TSimpleService::Shutdown() {
  {
    std::lock_guard lock(serviceLock_);
    if (openStates_ > 0) log_.Write("SimpleDataServiceShutdown: есть незакрытые состояния"_cp);
  }
  // Pending states still queued are written: their changes were applied.
  try {
    std::lock_guard lock(serviceLock_);
    // WriteToStore needs the store, which is missing if the start did not get that far. While a
    // state still holds the committed data, the queue is left unwritten.
    if (committedHolders_ == 0 && store_) FlushQueue();
  } catch (const std::exception& e) {
    log_.Write(std::string("SimpleDataServiceShutdown: ") + e.what());
  }
  cache_.reset();
  store_.reset();
  journal_.reset();
  reexec_.reset();
  folderLock_.Release();
}

std::vector<TCustomWriteState*> TSimpleService::PendingQueue() {
  std::lock_guard lock(serviceLock_);
  std::vector<TCustomWriteState*> queue;
  // Walks from newest to oldest and inserts at the front, so the result is in the order applied.
  // The pointers last only until the next flush.
  for (TCustomWriteState* p = newestPending_; p; p = p->base_) queue.insert(queue.begin(), p);
  return queue;
}

// Writes pending states oldest first and stops at the first one still looked at. If the second of
// three has a dependant, just the first is written; the third waits although it is free, because
// order must hold.
void TSimpleService::FlushQueue() {
  std::lock_guard lock(serviceLock_);
  if (flushing_ || !newestPending_ || committedHolders_ > 0) return;
  flushing_ = true;
  // Resets the flag even when a write raises; the state being written then stays in the queue for
  // a later flush.
  auto done = ScopeExit([&] { flushing_ = false; });
  TCustomWriteState* oldest = newestPending_;
  int steps = 0;
  while (oldest->base_) {
    oldest = oldest->base_;
    ++steps;
  }
  if (steps > 100) log_.WriteFmt("Длина очереди НЕпримененных состояний = %d"_cp, {steps});
  while (oldest && oldest->dependants_ == 0 && oldest->openAccessCount_ == 0) {
    oldest->WriteToStore();
    TCustomWriteState* next = oldest->nextPending_;
    // Unlinked before the delete, so nothing in the queue points at freed memory. Once its base is
    // gone, the next state reads through the cache, where the changes just written are now
    // visible.
    if (next) next->base_ = nullptr;
    else newestPending_ = nullptr;
    delete oldest;
    oldest = next;
  }
}

void TSimpleService::InvalidateTempStates() {
  std::lock_guard lock(serviceLock_);
  std::vector<TTempState*> temps;
  {
    // Newest first, so that nested states give back what they borrowed before their carriers roll back.
    std::lock_guard listLock(stateListLock_);
    // The candidates are gathered under the list lock and rolled back after it is released;
    // serviceLock_, held throughout, keeps them from ending in between.
    for (auto it = states_.rbegin(); it != states_.rend(); ++it)
      if (auto* t = dynamic_cast<TTempState*>(*it); t && !t->IsLocked() && t->Valid()) temps.push_back(t);
  }
  for (TTempState* t : temps) {
    // A state whose objects are still open keeps its view: rolling it back would pull them from under
    // their holders. The applied changes are not undone by it.
    if (t->openAccessCount_ > 0) {
      log_.WriteFmt("Временное состояние с открытыми объектами (%d) не сброшено"_cp, {t->openAccessCount_});
      continue;
    }
    t->StopHolding();
    // An invalid state no longer sees through its base, which may be written and freed before it.
    t->base_ = nullptr;
    t->SetValid(false);
  }
}

// Each use obtained here has to be matched by one CacheRelease.
PObject TSimpleService::CacheGet(uint32_t id) {
  std::lock_guard lock(cacheLock_);
  return cache_->Get(id);
}

void TSimpleService::CacheRelease(uint32_t id) {
  std::lock_guard lock(cacheLock_);
  cache_->Release(id);
}

// Holding serviceLock_ throughout keeps store, journal and state figures consistent. Before a
// start or after a shutdown the matching fields keep their initial values. Pending states are not
// listed; they show only through the states based on them.
TSimpleServiceStatistic TSimpleService::Statistic() {
  TSimpleServiceStatistic st;
  std::lock_guard lock(serviceLock_);
  if (cache_) {
    std::lock_guard cacheLock(cacheLock_);
    st.CacheUses = cache_->UseCounter;
    st.CachedObjects = cache_->Count();
    st.CacheMemory = cache_->MemorySize();
    st.CacheIndexMemory = cache_->IndexMemory();
  }
  if (store_) {
    st.ObjectsWritten = store_->ObjectsWritten;
    st.BytesWritten = store_->BytesWritten;
    st.NextIDO = store_->NextIDO;
    st.NextIDL = store_->NextIDL;
    st.DBVersion = store_->DBVersion;
  }
  if (journal_) {
    st.JournalRecords = journal_->RecordsAppended;
    st.JournalBytes = journal_->BytesAppended;
    st.JournalLastID = journal_->LastAppendedID;
  }
  std::lock_guard listLock(stateListLock_);
  for (TState* s : states_) {
    TSimpleStateStatistic r;
    r.ClassName = dynamic_cast<TTempState*>(s)    ? "TTempState"
                  : dynamic_cast<TWriteState*>(s) ? "TWriteState"
                                                  : "TReadState";
    r.NextIDO = s->GetNextIDO();
    r.NextIDL = s->GetNextIDL();
    r.Version = s->Version();
    r.UseCount = s->Dependants();
    st.States.push_back(std::move(r));
  }
  return st;
}

// Shares serviceLock_ with Statistic, so the journal counters are not read in the middle of an
// append. The journal must be open.
void TSimpleService::AppendTransaction(uint32_t id, const TCell* record, bool noFlush) {
  std::lock_guard lock(serviceLock_);
  journal_->AppendTransaction(id, record, noFlush);
}

}  // namespace kx::simple_service
