/*
 * Gives access to a stored list known by its identifier, through a cursor opened at the first
 * access that needs it. With identifier 0, reads and moves answer as for an empty list, while
 * Insert first creates the storage. Atoms become cells in ElementCells for a search or an insert
 * and come back through LoadCell; while searching, the cursor calls back into the view to compare
 * cells. Each change of id_ also drops the cursor and invalidates the caches, so nothing of the
 * former list is read again.
 */
#include "engine/outer_list_val.h"

#include "engine/session_context.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/hds_point.h"
#include "platform/byte_order.h"

namespace kx {

TDataListVal::TDataListVal(uint32_t idl) { SetListId(idl); }

TDataListVal::~TDataListVal() = default;

TState2& TDataListVal::SessionState() const {
  TState2* state = ThreadContext ? ThreadContext->GetState() : nullptr;
  if (!state) RaiseKxError(kListWithoutSession);
  return *state;
}

// Leaves id_ alone, so the next access can reopen the same list; invalidating the caches is left
// to the callers.
void TDataListVal::DropCursor() {
  cursor_.reset();
  dataScratch1_.reset();
  dataScratch2_.reset();
  keyScratch1_.reset();
  keyScratch2_.reset();
}

void TDataListVal::SetListId(uint32_t idl) {
  if (idl == id_) return;
  DropCursor();
  id_ = idl;
  InvalidateCaches();
}

// The callbacks capture this view, so the cursor must not outlive it or move to another one. Every
// newly made cursor needs this call before its first search.
void TDataListVal::InstallComparison() {
  cursor_->KeyCompare = [this](const TCell* a, const TCell* b) { return CompareKeyCells(a, b); };
  cursor_->DataEquals = [this](const TCell* a, const TCell* b) { return DataCellsEqual(a, b); };
}

void TDataListVal::EnsureList() {
  if (id_ != 0) return;
  // The cursor stays local until CreateNew succeeds: if that raises, the view keeps identifier 0
  // and no half-made cursor.
  auto cursor = std::make_unique<TDataList>();
  cursor->CreateNew(SessionState());
  DropCursor();
  id_ = cursor->ListId();
  cursor_ = std::move(cursor);
  InstallComparison();
  InvalidateCaches();
}

void TDataListVal::EnsureCursor() {
  if (id_ == 0 || cursor_) return;
  auto cursor = std::make_unique<TDataList>();
  // If this raises, cursor_ stays empty and the next access tries again.
  cursor->CreateOpen(SessionState(), id_);
  cursor_ = std::move(cursor);
  InstallComparison();
}

void TDataListVal::DropStorage() {
  if (id_ == 0) return;
  EnsureCursor();
  cursor_->Drop();
  DropCursor();
  id_ = 0;
  InvalidateCaches();
}

void TDataListVal::CloseCursor() {
  TOuterListVal::CloseCursor();
  DropCursor();
  InvalidateCaches();
}

// ---- cells and comparison ----

PCell TDataListVal::AtomCell(const TAtomValue* atom) {
  if (!atom) return nullptr;
  const void* data = TAtomValue::GetDataPtr(atom);
  const int32_t size = TAtomValue::GetDataSize(atom);
  if (!data || size <= 0) return CreateCell(kFlagEmpty, nullptr, 0);
  return CreateCell(kFlagPresent, data, static_cast<size_t>(size));
}

void TDataListVal::ElementCells(const TAtomValue* key, const TAtomValue* data, TCellPtr& keyCell,
                                TCellPtr& dataCell) {
  if (!HasKey()) {
    keyCell.reset(AtomCell(data));
    dataCell.reset();
    return;
  }
  // A keyed element without a key still gets a cell, marked empty, so it compares as an empty atom
  // and not as a missing cell.
  keyCell.reset(key ? AtomCell(key) : CreateCell(kFlagEmpty, nullptr, 0));
  dataCell.reset(AtomCell(data));
}

void TDataListVal::LoadCell(const TCell* cell, TAtomValue& atom) {
  if (!cell || (GetCellType(cell) & kFlagKindMask) == kFlagEmpty || GetCellDataSize(cell) == 0) {
    atom.SetData(nullptr, 0);
    return;
  }
  if (GetCellType(cell) == CELL_NODE) RaiseKxError(kListNodeDamaged);
  atom.SetData(GetCellData(cell), static_cast<int32_t>(GetCellDataSize(cell)));
}

// The scratch atoms are made at first use and refilled on every comparison, which saves
// allocations during a search. A keyless list borrows the data pair, because its values sit in the
// key cells.
int TDataListVal::CompareKeyCells(const TCell* given, const TCell* stored) {
  if (!given && !stored) return 0;
  if (!given) return -1;
  if (!stored) return 1;
  std::unique_ptr<TAtomValue>& a = HasKey() ? keyScratch1_ : dataScratch1_;
  std::unique_ptr<TAtomValue>& b = HasKey() ? keyScratch2_ : dataScratch2_;
  if (!a) a = HasKey() ? NewKeyAtom(false) : NewDataAtom(false);
  if (!b) b = HasKey() ? NewKeyAtom(false) : NewDataAtom(false);
  LoadCell(given, *a);
  LoadCell(stored, *b);
  // Shifts Compare's result down by one: 1 becomes 0, the same answer as for two missing cells
  // above.
  return static_cast<int>(TAtomValue::Compare(a.get(), b.get())) - 1;
}

bool TDataListVal::DataCellsEqual(const TCell* a, const TCell* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  if (!dataScratch1_) dataScratch1_ = NewDataAtom(false);
  if (!dataScratch2_) dataScratch2_ = NewDataAtom(false);
  LoadCell(a, *dataScratch1_);
  LoadCell(b, *dataScratch2_);
  return dataScratch1_->IsEqual(dataScratch2_.get());
}

// ---- list operations ----

int32_t TDataListVal::Count() {
  if (id_ == 0) return 0;
  EnsureCursor();
  return cursor_->Count();
}

int32_t TDataListVal::GetPosition() {
  if (id_ == 0) return 0;
  EnsureCursor();
  return cursor_->GetPosition();
}

void TDataListVal::SetPosition(int32_t position) {
  if (id_ == 0) return;
  EnsureCursor();
  cursor_->SetPosition(position);
}

void TDataListVal::First() { SetPosition(0); }

void TDataListVal::Last() {
  if (id_ == 0) return;
  SetPosition(Count() - 1);
}

int32_t TDataListVal::MoveBy(int32_t n) {
  if (id_ == 0) return 0;
  EnsureCursor();
  return cursor_->MoveByClamped(n);
}

bool TDataListVal::Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) {
  if (id_ == 0) return false;
  EnsureCursor();
  TCellPtr keyCell, dataCell;
  ElementCells(key, data, keyCell, dataCell);
  return cursor_->Find(mode, keyCell.get(), dataCell.get());
}

void TDataListVal::Insert(const TAtomValue* key, const TAtomValue& data) {
  TOuterListVal::Insert(key, data);
  EnsureList();
  EnsureCursor();
  TCellPtr keyCell, dataCell;
  ElementCells(key, &data, keyCell, dataCell);
  // Mode 3 puts the new element behind its equals: 20 inserted into 10, 20, 30 lands between 20
  // and 30. The cells are then released to the cursor.
  cursor_->Find(3, keyCell.get(), nullptr);
  cursor_->Insert(keyCell.release(), dataCell.release());
}

void TDataListVal::DeleteCurrent() {
  TOuterListVal::DeleteCurrent();
  EnsureList();
  EnsureCursor();
  cursor_->Delete();
}

void TDataListVal::PushPosition() {
  if (id_ == 0) throw EKxList(std::string(kListNotOpen));
  EnsureCursor();
  cursor_->PushPosition();
}

void TDataListVal::PopPosition() {
  if (id_ == 0) throw EKxList(std::string(kListNotOpen));
  EnsureCursor();
  cursor_->PopPosition();
  InvalidateCaches();
}

void TDataListVal::LoadCurrentData(TAtomValue& atom) {
  if (id_ == 0) {
    atom.SetData(nullptr, 0);
    return;
  }
  EnsureCursor();
  LoadCell(HasKey() ? cursor_->CurrentData() : cursor_->CurrentKey(), atom);
}

void TDataListVal::LoadCurrentKey(TAtomValue& atom) {
  if (id_ == 0 || !HasKey()) {
    atom.SetData(nullptr, 0);
    return;
  }
  EnsureCursor();
  LoadCell(cursor_->CurrentKey(), atom);
}

// ---- storage of the identifier ----

void TDataListVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool /*take*/) {
  uint32_t idl = 0;
  // Without a cell or data the identifier stays 0. The checks raise before SetListId, so a damaged
  // cell leaves the view on its former list.
  if (const TCell* cell = point->GetCell()) {
    if (GetCellType(cell) == CELL_NODE) RaiseKxError(kNodeInPlaceOfAtom);
    uint32_t size = 0;
    const uint8_t* data = point->GetData(size);
    if (data && size != 4) RaiseKxErrorFmt(kListIdCellDamaged, {static_cast<int32_t>(size)});
    if (data) idl = DecodeFixed32(data);
  }
  SetListId(idl);
}

void TDataListVal::SaveToPoint(THDSPoint& point) {
  uint8_t bytes[4];
  // Identifier 0 is written as a four-byte value too, not as an empty cell; LoadFromPoint reads
  // both as no storage.
  EncodeFixed32(bytes, id_);
  point.WriteDataKind(bytes, 4, kFlagPresent);
}

void TDataListVal::Assign(const TCustomVal& source, bool /*deep*/) {
  AssignContext(source);
  if (const auto* outer = dynamic_cast<const TOuterListVal*>(&source)) SetListId(outer->GetListId());
}

void TDataListVal::Release() {
  TOuterListVal::Release();
  // Lets go of the list without deleting it; removing the storage is DropStorage's work.
  SetListId(0);
}

// ---- the factory ----

std::unique_ptr<TListVal> MakeEngineListView(uint8_t listKind, THDSPoint* point, const TValViewShape& shape) {
  std::unique_ptr<TListVal> list;
  if (listKind == 1) {
    list = point ? TInnerListVal::CreateCopyOf(*point) : TInnerListVal::CreateEmpty();
  } else if (listKind == 2) {
    auto outer = std::make_unique<TDataListVal>();
    if (point) {
      // LoadFromPoint wants an owning pointer, but the caller keeps the point. giveBack is
      // declared after lent and so destroyed first: it releases the point before lent could delete
      // it, also when LoadFromPoint raises.
      std::unique_ptr<THDSPoint> lent(point);
      struct TGiveBack {
        std::unique_ptr<THDSPoint>& Lent;
        ~TGiveBack() { (void)Lent.release(); }
      } giveBack{lent};
      outer->LoadFromPoint(lent, false);
    }
    list = std::move(outer);
  } else {
    RaiseCaseOutOfRange("AElem");
  }
  // Must precede the first access, since HasKey decides which cell holds the value and which atoms
  // compare it.
  TakeShape(*list, shape);
  return list;
}

}  // namespace kx
