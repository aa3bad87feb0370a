/*
 * Keeps a list of key and data elements in a tree of stored nodes, with a cursor held both as a
 * number and as a path of private node copies from root to leaf. Entries carry running totals, so
 * one descent routine can be steered by position or by key. A list must be created or opened
 * before it is moved, searched or changed. Insert and Delete reread the path, alter the copies,
 * queue split-off or emptied nodes as pending, and store the result in one flush at the end; a
 * failed change drops the copies and reloads.
 */
#include "engine/data_list.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <unordered_set>

#include "foundation/sys_log.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

// Rises when a step adopts a node and falls when a step releases it; moving a node from one step
// to another leaves it unchanged.
std::atomic<int32_t> gOpenListNodes{0};
std::atomic<int64_t> gListNodeReads{0};

// The count part of an entry is a running total within its node, not the entry's own size:
// children of 4 and 5 elements are held as 4 and 9.
constexpr uint8_t kAllParts = kEntryKey | kEntryData | kEntryCount;

// Holds an access for the time a node is copied out of it.
struct TAccessHold {
  std::unique_ptr<TObjAccess2> Access;
  ~TAccessHold() {
    if (Access) TObjAccess2::Release(Access);
  }
};

// A node carries its own identifier in its header, so a half split off from another node must be
// stamped before it is stored.
void SetNodeId(PObject node, uint32_t id) { EncodeFixed32(GetObjectHeaderData(node), id); }

}  // namespace

int32_t OpenListNodeCount() { return gOpenListNodes.load(); }
int64_t ListNodeReadCount() { return gListNodeReads.load(std::memory_order_relaxed); }

// ---- TDLPathStep ----

TDLPathStep::TDLPathStep(TDLPathStep&& other) noexcept
    : State(other.State), Id(other.Id), Node(std::move(other.Node)), Position(other.Position), Dirty(other.Dirty) {
  // The source no longer holds the node, so with these two cleared it is an empty step and cannot
  // be flushed or matched by identifier.
  other.Id = 0;
  other.Dirty = false;
}

TDLPathStep& TDLPathStep::operator=(TDLPathStep&& other) noexcept {
  if (this != &other) {
    // The node held so far is released first, so that the open node count drops before the pointer
    // is replaced.
    Release();
    State = other.State;
    Id = other.Id;
    Node = std::move(other.Node);
    Position = other.Position;
    Dirty = other.Dirty;
    other.Id = 0;
    other.Dirty = false;
  }
  return *this;
}

void TDLPathStep::Release() {
  if (Node) {
    Node.reset();
    gOpenListNodes.fetch_sub(1);
  }
  Id = 0;
  Dirty = false;
}

// Loads a node unless this step already holds it, which lets a new descent reuse the upper part of
// the old path without reading it again. The price is that a reused copy does not show later
// changes in the state. Identifier 0 just empties the step.
void TDLPathStep::SetNode(uint32_t id, bool isRoot) {
  if (Node && Id == id) return;
  Release();
  if (id == 0) return;
  if (!State->Service().IsListID(id)) RaiseKxError(kNotAListObject1);
  TObjectPtr copy;
  gListNodeReads.fetch_add(1, std::memory_order_relaxed);
  {
    TAccessHold hold{State->Service().ObjGet(*State, id)};
    const TCell* object = hold.Access ? hold.Access->GetObject() : nullptr;
    if (!object) RaiseKxErrorFmt(kListNodeMissing, {id});
    // The step works on its own copy, so edits stay invisible to the state until Flush, and the
    // access can be given back at the end of this block.
    copy.reset(CompactObjectCopy(object));
  }
  CheckListNode(copy.get(), id, isRoot);
  Adopt(id, std::move(copy));
}

// Takes ownership of the node. Release clears Dirty, so a caller adopting a changed node must set
// Dirty after this call, as SplitLevel does.
void TDLPathStep::Adopt(uint32_t id, TObjectPtr node) {
  Release();
  Node = std::move(node);
  Id = id;
  gOpenListNodes.fetch_add(1);
}

void TDLPathStep::DeleteNode() {
  // Taken before Release, which sets Id to 0.
  const uint32_t id = Id;
  Release();
  auto* state = dynamic_cast<TCustomWriteState2*>(State);
  if (!state) RaiseKxError(kObjectProtected);
  state->ObjDelete(id);
}

// ---- TDataList: opening and closing ----

TDataList::~TDataList() = default;

void TDataList::RequireOpen() const {
  if (!IsOpen()) throw EKxList(std::string(kListNotOpen));
}

// The cast doubles as the permission check: a state that is not a write state raises an error.
// Insert and Delete call this just for the check, before they touch anything.
TCustomWriteState2& TDataList::WriteState() const {
  auto* state = dynamic_cast<TCustomWriteState2*>(state_);
  if (!state) RaiseKxError(kObjectProtected);
  return *state;
}

void TDataList::CreateNew(TState2& state) {
  if (IsOpen()) throw EKxList(std::string(kCloseOldListFirst));
  auto* writeState = dynamic_cast<TCustomWriteState2*>(&state);
  if (!writeState) RaiseKxError(kObjectProtected);
  const uint32_t id = writeState->NewID(TIdKind::List);
  // A new list is a single empty leaf that is also the root. It has to be stored before Attach,
  // which reads it back by its identifier.
  writeState->ObjPut(id, CreateListNode(id, true));
  Attach(state, id);
}

void TDataList::CreateOpen(TState2& state, uint32_t idl) {
  if (IsOpen()) throw EKxList(std::string(kCloseOldListFirst));
  Attach(state, idl);
}

void TDataList::Attach(TState2& state, uint32_t id) {
  state_ = &state;
  id_ = id;
  position_ = 0;
  cacheValid_ = false;
  // If the root or the first path cannot be read, the fields are reset so that the object does not
  // stay attached to a list it could not open.
  try {
    Reload();
  } catch (...) {
    path_.clear();
    state_ = nullptr;
    id_ = 0;
    count_ = 0;
    throw;
  }
}

void TDataList::Close() {
  RequireOpen();
  path_.clear();
  pending_.clear();
  position_ = 0;
  cacheValid_ = false;
  currentKey_ = currentData_ = nullptr;
  id_ = 0;
  state_ = nullptr;
  count_ = 0;
}

void TDataList::Drop() {
  RequireOpen();
  TCustomWriteState2& state = WriteState();
  path_.clear();
  // Every node is read and checked before the first is deleted, so a damaged tree is refused whole.
  // Each identifier is visited once and the depth is bounded, so a loop in the tree ends the walk.
  struct TVisit {
    uint32_t Id;
    int32_t Depth;
  };
  std::vector<TVisit> stack{{id_, 0}};
  std::vector<uint32_t> nodes;
  std::unordered_set<uint32_t> seen;
  TDLPathStep step(state_);
  while (!stack.empty()) {
    const TVisit visit = stack.back();
    stack.pop_back();
    if (!seen.insert(visit.Id).second) RaiseKxErrorFmt(kListTreeLoop, {visit.Id});
    if (visit.Depth >= kMaxListDepth) RaiseKxErrorFmt(kListTreeTooDeep, {kMaxListDepth});
    if (!state.Service().IsListID(visit.Id)) RaiseKxError(kNotAListObject);
    step.SetNode(visit.Id, visit.Depth == 0);
    const TCell* node = step.Node.get();
    // Children are pushed last to first, so the stack hands them out first to last.
    if (!IsLeafNode(node))
      for (int32_t i = NodeCount(node) - 1; i >= 0; --i) stack.push_back({EntryChild(node, i), visit.Depth + 1});
    nodes.push_back(visit.Id);
  }
  step.Release();
  // A parent was listed before its children, so the reverse order deletes children first and the
  // root last.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) state.ObjDelete(*it);
  Close();
}

// ---- paths ----

void TDataList::OpenLevel(size_t level, uint32_t id, int32_t expectedTotal) {
  if (level >= static_cast<size_t>(kMaxListDepth)) RaiseKxErrorFmt(kListTreeTooDeep, {kMaxListDepth});
  for (size_t k = 0; k < level; ++k)
    if (path_[k].Id == id) RaiseKxErrorFmt(kListTreeLoop, {id});
  if (path_.size() <= level) path_.emplace_back(state_);
  TDLPathStep& step = path_[level];
  step.SetNode(id, level == 0);
  // The parent's running totals must agree with the child: with totals 4 and 9, the second child
  // has to hold exactly 5 elements. The root has no parent and is opened with -1, which skips
  // this.
  if (expectedTotal >= 0 && NodeTotal(step.Node.get()) != expectedTotal) RaiseKxErrorFmt(kListTotalsDiffer, {id});
}

// Walks from the root to a leaf, filling one path step per level. The first callable picks the
// child in an inner node, the second the index in the leaf. A throw can leave the path half built,
// so both callers clear it in that case.
template <class ChooseInner, class ChooseLeaf>
void TDataList::Descend(ChooseInner&& choose, ChooseLeaf&& leafIndex) {
  OpenLevel(0, id_, -1);
  for (size_t level = 0;; ++level) {
    const TCell* node = path_[level].Node.get();
    if (IsLeafNode(node)) {
      path_[level].Position = leafIndex(node);
      // Steps below the leaf are left over from an earlier path and would make path_.back()
      // something other than the leaf.
      path_.erase(path_.begin() + static_cast<std::ptrdiff_t>(level) + 1, path_.end());
      return;
    }
    // A key greater than all keys in the node gives an index one past the end; it is sent into the
    // last child, where the leaf index then lands past the last element.
    const int32_t index = std::min(choose(node), NodeCount(node) - 1);
    path_[level].Position = index;
    OpenLevel(level + 1, EntryChild(node, index), EntryCount(node, index) - EntryCount(node, index - 1));
  }
}

// Finds the path by running totals, using a one-based target. With root totals 4 and 9, position 6
// gives target 7; the first total that reaches it is 9, at index 1; the 4 before it is subtracted,
// leaving 3, which is leaf index 2.
void TDataList::BuildPathTo(int32_t position) {
  int32_t target = position + 1;
  try {
    Descend(
        [&](const TCell* node) {
          TListLeafFind find(node, TListLeafFind::kByCount, TBinaryFindMode::First, nullptr);
          int32_t index = 0;
          find.Find(&target, index);
          index = std::min(index, NodeCount(node) - 1);
          target -= EntryCount(node, index - 1);
          return index;
        },
        [&](const TCell* node) {
          const int32_t index = target - 1;
          // An index equal to the entry count is allowed: it is the place after the last element,
          // where an insert appends.
          if (index < 0 || index > NodeCount(node)) RaiseKxError(kListNodeDamaged);
          return index;
        });
  } catch (...) {
    path_.clear();  // no half-built path: the next move asks for a position first
    throw;
  }
}

// Clearing the path first is what forces fresh reads, since SetNode keeps a node whose identifier
// matches. The count is taken from the root, and the position is clamped in case the stored list
// is now shorter.
void TDataList::Reload() {
  path_.clear();
  cacheValid_ = false;
  OpenLevel(0, id_, -1);
  count_ = NodeTotal(path_[0].Node.get());
  position_ = std::clamp(position_, 0, count_);
  BuildPathTo(position_);
}

// The inverse of BuildPathTo: adds up the totals before the chosen entry on each level. Root index
// 1 after a total of 4, then leaf index 2, gives 4 + 2 = 6.
int32_t TDataList::PositionFromPath() const {
  int32_t position = 0;
  for (const TDLPathStep& step : path_) position += EntryCount(step.Node.get(), step.Position - 1);
  return position;
}

// ---- positions ----

void TDataList::SetPosition(int32_t n) {
  if (n == position_) return;
  RequireOpen();
  if (n < 0 || n > count_) throw EKxList(std::string(kPositionOutOfRange));
  position_ = n;
  cacheValid_ = false;
  BuildPathTo(n);
}

// Returns the steps made between elements, which can be fewer than asked. Past the end the cursor
// parks at count_, and that last step is not counted: with 5 elements, moving 4 from position 3
// parks at 5 and returns 1, and moving 1 from position 4 returns 0. Moving -5 from position 2
// stops at 0 and returns -2.
int32_t TDataList::MoveBy(int32_t n) {
  RequireOpen();
  if (path_.empty() || position_ == -1) throw EKxList(std::string(kSetPositionFirst));
  if (n == 0) return 0;
  const int32_t old = position_;
  // Computed in 64 bits because the sum of two 32-bit values can overflow.
  const int64_t target = int64_t{old} + n;
  if (target < 0) {
    SetPosition(0);
    return -old;
  }
  if (target > count_ - 1) {
    SetPosition(count_);
    return std::max(0, count_ - 1 - old);
  }
  position_ = static_cast<int32_t>(target);
  cacheValid_ = false;
  // A move that stays inside the current leaf moves only the leaf's entry index, as BuildPathTo would
  // find it (the nodes above keep theirs); walking a list element by element then costs no descent.
  TDLPathStep& leaf = path_.back();
  const int64_t inLeaf = int64_t{leaf.Position} + n;
  if (leaf.Node && IsLeafNode(leaf.Node.get()) && inLeaf >= 0 && inLeaf < NodeCount(leaf.Node.get())) {
    leaf.Position = static_cast<int32_t>(inLeaf);
    return n;
  }
  BuildPathTo(position_);
  return n;
}

// Unlike MoveBy, this stops on the last element instead of parking after it. From the parked
// position even a positive n therefore goes back to the last element. On an empty list the target
// is 0.
int32_t TDataList::MoveByClamped(int32_t n) {
  const int64_t target = std::max<int64_t>(0, std::min<int64_t>(int64_t{position_} + n, count_ - 1));
  return MoveBy(static_cast<int32_t>(target - position_));
}

// Fills the cached key and data for the cursor; both stay null when it is parked after the last
// element. Code that changes the position or the path must clear cacheValid_, or the old element
// would still be returned.
void TDataList::ReadCurrent() {
  if (cacheValid_) return;
  if (position_ < 0 || position_ > count_) throw EKxList(std::string(kWrongListPosition));
  currentKey_ = currentData_ = nullptr;
  if (!path_.empty() && position_ < count_) {
    const TDLPathStep& leaf = path_.back();
    if (leaf.Position < NodeCount(leaf.Node.get())) {
      TListEntry entry;
      ReadEntry(leaf.Node.get(), leaf.Position, kEntryKey | kEntryData, entry);
      currentKey_ = entry.Key;
      currentData_ = entry.Data;
    }
  }
  cacheValid_ = true;
}

const TCell* TDataList::CurrentKey() {
  ReadCurrent();
  return currentKey_;
}

const TCell* TDataList::CurrentData() {
  ReadCurrent();
  return currentData_;
}

void TDataList::PushPosition() { positionStack_.push_back(position_); }

void TDataList::PopPosition() {
  if (positionStack_.empty()) RaiseKxError(kPositionStackEmpty);
  RequireOpen();
  const int32_t saved = positionStack_.back();
  positionStack_.pop_back();
  // The path is found again from the saved position: a change since the save may have split or
  // deleted the nodes the path then held.
  position_ = std::clamp(saved, 0, count_);
  cacheValid_ = false;
  BuildPathTo(position_);
}

// ---- search ----

int TDataList::Compare(const TCell* a, const TCell* b) const { return KeyCompare ? KeyCompare(a, b) : CompareCells(a, b); }

bool TDataList::DataEqual(const TCell* a, const TCell* b) const { return DataEquals ? DataEquals(a, b) : CellsEqual(a, b); }

// Goes to the first element not less than the key, or with upperBound to the first one greater. An
// inner entry holds the greatest key of its subtree, so the same search serves inner nodes and
// leaves. If no element qualifies, the position becomes count_.
void TDataList::SearchKey(const TCell* key, bool upperBound) {
  const TBinaryFindMode mode = upperBound ? TBinaryFindMode::AfterLast : TBinaryFindMode::First;
  const TListKeyCompare* compare = KeyCompare ? &KeyCompare : nullptr;
  auto search = [&](const TCell* node) {
    TListLeafFind find(node, TListLeafFind::kByKey, mode, compare);
    int32_t index = 0;
    find.Find(key, index);
    return index;
  };
  cacheValid_ = false;
  try {
    Descend(search, search);
  } catch (...) {
    path_.clear();
    throw;
  }
  position_ = PositionFromPath();
}

// The mode decides where the cursor ends; the result tells whether an equal key exists. For keys
// 10, 20, 20, 30 and a search for 20, mode 0 ends at position 1, mode 1 at 2 (the last equal),
// mode 2 at 0 (before the first equal) and mode 3 at 3 (after the last equal).
bool TDataList::Find(int32_t mode, const TCell* key, const TCell* data) {
  RequireOpen();
  if (!key && !data) throw EKxList(std::string(kNeedSearchParameter));
  if (!key) {
    // Data alone: the tree is not ordered by data, so this search is refused on any list with
    // elements; an empty list finds nothing.
    TSysLog::WriteTo(kDataListsLogChannel, kDataSearchWarning);
    path_.clear();
    cacheValid_ = false;
    TDLPathStep step(state_);
    uint32_t id = id_;
    for (int32_t depth = 0;; ++depth) {
      if (depth >= kMaxListDepth) RaiseKxErrorFmt(kListTreeTooDeep, {kMaxListDepth});
      step.SetNode(id, depth == 0);
      const TCell* node = step.Node.get();
      if (IsLeafNode(node)) {
        if (NodeCount(node) > 0) RaiseKxError(kInvalidOperation);
        return false;
      }
      id = EntryChild(node, 0);  // an inner node always has entries (CheckListNode)
    }
  }
  if (data) {
    bool hit = false;
    // Starts at the first equal key and compares data one element at a time, so the cost grows
    // with the number of equal keys.
    if (Find(0, key, nullptr)) {
      for (;;) {
        if (position_ >= count_ || Compare(key, CurrentKey()) != 0) break;
        if (DataEqual(CurrentData(), data)) {
          hit = true;
          break;
        }
        // MoveBy returns 0 when it steps off the last element, which ends the loop there.
        if (MoveBy(1) != 1) break;
      }
    }
    cacheValid_ = false;
    if (!hit) return false;
    if (mode == 2)
      MoveBy(-1);
    else if (mode == 3)
      MoveBy(1);
    return true;
  }
  if (mode < 0 || mode > 3) return false;
  if (mode == 0 || mode == 2) {
    SearchKey(key, false);
    const int32_t p = position_;
    const bool found = p < count_ && Compare(key, CurrentKey()) == 0;
    if (mode == 2 && p > 0) MoveBy(-1);
    cacheValid_ = false;
    return found;
  }
  // Modes 1 and 3: the first element after the equal keys; an equal key, when there is one, is the
  // element just before it (possibly in the previous leaf).
  SearchKey(key, true);
  const int32_t p = position_;
  // Every key is greater than the one sought, so there is no element before the cursor to test.
  if (p == 0) return false;
  MoveBy(-1);
  const bool found = Compare(key, CurrentKey()) == 0;
  if (mode == 3) MoveBy(1);
  cacheValid_ = false;
  return found;
}

// ---- changes ----

template <class Run>
void TDataList::Change(Run&& run) {
  // Runs an edit of the path copies as one unit. The edit must end with Flush, as nothing here
  // writes for it.
  try {
    run();
  } catch (const std::exception& failure) {
    // Nothing of the failed change was written: drop the changed copies and read the path again.
    pending_.clear();
    try {
      Reload();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kDataListsLogChannel, e.what());
      path_.clear();
    }
    // Passes on the failure of the change itself; a failure of the reload is only logged.
    throw;
  }
}

// Writes the changed path nodes, then the pending list, in which a null node means that the
// identifier is to be deleted.
void TDataList::Flush() {
  TCustomWriteState2& state = WriteState();
  for (TDLPathStep& step : path_) {
    if (!step.Dirty) continue;
    // The path keeps its own node for further moves, so the state is given a copy. Pending nodes
    // are needed no more and are handed over as they are.
    state.ObjPut(step.Id, CompactObjectCopy(step.Node.get()));
    step.Dirty = false;
  }
  for (auto& [id, node] : pending_) {
    if (node)
      state.ObjPut(id, node.release());
    else
      state.ObjDelete(id);
  }
  pending_.clear();
}

// Divides an overfull node into two and records both in the parent, which may overflow in turn and
// be split the same way. The step is left on the half that holds the cursor's entry; the other
// half goes to pending_.
void TDataList::SplitLevel(size_t level) {
  TCustomWriteState2& state = WriteState();
  PObject node = path_[level].Node.get();
  const int32_t n = NodeCount(node);
  // The lower half keeps the extra entry of an odd count: 7 entries become 4 and 3, and index 5
  // becomes index 1 of the upper half.
  const int32_t h = n / 2, l = n - h;
  if (level == 0) {
    // The root keeps its identifier: its entries move into two new nodes and it points at them.
    const bool leaf = IsLeafNode(node);
    const uint32_t lowerId = state.NewID(TIdKind::List);
    const uint32_t upperId = state.NewID(TIdKind::List);
    TObjectPtr lower(CreateListNode(lowerId, leaf));
    for (int32_t k = 0; k < l; ++k) {
      TListEntry e;
      ReadEntry(node, k, kAllParts, e);
      InsertEntry(lower.get(), k, kAllParts, true, e);
    }
    // The lower entries are already copied, so once the upper ones are split off, the node can be
    // emptied and turned into an inner node.
    TObjectPtr upper(SplitOffUpperHalf(node));
    SetNodeId(upper.get(), upperId);
    const int32_t lowerTotal = NodeTotal(lower.get());
    const int32_t upperTotal = NodeTotal(upper.get());
    ResizeNode(node, 0);
    SetLeafNode(node, false);
    // Each root entry gets the greatest key of its half and a running total, so the second total
    // covers both halves.
    TListEntry first{CloneCell(EntryKey(lower.get(), l - 1)), MakeCardinalCell(lowerId), lowerTotal};
    InsertEntry(node, 0, kAllParts, false, first);
    TListEntry second{CloneCell(EntryKey(upper.get(), h - 1)), MakeCardinalCell(upperId), lowerTotal + upperTotal};
    InsertEntry(node, 1, kAllParts, false, second);
    TDLPathStep child(state_);
    const int32_t oldIndex = path_[0].Position;
    if (oldIndex < l) {
      child.Adopt(lowerId, std::move(lower));
      child.Position = oldIndex;
      pending_.emplace_back(upperId, std::move(upper));
      path_[0].Position = 0;
    } else {
      child.Adopt(upperId, std::move(upper));
      child.Position = oldIndex - l;
      pending_.emplace_back(lowerId, std::move(lower));
      path_[0].Position = 1;
    }
    child.Dirty = true;
    path_[0].Dirty = true;
    // The path becomes one level deeper, and inserting may move its steps in memory, so references
    // to steps taken earlier must not be used after this.
    path_.insert(path_.begin() + 1, std::move(child));
    return;
  }
  TObjectPtr upper(SplitOffUpperHalf(node));
  const uint32_t upperId = state.NewID(TIdKind::List);
  SetNodeId(upper.get(), upperId);
  TDLPathStep& step = path_[level];
  TDLPathStep& parent = path_[level - 1];
  PObject parentNode = parent.Node.get();
  // Example: with 10 elements before this node and halves of 4 and 3, the two parent entries get
  // totals 14 and 17. Later parent entries need no change, because Insert has already counted the
  // new element in them.
  const int32_t before = EntryCount(parentNode, parent.Position - 1);
  const int32_t nodeTotal = NodeTotal(node);
  const int32_t upperTotal = NodeTotal(upper.get());
  TListEntry own{CloneCell(EntryKey(node, l - 1)), nullptr, before + nodeTotal};
  // The data part is left out of the mask, so the entry goes on pointing at the same child.
  WriteEntry(parentNode, parent.Position, kEntryKey | kEntryCount, false, own);
  TListEntry added{CloneCell(EntryKey(upper.get(), h - 1)), MakeCardinalCell(upperId), before + nodeTotal + upperTotal};
  InsertEntry(parentNode, parent.Position + 1, kAllParts, false, added);
  parent.Dirty = true;
  step.Dirty = true;
  if (step.Position >= l) {
    // The step is about to take the upper half and Adopt releases the lower one, so a copy of the
    // lower half is queued for writing first.
    pending_.emplace_back(step.Id, TObjectPtr(CompactObjectCopy(node)));
    step.Adopt(upperId, std::move(upper));
    step.Position -= l;
    step.Dirty = true;
    // The path must follow the cursor into the upper half before the parent is itself split, since
    // that split relies on this index.
    ++parent.Position;
  } else {
    pending_.emplace_back(upperId, std::move(upper));
  }
  // Comes last because splitting the root inserts into path_, which makes step and parent
  // unusable.
  if (NodeCount(parentNode) > kListNodeMaxEntries) SplitLevel(level - 1);
}

// Inserts at the cursor, without looking at the key, and leaves the cursor on the new element. To
// keep the keys in order, the caller has to place the cursor first, for instance with Find in mode
// 0.
void TDataList::Insert(PCell key, PCell data) {
  // Ownership is taken before the first check, so the cells are freed when a check throws.
  TCellPtr ownedKey(key), ownedData(data);
  RequireOpen();
  if (path_.empty()) throw EKxList(std::string(kNoInsertPosition));
  WriteState();
  Change([&] {
    Reload();  // a change starts from the stored nodes
    // Counts at their limit (only stored nodes can hold them) refuse the insert before anything changes.
    if (count_ >= INT32_MAX) throw EKxList(std::string(kListCountLimit));
    for (const TDLPathStep& step : path_) {
      const int32_t n = NodeCount(step.Node.get());
      if (n > 0 && EntryCount(step.Node.get(), n - 1) >= INT32_MAX) throw EKxList(std::string(kListCountLimit));
    }
    // The originals go into the leaf, and a split may move that leaf out of the path, so the
    // parents' keys are set from a separate copy.
    TCellPtr newKey(CloneCell(ownedKey.get()));
    TDLPathStep& leaf = path_.back();
    // The count given here is the total before the new element; the loop below raises it by one
    // along with those of the entries after it.
    TListEntry entry{ownedKey.release(), ownedData.release(), leaf.Position};
    InsertEntry(leaf.Node.get(), leaf.Position, kAllParts, false, entry);
    ++count_;
    for (TDLPathStep& step : path_) {
      PObject node = step.Node.get();
      // On every level the entry on the path and those after it now cover one element more.
      for (int32_t i = step.Position, n = NodeCount(node); i < n; ++i) SetEntryCount(node, i, EntryCount(node, i) + 1);
      step.Dirty = true;
    }
    if (NodeCount(path_.back().Node.get()) > kListNodeMaxEntries) SplitLevel(path_.size() - 1);
    // The new element may be the greatest of its subtrees: the parents' entry keys follow it.
    for (size_t level = path_.size() - 1; level > 0; --level) {
      const TDLPathStep& step = path_[level];
      // If the path does not run through the node's last entry, its greatest key has not changed,
      // so nothing above needs a new key either.
      if (step.Position != NodeCount(step.Node.get()) - 1) break;
      TDLPathStep& parent = path_[level - 1];
      TListEntry e{newKey.get()};
      WriteEntry(parent.Node.get(), parent.Position, kEntryKey, true, e);
    }
    Flush();
  });
  cacheValid_ = false;
}

// Removes the element at the cursor and works up from the leaf to the root. Nodes are not merged
// when they run low; a node goes only when its last entry does.
void TDataList::Delete() {
  RequireOpen();
  if (count_ == 0) throw EKxList(std::string(kNothingToDelete));
  if (position_ < 0 || position_ >= count_) throw EKxList(std::string(kWrongPosition));
  WriteState();
  Change([&] {
    Reload();  // a change starts from the stored nodes
    if (count_ == 0) throw EKxList(std::string(kNothingToDelete));
    if (position_ >= count_) throw EKxList(std::string(kWrongPosition));
    bool removeEntry = true;  // the entry at this level's index goes
    TCellPtr handedKey;       // a node's new last key on its way up
    for (size_t level = path_.size(); level-- > 0;) {
      TDLPathStep& step = path_[level];
      PObject node = step.Node.get();
      const bool wasLast = step.Position == NodeCount(node) - 1;
      if (removeEntry) DeleteEntry(node, step.Position);
      const int32_t n = NodeCount(node);
      // Serves both cases: after a removal the index names the entry that followed, and otherwise
      // the entry whose child lost an element. Either way the totals from there on drop by one.
      for (int32_t i = step.Position; i < n; ++i) SetEntryCount(node, i, EntryCount(node, i) - 1);
      step.Dirty = true;
      const bool removed = removeEntry;
      removeEntry = false;
      if (n == 0) {
        handedKey.reset();
        if (level > 0) {
          pending_.emplace_back(step.Id, nullptr);  // deleted; its parent drops its entry
          // Keeps Flush from storing a node that is about to be deleted.
          step.Dirty = false;
          removeEntry = true;
        } else {
          SetLeafNode(node, true);  // an emptied root is a leaf again
        }
      } else if (removed) {
        // Only the loss of the last entry changes a node's greatest key. With keys 10, 20, 30,
        // deleting 30 hands 20 to the parent, while deleting 10 hands up nothing.
        handedKey.reset(wasLast ? CloneCell(EntryKey(node, n - 1)) : nullptr);
      } else if (handedKey) {
        if (!CellsEqual(EntryKey(node, step.Position), handedKey.get())) {
          TListEntry e{handedKey.get()};
          WriteEntry(node, step.Position, kEntryKey, true, e);
        }
        // The new key matters further up only while the changed entry is the last one in its node.
        if (step.Position != n - 1) handedKey.reset();
      }
    }
    --count_;
    // After the last element is deleted the cursor goes to the new last one: with 5 elements and
    // position 4, the count becomes 4 and the position 3.
    position_ = count_ == 0 ? 0 : std::min(position_, count_ - 1);
    Flush();
  });
  cacheValid_ = false;
  // The element is gone for good now; a path that cannot be found again (damage elsewhere in the
  // tree) leaves the cursor without a position, and the next move reports the damage.
  try {
    // The old path may hold a deleted node or an index past the end of its leaf, so it is found
    // again from the position.
    BuildPathTo(position_);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kDataListsLogChannel, e.what());
  }
}

}  // namespace kx
