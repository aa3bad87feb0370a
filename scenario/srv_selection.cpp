// The server data source's selection window, navigation and report rows: which objects form the window,
// where the current row is, which rows the client keeps from the previous window (the scroll map), the
// navigation and rights bytes, the value flags, and the rows filled with values.
//
// Positions: the list cursor counts in stored order; the window shows the list in display order, which
// is the stored order for direction +1 and the reverse for direction -1 (an inverted list). A step "by d"
// moves one row down the display.
#include <atomic>
#include <deque>
#include <limits>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tuple_reader.h"
#include "foundation/cell_streams.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/scope_exit.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "scenario/ref_val_selector.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "script/script_system.h"
#include "values/atoms.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// Every selection built in the process takes the next number.
std::atomic<int32_t> srvSelectionSequence{0};

// The same two bits serve navFlags_ and navKnown_: in the first a bit says rows exist on that side
// of the window, in the second that this answer is settled and need not be probed again.
constexpr uint8_t kSrvNavBefore = kSelHasBefore, kSrvNavAfter = kSelHasAfter;
// The selection contexts' kinds the tuple readers ask for.
constexpr uint8_t kSrvRowQueryKinds = 3;

// A null address gives null, so rows without an object can be copied without a check at the call.
// The caller owns the new address.
std::unique_ptr<TOMDObjAddr> SrvWinCopy(const TOMDObjAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*address);
  return copy;
}

// Two missing or invalid addresses do not count as the same object, so an empty row never matches
// an empty modifyObject_.
bool SrvWinSameObject(const TOMDObjAddr* a, const TOMDObjAddr* b) {
  if (!a || !b || !a->IsValid() || !b->IsValid()) return false;
  return a->DataAddr().IsEqual(&b->DataAddr());
}

}  // namespace

// A window while it is being put together, its rows in display order. An entry of Rows may be
// null: BuildSelection grows the deque with empty rows, and the row loop there skips them.
struct TSrvDataSource::TWindow {
  std::deque<std::unique_ptr<TOMDObjAddr>> Rows;
  int32_t Current = 0;   // the current row
  int32_t RowCount = 0;  // rows asked for, then rows held
  int32_t Total = 0;
  // Set by BuildWindow to the display position of the cursor as the list opened, that is of the
  // current row; the first row's position is FirstPos - Current.
  int32_t FirstPos = 0;
};

int32_t TSrvDataSource::LastSequenceNumber() { return srvSelectionSequence.load(); }

// ---- positioning ----

std::unique_ptr<TOMDObjAddr> TSrvDataSource::CursorObject() {
  // An empty list, a cursor value that is not a data address and an object ID of zero all come
  // back as null, which callers treat as "no object here".
  if (!cursor_ || cursor_->Count() == 0) return nullptr;
  const auto* data = dynamic_cast<const TAtomDataAddr*>(cursor_->GetData());
  if (!data || data->GetObjectID() == 0) return nullptr;
  // Each object read through the cursor leaves its position behind, so that a later PositionOn for
  // the same object can go straight there instead of searching.
  RememberCursorPosition(data->GetObjectID());
  return TOMDObjAddr::CreateFrom(CloneAtomDataAddr(data));
}

void TSrvDataSource::RememberCursorPosition(uint32_t objectId) {
  // Bounded: the objects of a few windows around the place being looked at are what is asked for.
  if (metPositions_.size() >= kMetPositionsMax) metPositions_.clear();
  // The last position seen wins. Entries are only hints: PositionOnMet compares the object at the
  // position before relying on it, so a stale or dropped entry costs no more than a search.
  metPositions_[objectId] = cursor_->GetPosition();
}

// Tries the remembered position of an object. On failure the cursor is where it was, so PositionOn
// can go on with its search as if this had not been called.
bool TSrvDataSource::PositionOnMet(const TOMDObjAddr& object) {
  const TAtomDataAddr& wanted = object.DataAddr();
  const auto it = metPositions_.find(wanted.GetObjectID());
  if (it == metPositions_.end()) return false;
  const int32_t at = it->second;
  // The list may have become shorter since the position was noted.
  if (at < 0 || at >= cursor_->Count()) return false;
  const int32_t before = cursor_->GetPosition();
  cursor_->SetPosition(at);
  const auto* data = dynamic_cast<const TAtomDataAddr*>(cursor_->GetData());
  if (data && wanted.IsEqual(data)) return true;
  // The list changed since: the position no longer holds the object.
  metPositions_.erase(it);
  cursor_->SetPosition(before);
  return false;
}

// Hands out the object under the cursor and says whether it belongs in the window. The object is
// filled in even when the filters reject it, so callers must go by the result and not by the
// pointer.
bool TSrvDataSource::CursorObjectPasses(std::unique_ptr<TOMDObjAddr>& object) {
  object = CursorObject();
  if (!object) return false;
  if (GetFilterFlags() == 0) return true;
  // The object being modified stays in the window whatever the filters say; otherwise an edit that
  // no longer matches them would make its own row vanish.
  if (modifyObject_ && SrvWinSameObject(object.get(), modifyObject_.get())) return true;
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object->DataAddr());
  return PassesFilters(*view);
}

// Looks first at the remembered position, then searches by sort key and address, then by address
// alone. When the search fails the cursor is left at position 0, so a caller that needs the old
// place must save it first, as PositionOnCurrent does.
bool TSrvDataSource::PositionOn(const TOMDObjAddr& object) {
  if (!cursor_ || !object.IsValid()) return false;
  if (cursor_->Count() > 0) {
    if (PositionOnMet(object)) return true;
    // By the sort key's value when the list is keyed by it, else by the address alone.
    std::unique_ptr<TAtomValue> key;
    // The key is read from the object itself. If its value differs from the one the list was
    // ordered by, the keyed search can miss, which is why the search is repeated without a key.
    if (sortKey_ && cursor_->GetKey() != nullptr) {
      std::unique_ptr<TCustomVal> value = GetObjectAttrVal(object, *sortKey_);
      if (const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get())))
        key = TAtomValue::Clone(atom);
    }
    if (cursor_->Find(0, key.get(), &object.DataAddr()) ||
        (key && cursor_->Find(0, nullptr, &object.DataAddr()))) {
      RememberCursorPosition(object.DataAddr().GetObjectID());
      return true;
    }
  }
  cursor_->SetPosition(0);
  return false;
}

void TSrvDataSource::PositionOnCurrent() {
  const TOMDObjAddr* current = TCustomDataSource::GetCurrentAddr();
  if (!cursor_) return;
  // Saved before the first attempt, because each failed PositionOn resets the cursor to 0.
  const int32_t before = cursor_->GetPosition();
  if (current && current->IsValid() && PositionOn(*current)) return;
  // The rows around the current row of the window, alternately after and before it, nearest first.
  const int32_t rows = selectionList_.GetCount();
  // The row number may be left from a larger window, so it is brought into the present one; with
  // no rows it becomes 0 and the loop below finds nothing to try.
  const int32_t at = std::clamp(selection_.CurrentRow, 0, std::max(rows - 1, 0));
  // With 5 rows and the current one at 2, the rows are tried in the order 3, 1, 4, 0. The distance
  // runs up to the row count so that a current row at either edge still reaches the opposite one.
  for (int32_t distance = 1; distance < rows + 1; ++distance) {
    for (int32_t row : {at + distance, at - distance}) {
      if (row < 0 || row >= rows) continue;
      const TOMDObjAddr* object = selectionList_.Get(row).Object.get();
      if (object && PositionOn(*object)) return;
    }
  }
  // Nothing found: the cursor stays where the list opened.
  cursor_->SetPosition(before);
}

// Steps `count` passing objects from the cursor by `step` (in stored order); the objects reached in
// order. Stops at the list's end or the position range's.
int32_t TSrvDataSource::StepPassing(int32_t step, int32_t count, std::unique_ptr<TOMDObjAddr>* last) {
  int32_t made = 0;
  // The range bounds are positions in stored order, rangeFrom_ included and rangeTo_ not.
  const bool ranged = (GetFilterFlags() & kDSFilterRange) != 0;
  while (made < count) {
    if (cursor_->MoveBy(step) == 0) break;
    const int32_t at = cursor_->GetPosition();
    // The cursor is left on the position just outside the range; callers that go on using it must
    // set it again.
    if (ranged && (at < rangeFrom_ || at >= rangeTo_)) break;
    std::unique_ptr<TOMDObjAddr> object;
    // A rejected object is stepped over without being counted, so the cursor can travel much
    // further than `count`.
    if (!CursorObjectPasses(object)) continue;
    ++made;
    // Overwritten at each passing object, so the last one remains. When nothing passes it is not
    // touched, and MoveBy relies on its target still being null then.
    if (last) *last = std::move(object);
  }
  return made;
}

// ---- the window ----

void TSrvDataSource::ProbeEdge(int32_t step) {
  // Without filters BuildWindow works out both edges from positions alone, so no stepping is
  // needed.
  if (GetFilterFlags() == 0) return;
  // The step is in stored order, the bits in display order. For direction -1 a step of -1 gives
  // the product +1, which is the side after the window.
  const uint8_t bit = step * direction_ >= 0 ? kSrvNavAfter : kSrvNavBefore;
  // A settled side returns before the cursor is moved; otherwise the probe leaves the cursor
  // wherever the search ended.
  if (navKnown_ & bit) return;
  bool found = false;
  try {
    found = StepPassing(step, 1, nullptr) == 1;
  } catch (const EKxException& error) {
    // A failing filter does not stop the build: the error is logged and the side counts as having
    // no more rows.
    TSysLog::WriteTo(kDataSourceChannel, error.what());
  }
  if (found)
    navFlags_ |= bit;
  else
    navFlags_ &= static_cast<uint8_t>(~bit);
  navKnown_ |= bit;
}

// Fills the window around the cursor, which must stand on the object meant to be current. Rows are
// collected backwards first, then from the current object onwards, and a window cut short by the
// list's end is topped up from further back.
void TSrvDataSource::FillWindow(TWindow& window) {
  const int32_t d = direction_;
  const bool ranged = (GetFilterFlags() & kDSFilterRange) != 0;
  auto inRange = [&](int32_t at) { return !ranged || (at >= rangeFrom_ && at < rangeTo_); };
  const int32_t start = cursor_->GetPosition();
  // 1. The rows before the current one.
  int32_t before = 0;
  // The furthest position looked at on the way back that is still inside the list and the range,
  // whether or not its object passed. Both the probe of the edge and step 4 continue from here, so
  // no object is looked at twice for rows.
  int32_t lastBack = start;
  while (before < window.Current) {
    if (cursor_->MoveBy(-d) == 0 || !inRange(cursor_->GetPosition())) {
      // The walk ran out of list or range, so it is settled that nothing lies before; the
      // ProbeEdge that follows returns at once.
      navFlags_ &= static_cast<uint8_t>(~kSrvNavBefore);
      navKnown_ |= kSrvNavBefore;
      break;
    }
    lastBack = cursor_->GetPosition();
    std::unique_ptr<TOMDObjAddr> object;
    if (!CursorObjectPasses(object)) continue;
    window.Rows.push_front(std::move(object));
    ++before;
  }
  // 2. The edge before, then back to the current object.
  cursor_->SetPosition(lastBack);
  // Does a real search only if the loop above collected all the rows it wanted, since only then is
  // it open whether more exist.
  ProbeEdge(-d);
  cursor_->SetPosition(start);
  // 3. The current row and those after it; the cursor stays on the last object looked at.
  if (inRange(start)) {
    for (;;) {
      std::unique_ptr<TOMDObjAddr> object;
      // If the current object itself fails the filters, the next passing one takes its place in
      // the window.
      if (CursorObjectPasses(object)) window.Rows.push_back(std::move(object));
      // Tested after a row is added, so a window asked for with zero rows can still hold the
      // current one.
      if (static_cast<int32_t>(window.Rows.size()) >= window.RowCount) break;
      if (cursor_->MoveBy(d) == 0 || !inRange(cursor_->GetPosition())) {
        // MoveBy returning 0 leaves the cursor inside the range and nothing has to be undone. If
        // instead it stepped over the range's edge, it is moved back one so that it ends on a
        // position of the range.
        if (inRange(cursor_->GetPosition())) {
          navFlags_ &= static_cast<uint8_t>(~kSrvNavAfter);
          navKnown_ |= kSrvNavAfter;
        } else {
          cursor_->MoveBy(-d);
          navFlags_ &= static_cast<uint8_t>(~kSrvNavAfter);
          navKnown_ |= kSrvNavAfter;
        }
        break;
      }
    }
  }
  ProbeEdge(d);
  // 4. Rows still missing are taken further back.
  if (static_cast<int32_t>(window.Rows.size()) < window.RowCount && (navFlags_ & kSrvNavBefore)) {
    cursor_->SetPosition(lastBack);
    while (static_cast<int32_t>(window.Rows.size()) < window.RowCount) {
      if (cursor_->MoveBy(-d) == 0 || !inRange(cursor_->GetPosition())) {
        navFlags_ &= static_cast<uint8_t>(~kSrvNavBefore);
        navKnown_ |= kSrvNavBefore;
        break;
      }
      std::unique_ptr<TOMDObjAddr> object;
      if (!CursorObjectPasses(object)) continue;
      window.Rows.push_front(std::move(object));
      ++before;
    }
    ProbeEdge(-d);
  }
  // 5.
  window.RowCount = static_cast<int32_t>(window.Rows.size());
  // The current row sits behind exactly the rows put in front of it, which may be fewer or more
  // than were asked for.
  window.Current = std::clamp(before, 0, std::max(window.RowCount - 1, 0));
}

// Builds the window from the rows that survive the last move plus as many new ones as the map's
// shift says, so that a scroll by a few rows does not collect the whole window again. When no row
// survives, or the edge row is not found in the list, it falls back to FillWindow.
void TSrvDataSource::ScrollWindow(TWindow& window) {
  TDSScrollMap* map = selection_.GetScrollMap();
  const int32_t d = direction_;
  // The rows that keep an old position, in row order.
  for (int32_t i = 0; i < map->GetRowCount(); ++i) {
    const int32_t old = map->GetOldPosition(i);
    // selectionList_ still holds the previous window here; BuildSelection replaces it only after
    // the window is finished.
    if (old >= 0 && old < selectionList_.GetCount() && selectionList_.Get(old).Object)
      window.Rows.push_back(SrvWinCopy(selectionList_.Get(old).Object.get()));
  }
  if (window.Rows.empty()) {
    FillWindow(window);
    return;
  }
  const int32_t shift = map->GetShift();
  const int32_t n = std::abs(shift);
  // MoveBy and Scroll store a negative shift for a move down the display. A shift of -2 thus means
  // two rows are added behind the last kept row, and +2 means two in front of the first.
  const bool toEnd = shift <= 0;
  if (!PositionOn(toEnd ? *window.Rows.back() : *window.Rows.front())) {
    window.Rows.clear();
    FillWindow(window);
    return;
  }
  const int32_t step = toEnd ? d : -d;
  int32_t added = 0;
  while (added < n) {
    std::unique_ptr<TOMDObjAddr> object;
    // Steps one object at a time, since each one reached becomes a row, while StepPassing with a
    // larger count would hand back only the last.
    if (StepPassing(step, 1, &object) == 0) {
      const uint8_t bit = toEnd ? kSrvNavAfter : kSrvNavBefore;
      navFlags_ &= static_cast<uint8_t>(~bit);
      navKnown_ |= bit;
      break;
    }
    if (toEnd)
      window.Rows.push_back(std::move(object));
    else
      window.Rows.push_front(std::move(object));
    ++added;
  }
  // Fewer rows came in at the front than the map says: the kept rows stand that much higher.
  if (!toEnd && added < n) map->Shift(map->GetStart(), added);
  if (GetFilterFlags() != 0) {
    ProbeEdge(step);
    const uint8_t nearBit = toEnd ? kSrvNavBefore : kSrvNavAfter;
    // The side the window moved away from is probed only if it is flagged as having rows without
    // this being settled. The cursor must first be brought to the row at that edge, because it
    // stands at the other one.
    if ((navFlags_ & nearBit) && !(navKnown_ & nearBit) &&
        PositionOn(toEnd ? *window.Rows.front() : *window.Rows.back()))
      ProbeEdge(-step);
  }
  window.RowCount = static_cast<int32_t>(window.Rows.size());
  window.Current = std::clamp(window.Current, 0, std::max(window.RowCount - 1, 0));
}

void TSrvDataSource::BuildWindow(TWindow& window) {
  // The list stays open on return; BuildSelection's scope guard closes it once the rows have been
  // read.
  OpenList(true);
  // Provisional values without filters: step 4 of FillWindow takes rows from further back only
  // while the "before" bit is set. The final bits are worked out from positions below.
  if (GetFilterFlags() == 0) navFlags_ |= kSrvNavBefore | kSrvNavAfter;
  if (!cursor_ || cursor_->Count() == 0) {
    window.Rows.clear();
    window.Current = window.RowCount = window.Total = window.FirstPos = 0;
    navFlags_ = 0;
    return;
  }
  window.Total = cursor_->Count();
  const int32_t at = cursor_->GetPosition();
  // In an inverted list of 10, stored position 2 is shown at 10 - 2 - 1 = 7.
  window.FirstPos = direction_ == 1 ? at : window.Total - at - 1;
  if (selection_.GetScrollMap())
    ScrollWindow(window);
  else
    FillWindow(window);
  if (GetFilterFlags() == 0) {
    navFlags_ = static_cast<uint8_t>(navFlags_ & ~(kSrvNavBefore | kSrvNavAfter));
    if (window.FirstPos > 0) navFlags_ |= kSrvNavBefore;
    // The left side is the display position just behind the last row. With 3 rows, the current one
    // being row 1 at position 7, it is 3 + 7 - 1 = 9; in a list of 10 one more object follows.
    if (window.RowCount + window.FirstPos - window.Current < window.Total) navFlags_ |= kSrvNavAfter;
  }
}

void TSrvDataSource::RebuildQueries() {
  if (!currentReader_) currentReader_ = std::make_unique<TCortegeReader>();
  if (!otherReader_) otherReader_ = std::make_unique<TCortegeReader>();
  // Both readers receive their queries together, so looking at one of them is enough. Whatever
  // changes the wanted columns must set queriesStale_, or the old queries stay in use.
  if (!queriesStale_ && currentReader_->GetQuery()) return;
  currentReader_->SetQuery(BuildQuery(kSrvRowQueryKinds, listLink_));
  otherReader_->SetQuery(BuildQuery(kSrvRowQueryKinds, listLink_));
  queriesStale_ = false;
}

void TSrvDataSource::ReadRow(TDSSelectionRow& row, TSelectionList::TRecord& record, const TOMDObjAddr& object,
                             bool current) {
  TDSSelectionRow fresh;
  // The row object may still hold values of an earlier build; swapping in a fresh one ensures that
  // a column not computed now does not show an old value.
  row.SwapContent(fresh);
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object.DataAddr());
  record.Version = StoredVersion(*view);
  std::unique_ptr<TOMDObjAddr> address = SrvWinCopy(&object);
  // Set before the scripts run and before the address is copied into the row, so the scripts, the
  // row and the record see the same type.
  if (view->Type) address->Reserved = view->Type->IDT;
  // Computed columns.
  TASCList& contexts = Contexts();
  // Contexts are numbered from 1 and the row's values use the same numbers; the tuple and the
  // address go into the row's Main part.
  for (int32_t n = 1; n <= contexts.GetCount(); ++n) {
    TAttrSelectionContext* context = contexts.Get(n);
    if (!context || context->GetText().empty()) continue;
    std::unique_ptr<TAtomValue> value = ComputeContextScript(n, context->GetText(), address.get());
    row.SetValue(n, value ? WriteAtomValueToRecord(value.get()) : nullptr);
  }
  TCortegeReader* reader = current ? currentReader_.get() : otherReader_.get();
  if (reader && reader->GetQuery()) {
    int32_t element = 0;
    const TOMAttrAddr* slaveRef = listLink_ ? listLink_->GetSlaveRefAddr() : nullptr;
    TOMAttr* slaveAttr = SrvOutwardAttr(slaveRef);
    if (slaveAttr && slaveAttr->GetRelationKind() == 8 && slaveRef->Elem == 0) {
      const TAtomDataAddr& data = object.DataAddr();
      // With a last index of 1 the element is 3 - 1 = 2, with 2 it is 1, and an address without
      // indexes gives 3.
      element = 3 - (data.GetCount() > 0 ? static_cast<int32_t>(data.GetLastIndex()) : 0);
    }
    // Set for each row, zero included, because the reader is shared between rows and would
    // otherwise keep the element of the one before.
    reader->ReaderElem = element;
    // The tuple goes in its compact form, the one the client's reader checks and reads.
    TObjectPtr tuple = reader->ReadTuple(*view);
    row.Main().SetData(CompactObjectCopy(tuple.get()));
  } else {
    row.Main().SetData(nullptr);
  }
  row.Main().SetAddr(SrvWinCopy(address.get()));
  record.Object = std::move(address);
}

void TSrvDataSource::WriteSelection(TDSSelection& selection, TStream* stream) {
  // One selection must fit one cell: the size check comes before anything reaches the stream.
  TCellWriteStream buffer;
  selection.WriteTo(buffer);
  // The size must be taken before ExtractCell hands the buffer's content over to the cell.
  const int64_t size = buffer.GetSize();
  TCellPtr cell(buffer.ExtractCell());
  // Without a stream the selection has still been written to the buffer, so one that is too large
  // fails here in the same way.
  if (stream) {
    TCellReadStream bytes(cell.get());
    std::vector<char> data(static_cast<size_t>(size));
    if (size > 0) bytes.Read(data.data(), size);
    stream->Write(data.data(), size);
  }
}

// Builds the window, reads its rows into selection_, writes the selection out and only then moves
// the current address. Returns false, with nothing changed, while the source is suspended or has
// no valid class.
bool TSrvDataSource::BuildSelection(bool rederive, bool slaveQuiet) {
  // 1.
  const TOMTypeAddr* classAddr = GetClassAddr();
  if (suspendCount_ > 0 || !classAddr || !classAddr->IsValid()) return false;
  // 2.
  if (!positionChanged_) navKnown_ = 0;
  positionChanged_ = false;
  if (slaveQuiet) SetNotifySuppressed(true);
  auto unmute = ScopeExit([&] {
    if (slaveQuiet) SetNotifySuppressed(false);
  });
  // 3.
  RefreshVariables();
  RunRecalcQueue();
  // The scroll map serves this build only, also when it fails.
  auto dropMap = ScopeExit([&] { selection_.SetScrollMap(nullptr); });
  // The guards unwind in reverse order: the list is closed first, then the read session ends, then
  // the refresh, then the scroll map is dropped and the slaves are unmuted. New guards have to fit
  // into this order.
  BeginRefresh();
  auto endRefresh = ScopeExit([&] { EndRefresh(); });
  TReadSession session(*this);
  // 4.
  TWindow window;
  const bool list = GetIsList();
  int32_t listOpened = 0;
  auto closeList = ScopeExit([&] {
    while (listOpened-- > 0) CloseList();
  });
  if (list) {
    const uint32_t size = GetWindowSize();
    // The size is unsigned; capping it keeps a very large one from turning negative as a row
    // count.
    window.RowCount = static_cast<int32_t>(std::min<uint32_t>(size, std::numeric_limits<int32_t>::max()));
    // Sizes 0 and 1 are handled apart, as for 0 the upper bound would be -1 and std::clamp
    // requires the bounds in order.
    window.Current = window.RowCount < 2 ? 0 : std::clamp(selection_.CurrentRow, 0, window.RowCount - 1);
    // Counted before the call, because the list is opened inside BuildWindow and an exception
    // thrown later in it must still lead to a CloseList.
    ++listOpened;
    try {
      BuildWindow(window);
    } catch (...) {
      if (listOpenCount_ == 0) listOpened = 0;  // OpenList failed and closed again
      throw;
    }
  } else {
    if (std::unique_ptr<TOMDObjAddr> single = FindSingleObject(rederive)) window.Rows.push_back(std::move(single));
    window.Total = 1;
    window.FirstPos = 0;
    window.Current = 0;
  }
  // 5.
  window.RowCount = static_cast<int32_t>(window.Rows.size());
  // An inserted object takes over the current row's place rather than pushing the rows down; a
  // window that is too short is first extended with empty rows. The move uses the object up, so it
  // affects one build only.
  if (insertedObject_) {
    if (static_cast<int32_t>(window.Rows.size()) <= window.Current) window.Rows.resize(static_cast<size_t>(window.Current) + 1);
    window.Rows[static_cast<size_t>(window.Current)] = std::move(insertedObject_);
    window.RowCount = static_cast<int32_t>(window.Rows.size());
  }
  // Taken before a new object is put in, so that the stored object stays the current one while the
  // new one is being entered.
  std::unique_ptr<TOMDObjAddr> candidate =
      window.Current < static_cast<int32_t>(window.Rows.size()) ? SrvWinCopy(window.Rows[static_cast<size_t>(window.Current)].get()) : nullptr;
  // 6. A new object is shown after the current row.
  if (modifyType_ == dmtNew && modifyObject_ && modifyObject_->IsValid()) {
    const int32_t windowSize = list ? static_cast<int32_t>(std::min<uint32_t>(GetWindowSize(), std::numeric_limits<int32_t>::max())) : 1;
    bool found = false;
    for (size_t i = 0; i < window.Rows.size(); ++i) {
      // If the new object is already in the window it is taken out, to be put back right behind
      // the current row; removing a row above the current one shifts that one up.
      if (!SrvWinSameObject(window.Rows[i].get(), modifyObject_.get())) continue;
      window.Rows.erase(window.Rows.begin() + static_cast<std::ptrdiff_t>(i));
      if (static_cast<int32_t>(i) < window.Current) --window.Current;
      found = true;
      break;
    }
    if (!found && window.RowCount < windowSize) ++window.RowCount;
    if (window.Rows.empty()) {
      window.Rows.push_back(SrvWinCopy(modifyObject_.get()));
      window.Current = 0;
    } else {
      const size_t at = std::min(static_cast<size_t>(window.Current) + 1, window.Rows.size());
      window.Rows.insert(window.Rows.begin() + static_cast<std::ptrdiff_t>(at), SrvWinCopy(modifyObject_.get()));
      // Either way Current ends on the new object. In a full window of 5 with Current 2 it goes in
      // at 3, and dropping the first row brings it to 2. With 3 rows, room for more and Current 1,
      // it goes in at 2 and Current is raised to 2.
      if (static_cast<int32_t>(window.Rows.size()) > window.RowCount)
        window.Rows.pop_front();
      else
        ++window.Current;
    }
    window.RowCount = std::max(window.RowCount, 1);
    window.Rows.resize(static_cast<size_t>(window.RowCount));
    window.Current = std::clamp(window.Current, 0, window.RowCount - 1);
    // If the current row was the new object itself, there is no stored object to make current.
    if (SrvWinSameObject(candidate.get(), modifyObject_.get())) candidate.reset();
  }
  // 7.
  selection_.SetRowCount(window.RowCount);
  TDSScrollMap* map = selection_.GetScrollMap();
  // Inserting a new object may have changed the number of rows since the map was made, and the row
  // loop asks the map about each row.
  if (map) map->SetRowCount(window.RowCount);
  TSelectionList previous;
  std::swap(previous, selectionList_);
  selectionList_.SetCount(window.RowCount);
  RebuildQueries();
  // 8.
  for (int32_t i = 0; i < window.RowCount; ++i) {
    TDSSelectionRow& row = selection_.GetRow(i);
    TSelectionList::TRecord& record = selectionList_.Get(i);
    const TOMDObjAddr* object = window.Rows[static_cast<size_t>(i)].get();
    if (!object || !object->IsValid()) {
      row.Main().SetAddr(nullptr);
      row.Main().SetData(nullptr);
      continue;
    }
    // The current row is read in full even if the map says the client has it.
    if (map && !map->IsNew(i) && i != window.Current && map->GetOldPosition(i) >= 0) {
      // The client keeps this row: only the address goes with it. The window's own copy becomes the
      // record's (the window is not looked at again), one copy fewer a kept row.
      TDSSelectionRow empty;
      row.SwapContent(empty);
      row.Main().SetAddr(SrvWinCopy(object));
      record.Object = std::move(window.Rows[static_cast<size_t>(i)]);
      // No stored version was read for this row, so 0 stands in its record.
      record.Version = 0;
      continue;
    }
    ReadRow(row, record, *object, i == window.Current);
  }
  // 9.
  selection_.ActiveLink = listLink_ ? MasterLinks().IndexOf(listLink_) + 1 : 0;
  selection_.CurrentRow = window.Current;
  selection_.ModifyMode = modifyType_;
  selection_.Filtered = GetFilterFlags() != 0 ? 1 : 0;
  selection_.ListPosition = window.FirstPos;
  selection_.ListLength = window.Total;
  std::unique_ptr<TOMAttrAddr> key;
  if (sortKey_) {
    key = std::make_unique<TOMAttrAddr>();
    key->Assign(*sortKey_);
  }
  selection_.SetSortKey(std::move(key));
  if (list) {
    navFlags_ = static_cast<uint8_t>(navFlags_ & ~(kSelCanGoBack | kSelCanGoForward));
    // "Can go back" also covers moves inside the window, whereas the "before" bit speaks only of
    // rows outside it. A current row 3 is enough for going back even at the very start of the
    // list.
    if (window.Current > 0 || (navFlags_ & kSrvNavBefore)) navFlags_ |= kSelCanGoBack;
    if (window.Current < window.RowCount - 1 || (navFlags_ & kSrvNavAfter)) navFlags_ |= kSelCanGoForward;
    selection_.Navigation = navFlags_;
  } else {
    selection_.Navigation = 0;
  }
  // 10.
  selection_.Rights = AllowedOperations(candidate != nullptr);
  // While an object is being modified, its values are the ones the client edits, so the flags are
  // worked out for it and not for the current row.
  ValueFlags(modifyObject_ ? modifyObject_.get() : candidate.get());
  // 11.
  selection_.SequenceNumber = ++srvSelectionSequence;
  TDSSrvGroup* group = SrvGroup();
  WriteSelection(selection_, group ? group->RefreshStream() : nullptr);
  // 12.
  const bool hadCurrent = TCustomDataSource::GetCurrentAddr() != nullptr;
  // The slaves are unmuted by hand at this point, so that the change of the current address
  // reaches them; the guard is dismissed because its work is done here.
  unmute.Dismiss();
  if (slaveQuiet) SetNotifySuppressed(false);
  if (candidate) {
    SetCurrentAddr(std::move(candidate));
  } else if (hadCurrent) {
    SetCurrentAddr(nullptr);
  } else {
    // The current address was empty and stays so; the slaves are therefore notified directly.
    NotifySlaves();
  }
  return true;
}

// ---- navigation ----

void TSrvDataSource::Navigate(int32_t kind, int32_t amount, bool keepRows) {
  // Navigation is refused while an object is being created or edited.
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSMoveInModify);
  switch (kind) {
    case 0: MoveBy(amount, keepRows); break;
    // A page is the number of rows last built and at least one row: amount 2 with 10 rows moves by
    // 20, while an empty window still moves by 2.
    case 1: MoveBy(amount * std::max(selection_.GetRowCount(), 1), keepRows); break;
    case 2: GoToEnd(amount > 0); break;
    case 3:
      if (amount != 0) Scroll(amount);
      break;
    default: break;
  }
}

// Moves the current row by `n` rows down the display, or up for a negative `n`. A target inside
// the window is taken from the rows held; beyond it the list is opened and stepped from the edge
// row. The next BuildSelection then collects the rows.
void TSrvDataSource::MoveBy(int32_t n, bool keepRows) {
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSMoveInModify);
  const int32_t rows = selectionList_.GetCount();
  const int32_t t = selection_.CurrentRow + n;
  std::unique_ptr<TOMDObjAddr> target;
  int32_t steps = 0;  // rows the window moved: negative forward
  if (t >= 0 && t < rows) {
    target = SrvWinCopy(selectionList_.Get(t).Object.get());
  } else if (rows > 0) {
    TReadSession session(*this);
    OpenList(false);
    auto close = ScopeExit([&] { CloseList(); });
    const bool back = t < 0;
    const TOMDObjAddr* from = selectionList_.Get(back ? 0 : rows - 1).Object.get();
    if (!from || !PositionOn(*from)) RaiseKxError(kSrvDSCannotPosition);
    // With 10 rows, current row 8 and n = 5, t is 13 and 13 - 10 + 1 = 4 steps are made from the
    // last row. Going back to t = -3 takes 3 steps from the first row.
    const int32_t made = StepPassing(back ? -direction_ : direction_, back ? -t : t - rows + 1, &target);
    steps = back ? made : -made;
    // The side moved away from now has rows, while what lies on the side moved towards is open
    // again and is left for the next build to probe.
    if (back) {
      navFlags_ |= kSrvNavAfter;
      navKnown_ &= static_cast<uint8_t>(~kSrvNavBefore);
    } else {
      navFlags_ |= kSrvNavBefore;
      navKnown_ &= static_cast<uint8_t>(~kSrvNavAfter);
    }
    // No step could be made, so the edge row itself becomes the current one.
    if (!target) target = SrvWinCopy(from);
  }
  const int32_t current = std::clamp(t, 0, std::max(rows - 1, 0));
  selection_.CurrentRow = current;
  if (keepRows) {
    auto map = std::make_unique<TDSScrollMap>();
    map->SetRowCount(rows);
    map->Shift(0, steps);
    if (rows > 0) map->SetNew(current);
    selection_.SetScrollMap(std::move(map));
  } else {
    selection_.SetScrollMap(nullptr);
  }
  if (target) SetCurrentAddr(std::move(target));
  // Tells the next BuildSelection to keep the edge knowledge set here.
  positionChanged_ = true;
}

void TSrvDataSource::GoToEnd(bool forward) {
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSMoveInModify);
  TReadSession session(*this);
  OpenList(false);
  auto close = ScopeExit([&] { CloseList(); });
  std::unique_ptr<TOMDObjAddr> reached;
  if (cursor_ && cursor_->Count() > 0) {
    // The display's end is the stored list's end only for direction +1; going forward in an
    // inverted list leads to the first stored object.
    const bool toLast = forward != (direction_ == -1);
    if (toLast)
      cursor_->Last();
    else
      cursor_->First();
    // With a position range its own ends take the place of the list's; rangeTo_ lies outside the
    // range, hence the - 1.
    if (GetFilterFlags() & kDSFilterRange) cursor_->SetPosition(toLast ? rangeTo_ - 1 : rangeFrom_);
    // The object at the very end may be filtered out; the nearest passing one towards the inside
    // is taken instead.
    if (!CursorObjectPasses(reached)) {
      reached.reset();
      StepPassing(toLast ? -1 : 1, 1, &reached);
    }
  }
  navFlags_ |= kSrvNavBefore | kSrvNavAfter;
  const uint8_t end = forward ? kSrvNavAfter : kSrvNavBefore;
  const uint8_t other = forward ? kSrvNavBefore : kSrvNavAfter;
  navFlags_ &= static_cast<uint8_t>(~end);
  // The end reached is settled as having nothing beyond it. The opposite side is only assumed to
  // have rows, so its bit is cleared for the build to check.
  navKnown_ |= end;
  navKnown_ &= static_cast<uint8_t>(~other);
  // The current row is put on the window's matching edge: with 20 rows, going forward makes it row
  // 19, and FillWindow collects the others from before it.
  selection_.CurrentRow = forward ? std::max(static_cast<int32_t>(GetWindowSize()) - 1, 0) : 0;
  selection_.SetScrollMap(nullptr);
  if (reached) SetCurrentAddr(std::move(reached));
  positionChanged_ = true;
}

// Moves the window by `n` rows and keeps the current object as long as it stays visible; otherwise
// the row at the edge it left by becomes current.
void TSrvDataSource::Scroll(int32_t n) {
  if (modifyType_ != dmtNone) RaiseKxError(kSrvDSMoveInModify);
  if (n == 0) return;
  const int32_t rows = selectionList_.GetCount();
  if (rows == 0) return;
  TReadSession session(*this);
  OpenList(true);
  auto close = ScopeExit([&] { CloseList(); });
  const int32_t oldCurrent = std::clamp(selection_.CurrentRow, 0, rows - 1);
  int32_t current = oldCurrent;
  int32_t moved = 0;  // rows the window moved down the list
  std::unique_ptr<TOMDObjAddr> newCurrent;
  if (GetFilterFlags() != 0) {
    const bool down = n > 0;
    const TOMDObjAddr* from = selectionList_.Get(down ? rows - 1 : 0).Object.get();
    if (!from || !PositionOn(*from)) RaiseKxError(kSrvDSCannotPosition);
    std::vector<std::unique_ptr<TOMDObjAddr>> stepped;
    const int32_t wanted = std::abs(n);
    // All objects stepped over are kept, because after a scroll by a window or more the new
    // current row is one of them and no longer a row of the old window.
    while (static_cast<int32_t>(stepped.size()) < wanted) {
      std::unique_ptr<TOMDObjAddr> object;
      if (StepPassing(down ? direction_ : -direction_, 1, &object) == 0) break;
      stepped.push_back(std::move(object));
    }
    const int32_t s = static_cast<int32_t>(stepped.size());
    const uint8_t farBit = down ? kSrvNavAfter : kSrvNavBefore;
    const uint8_t nearBit = down ? kSrvNavBefore : kSrvNavAfter;
    if (s < wanted) {
      navFlags_ &= static_cast<uint8_t>(~farBit);
      navKnown_ |= farBit;
    }
    if (s != 0) {
      // At least one row has left the window on this side, so it is certain that rows exist there.
      navFlags_ |= nearBit;
      navKnown_ |= nearBit;
    }
    moved = down ? s : -s;
    // With 5 rows, current row 1 and 3 rows scrolled down this is -2: the old row 3 is now the
    // first. After 7 rows the first is no old row but stepped[7 - 5], the third object reached.
    current = oldCurrent - moved;
    if (current < 0) {
      // The current row left the window at the top: the window's first row becomes current.
      newCurrent = s < rows ? SrvWinCopy(selectionList_.Get(s).Object.get()) : SrvWinCopy(stepped[static_cast<size_t>(s - rows)].get());
      current = 0;
    } else if (current > rows - 1) {
      // The same going up: of 5 rows scrolled by 3, the old row 4 - 3 = 1 is now the last and
      // becomes current.
      newCurrent = s < rows ? SrvWinCopy(selectionList_.Get(rows - 1 - s).Object.get())
                            : SrvWinCopy(stepped[static_cast<size_t>(s - rows)].get());
      current = rows - 1;
    }
  } else {
    const int32_t total = cursor_ ? cursor_->Count() : 0;
    // Converts both ways, since applying it twice gives the same position back; it is used below
    // to turn a display position into a stored one.
    auto display = [&](int32_t at) { return direction_ == 1 ? at : total - at - 1; };
    const TOMDObjAddr* currentObject = selectionList_.Get(oldCurrent).Object.get();
    if (!currentObject || !PositionOn(*currentObject)) RaiseKxError(kSrvDSCannotPosition);
    const int32_t currentPos = display(cursor_->GetPosition());
    const int32_t oldFirst = currentPos - oldCurrent;
    // The window stays inside the list. With 100 objects, 10 rows, the current object at 20 in row
    // 4 and n = 30, the first row goes from 16 to 46, the current position is pulled to 46, row 0,
    // and `moved` is 30.
    const int32_t first = std::clamp(currentPos + n - oldCurrent, 0, std::max(total - rows, 0));
    const int32_t newPos = std::clamp(currentPos, first, first + rows - 1);
    current = newPos - first;
    moved = first - oldFirst;
    // Only when the current object was scrolled out does another one have to be read from the
    // cursor.
    if (newPos != currentPos) {
      cursor_->SetPosition(display(newPos));
      newCurrent = CursorObject();
    }
  }
  selection_.CurrentRow = current;
  auto map = std::make_unique<TDSScrollMap>();
  map->SetRowCount(rows);
  // The map counts the other way: a window moved down by 3 gets a shift of -3, which ScrollWindow
  // reads as three rows to add at the end.
  map->Shift(0, -moved);
  if (oldCurrent < rows) map->SetNew(oldCurrent);
  selection_.SetScrollMap(std::move(map));
  if (newCurrent) SetCurrentAddr(std::move(newCurrent));
  positionChanged_ = true;
}

// ---- report rows ----

void TSrvDataSource::Report() {
  RefreshVariables();
  // The earlier value is put back rather than false, so a report started inside another does not
  // end the outer one's state.
  const bool wasReporting = reporting_;
  reporting_ = true;
  auto done = ScopeExit([&] { reporting_ = wasReporting; });
  TReadSession session(*this);
  // The engine session keeps the report's refresh context (one made for the report is freed at its
  // end), and its session numbers are set aside so the report counts from 1, then put back.
  TSessionContext* engineSession = ThreadContext;
  std::unique_ptr<TContext> ownRefresh;
  if (engineSession) {
    // A refresh context that is already there is used and left in place; only one made here is
    // detached again.
    if (!engineSession->RefreshContext) {
      ownRefresh = std::make_unique<TContext>();
      engineSession->RefreshContext = ownRefresh.get();
    }
    engineSession->PushNumerators();
  }
  auto restoreSession = ScopeExit([&] {
    if (!engineSession) return;
    engineSession->PopNumerators();
    if (ownRefresh) engineSession->RefreshContext = nullptr;
  });
  TTransportConnection* connection = Connection();
  // Takes over the cell: it is either handed to the connection or, without one, freed here.
  auto post = [&](PCell cell) {
    if (connection)
      connection->Post(kSrvDSReportRowMessage, {cell});
    else
      FreeCell(cell);
  };
  // One row: the object made current (slaves quiet until the row is posted), read, written and posted.
  auto postRow = [&](const TOMDObjAddr& object) {
    TDSSelection row;
    row.SetRowCount(1);
    TSelectionList::TRecord record;
    ReadRow(row.GetRow(0), record, object, true);
    row.CurrentRow = 0;
    row.ListLength = 1;
    row.ModifyMode = modifyType_;
    row.SequenceNumber = ++srvSelectionSequence;
    TCellWriteStream stream;
    row.WriteTo(stream);
    // Making the object current would notify the slaves at once. They are held back and notified
    // after the post, so the row goes out before anything they do in answer to it.
    SetNotifySuppressed(true);
    {
      auto unmute = ScopeExit([&] { SetNotifySuppressed(false); });
      SetCurrentAddr(SrvWinCopy(&object));
    }
    post(stream.ExtractCell());
    NotifySlaves();
  };
  if (GetIsList()) {
    OpenList(false);
    auto close = ScopeExit([&] { CloseList(); });
    // Forces new queries for the report, even if those of the last window are still held.
    queriesStale_ = true;
    RebuildQueries();
    if (cursor_ && cursor_->Count() > 0) {
      // The last stored object of an inverted list is the first one displayed.
      if (direction_ == -1) cursor_->Last();
      const bool filtered = GetFilterFlags() != 0;
      do {
        std::unique_ptr<TOMDObjAddr> object;
        const bool passes = filtered ? CursorObjectPasses(object) : (object = CursorObject()) != nullptr;
        if (passes && object) postRow(*object);
      } while (cursor_->MoveBy(direction_) != 0);
    }
    // A null cell follows the last row, also when the list gave no rows at all.
    post(nullptr);
    return;
  }
  RebuildQueries();
  // A single object is posted as one row; the null cell is sent on this path only when no object
  // was found.
  if (std::unique_ptr<TOMDObjAddr> single = FindSingleObject(false); single && single->IsValid()) {
    postRow(*single);
    return;
  }
  SetCurrentAddr(nullptr);
  NotifySlaves();
  post(nullptr);
}

// ---- rights and value flags ----

uint8_t TSrvDataSource::AllowedOperations(bool hasCurrent) {
  uint8_t ops = kSelCanCreate | kSelCanModify | kSelCanDelete;
  if (GetIsList()) {
    if (!listLink_) {
      try {
        TReadSession session(*this);
        ResolveList();
      } catch (const EKxException& error) {
        TSysLog::WriteTo(kDataSourceChannel, error.what());
      }
    }
    const TOMDObjAddr* master = listLink_ ? listLink_->GetMasterObject() : nullptr;
    // Creating in a list needs a valid master object; a list whose link could not be resolved, the
    // error being only logged, does not allow it either.
    if (!master || !master->IsValid()) ops &= static_cast<uint8_t>(~kSelCanCreate);
  }
  if (modifyType_ == dmtNew) return 0;
  if (modifyType_ == dmtEdit) return ops & kSelCanDelete;
  for (TDSLink* link : MasterLinks().Items()) {
    if (!link->IsStatic()) continue;
    TOMAttr* slaveRef = SrvOutwardAttr(link->GetSlaveRefAddr());
    if (!slaveRef || !slaveRef->IsDirectRelationBase()) continue;
    // A link counts if the list hangs on it, or if the option of its reference attribute carries
    // the first flag; an error while looking the option up counts as no.
    bool concerned = link == listLink_;
    if (!concerned) {
      try {
        const TDSAttrOption* option = AttrOptions().GetClass() ? AttrOptions().Find(*link->GetSlaveRefAddr()) : nullptr;
        concerned = option && option->GetFirstFlag();
      } catch (const EKxException&) {
        concerned = false;
      }
    }
    if (!concerned) continue;
    const TOMDObjAddr* master = link->GetMasterObject();
    if (master && master->IsValid()) continue;
    auto* masterDS = dynamic_cast<TSrvDataSource*>(link->GetMaster());
    // A master that is itself being created has no valid object yet, but it does not block
    // creation when forced applying is on.
    if (GetForceMasterModifyApply() && masterDS && masterDS->GetModifyType() == dmtNew) continue;
    ops &= static_cast<uint8_t>(~kSelCanCreate);
  }
  // Without a current object there is nothing to modify or delete, so at most creating remains.
  if (!hasCurrent) ops &= kSelCanCreate;
  return ops;
}

void TSrvDataSource::ValueFlags(const TOMDObjAddr* object) {
  // Dropped before the check of the object, so that without one no marks of an earlier object
  // remain.
  selection_.DropMarks();
  if (!object || !object->IsValid()) return;
  TASCList& contexts = Contexts();
  for (int32_t n = 1; n <= contexts.GetCount(); ++n) {
    TAttrSelectionContext* context = contexts.Get(n);
    if (!context || !context->GetAttr() || !context->GetMarkAttr()) continue;
    bool flag = false;
    try {
      TReadSession session(*this);
      // The mark attribute is the one whose editability the client asks for (a reference chosen for an
      // attribute shown through it, say): its flag decides, not that of the shown attribute, whose path
      // cannot be walked while the reference is empty.
      const TOMAttrAddr& attrAddr = *context->GetMarkAttr();
      TOMAttr* attr = SrvOutwardAttr(&attrAddr);
      std::unique_ptr<TAtomPath> path = AttrAddrToPath(attrAddr);
      // A direct reference without a functional is decided by whether a value can be chosen for
      // it, not by the engine's change check.
      if (attr && attr->IsDirectRelationBase() && context->GetCondition() == 0) {
        flag = TRefValSelector::Create(CloneAtomDataAddr(&object->DataAddr()), 0, nullptr, std::move(path))
                   ->IsChoosable();
      } else if (attr && attr->Attr) {
        // Every step of the path must exist; a context read through an outgoing functional needs one
        // that takes a write back; the engine's user-change check of the slot decides.
        std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object->DataAddr());
        // Only the steps up to the last one have to exist, as the last is the slot to be written;
        // a path of one step has nothing to follow.
        const bool reached = path->GetCount() <= 1 || view->CanFollowPath(*path, path->GetCount() - 1);
        flag = reached;
        if (flag && context->GetCondition() != 0) {
          const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
          const auto number = static_cast<int32_t>(context->GetCondition());
          // Functionals are numbered from 1; a number outside the list gives no declaration and
          // the flag becomes false.
          const bool known = number >= 1 && number <= decls.GetCount();
          const auto* decl = known ? dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(number)) : nullptr;
          flag = decl && decl->AcceptsReverse != 0;
        }
        if (flag) flag = SessionDataEngine().CheckAttrChange(*view, *path, 2);
      }
    } catch (const EKxException& error) {
      TSysLog::WriteTo(kDataSourceChannel, error.what());
      // An error in one context turns off only its own flag; the loop goes on with the others.
      flag = false;
    }
    selection_.SetMark(*context, flag);
  }
}

}  // namespace kx
