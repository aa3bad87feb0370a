/*
 * Gives callers versioned views of the stored objects: readers stay on the data version they
 * opened at while one write state at a time prepares the next. A lookup finds an object's first
 * cell, walks its chain of editions (FPE back, FNE on) to the newest one the view may see, and in
 * a write or temporary state hangs an own edition after it. Applying a top-level write state
 * stamps its version on the editions and queues them for writing, its close makes them current,
 * and absorption later turns them into base cells.
 */
#include "storage/service_states.h"

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/clock.h"
#include "platform/stack.h"
#include "storage/custom_store.h"
#include "storage/service_control.h"
#include "storage/service_errors.h"

namespace kx::control_access {

namespace {

int ThreadId() { return platform::CurrentThreadId(); }

void StatesLog(std::string_view text) { TSysLog::WriteTo(kControlAccessLogChannel, text); }

// Runs a cleanup step of a destructor: an error is logged, never thrown on.
template <class F>
void InDestructor(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    StatesLog(std::string("Ошибка при уничтожении состояния: "_cp) + e.what());
  }
}

// Takes an edition out of its object's chain of editions, joining its neighbours (a newer edition of
// another state may have been linked after it). Returns the previous edition when its next edition
// changed (it may now belong in a chain of the table), else none.
TObjAccess* UnlinkEdition(TControlAccessTable& cells, TObjAccess& cell) {
  TObjAccess* prev = cells.Ref(cell.FPE);
  TObjAccess* next = cells.Ref(cell.FNE);
  // Both directions are tested before they are changed, because a link can be one-way: a temporary
  // state's top-level edition points back to a committed one that does not point to it. In that
  // case the committed one is left alone and the result is null.
  const bool relinked = prev && prev->FNE == cell.GetIndex();
  if (relinked) prev->FNE = cell.FNE;
  if (next && next->FPE == cell.GetIndex()) next->FPE = cell.FPE;
  cell.FNE = 0;
  return relinked ? prev : nullptr;
}

}  // namespace

// ---- writer lock ----

void TWriterLock::Acquire() {
  platform::TMutexLock hold(lock_);
  // A thread that asks for the lock it already holds would wait for itself forever, so it gets an
  // error instead.
  if (held_ && owner_ == std::this_thread::get_id()) ServiceInfo(kWriterTwice);
  while (held_) free_.Wait(hold);
  held_ = true;
  owner_ = std::this_thread::get_id();
}

void TWriterLock::Release() {
  {
    platform::TMutexLock hold(lock_);
    held_ = false;
    owner_ = std::thread::id();
  }
  free_.NotifyOne();
}

bool TWriterLock::HeldByMe() const {
  platform::TMutexLock hold(lock_);
  return held_ && owner_ == std::this_thread::get_id();
}

// ---- state table ----

TStateTable::~TStateTable() = default;

void TStateTable::Init(uint16_t n, TServiceControl* control) {
  platform::TCriticalSectionGuard guard(lock_);
  // A write state needs a SID besides the base one: with N = 1 the test Count >= N would hold from
  // the start and no write state could open.
  if (n < 2) n = 2;
  control_ = control;
  N = n;
  records_.clear();
  records_.resize(static_cast<size_t>(n) + 1);
  Count = 1;
  Base = Last = 1;
  Transact = 0;
  QueueFirst = QueueLast = 0;
  TransactWaitedCnt = 0;
  AbsorpWaited = false;
  TStateRec& r = records_[1];
  r.LastObjIDO = PrevID(kIdKindObject, control->GetNextIDO());
  r.LastListIDO = PrevID(kIdKindList, control->GetNextIDL());
  r.DBVer = control->GetDBVersion();
  FreeSlot.SetEvent();
}

TStateRec& TStateTable::Rec(int32_t sid) {
  if (sid < 1 || sid > N)
    ServiceError(Format("%d: Некорректный SID! = %d"_cp, {ThreadId(), sid}), secBadSID);
  return records_[static_cast<size_t>(sid)];
}

void TStateTable::UpdateFreeSlot() {
  if (Count < N) FreeSlot.SetEvent();
  else FreeSlot.ResetEvent();
}

void TStateTable::Close() {
  platform::TCriticalSectionGuard guard(lock_);
  if (records_.empty()) return;
  TStateRec& b = Rec(Base);
  if (Base != Last || b.StCount > 0 || (b.Temps && b.Temps->Count() > 0) || b.Writer || Transact != 0 ||
      QueueFirst != QueueLast)
    throw EKxService(std::string(kOpenStatesAtClose), secInfo);
  records_.clear();
}

void TStateTable::AbsorpObject(TStaticObjAccess& cell) {
  const uint32_t ido = cell.GetIDO();
  const int32_t oldIndex = control_->GetCellIndex(ido);
  TControlAccessTable& cells = control_->Cells();
  control_->SetCellIndex(ido, cell.TableIndex);
  cell.FStatus = cstBase;
  if (oldIndex == 0 || oldIndex == cell.TableIndex) return;
  TStaticObjAccess& old = *cells.Cell(oldIndex);
  old.FStatus = cstOutside;
  // A written older edition nobody holds goes now; one still referenced or not yet written goes when
  // its last reference or the write manager lets it go.
  if (old.FisStored && old.FCount == 0) {
    cells.RemoveUnused(old);
    cells.FreeCell(old);
  }
}

TStateTableStatistic TStateTable::Statistic() {
  platform::TCriticalSectionGuard guard(lock_);
  TStateTableStatistic st;
  st.Count = static_cast<uint16_t>(Count);
  st.Base = Base;
  st.Last = Last;
  st.Transact = Transact;
  st.AbsorpWaited = AbsorpWaited;
  st.TransactWaitedCnt = TransactWaitedCnt;
  for (int32_t sid = 1; sid <= N && size_t(sid) < records_.size(); ++sid) {
    const TStateRec& r = records_[size_t(sid)];
    st.Records.push_back({r.First, r.StCount, r.LastObjIDO, r.LastListIDO, r.DBVer});
  }
  return st;
}

void TStateTable::AbsorbStates() {
  platform::TCriticalSectionGuard guard(lock_);
  // AbsorpWaited shuts out a second run: the wait below gives up the table lock, and another
  // thread's close may then call in here while this run is still busy with Base.
  if (AbsorpWaited || records_.empty()) return;
  AbsorpWaited = true;
  try {
    // Never past Last: between a write state's Apply and its close new read and temporary states still
    // open on Last, and Base must stay at or before the SID they take.
    while (Base != Last && Rec(Base).StCount <= 0 && Count != 1) {
      TStateRec& base = Rec(Base);
      if (base.Temps && base.Temps->Count() > 0) {
        // With N = 100, temporary states are closed by force only from Count = 99 on. Below that
        // the run ends here, and the last of them to close starts another.
        if (Count < N - 1) break;  // room left: temporary states are left alone
        const uint16_t waitedBase = Base;
        TSignalList* list = base.Temps.get();
        // Being counted as a waiter keeps the list alive while the table lock is off: a Detach
        // that empties it resets Temps only when Waiters() is 0. So list stays valid after the
        // wait, and this run drops it itself.
        list->AddWaiter();
        {
          platform::TCriticalSectionRelease release(lock_);
          list->Event().WaitFor(static_cast<uint32_t>(control_->Params().TempStateWaitTimeout));
        }
        bool locked = false;
        if (Base == waitedBase) {
          while (list->Count() > 0) {
            TTempState* t = static_cast<TTempState*>(list->Items(list->Count() - 1));
            if (t->IsLocked()) {
              locked = true;
              break;
            }
            t->CloseAll();  // leaves the list
          }
        }
        list->RemoveWaiter();
        if (Base != waitedBase) continue;
        if (locked) break;
        base.Temps.reset();
        if (Rec(Base).StCount > 0) break;
      }
      const uint16_t next = static_cast<uint16_t>(NextSID(Base));
      TStateRec& rec = Rec(next);
      {
        TCellLockGuard cellLock(control_->Cells());
        for (int32_t c = rec.First; c != 0;) {
          TStaticObjAccess& cell = *control_->Cells().Cell(c);
          // The cells of the applied states form one chain, the write queue, so FNext runs on into
          // the next state's cells and only the version marks the end. If state 4 (version 8)
          // holds cells 11 and 12 and state 5 (version 9) holds 13, the chain is 11, 12, 13 and
          // absorbing state 4 stops at 13.
          if (cell.GetDBV() != rec.DBVer) break;
          const int32_t following = cell.FNext;
          AbsorpObject(cell);
          c = following;
        }
      }
      base.Temps.reset();
      Base = next;
      --Count;
      control_->WriteManager().Wake();
      UpdateFreeSlot();
    }
  } catch (...) {
    // Left set, the flag would turn every later absorption away and the table would fill up.
    AbsorpWaited = false;
    throw;
  }
  AbsorpWaited = false;
}

// ---- TState ----

TState::TState(TServiceControl* control) : control_(control) {
  if (!control) ServiceInfo("ASC = nil");
  Create();
}

int32_t TState::GetNext(int32_t item) { return control_->Cells().Ref(item)->FNext; }
void TState::SetNext(int32_t item, int32_t next) { control_->Cells().Ref(item)->FNext = next; }
int32_t TState::GetPrev(int32_t item) { return control_->Cells().Ref(item)->FPrev; }
void TState::SetPrev(int32_t item, int32_t prev) { control_->Cells().Ref(item)->FPrev = prev; }

// The caller holds the cell lock, which may be dropped and retaken inside while an object loads.
// GetWorkObject makes the difference between the states: a read state gets the visible edition
// itself, a write or temporary state an edition of its own. Null comes back only when the object
// is unknown and create is false.
TObjAccess* TState::GetCell(uint32_t ido, bool create) {
  TObjAccess* first = GetFirstObjectCell(ido, create);
  if (!first) return nullptr;
  return GetWorkObject(GetVisibleEdition(first));
}

TObjAccess* TState::GetFirstObjectCell(uint32_t ido, bool create) {
  TControlAccessTable& cells = control_->Cells();
  if (const int32_t index = control_->GetCellIndex(ido)) return cells.Cell(index);
  if (control_->ObjExists(ido)) {
    const int32_t index = cells.GetFreeCell();
    TStaticObjAccess& c = *cells.Cell(index);
    c.FStatus = cstBase;
    // The cell is entered in the DAT before the load, because the load drops the cell lock.
    // Another thread asking for the same ID then finds this cell in camLoading and waits for it
    // instead of reading the object a second time.
    control_->SetCellIndex(ido, index);
    try {
      LoadObjectFromFile(ido, &c);
    } catch (...) {
      c.FStatus = cstOutside;
      if (control_->GetCellIndex(ido) == index) control_->SetCellIndex(ido, 0);
      cells.PutFree(c);
      throw;
    }
    return &c;
  }
  if (!create) return nullptr;
  const int32_t index = cells.GetFreeCell();
  TStaticObjAccess& c = *cells.Cell(index);
  c.SetOwner(nullptr);
  c.FStatus = cstBase;
  c.FMemory = camEmpty;
  c.FisStored = true;
  c.SetKeptIDO(ido);
  control_->SetCellIndex(ido, index);
  return &c;
}

// Finds the newest committed edition with a version up to DBV, passing over open modifications.
// With DBV = 7 and a chain of base cell, modification, version 6, version 8, the walk skips the
// modification, takes 6 and stops at 8.
TObjAccess* TState::CommittedEdition(TObjAccess* cell) {
  TControlAccessTable& cells = control_->Cells();
  for (TObjAccess* walk = cell; walk->FNE != 0;) {
    TObjAccess* next = cells.Ref(walk->FNE);
    if (next->FStatus != cstModification) {
      if (!next->IsStatic() || static_cast<TStaticObjAccess*>(next)->GetDBV() > DBV) break;
      cell = next;
    }
    walk = next;  // a modification edition is passed over: a committed one may follow it
  }
  return cell;
}

TObjAccess* TState::GetVisibleEdition(TObjAccess* cell) {
  // Editions follow each other in the order they were made, except that a new modification edition
  // goes right after the edition its state sees; so an edition this state cannot see is passed over
  // and the walk goes on to the editions after it.
  TControlAccessTable& cells = control_->Cells();
  for (TObjAccess* walk = cell; walk->FNE != 0;) {
    TObjAccess* next = cells.Ref(walk->FNE);
    if (next->FStatus != cstModification) {
      if (!next->IsStatic() || static_cast<TStaticObjAccess*>(next)->GetDBV() > DBV) break;
      cell = next;
    } else if (SeesModifications() && next->FLevel <= Level) {
      cell = next;
    }
    walk = next;
  }
  return cell;
}

void TState::LoadObjectFromFile(uint32_t ido, TObjAccess* cell) {
  const uint8_t memory = cell->FMemory;
  cell->SetMemory(camLoading);
  // The extra count pins the cell while the lock is off and the store is read. It is taken back
  // with SetCount rather than CountDec, since CountDec may also let an unneeded cell go and this
  // one is about to be used.
  cell->CountInc();
  try {
    TObjectPtr read;
    {
      platform::TCriticalSectionRelease release(control_->Cells().CellLock());
      read = control_->ObjRead(ido);
    }
    if (!read) ServiceError(Format("по ido=%d из хранилища загружен nil "_cp, {ido}), secInconsistent);
    TCache& cache = control_->Cache();
    PObject image;
    if (cell->FStatus == cstModification) {
      image = cache.AllocCopy(false, read.get(), static_cast<uint32_t>(GetObjectTotalSize(read.get())));
    } else {
      image = cache.CopyIn(read.release());
    }
    cell->SetCount(cell->FCount - 1);
    cell->FMemory = camAccess;
    cell->FisStored = true;
    cell->SetImage(image);
  } catch (...) {
    cell->FMemory = memory;
    cell->SetCount(cell->FCount - 1);
    throw;
  }
}

void TState::WaitLoading(TObjAccess* cell) {
  cell->CountInc();
  int sleeps = 0;
  while (cell->FMemory == camLoading) {
    // The limit is ten pauses: with the default ObjectWaitPause of 50 ms that is about half a
    // second. The lock is retaken at the end of each round, so FMemory is tested under it, and the
    // count keeps the cell in place meanwhile.
    if (sleeps == 10) {
      cell->SetCount(cell->FCount - 1);
      ServiceError(kLoadWaitTimeout, secBusy, false, true);
    }
    ++sleeps;
    platform::TCriticalSectionRelease release(control_->Cells().CellLock());
    platform::Clock().Sleep(static_cast<uint32_t>(control_->Params().ObjectWaitPause));
  }
  cell->SetCount(cell->FCount - 1);
}

void TState::CellToWorkCondition(TObjAccess* cell) {
  TControlAccessTable& cells = control_->Cells();
  if (cell->IsStatic()) {
    TStaticObjAccess& s = *static_cast<TStaticObjAccess*>(cell);
    if (s.IsUnOb()) {
      // A cell parked as unused must leave that chain before it is worked with, or it could be
      // given to another object. An IsUnOb cell goes on as it is, while an IsUnCl cell has to be
      // read from the store again.
      cells.RemoveUnused(s);
    } else if (s.IsUnCl()) {
      cells.RemoveUnused(s);
      s.SetOwnerDBV(0);
      LoadObjectFromFile(s.GetIDO(), &s);
      return;
    }
  }
  if (cell->FMemory == camEmpty && cell->IsStatic()) {
    const uint32_t ido = cell->GetIDO();
    if (control_->ObjExists(ido)) LoadObjectFromFile(ido, cell);
  } else if (cell->FMemory == camLoading) {
    WaitLoading(cell);
  }
}

// Puts the edition between cell and its next one. If cell 3 is followed by 9 and the new edition
// is 12, the links become 3, 12, 9 in both directions. The next edition is dealt with before
// cell->FNE is overwritten, as that is the way to it.
void TState::LinkEdition(TObjAccess* cell, TObjAccess* edition) {
  TControlAccessTable& cells = control_->Cells();
  if (cell->FNE != 0) {
    TObjAccess* next = cells.Ref(cell->FNE);
    next->FPE = edition->GetIndex();
    edition->FNE = cell->FNE;
    // The next edition now reads through the new one: its reference moves with it.
    if (next->HoldsPreviousEdition()) {
      cell->SetCount(cell->FCount - 1);
      edition->CountInc();
    }
  }
  cell->FNE = edition->GetIndex();
  edition->FPE = cell->GetIndex();
  edition->HoldPreviousEdition();
}

void TState::CheckID(TObjAccess* cell, uint32_t ido) {
  const uint32_t found = cell->GetIDO();
  if (found != ido) cell->ReportError(Format("В ячейке ожидался ID=%d, а реально %d"_cp, {ido, found}));
}

bool TState::ObjExists(uint32_t ido) {
  TCellLockGuard lock(control_->Cells());
  TObjAccess* cell = GetCell(ido, false);
  if (!cell) return false;
  CheckID(cell, ido);
  // A look leaves the cell where an access released at once would: a fresh edition goes again.
  cell->CountInc();
  cell->CountDec();
  return true;
}

TObjAccess* TState::GetObjAccess(uint32_t ido) {
  TCellLockGuard lock(control_->Cells());
  TObjAccess* cell = GetCell(ido, false);
  if (!cell) return nullptr;
  // The reference counted here passes to the caller, who has to give it back with Release; while
  // it is held on an edition of a write state, that state can be neither applied nor reset.
  cell->CountInc();
  CheckID(cell, ido);
  return cell;
}

void TState::ExternalDBVersionset(uint32_t dbv) {
  if (dbv == DBV) return;
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  StatesLog("Внимание! Внешнее присвоение номера состояния. Скорее всего, это исправление ошибки."_cp);
  StatesLog(Format("Текущее=%d, Новое=%d"_cp, {DBV, dbv}));
  DBV = dbv;
  table.Rec(SID).DBVer = dbv;
}

void TState::DumpObjects() {
  const platform::LocalDateTime now = platform::Clock().Now();
  const std::string time = Format("%d:%02d:%02d", {now.hour, now.minute, now.second});
  const std::string folder = JoinPath(ExpandFromStartDir("States"), ReplaceInvalidFileNameChars(time, '_'));
  ForceDirectories(folder);
  for (uint32_t ido = 1; ido <= LastObjIDO && ido < kFirstListIdent; ++ido) {
    TObjAccess* cell = nullptr;
    try {
      cell = GetObjAccess(ido);
      if (cell && !cell->IsDeleted()) {
        PObject image;
        {
          TCellLockGuard lock(control_->Cells());
          image = cell->GetObject();
        }
        if (image) SaveObjectToFile(image, JoinPath(folder, std::to_string(ido) + ".kxo"));
      }
    } catch (const Exception& e) {
      StatesLog(Format("DumpObjects: %d: %s", {ido, e.Message}));  // an object that cannot be read is skipped
    }
    if (cell) cell->Release();
  }
}

// ---- read state ----

TReadState::~TReadState() {
  if (Created && open_) InDestructor([&] { Close(); });
}

TObjAccess* TReadState::GetWorkObject(TObjAccess* cell) {
  CellToWorkCondition(cell);
  return cell;
}

void TReadState::Open() {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  SID = table.Last;
  TStateRec& r = table.Rec(SID);
  // The count holds this SID: AbsorbStates does not move Base past a record with StCount above
  // zero, so the editions this version needs stay. Readers join Last, thus an open write state's
  // work is out of their sight.
  ++r.StCount;
  LastObjIDO = SavedObjIDO = r.LastObjIDO;
  LastListIDO = SavedListIDO = r.LastListIDO;
  DBV = r.DBVer;
  Level = -1;
  Created = true;
  open_ = true;
}

void TReadState::Close() {
  if (!open_) return;
  TStateTable& table = control_->States();
  {
    platform::TCriticalSectionGuard guard(table.TableLock());
    --table.Rec(SID).StCount;
    open_ = false;
  }
  table.AbsorbStates();
  if (control_->Chance(1, 100)) control_->__CellTest();
}

// ---- custom write state ----

TCustomWriteState::~TCustomWriteState() = default;

void TCustomWriteState::DetachFromParent() {
  if (!Parent || Parent->Child != this) return;
  InDestructor([&] {
    TCellLockGuard lock(control_->Cells());
    ResetModifications_NS();
  });
  Parent->Child = nullptr;
}

TCustomWriteState* TCustomWriteState::GetRoot() {
  TCustomWriteState* s = this;
  while (s->Level > 0 && s->Parent) s = s->Parent;
  return s;
}

void TCustomWriteState::InitNested(TCustomWriteState& parent) {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  if (parent.Child) ServiceInfo(kParentHasChild);
  if (parent.Level >= kMaxNesting) ServiceInfo(kTooDeep);
  parent.Child = this;
  Parent = &parent;
  Level = parent.Level + 1;
  SID = parent.SID;
  LastObjIDO = SavedObjIDO = parent.LastObjIDO;
  LastListIDO = SavedListIDO = parent.LastListIDO;
  DBV = parent.DBV;
  Applied = false;
  Created = false;
}

void TCustomWriteState::ResetModifications() {
  TCellLockGuard lock(control_->Cells());
  ResetModifications_NS();
}

// With copy false the object itself becomes the edition's image and passes to the state. The
// checks run before that, so a refused object still belongs to the caller; HandToParent relies on
// this when it moves images upwards.
void TCustomWriteState::ObjPut(uint32_t ido, PObject object, bool copy) {
  if (ObjectHeaderID(object) != ido) ServiceInfo("IDO <> CustomObjGetID(Obj)");
  if (GetObjectHeaderDataSize(object) < 12)
    ServiceError("Заголовок объекта не вмещает номер версии данных"_cp, secInconsistent);
  TCellLockGuard lock(control_->Cells());
  TObjAccess* cell = GetCell(ido, true);
  PObject image = object;
  if (copy) {
    image = CompactObjectCopy(object);
    SetObjectHeaderID(image, ido);
  }
  if (cell->FMemory == camRedirect) cell->PrevEditionCntDec(false);
  if (cell->Image()) control_->Cache().Release(cell->Image());
  cell->FMemory = camAccess;
  cell->SetImage(image);
  cell->FisDeleted = false;  // a put edition exists again
}

void TCustomWriteState::ObjDelete(uint32_t ido) {
  TObjAccess* cell = GetObjAccess(ido);
  if (!cell) ServiceError(std::string(kDeleteMissing) + std::to_string(ido), secWrongCellState);
  try {
    // The deletion is a flag on this state's own edition, so other states go on seeing the object.
    // BeginModify comes first because Apply accepts only editions that have an image.
    cell->BeginModify();
    TCellLockGuard lock(control_->Cells());
    cell->FisDeleted = true;
  } catch (...) {
    cell->Release();
    throw;
  }
  cell->Release();
}

void TCustomWriteState::ApplyAndFree(std::unique_ptr<TCustomWriteState> self) {
  self->Apply();
  self.reset();
}

void TCustomWriteState::HandToParent(TObjAccess& cell) {
  const uint32_t ido = cell.IsStatic() ? cell.GetIDO() : cell.KeptIDO();
  PObject image = cell.Image();
  // The cell keeps its image until the parent has taken it: a refusal leaves the cell as it was.
  if (cell.FisDeleted) {
    if (Parent->ObjExists(ido)) Parent->ObjDelete(ido);
    control_->Cache().Release(image);
  } else {
    Parent->ObjPut(ido, image, false);
  }
  cell.SetImage(nullptr);
  cell.FMemory = camEmpty;
  if (TObjAccess* prev = UnlinkEdition(control_->Cells(), cell))
    if (prev->FCount == 0) prev->QueueReleased();  // it may now belong in a chain
}

TObjAccess* TCustomWriteState::GetWorkObject(TObjAccess* cell) {
  CellToWorkCondition(cell);
  // Owner is compared, not just the status: a nested state that meets its parent's edition must
  // put its own after it, or its changes could not be undone apart from the parent's.
  if (cell->FStatus == cstModification && cell->Owner() == this) return cell;
  TObjAccess* edition;
  try {
    edition = InsertNewCellToState();
  } catch (...) {
    if (cell->FCount == 0) cell->QueueReleased();  // a cell just loaded goes where it belongs
    throw;
  }
  edition->SetKeptIDO(cell->IsStatic() ? cell->GetIDO() : cell->KeptIDO());
  LinkEdition(cell, edition);
  return edition;
}

// ---- write state ----

TWriteState::TWriteState(TServiceControl* control) : TCustomWriteState(control) {
  TStateTable& table = control_->States();
  // Before the writer lock: the writes it may take on hold up no one but this thread.
  control_->WriteManager().BoundLag();
  // The writer lock is held from here to Detach, which makes write states take turns. It comes
  // before the table lock in the lock order, so readers can open and close while this thread waits
  // for its turn.
  table.WriterLock().Acquire();
  bool waited = false;
  table.Lock();
  if (table.Count >= table.N) {
    const int32_t count = table.Count;
    table.Unlock();
    StatesLog(Format("%d Таблица состояний полна! всего=%d состояний. Начато ожидание!"_cp, {ThreadId(), count}));
    platform::IClock& clock = platform::Clock();
    const uint64_t until = clock.TickMs() + static_cast<uint64_t>(control_->Params().StateWaitTimeout);
    bool got = false;
    for (;;) {
      // The deadline is fixed once, so repeated wake-ups do not lengthen the wait beyond
      // StateWaitTimeout. Count is tested again after each wake-up, and the loop is left with got
      // set and the table lock still held, which the code below needs.
      const uint64_t now = clock.TickMs();
      if (now >= until) break;
      if (table.FreeSlot.WaitFor(static_cast<uint32_t>(until - now))) {
        table.Lock();
        if (table.Count < table.N) {
          got = true;
          break;
        }
        table.Unlock();
      } else {
        break;
      }
    }
    if (!got) {
      table.WriterLock().Release();
      StatesLog(Format("%d Не дождались состояния записи!"_cp, {ThreadId()}));
      ServiceError(kWriteOpenTimeout, secBusy, false, true);
    }
    StatesLog("Ожидание завершено"_cp);
    waited = true;
  }
  try {
    Applied = false;
    // The SID after Last is only borrowed until Apply: with Last = 4 this state works as 5, Count
    // grows at Apply and Last moves at Detach. A state closed without Apply changes neither, and
    // the next write state gets 5 again.
    SID = static_cast<uint16_t>(table.NextSID(table.Last));
    table.Transact = SID;
    Created = true;
    if (waited) StatesLog(Format("После ожидания выдан SID=%d"_cp, {static_cast<int>(SID)}));
    TStateRec& r = table.Rec(SID);
    r.StCount = 1;
    r.First = 0;
    r.Writer = this;
    r.Temps.reset();
    r.LastObjIDO = LastObjIDO = SavedObjIDO = PrevID(kIdKindObject, control_->GetNextIDO());
    r.LastListIDO = LastListIDO = SavedListIDO = PrevID(kIdKindList, control_->GetNextIDL());
    const uint32_t v = control_->GetDBVersion();
    // Versions skip 0 when they wrap: 41 gives 42, and 0xFFFFFFFF gives 1.
    r.DBVer = DBV = v == 0xFFFFFFFFu ? 1 : v + 1;
    Level = 0;
  } catch (...) {
    table.Unlock();
    // A constructor that throws gets no destructor call, so both locks must be given back here.
    table.WriterLock().Release();
    throw;
  }
  table.Unlock();
}

TWriteState::~TWriteState() {
  if (Created) {
    if (!closed_) InDestructor([&] { Close(); });
    if (!closed_) {
      // A reset that failed still gives the SID back; the cells left behind forget their owner.
      InDestructor([&] { Detach(); });
      TCellLockGuard lock(control_->Cells());
      for (int32_t i = Head(); i != 0; i = control_->Cells().Ref(i)->FNext) control_->Cells().Ref(i)->SetOwner(nullptr);
    }
  } else {
    DetachFromParent();
  }
}

void TWriteState::Open() { ServiceInfo("Не доступно"_cp); }

TObjAccess* TWriteState::InsertNewCellToState() {
  if (Applied) ServiceInfo(kAlreadyApplied);
  if (closed_) ServiceInfo(kStateClosed);
  TControlAccessTable& cells = control_->Cells();
  TStaticObjAccess& c = *cells.Cell(cells.GetFreeCell());
  // The edition starts as camRedirect, without an image, and reads through the previous one until
  // it is changed. The two tests above come before GetFreeCell, so a refused call takes no cell.
  c.FisStored = false;
  c.FLevel = Level;
  c.FStatus = cstModification;
  c.FMemory = camRedirect;
  c.FCount = 0;
  c.SetOwner(this);
  PushLast(c.TableIndex);
  return &c;
}

void TWriteState::RemoveCellFromState(int32_t item) { Remove(item); }

void TWriteState::DropUnchangedEdition(TStaticObjAccess& cell) {
  Remove(cell.TableIndex);
  cell.PrevEditionCntDec(false);
  if (TObjAccess* prev = UnlinkEdition(control_->Cells(), cell))
    if (prev->FCount == 0) prev->QueueReleased();
  cell.SetOwner(nullptr);
  control_->Cells().PutFree(cell);
}


uint32_t TWriteState::NewID(uint8_t kind) {
  switch (kind) {
    case kIdKindObject: return LastObjIDO = control_->NewIDO();
    case kIdKindList: return LastListIDO = control_->NewIDL();
    default: RaiseCaseOutOfRange("IT");
  }
}

void TWriteState::Apply() {
  if (Applied) return;
  TControlAccessTable& cells = control_->Cells();
  {
    // Editions that only read through their previous one change nothing and are not applied.
    TCellLockGuard lock(cells);
    for (int32_t i = Head(); i != 0;) {
      TStaticObjAccess& c = *cells.Cell(i);
      const int32_t next = c.FNext;
      if (c.FMemory == camRedirect && c.FCount == 0) DropUnchangedEdition(c);
      i = next;
    }
  }
  // Head and Tail are kept because Clear() empties the state's list below, while the cells' own
  // FNext and FPrev links live on as a stretch of the write queue.
  const int32_t first = Head();
  const int32_t last = Tail();
  int64_t queuedBytes = 0, queuedCells = 0;  // what the write queue takes on
  {
    TCellLockGuard lock(cells);
    for (int32_t i = first; i != 0; i = cells.Ref(i)->FNext) {
      TObjAccess& c = *cells.Ref(i);
      if (c.FMemory != camAccess || !c.Image() || c.FCount != 0 || c.FStatus != cstModification)
        ServiceError(kApplyBadCell, secInconsistent);
    }
    if (Level == 0) {
      for (int32_t i = first; i != 0; i = cells.Ref(i)->FNext) {
        TStaticObjAccess& c = *cells.Cell(i);
        PObject image = c.Image();
        // The version is stamped before the copy, so that the cached image carries it too; lookups
        // and absorption later compare the editions' versions.
        TObjAccess::SetImageDBV(image, DBV);
        // The copy into the cache knows its size; an image already there is measured.
        uint64_t bytes = 0;
        if (!control_->Cache().IsStatic(image))
          c.SetImage(control_->Cache().CopyIn(image, &bytes));
        else
          bytes = GetObjectTotalSize(image);
        queuedBytes += int64_t(bytes);
        ++queuedCells;
        TObjAccess* prev = cells.Ref(c.FPE);
        c.FPE = prev ? prev->FPE : 0;
        c.FStatus = cstCommitted;
        c.SetOwner(nullptr);
        c.CountInc();
      }
    } else {
      for (int32_t i = first; i != 0;) {
        TStaticObjAccess& c = *cells.Cell(i);
        const int32_t next = c.FNext;
        HandToParent(c);
        Remove(i);
        c.SetOwner(nullptr);
        cells.PutFree(c);
        i = next;
      }
    }
    Clear();
    Applied = true;
  }
  TStateTable& table = control_->States();
  {
    // The cell lock was given up first, because the order is table lock, then cell lock. In
    // between, readers may meet the committed editions, but their version is above the readers'
    // DBV, so lookups do not take them.
    platform::TCriticalSectionGuard guard(table.TableLock());
    if (Level > 0) {
      Parent->LastObjIDO = LastObjIDO;
      Parent->LastListIDO = LastListIDO;
    } else {
      if (first != 0) {
        control_->AddQueued(queuedCells, queuedBytes);
        // The state's cells join the queue's tail, which keeps it in commit order. With a queue
        // ending at 12 and new cells 13 to 14, 12 and 13 are linked both ways and QueueLast
        // becomes 14.
        if (table.QueueLast != 0) {
          cells.Cell(table.QueueLast)->FNext = first;
          cells.Cell(first)->FPrev = table.QueueLast;
        } else {
          table.QueueFirst = first;
        }
        table.QueueLast = last;
      }
      TStateRec& r = table.Rec(SID);
      r.First = first;
      r.LastObjIDO = LastObjIDO;
      r.LastListIDO = LastListIDO;
      ++table.Count;
      control_->SetDBVersion(r.DBVer);
    }
  }
  SavedObjIDO = LastObjIDO;
  SavedListIDO = LastListIDO;
}

// Throws the state's editions away; the caller holds the cell lock. After Apply nothing happens,
// since the changes belong to the write queue or the parent by then. Cells leave the list one by
// one, so if a held one raises, it and those after it are still in the list.
void TWriteState::ResetModifications_NS() {
  if (Applied) return;
  TControlAccessTable& cells = control_->Cells();
  for (int32_t i = Head(); i != 0;) {
    TStaticObjAccess& c = *cells.Cell(i);
    if (c.FCount != 0) ServiceError("Освобождение объект, у которого Count <> 0!"_cp, secWrongCellState);
    if (c.FMemory == camRedirect) {
      // An edition that only reads through its previous one (its next edition kept it) changes
      // nothing: it goes.
      const int32_t next = c.FNext;
      DropUnchangedEdition(c);
      i = next;
      continue;
    }
    if (c.Image()) control_->Cache().Release(c.Image());
    c.SetImage(nullptr);
    c.FMemory = camEmpty;
    TObjAccess* prev = cells.Ref(c.FPE);
    if (!prev)
      ServiceError("Освобождение объект, у которого не стоит указатель пред версии!"_cp, secWrongCellState);
    const int32_t next = c.FNext;
    Remove(i);
    if (UnlinkEdition(cells, c)) prev->QueueReleased();
    cells.PutFree(c);
    i = next;
  }
  Clear();
  LastObjIDO = SavedObjIDO;
  LastListIDO = SavedListIDO;
}

void TWriteState::Close() {
  if (closed_) return;
  ResetModifications();
  Detach();
  if (control_->Chance(9, 100)) control_->__CellTest();
}

void TWriteState::Detach() {
  if (Level > 0) {
    if (Parent && Parent->Child == this) Parent->Child = nullptr;
    closed_ = true;
    return;
  }
  if (closed_) return;
  TStateTable& table = control_->States();
  {
    platform::TCriticalSectionGuard guard(table.TableLock());
    // Last and Transact are set before the writer lock goes, because the next write state takes
    // its SID from Last. From here on new readers open on this state's version.
    if (Applied) table.Last = SID;
    table.Transact = 0;
    closed_ = true;
    table.WriterLock().Release();
    TStateRec& r = table.Rec(SID);
    r.Writer = nullptr;
    --r.StCount;
    table.AbsorbStates();
    // Apply raised Count without touching FreeSlot, and AbsorbStates updates it only when Base
    // moves, so the event is brought into line here in any case.
    table.UpdateFreeSlot();
  }
}

// ---- temporary state ----

TTempState::~TTempState() {
  if (Created) {
    if (IsOpen()) InDestructor([&] { Close(); });
  } else {
    DetachFromParent();
  }
}

int32_t TTempState::GetNext(int32_t item) { return control_->Cells().Ref(item)->FNext; }
void TTempState::SetNext(int32_t item, int32_t next) { control_->Cells().Ref(item)->FNext = next; }
int32_t TTempState::GetPrev(int32_t item) { return control_->Cells().Ref(item)->FPrev; }
void TTempState::SetPrev(int32_t item, int32_t prev) { control_->Cells().Ref(item)->FPrev = prev; }

// Null when the outermost state is not temporary, as for a temporary state nested in a write
// state; Lock, Unlock and IsLocked then count on the nested state itself.
TTempState* TTempState::TempRoot() {
  TCustomWriteState* root = GetRoot();
  return dynamic_cast<TTempState*>(root);
}

void TTempState::Open() {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  Applied = false;
  SID = table.Last;
  TStateRec& r = table.Rec(SID);
  // Temporary states are kept in a list instead of StCount, since absorption may close them by
  // force and needs to reach them. Block holds the list's event back until the last one leaves and
  // Detach calls Unblock.
  if (!r.Temps) r.Temps = std::make_unique<TSignalList>();
  r.Temps->Add(this);
  r.Temps->Block();
  DBV = r.DBVer;
  LastObjIDO = SavedObjIDO = r.LastObjIDO;
  LastListIDO = SavedListIDO = r.LastListIDO;
  Level = 0;
  Child = nullptr;
  Parent = nullptr;
  open_ = true;
  lockCount_ = 0;
  Created = true;
}

void TTempState::InitNested(TCustomWriteState& parent) {
  TCustomWriteState::InitNested(parent);
  Clear();
  open_ = true;
}

TObjAccess* TTempState::FindCell(uint32_t ido) {
  auto it = byIDO_.find(ido);
  return it == byIDO_.end() ? nullptr : control_->Cells().Ref(it->second);
}

TObjAccess* TTempState::InsertNewCellToState() {
  if (Applied) ServiceInfo(kAlreadyApplied);
  if (!IsOpen()) ServiceInfo(kTempClosed);
  auto* d = new TDynamicObjAccess(control_);
  d->FLevel = Level;
  d->FStatus = cstModification;
  d->FMemory = camRedirect;
  d->FCount = 0;
  d->SetOwner(this);
  PushLast(d->GetIndex());
  return d;
}

void TTempState::RemoveCellFromState(int32_t item) {
  TObjAccess* cell = control_->Cells().Ref(item);
  auto it = byIDO_.find(cell->KeptIDO());
  if (it != byIDO_.end() && it->second == item) byIDO_.erase(it);
  Remove(item);
}

TObjAccess* TTempState::GetFirstObjectCell(uint32_t ido, bool create) {
  if (Level > 0) return GetRoot()->GetFirstObjectCell(ido, create);
  if (!IsOpen()) ServiceInfo(kTempClosed);
  if (TObjAccess* own = FindCell(ido)) return own;
  TObjAccess* s = TState::GetFirstObjectCell(ido, false);
  if (!s && !create) return nullptr;
  TObjAccess* d = InsertNewCellToState();
  d->SetKeptIDO(ido);
  byIDO_[ido] = d->GetIndex();
  if (s) {
    TObjAccess* v = CommittedEdition(s);
    try {
      CellToWorkCondition(v);
    } catch (...) {
      RemoveCellFromState(d->GetIndex());
      delete d;
      if (v->FCount == 0 && v->IsStatic()) v->QueueReleased();
      throw;
    }
    // The link is one-way: the committed edition's FNE stays as it was, so other states do not
    // come across this private edition. HoldPreviousEdition keeps the committed one from going
    // while it is read through.
    d->FPE = v->GetIndex();
    d->HoldPreviousEdition();
  } else {
    d->FMemory = camEmpty;
  }
  return d;
}

TObjAccess* TTempState::GetVisibleEdition(TObjAccess* cell) {
  TControlAccessTable& cells = control_->Cells();
  while (cell->FNE != 0) {
    TObjAccess* next = cells.Ref(cell->FNE);
    // Unlike TState's walk, this one ends at the first deeper edition instead of passing over it:
    // from level 1 it takes editions of levels 0 and 1, and one of level 2 ends it.
    if (next->FLevel > Level) break;
    if (next->FStatus != cstModification && next->IsStatic() &&
        static_cast<TStaticObjAccess*>(next)->GetDBV() > DBV)
      break;
    cell = next;
  }
  return cell;
}


uint32_t TTempState::NewID(uint8_t kind) {
  TCustomWriteState* root = GetRoot();
  if (!dynamic_cast<TTempState*>(root)) {
    // Under a write state the identifier is a real one of the store: local ones would meet the
    // write state's own.
    const uint32_t id = root->NewID(kind);
    (kind == kIdKindObject ? LastObjIDO : LastListIDO) = id;
    return id;
  }
  if (LastObjIDO >= LastListIDO) ServiceError(kTempIdsUsedUp, secTempIdsUsedUp, false, false);
  // Objects count up and lists count down from the state's last numbers, so 100 and 900 give 101
  // and 899. The store's counters are not touched.
  const uint32_t id = kind == kIdKindObject ? ++LastObjIDO : --LastListIDO;
  TCellLockGuard lock(control_->Cells());
  TTempState* r = static_cast<TTempState*>(root);
  TObjAccess* d = r->InsertNewCellToState();
  // The empty edition goes into the root's map under the new number, so a lookup finds it there
  // before it asks the DAT, where a write state's object may have come to use the same number.
  d->FMemory = camEmpty;
  d->SetKeptIDO(id);
  r->byIDO_[id] = d->GetIndex();
  return id;
}

void TTempState::Apply() {
  // A second call raises here, whereas TWriteState::Apply just returns. A top-level temporary
  // state has no parent to take its changes, so only nested ones can be applied.
  if (Level == 0 || Applied) ServiceInfo(kCannotApplyTemp);
  if (!IsOpen()) return;
  TControlAccessTable& cells = control_->Cells();
  {
    TCellLockGuard lock(cells);
    for (int32_t i = Head(); i != 0; i = cells.Ref(i)->FNext) {
      TObjAccess& c = *cells.Ref(i);
      if (c.FMemory != camAccess || !c.Image() || c.FCount != 0) ServiceError(kApplyBadCell, secInconsistent);
    }
    while (Head() != 0) {
      const int32_t i = Head();
      TObjAccess* c = cells.Ref(i);
      HandToParent(*c);
      RemoveCellFromState(i);
      c->SetOwner(nullptr);
      delete c;
    }
    Clear();
    Applied = true;
  }
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  SavedObjIDO = LastObjIDO;
  SavedListIDO = LastListIDO;
  Parent->LastObjIDO = LastObjIDO;
  Parent->LastListIDO = LastListIDO;
}

void TTempState::ResetModifications_NS() {
  // The child goes first, since its editions are chained after this state's. The count test then
  // runs over all cells before one is deleted, so a raise leaves this state's own list whole.
  if (Child) Child->ResetModifications_NS();
  TControlAccessTable& cells = control_->Cells();
  for (int32_t i = Head(); i != 0; i = cells.Ref(i)->FNext)
    if (cells.Ref(i)->FCount != 0) ServiceError("Освобождение объект, у которого Count <> 0!"_cp, secWrongCellState);
  while (Head() != 0) {
    const int32_t i = Head();
    TObjAccess* c = cells.Ref(i);
    RemoveCellFromState(i);
    c->SetOwner(nullptr);
    if (c->FMemory == camRedirect) c->PrevEditionCntDec(false);
    if (TObjAccess* prev = UnlinkEdition(cells, *c))
      if (prev->FCount == 0) prev->QueueReleased();
    delete c;
  }
  Clear();
  byIDO_.clear();
  LastObjIDO = SavedObjIDO;
  LastListIDO = SavedListIDO;
}

void TTempState::Detach() {
  open_ = false;
  if (Level > 0) {
    if (Parent && Parent->Child == this) Parent->Child = nullptr;
    return;
  }
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  TStateRec& r = table.Rec(SID);
  if (!r.Temps) return;
  r.Temps->Remove(this);
  // The last state to leave lets a waiting absorption go on. With a waiter the list must stay, as
  // that run still uses it and drops it itself; without one it is dropped here and absorption is
  // started.
  if (r.Temps->Count() == 0) {
    r.Temps->Unblock();
    if (r.Temps->Waiters() == 0) {
      r.Temps.reset();
      table.AbsorbStates();
      table.UpdateFreeSlot();
    }
  }
}

namespace {

// Resets and detaches the state and everything nested in it, innermost first.
void CloseNested(TCustomWriteState& s) {
  if (s.Child) CloseNested(*s.Child);
  s.ResetModifications();
  s.Detach();
}

}  // namespace

void TTempState::CloseAll() { CloseNested(*this); }

void TTempState::Close() {
  // Under the table lock: an absorption that closes the state meanwhile holds it too.
  platform::TCriticalSectionGuard guard(control_->States().TableLock());
  if (IsOpen()) CloseAll();
}

// The count is kept on the outermost temporary state, so locking a nested one protects the whole
// nest from being closed by absorption, which tests IsLocked under the same table lock.
void TTempState::Lock() {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  TTempState* root = TempRoot();
  ++(root ? root : this)->lockCount_;
}

void TTempState::Unlock() {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  TTempState* root = TempRoot();
  int32_t& count = (root ? root : this)->lockCount_;
  // Raising at zero keeps the count from going negative, which IsLocked would take for locked.
  if (count == 0) ServiceInfo(kUnlockUnlocked);
  --count;
}

bool TTempState::IsLocked() {
  TStateTable& table = control_->States();
  platform::TCriticalSectionGuard guard(table.TableLock());
  TTempState* root = TempRoot();
  return (root ? root : this)->lockCount_ != 0;
}

}  // namespace kx::control_access
