/*
 * Manages access cells that stand for editions of stored objects: static cells sit in one mapped
 * table under positive indexes, dynamic ones on the heap under negative handles. A redirected cell
 * reads through its previous edition (FPE) until BeginModify gives it an image of its own. When a
 * count falls to 0, QueueReleased decides by status whether the cell is freed, queued as unused or
 * left alone; GetFreeCell and TryFreeMemoryForCache later take cells and images back from those
 * queues. Chains, counts and links share the table's lock. Init comes first, and UnloadAll before
 * Shutdown.
 */
#include "storage/obj_access.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "storage/custom_store.h"
#include "storage/service_control.h"
#include "storage/service_errors.h"
#include "storage/service_states.h"

namespace kx {

namespace {

constexpr std::string_view kGetIDOWrongState = "Получение ИДО некорректно у ячейки в этом состоянии!"_cp;

std::string Bool(bool v) { return v ? "-1" : "0"; }

// FA as one 32-bit number: the IDO kept while unloaded, the image's address bits otherwise.
int32_t AText(const TObjAccess& c) {
  return c.Image() ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(c.Image())) : static_cast<int32_t>(c.KeptIDO());
}

}  // namespace

// ---- TObjAccess ----

uint32_t TObjAccess::ImageDBV(const TCell* image) {
  // The DBV is the header's third 32-bit field, bytes 8 to 11, so a header under 12 bytes has none
  // and reads as 0, the same answer as for a null image.
  if (!image || GetObjectHeaderDataSize(image) < 12) return 0;
  return DecodeFixed32(GetObjectHeaderData(const_cast<PObject>(image)) + 8);
}

// A null image or a header too short for the field is left unchanged without an error.
void TObjAccess::SetImageDBV(PObject image, uint32_t dbv) {
  if (image && GetObjectHeaderDataSize(image) >= 12) EncodeFixed32(GetObjectHeaderData(image) + 8, dbv);
}

// Only forgets: the image is not given back to the cache and the count held on the previous
// edition is not lowered, so both must be settled before the fields are cleared.
void TObjAccess::ClearFields() {
  FPE = FNE = FNext = FPrev = 0;
  FCount = 0;
  FLevel = 0;
  FMemory = camEmpty;
  FStatus = cstOutside;
  FisDeleted = FisStored = FisUnused = false;
  image_ = nullptr;
  keptIDO_ = 0;
  owner_ = nullptr;
  ownerDBV_ = 0;
  holdsPE_ = false;
}

// The count is checked as a 32-bit number before it is narrowed to 16 bits, so a decrement from 0
// arrives as -1 and raises instead of wrapping to 65535.
void TObjAccess::SetCount(int32_t count) {
  if (count < 0 || count > kMaxCellCount) ServiceError(kBadCellCount, secBadCellCount);
  FCount = static_cast<uint16_t>(count);
}

// At 0 QueueReleased may free a static cell or delete a dynamic one, so no field of this cell may
// be touched after CountDec.
void TObjAccess::CountDec() {
  SetCount(FCount - 1);
  if (FCount == 0) QueueReleased();
}

// Takes the lock because dropping the last reference can move the cell between chains, and the
// chain methods assert that the lock is held.
void TObjAccess::Release() {
  TCellLockGuard lock(control_->Cells());
  CountDec();
}

// holdsPE_ records that this cell owns one count on its previous edition, so that
// PrevEditionCntDec gives it back once and not again.
void TObjAccess::HoldPreviousEdition() {
  TObjAccess* prev = control_->Cells().Ref(FPE);
  if (!prev) return;
  prev->CountInc();
  holdsPE_ = true;
}

// Gives back the count held on the previous edition and, with clearLink, detaches this cell from
// it. The link is cleared only where it still names this cell, and before the count drops, since
// CountDec may run the previous edition's QueueReleased, which decides by FNE.
void TObjAccess::PrevEditionCntDec(bool clearLink) {
  TObjAccess* prev = control_->Cells().Ref(FPE);
  if (!prev) return;
  bool cleared = false;
  if (clearLink && prev->FNE == GetIndex()) {
    prev->FNE = 0;
    cleared = true;
  }
  if (holdsPE_) {
    holdsPE_ = false;
    prev->CountDec();
  } else if (cleared && prev->FCount == 0) {
    // The previous edition lost its next edition while unreferenced: it goes where it now belongs.
    prev->QueueReleased();
  }
}

// Turns a redirected modification into one with its own image, copied from whatever the previous
// edition resolves to. A cell that already has its image returns unchanged, so repeated calls are
// harmless; until the first call a write through GetObject would land in the previous edition's
// image.
void TObjAccess::BeginModify() {
  TCellLockGuard lock(control_->Cells());
  Trace(1);
  if (FStatus != cstModification) ServiceError("Модификация ячейки "_cp, secWrongCellState);
  if (FMemory != camRedirect) return;
  TObjAccess* prev = control_->Cells().Ref(FPE);
  const TCell* source = prev ? prev->GetObject() : nullptr;
  if (!source) ServiceError("Модификация ячейки "_cp, secWrongCellState);
  const uint64_t size = GetObjectTotalSize(source);
  image_ = control_->Cache().AllocCopy(false, source, static_cast<uint32_t>(size));
  FMemory = camAccess;
  // The hold ends after the copy, since the source belongs to the previous edition. The link stays
  // (false): a stored base cell whose FNE names a modification is kept off the unused chain by
  // QueueReleased.
  PrevEditionCntDec(false);
}

void TObjAccess::Trace(int step) {
  if (control_ && control_->TraceHook) control_->TraceHook(*this, step);
}

void TObjAccess::ReportError(std::string_view text) {
  if (control_ && control_->ReportErrorHook) control_->ReportErrorHook(*this, text);
}

std::string TObjAccess::MemoryText() const {
  switch (FMemory) {
    case camEmpty: return std::string("незагружен;"_cp);
    case camLoading: return std::string("заружается;"_cp);
    case camAccess: return std::string("загружен;"_cp);
    default: return std::string("перенаправлен;"_cp);
  }
}

std::string TObjAccess::StatusText() const {
  switch (FStatus) {
    case cstOutside: return std::string("вне состояния/"_cp);
    case cstBase: return std::string("базовое/"_cp);
    case cstCommitted: return std::string("промежуточное/"_cp);
    default: return std::string("модификация/"_cp);
  }
}

// ---- TStaticObjAccess ----

uint32_t TStaticObjAccess::GetIDO() {
  // An unloaded cell answers with the ID saved when its image was released; a loaded one reads it
  // from the image, and a redirected one asks its previous edition, which may be redirected in
  // turn.
  if (FMemory == camEmpty || IsUnCl()) return keptIDO_;
  if (FMemory == camRedirect) {
    TObjAccess* prev = control_->Cells().Ref(FPE);
    return prev ? prev->GetIDO() : 0;
  }
  if (FMemory == camAccess) return ObjectHeaderID(image_);
  return 0;  // being loaded
}

uint32_t TStaticObjAccess::GetIDOForTest() { return FMemory == camLoading ? 11111111u : GetIDO(); }

PObject TStaticObjAccess::GetObject() {
  switch (FMemory) {
    case camAccess: return image_;
    case camRedirect: {
      TObjAccess* prev = control_->Cells().Ref(FPE);
      return prev ? prev->GetObject() : nullptr;
    }
    case camEmpty:
      RaiseServiceError(control_, "Получение объекта у пустой ячейки! "_cp, secWrongCellState, true, false, false);
      return nullptr;
    default: ServiceError("Получение объекта у ячейки в состоянии загрузки! "_cp, secWrongCellState);
  }
}


uint32_t TStaticObjAccess::GetDBV() {
  if (FMemory == camEmpty) return ownerDBV_;
  if (FMemory == camRedirect) {
    TObjAccess* prev = control_->Cells().Ref(FPE);
    // A static previous edition is asked through GetDBV because it may be unloaded: it then
    // answers from ownerDBV_, while GetObject on an empty cell is an error.
    if (prev && prev->IsStatic()) return static_cast<TStaticObjAccess*>(prev)->GetDBV();
    return prev ? ImageDBV(prev->GetObject()) : 0;
  }
  if (FMemory == camAccess) return ImageDBV(image_);
  ServiceError(std::string("Получение состояния у пустой ячейки! "_cp) + AsText(), secWrongCellState);
}

// Runs when the count reaches 0, or when an unreferenced cell loses its next edition, and sends
// the cell where its status says. A cell already waiting on an unused chain must not arrive here
// again, as a second push would corrupt the chain.
void TStaticObjAccess::QueueReleased() {
  Trace(2);
  TControlAccessTable& table = control_->Cells();
  if (IsUnCl() || IsUnOb()) {
    LogStack(kControlAccessLogChannel, "---------------------> Постановка в очередь свобожденной ячейки!!!!!"_cp);
    ServiceError(kQueueReleasedTwice, secInconsistent);
  }
  switch (FStatus) {
    case cstOutside:
      if (FisStored && FCount == 0) table.FreeCell(*this);
      return;
    case cstBase: {
      // A base cell not yet stored stays where it is: its image may be the sole copy of the data
      // until it is written.
      if (FCount > 0 || !FisStored) return;
      // A written deletion leaves nothing to map: the store answers for the ID now.
      if (FNE == 0 && (FMemory == camEmpty || FisDeleted)) {
        // The ID is read before FreeCell blanks the cell. The map entry is removed only where it
        // still names this cell, because a newer edition may have taken the ID over.
        const uint32_t ido = GetIDO();
        if (control_->GetCellIndex(ido) == TableIndex) control_->SetCellIndex(ido, 0);
        table.FreeCell(*this);
        return;
      }
      TObjAccess* next = table.Ref(FNE);
      // The modification above may still read through this cell. If it is dropped,
      // PrevEditionCntDec(true) clears FNE and calls this method again, and then the cell is
      // queued.
      if (next && next->FStatus == cstModification) return;
      if (FMemory == camAccess) table.AddUnusedObject(*this);
      return;
    }
    case cstCommitted: return;
    default:
      // A modification with an image of its own holds changed data and stays even at count 0; one
      // still redirected has changed nothing and can go.
      if (FCount > 0 || FMemory != camRedirect) return;
      // With a next edition linked to it the cell must keep its index, so it only gives back its
      // hold on the previous edition.
      if (FNE != 0) {
        PrevEditionCntDec(false);
        return;
      }
      // Detached before FreeCell, which blanks FPE and with it the way to the previous edition.
      PrevEditionCntDec(true);
      table.FreeCell(*this);
  }
}

std::string TStaticObjAccess::AsText() {
  std::string s = "#" + std::to_string(TableIndex) + std::string(" Тип = статик "_cp);
  try {
    s += " IDO=" + std::to_string(GetIDO());
  } catch (const Exception&) {
    s += " IDO=NO";
  }
  try {
    s += " DBV=" + std::to_string(GetDBV());
  } catch (const Exception&) {
    s += " DBV=NO";
  }
  s += std::string(" Память = "_cp) + MemoryText() + std::string(" Статус/Уровень = "_cp) + StatusText() + std::to_string(FLevel);
  s += std::string(" Флаги Un="_cp) + Bool(FisUnused) + " St=" + Bool(FisStored) + " IsUnOb=" + Bool(IsUnOb()) +
       " IsUnCl=" + Bool(IsUnCl());
  s += std::string(" Счетчик = "_cp) + std::to_string(FCount);
  s += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)"_cp, {FNE, FPE, FNext, FPrev});
  s += Format(" A=%d", {AText(*this)});
  return s;
}

std::string TStaticObjAccess::FieldsText() {
  // FOwner prints the low 32 address bits of the owner, or ownerDBV_ where the cell has no owner;
  // FA likewise prints either image address bits or the kept ID.
  return Format(
      "FPE=%d FNE=%d FNext=%d FPrev=%d FCount=%d FLevel=%d FMemory=%d FStatus=%d FisDeleted=%d FisStored=%d "
      "FisUnused=%d FA=%d FOwner=%d ",
      {FPE, FNE, FNext, FPrev, static_cast<int>(FCount), FLevel, static_cast<int>(FMemory), static_cast<int>(FStatus),
       static_cast<int>(FisDeleted), static_cast<int>(FisStored), static_cast<int>(FisUnused), AText(*this),
       static_cast<int32_t>(owner_ ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner_)) : ownerDBV_)});
}

// ---- TDynamicObjAccess ----

TDynamicObjAccess::TDynamicObjAccess(TServiceControl* control) : TObjAccess(control) {
  handle_ = control->Cells().RegisterDynamic(this);
}

TDynamicObjAccess::~TDynamicObjAccess() {
  TControlAccessTable& table = control_->Cells();
  // A redirected cell owns no image: what GetObject returns for it belongs to the previous edition
  // and must not be released here.
  if (FMemory == camAccess && image_) control_->Cache().Release(image_);
  table.UnregisterDynamic(handle_);
}

uint32_t TDynamicObjAccess::GetIDO() {
  switch (FMemory) {
    case camEmpty: return keptIDO_;
    case camRedirect: {
      TObjAccess* prev = control_->Cells().Ref(FPE);
      return prev ? prev->GetIDO() : 0;
    }
    case camAccess: return ObjectHeaderID(image_);
    default: ServiceError(kGetIDOWrongState, secWrongCellState);
  }
}

PObject TDynamicObjAccess::GetObject() {
  switch (FMemory) {
    case camAccess:
      if (!image_) ServiceError("Получение объекта некорректно у ячейки в этом состоянии!"_cp, secInconsistent);
      return image_;
    case camRedirect: {
      TObjAccess* prev = control_->Cells().Ref(FPE);
      return prev ? prev->GetObject() : nullptr;
    }
    default: ServiceError("Получение объекта некорректно у ячейки этом состоянии!"_cp, secWrongCellState);
  }
}

void TDynamicObjAccess::SetMemory(uint8_t memory) {
  if (memory == camLoading) ServiceInfo("Динамические ячейки не могут иметь этот статус!"_cp);
  FMemory = memory;
}

// Drops a dynamic modification that was never given its own image and has no next edition. The
// previous edition and the owning state are told first, while the handle is still valid; nothing
// may follow the delete, and CountDec indeed ends with this call.
void TDynamicObjAccess::QueueReleased() {
  Trace(3);
  if (FStatus != cstModification) ServiceError("Состояние динамической ячейки не верно!"_cp, secWrongCellState);
  if (FCount != 0 || FMemory != camRedirect || FNE != 0) return;
  PrevEditionCntDec(true);
  if (owner_) owner_->RemoveCellFromState(handle_);
  delete this;
}

std::string TDynamicObjAccess::AsText() {
  std::string s = "#" + std::to_string(handle_) + std::string(" Тип = динамик "_cp);
  try {
    s += " IDO=" + std::to_string(GetIDO());
  } catch (const Exception&) {
    s += " IDO=NO";
  }
  s += std::string(" Память = "_cp) + MemoryText() + std::string(" Статус/Уровень = "_cp) + StatusText() + std::to_string(FLevel);
  s += std::string(" Счетчик = "_cp) + std::to_string(FCount);
  s += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)"_cp, {FNE, FPE, FNext, FPrev});
  s += Format("A=%d", {AText(*this)});
  return s;
}

// ---- chains of the table ----

int32_t TFreeCellChain::GetNext(int32_t item) { return table_.Cell(item)->FNext; }
// The free and unused chains run through the same FNext, so a cell can be on one of them at a
// time. Link 0 ends a chain, which works because index 0 is not handed out.
void TFreeCellChain::SetNext(int32_t item, int32_t next) { table_.Cell(item)->FNext = next; }
int32_t TUnUsedCellChain::GetNext(int32_t item) { return table_.Cell(item)->FNext; }
void TUnUsedCellChain::SetNext(int32_t item, int32_t next) { table_.Cell(item)->FNext = next; }
int32_t TUnUsedCellChain::GetPrev(int32_t item) { return table_.Cell(item)->FPrev; }
void TUnUsedCellChain::SetPrev(int32_t item, int32_t prev) { table_.Cell(item)->FPrev = prev; }

// ---- TControlAccessTable ----

TControlAccessTable::~TControlAccessTable() {
  // Deleting a cell runs UnregisterDynamic, which nulls its slot but does not resize dynamic_, so
  // the loop stays valid; slots already null are harmless to delete.
  for (TDynamicObjAccess* d : dynamic_) delete d;  // only cells of states never closed
  ReleaseCells();
}

void TControlAccessTable::Init(int32_t size, TServiceControl* control) {
  TCellLockGuard lock(*this);
  // Cell 0 stands for no cell, so a table needs at least 2 to have one usable.
  if (size < 2) size = 2;
  // A repeated Init drops the earlier table here, while size_ still holds the size it was mapped
  // with.
  ReleaseCells();
  control_ = control;
  // Reserved address space only: the kernel gives pages as the cells built in them are first written.
  const size_t bytes = sizeof(TStaticObjAccess) * static_cast<size_t>(size);
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  cells_ = static_cast<TStaticObjAccess*>(room);
  mappedBytes_ = bytes;
  size_ = size;
  // Rounds up to whole chunks; working from size - 1 keeps a size that exactly fills its last
  // chunk from adding an empty one.
  const int32_t chunks = ((size - 1) >> kChunkShift) + 1;
  chunkBuilt_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(chunks));
  for (int32_t c = 0; c < chunks; ++c) chunkBuilt_[c].store(false, std::memory_order_relaxed);
  fresh_ = 1;
  free_ = std::make_unique<TFreeCellChain>(*this);
  unusedClean_ = std::make_unique<TUnUsedCellChain>(*this);
  unusedObject_ = std::make_unique<TUnUsedCellChain>(*this);
  free_->Create();
  unusedClean_->Create();
  unusedObject_->Create();
  dynamicCounter_ = NewCounter(std::string(kDynamicCellCounter), std::string(kDynamicCellGroup), 0);
}

void TControlAccessTable::BadCellIndex() { ServiceError(kBadCellIndex, secBadCellIndex); }

void TControlAccessTable::BuildChunk(int32_t chunk) {
  TCellLockGuard lock(*this);
  // Checked again under the lock, since another thread may have built the chunk while this one
  // waited; building twice would wipe cells in use. The lock gives the ordering, so a relaxed read
  // is enough.
  if (chunkBuilt_[chunk].load(std::memory_order_relaxed)) return;
  const int32_t first = chunk << kChunkShift;
  const int32_t end = std::min(size_, first + (int32_t(1) << kChunkShift));
  for (int32_t i = first; i < end; ++i) {
    auto* c = new (&cells_[i]) TStaticObjAccess();
    c->Setup(control_, i);
    c->FisUnused = true;  // free, as every cell not handed out
  }
  // Set after the last cell is constructed, with release order, so a thread that sees the flag
  // through an acquiring read also sees finished cells.
  chunkBuilt_[chunk].store(true, std::memory_order_release);
}

// Destroys cells only in chunks that were built, since the rest of the mapping holds no objects.
// It relies on size_ and chunkBuilt_ still matching the mapping; a call with nothing mapped does
// nothing.
void TControlAccessTable::ReleaseCells() {
  if (!cells_) return;
  for (int32_t first = 0; first < size_; first += int32_t(1) << kChunkShift) {
    if (!chunkBuilt_[first >> kChunkShift].load(std::memory_order_acquire)) continue;
    const int32_t end = std::min(size_, first + (int32_t(1) << kChunkShift));
    for (int32_t i = first; i < end; ++i) cells_[i].~TStaticObjAccess();
  }
  munmap(cells_, mappedBytes_);
  cells_ = nullptr;
  mappedBytes_ = 0;
  chunkBuilt_.reset();
}

TObjAccess* TControlAccessTable::Ref(int32_t ref) {
  if (ref >= 0) return Cell(ref);
  lock_.AssertHeld();  // the handles of dynamic cells change under the lock
  // Undoes the numbering of RegisterDynamic: handle -1 is slot 0 and -3 is slot 2. A slot whose
  // cell is gone holds null and raises below.
  const size_t slot = static_cast<size_t>(-(int64_t(ref) + 1));
  if (slot >= dynamic_.size() || !dynamic_[slot]) ServiceError(kBadCellIndex, secBadCellIndex);
  return dynamic_[slot];
}

// Freed slots are reused, the last freed first, so a handle kept after its cell was deleted may
// later name a different cell.
int32_t TControlAccessTable::RegisterDynamic(TDynamicObjAccess* cell) {
  TCellLockGuard lock(*this);
  size_t slot;
  if (!dynamicFree_.empty()) {
    slot = static_cast<size_t>(dynamicFree_.back());
    dynamicFree_.pop_back();
    dynamic_[slot] = cell;
  } else {
    slot = dynamic_.size();
    dynamic_.push_back(cell);
  }
  if (dynamicCounter_) dynamicCounter_->AddValue(1);
  return -static_cast<int32_t>(slot) - 1;
}

// Reached with the lock already held when QueueReleased deletes a cell, so this lock has to be
// re-entrant.
void TControlAccessTable::UnregisterDynamic(int32_t handle) {
  TCellLockGuard lock(*this);
  const size_t slot = static_cast<size_t>(-(int64_t(handle) + 1));
  if (slot >= dynamic_.size()) return;
  dynamic_[slot] = nullptr;
  dynamicFree_.push_back(static_cast<int32_t>(slot));
  // The counter is gone after Shutdown, yet the table's destructor may still delete dynamic cells,
  // hence the check.
  if (dynamicCounter_) dynamicCounter_->SubValue(1);
}

int32_t TControlAccessTable::DynamicCount() const {
  platform::TCriticalSectionGuard guard(lock_);
  return static_cast<int32_t>(dynamic_.size() - dynamicFree_.size());
}

int32_t TControlAccessTable::FreeCount() const {
  platform::TCriticalSectionGuard guard(lock_);
  return free_ ? FreeTotal() : 0;
}

int32_t TControlAccessTable::UnusedCleanCount() const {
  platform::TCriticalSectionGuard guard(lock_);
  return unusedClean_ ? unusedClean_->Count() : 0;
}

int32_t TControlAccessTable::UnusedObjectCount() const {
  platform::TCriticalSectionGuard guard(lock_);
  return unusedObject_ ? unusedObject_->Count() : 0;
}

int32_t TControlAccessTable::UnusedCleanHead() const {
  platform::TCriticalSectionGuard guard(lock_);
  return unusedClean_ ? unusedClean_->Head() : 0;
}

int32_t TControlAccessTable::UnusedObjectHead() const {
  platform::TCriticalSectionGuard guard(lock_);
  return unusedObject_ ? unusedObject_->Head() : 0;
}

// Follows the order of GetFreeCell: recycled cells before the first index not yet used, and 0 when
// there is neither.
int32_t TControlAccessTable::FreeHead() const {
  platform::TCriticalSectionGuard guard(lock_);
  if (!free_) return 0;
  if (free_->Count() > 0) return free_->Head();
  return fresh_ < size_ ? fresh_ : 0;
}

// Blanked first, then linked and flagged: the chain link lives in the cell's own FNext, so
// clearing after Push could cut the chain.
void TControlAccessTable::PutFree(TStaticObjAccess& cell) {
  lock_.AssertHeld();
  cell.Clear();
  free_->Push(cell.TableIndex);
  cell.FisUnused = true;
}

// Cells join at the end and are taken from the front, so the image unused for longest is given up
// first.
void TControlAccessTable::AddUnusedObject(TStaticObjAccess& cell) {
  lock_.AssertHeld();
  unusedObject_->PushLast(cell.TableIndex);
  cell.FisUnused = true;
}

void TControlAccessTable::AddUnusedClean(TStaticObjAccess& cell) {
  lock_.AssertHeld();
  unusedClean_->PushLast(cell.TableIndex);
  cell.FisUnused = true;
}

// The chain is chosen by FMemory, so this must run before the memory state changes, or the cell is
// removed from the wrong chain. Free cells carry FisUnused too but are on neither of these chains,
// so they must not be passed here.
void TControlAccessTable::RemoveUnused(TStaticObjAccess& cell) {
  lock_.AssertHeld();
  if (!cell.FisUnused) return;
  (cell.FMemory == camAccess ? unusedObject_ : unusedClean_)->Remove(cell.TableIndex);
  cell.FisUnused = false;
}

// Tells the owner and releases the image before PutFree blanks the fields that lead to them. The
// map from ID to cell is not touched: a caller freeing a mapped cell removes the entry first, as
// QueueReleased does.
void TControlAccessTable::FreeCell(TStaticObjAccess& cell) {
  lock_.AssertHeld();
  if (cell.Owner()) cell.Owner()->RemoveCellFromState(cell.TableIndex);
  if (cell.FMemory == camAccess && cell.Image()) control_->Cache().Release(cell.Image());
  cell.SetImage(nullptr);
  PutFree(cell);
}

// ID and DBV live in the image, so they are read before its release and kept in the cell, which
// then answers GetIDO and GetDBV from them as an empty cell.
void TControlAccessTable::UnloadUnusedObject(TStaticObjAccess& cell) {
  const uint32_t ido = cell.GetIDO();
  const uint32_t dbv = cell.GetDBV();
  control_->Cache().Release(cell.Image());
  cell.SetImage(nullptr);
  cell.FMemory = camEmpty;
  cell.SetKeptIDO(ido);
  cell.SetOwnerDBV(dbv);
}

int32_t TControlAccessTable::GetFreeCell() {
  TCellLockGuard lock(*this);
  int32_t index = 0;
  // One free cell is held back: with FreeTotal() at 1 the search already turns to unused cells,
  // first those without an image, then those whose image must be released.
  if (FreeTotal() >= 2) {
    index = free_->Count() > 0 ? free_->Pop() : fresh_++;
  } else if (unusedClean_->Count() > 0) {
    index = unusedClean_->PopFirst();
    TStaticObjAccess& c = *Cell(index);
    const uint32_t ido = c.GetIDO();
    // The old ID may still lead to this cell; left in place, the entry would hand the old ID's
    // lookups a cell reused for something else.
    if (control_->GetCellIndex(ido) == index) control_->SetCellIndex(ido, 0);
  } else {
    while (unusedObject_->Count() > 0) {
      const int32_t i = unusedObject_->PopFirst();
      TStaticObjAccess& c = *Cell(i);
      c.FisUnused = false;
      // A next edition still points back at this index, so the cell cannot be reused. It gives up
      // its image, leaves the unused chains, and the search goes on to the next one.
      if (c.FNE != 0) {
        UnloadUnusedObject(c);
        continue;
      }
      const uint32_t ido = c.GetIDO();
      if (control_->GetCellIndex(ido) == i) control_->SetCellIndex(ido, 0);
      control_->Cache().Release(c.Image());
      c.SetImage(nullptr);
      index = i;
      break;
    }
  }
  if (index == 0) ServiceError(kNoFreeCells, secNoFreeCells, false, true);
  Cell(index)->Clear();
  return index;
}

// Gives up one image, the longest unused, and returns its size in bytes; 0 means there was nothing
// to release. The cell survives with its ID and DBV.
uint32_t TControlAccessTable::TryFreeMemoryForCache(bool& wasStatic) {
  wasStatic = false;
  TCellLockGuard lock(*this);
  if (unusedObject_->Count() == 0) return 0;
  const int32_t index = unusedObject_->PopFirst();
  TStaticObjAccess& c = *Cell(index);
  c.FisUnused = false;
  if (c.FMemory != camAccess)
    ServiceError(std::string("В цепочке unUsedObject стоит объект с флагом не равным camAccess OA.TableIndex = "_cp) +
                     std::to_string(c.TableIndex),
                 secInconsistent);
  const uint32_t ido = c.GetIDO();
  const uint32_t dbv = c.GetDBV();
  // Measured before the release, since the size is read from the image itself.
  const uint64_t size = GetObjectTotalSize(c.Image());
  control_->Cache().Release(c.Image(), wasStatic);
  c.SetImage(nullptr);
  c.FMemory = camEmpty;
  if (!c.FisStored || c.FCount != 0 || c.FStatus != cstBase)
    ServiceError("В цепочке unUsedObject ячейка с неверным состоянием"_cp, secInconsistent);
  c.SetKeptIDO(ido);
  c.SetOwnerDBV(dbv);
  // Joins the chain of cells ready for reuse only without a next edition; GetFreeCell would
  // otherwise hand out an index that the next edition still links to.
  if (c.FNE == 0) AddUnusedClean(c);
  // A size of 0 is returned as 1, so the caller can tell a released image from an empty queue.
  return static_cast<uint32_t>(size ? size : 1);
}

void TControlAccessTable::UnloadAll() {
  TCellLockGuard lock(*this);
  if (!Inited()) return;
  // The 1 is cell 0. With size 100, 90 free, 4 clean and 5 object cells add up to 99 and the table
  // balances; a cell still in use breaks the sum, which is logged without stopping the unload.
  if (size_ != FreeTotal() + unusedClean_->Count() + unusedObject_->Count() + 1)
    TSysLog::WriteTo(kControlAccessLogChannel, kUnloadedLeft);
  // The chain is walked in place, not popped, which works because the body leaves FNext alone.
  // Cells end up outside and without an image, the state that Shutdown passes over.
  for (int32_t i = unusedObject_->Head(); i != 0; i = Cell(i)->FNext) {
    TStaticObjAccess& c = *Cell(i);
    if (!c.FisStored) ServiceError("Not saved during ShutDown!", secInconsistent);
    // A negative FPE names a dynamic cell and is passed as 0, so only previous editions in the
    // table are unloaded here.
    if (TStaticObjAccess* prev = Cell(c.FPE > 0 ? c.FPE : 0)) {
      TSysLog::WriteTo(kControlAccessLogChannel, "Внимание! Очистка предыдущей версии ячейки при завершении работы."_cp);
      if (prev->FMemory == camAccess) control_->Cache().Release(prev->Image());
      prev->SetImage(nullptr);
      prev->FMemory = camEmpty;
      prev->FStatus = cstOutside;
    }
    const uint32_t ido = c.GetIDO();
    if (control_->GetCellIndex(ido) == i) control_->SetCellIndex(ido, 0);
    control_->Cache().Release(c.Image());
    c.SetImage(nullptr);
    c.FMemory = camEmpty;
    c.FStatus = cstOutside;
  }
  for (int32_t i = unusedClean_->Head(); i != 0; i = Cell(i)->FNext) {
    TStaticObjAccess& c = *Cell(i);
    const uint32_t ido = c.GetIDO();
    if (control_->GetCellIndex(ido) == i) control_->SetCellIndex(ido, 0);
    c.SetKeptIDO(0);
    c.FStatus = cstOutside;
  }
}

void TControlAccessTable::Shutdown() {
  {
    TCellLockGuard lock(*this);
    int reported = 0;
    for (int32_t i = 1; i < size_; ++i) {
      if (!chunkBuilt_[i >> kChunkShift].load(std::memory_order_relaxed)) {
        // Sets i to the chunk's last index, so the loop's increment starts the next chunk; were
        // the shift 4, 16 | 15 = 31 and the next cell is 32. It also avoids reading cells that
        // were not constructed.
        i |= (int32_t(1) << kChunkShift) - 1;  // a chunk never built was never used
        continue;
      }
      TStaticObjAccess& c = cells_[i];
      if (!c.Image() && c.FStatus == cstOutside) continue;
      TSysLog::WriteFmtTo(kControlAccessLogChannel, "Неосвобожденная ячейка %d"_cp, {i});
      // Every leftover cell is logged, but the hook hears of the first nine only, which bounds the
      // reports when many are left.
      if (reported++ < 9) c.ReportError("TControlAccessTable.Shutdown: Неосвобожденная ячейка"_cp);
      if (c.FMemory == camAccess && c.Image()) control_->Cache().Release(c.Image());
      c.SetImage(nullptr);
      c.SetKeptIDO(0);
      c.FStatus = cstOutside;
    }
    // The cells go before size_ is zeroed, as ReleaseCells walks the table by it.
    ReleaseCells();
    free_.reset();
    unusedClean_.reset();
    unusedObject_.reset();
    size_ = 0;
  }
  dynamicCounter_.reset();
}

}  // namespace kx
