/*
 * Edits and checks one list node in memory, where the cumulative counts sit in the header words
 * and the keys and data in the body NODE. The two halves are stored apart, so inserting, deleting
 * and splitting move the slots first and then shift or clear the count words to match. Counts are
 * moved as they are; adding or removing an entry does not renumber the others. Writers refuse a
 * protected node before changing it, and cells given over without the copy flag are freed when a
 * write is refused. CheckListNode is the gate for nodes read from the store; the other functions
 * assume its rules hold.
 */
#include "engine/list_nodes.h"

#include <string>

#include "foundation/format.h"
#include "objmodel/obj_states.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

// A route of one or two ids on the stack, laid out as routes.h describes (capacity and count in the
// word before the first id, a 0 after the last), so that no route block is allocated per entry.
class TEntryRoute {
 public:
  explicit TEntryRoute(uint32_t entrySlot) : words_{Head(1), entrySlot, 0, 0} {}
  TEntryRoute(uint32_t entrySlot, uint32_t part) : words_{Head(2), entrySlot, part, 0} {}
  // Points at the first id, with the head word just before it. The pointer leads into this object,
  // so a temporary route is good only until the end of the full expression that uses it.
  operator TConstRoute() const { return words_ + 1; }

 private:
  // Capacity 2 goes in the low 16 bits and the count in the high ones: Head(1) is 0x00010002,
  // Head(2) is 0x00020002.
  static constexpr uint32_t Head(uint32_t count) { return 2u | (count << 16); }
  uint32_t words_[4];
};

// Every header access goes through this size test, so words 0 to 39 (bytes 0 to 159) can be
// addressed without a further bounds check.
uint8_t* HeaderOf(PObject node) {
  if (GetObjectHeaderDataSize(node) < kListNodeHeaderSize) RaiseKxError(kListNodeDamaged);
  return GetObjectHeaderData(node);
}
const uint8_t* HeaderOf(const TCell* node) { return HeaderOf(const_cast<PObject>(node)); }

void CheckWritableNode(const TCell* node) {
  if (IsObjectProtected(node)) RaiseKxError(kObjectProtected);
}

// Null both for a node without a body and for a body of another type, so NodeCount reports either
// as 0; CheckListNode has to tell them apart itself.
const TCell* Body(const TCell* node) {
  const TCell* body = GetObjectCell(node, EmptyRoute());
  return GetCellType(body) == CELL_NODE ? body : nullptr;
}

const TCell* EntryNode(const TCell* node, int32_t i) {
  const TCell* body = Body(node);
  const TCell* entry = body ? GetNodeSlotCell(node, body, static_cast<uint32_t>(i) + 1) : nullptr;
  return GetCellType(entry) == CELL_NODE ? entry : nullptr;
}

const TCell* EntryPart(const TCell* node, int32_t i, uint32_t part) {
  const TCell* entry = EntryNode(node, i);
  return entry ? GetNodeSlotCell(node, entry, part) : nullptr;
}

[[noreturn]] void NodeDamaged(uint32_t id, std::string_view what) {
  RaiseKxErrorFmt("%s: %u: %s"_cp, {kListNodeDamaged, id, what});
}

}  // namespace

PObject CreateListNode(uint32_t id, bool leaf) {
  PObject node = CreateObjectCell(kListNodeHeaderSize);
  uint8_t* header = GetObjectHeaderData(node);
  EncodeFixed32(header, id);
  // Written as all ones or zero. IsLeafNode takes any non-zero word for a leaf, while
  // CheckListNode accepts just these two values.
  EncodeFixed32(header + 4 * kListNodeLeafWord, leaf ? 0xFFFFFFFFu : 0u);
  return node;
}

uint32_t ListNodeId(const TCell* node) { return DecodeFixed32(HeaderOf(node)); }

bool IsLeafNode(const TCell* node) { return DecodeFixed32(HeaderOf(node) + 4 * kListNodeLeafWord) != 0; }

void SetLeafNode(PObject node, bool leaf) {
  CheckWritableNode(node);
  EncodeFixed32(HeaderOf(node) + 4 * kListNodeLeafWord, leaf ? 0xFFFFFFFFu : 0u);
}

int32_t NodeCount(const TCell* node) {
  const TCell* body = Body(node);
  return body ? static_cast<int32_t>(GetNodeSlotCount(body)) : 0;
}

// The 0 for a negative index lets a caller ask for the count before entry i as EntryCount(i - 1),
// even at i = 0. Index 31 is header word 39, the last one; 32 would read past the header. The
// index is not compared with NodeCount.
int32_t EntryCount(const TCell* node, int32_t i) {
  if (i < 0) return 0;
  if (i >= kListNodeSplitEntries) RaiseKxError(kListNodeDamaged);
  return DecodeFixedSigned32(HeaderOf(node) + 4 * (kListNodeCountWord + i));
}

// Changes one word only; the cumulative counts of later entries are left for the caller to bring
// in line.
void SetEntryCount(PObject node, int32_t i, int32_t count) {
  CheckWritableNode(node);
  if (i < 0 || i >= kListNodeSplitEntries) RaiseKxError(kListNodeDamaged);
  EncodeFixed32(HeaderOf(node) + 4 * (kListNodeCountWord + i), static_cast<uint32_t>(count));
}

uint32_t EntryChild(const TCell* node, int32_t i) { return ReadCardinalCell(EntryPart(node, i, 2)); }

const TCell* EntryKey(const TCell* node, int32_t i) { return EntryPart(node, i, 1); }

int32_t NodeTotal(const TCell* node) {
  const int32_t n = NodeCount(node);
  return n == 0 ? 0 : EntryCount(node, n - 1);
}

// Only shrinks: an n at or above the present count changes nothing. The count words of dropped
// entries stay in the header, so a caller that needs them zero clears them, as SplitOffUpperHalf
// does.
void ResizeNode(PObject node, int32_t n) {
  CheckWritableNode(node);
  if (n <= 0) {
    ClearObjectCell(node, EmptyRoute());
    return;
  }
  if (n < NodeCount(node)) ResizeNodeAt(node, EmptyRoute(), static_cast<uint32_t>(n));
}

// Fields whose part is not asked for keep their old values. Key and Data become null when the
// entry has no NODE.
void ReadEntry(const TCell* node, int32_t i, uint8_t parts, TListEntry& entry) {
  if (parts & kEntryCount) entry.Count = EntryCount(node, i);
  if (parts == kEntryCount) return;
  // The entry's NODE is found once for both parts.
  const TCell* found = EntryNode(node, i);
  if (parts & kEntryKey) entry.Key = found ? const_cast<PCell>(GetNodeSlotCell(node, found, 1)) : nullptr;
  if (parts & kEntryData) entry.Data = found ? const_cast<PCell>(GetNodeSlotCell(node, found, 2)) : nullptr;
}

void WriteEntry(PObject node, int32_t i, uint8_t parts, bool copy, TListEntry& entry) {
  // The cells are the node's from here on, even when a write is refused.
  TCellPtr key((parts & kEntryKey) ? (copy ? CloneCell(entry.Key) : entry.Key) : nullptr);
  TCellPtr data((parts & kEntryData) ? (copy ? CloneCell(entry.Data) : entry.Data) : nullptr);
  // Ownership has passed to the local holders, so the caller's fields are cleared before anything
  // below can throw; otherwise the same cell could be freed twice.
  if (!copy) {
    if (parts & kEntryKey) entry.Key = nullptr;
    if (parts & kEntryData) entry.Data = nullptr;
  }
  CheckWritableNode(node);
  if (parts & kEntryCount) SetEntryCount(node, i, entry.Count);
  if (!(parts & (kEntryKey | kEntryData))) return;
  const auto slot = static_cast<uint32_t>(i) + 1;
  // A slot just opened by InsertEntry holds no NODE yet; it gets one with both slots here, before
  // the key or data is placed in it.
  if (!EntryNode(node, i)) CreateNodeAt(node, TEntryRoute(slot), 2);
  if (parts & kEntryKey) SetObjectCell(node, TEntryRoute(slot, 1), key.release());
  if (parts & kEntryData) SetObjectCell(node, TEntryRoute(slot, 2), data.release());
}

void InsertEntry(PObject node, int32_t i, uint8_t parts, bool copy, TListEntry& entry) {
  const int32_t n = NodeCount(node);
  // 31 entries may grow to 32, the state just before a split; a 33rd would have no count word.
  if (i < 0 || i > n || n >= kListNodeSplitEntries) {
    // Refused before the node changes; the cells given over are freed as WriteEntry would.
    if (!copy) {
      if (parts & kEntryKey) FreeCell(entry.Key);
      if (parts & kEntryData) FreeCell(entry.Data);
    }
    RaiseKxError(kListNodeDamaged);
  }
  // Covers only the opening of the slot. WriteEntry below stays outside because it frees the given
  // cells itself, and freeing them here too would be a double free.
  try {
    CheckWritableNode(node);
    if (n == 0)
      CreateNodeAt(node, EmptyRoute(), 1);
    else
      InsertNodeSlotAt(node, EmptyRoute(), static_cast<uint32_t>(i) + 1);
  } catch (...) {
    if (!copy) {
      if (parts & kEntryKey) FreeCell(entry.Key);
      if (parts & kEntryData) FreeCell(entry.Data);
    }
    throw;
  }
  uint8_t* counts = HeaderOf(node) + 4 * kListNodeCountWord;
  // Runs from the top down so that each word is read before it is overwritten. With n = 3 and i =
  // 1, word 3 takes word 2 and word 2 takes word 1; entry 1 keeps its old count until WriteEntry
  // sets it, which needs kEntryCount in parts.
  for (int32_t k = n; k > i; --k) EncodeFixed32(counts + 4 * k, DecodeFixed32(counts + 4 * (k - 1)));
  WriteEntry(node, i, parts, copy, entry);
}

// The later counts are not lessened by the removed entry's share: a leaf with 1, 2, 3, 4 that
// loses entry 1 reads 1, 3, 4, which CheckListNode would refuse until the counts are rewritten.
void DeleteEntry(PObject node, int32_t i) {
  const int32_t n = NodeCount(node);
  if (i < 0 || i >= n) RaiseKxError(kListNodeDamaged);
  CheckWritableNode(node);
  if (n == 1)
    ClearObjectCell(node, EmptyRoute());
  else
    DeleteObjectCell(node, TEntryRoute(static_cast<uint32_t>(i) + 1));
  uint8_t* counts = HeaderOf(node) + 4 * kListNodeCountWord;
  // Runs upwards, the reverse of InsertEntry, for the same reason; the word left over at the end
  // is then zeroed.
  for (int32_t k = i; k + 1 < n; ++k) EncodeFixed32(counts + 4 * k, DecodeFixed32(counts + 4 * (k + 1)));
  EncodeFixed32(counts + 4 * (n - 1), 0);
}

// For five entries with counts 2, 4, 7, 9, 12, h is 2 and l is 3: the node keeps 2, 4, 7 and the
// new one gets 9 - 7 = 2 and 12 - 7 = 5. An odd entry stays in the lower node.
PObject SplitOffUpperHalf(PObject node) {
  const int32_t n = NodeCount(node);
  const int32_t h = n / 2, l = n - h;
  TObjectPtr upper(CreateListNode(0, IsLeafNode(node)));
  const int32_t below = EntryCount(node, l - 1);
  for (int32_t k = 0; k < h; ++k) {
    TListEntry e;
    ReadEntry(node, l + k, kEntryKey | kEntryData | kEntryCount, e);
    e.Count -= below;
    // Must copy, since ReadEntry gave references into the node that ResizeNode frees below. Until
    // then the node is unchanged, and a failure here just drops the new one.
    InsertEntry(upper.get(), k, kEntryKey | kEntryData | kEntryCount, true, e);
  }
  // Also raises on a protected node, ahead of the direct header writes that follow.
  ResizeNode(node, l);
  uint8_t* counts = HeaderOf(node) + 4 * kListNodeCountWord;
  for (int32_t k = l; k < n; ++k) EncodeFixed32(counts + 4 * k, 0);
  return upper.release();
}

// The tests build on each other: type before header size, header before its words, body type
// before its slots.
void CheckListNode(const TCell* node, uint32_t id, bool isRoot) {
  if (!node || GetCellType(node) != CELL_OBJECT) NodeDamaged(id, "нет объекта узла"_cp);
  if (GetObjectHeaderDataSize(node) < kListNodeHeaderSize) NodeDamaged(id, "короткий заголовок"_cp);
  if (ListNodeId(node) != id) NodeDamaged(id, "чужой идентификатор"_cp);
  const uint32_t leafWord = DecodeFixed32(HeaderOf(node) + 4 * kListNodeLeafWord);
  if (leafWord != 0 && leafWord != 0xFFFFFFFFu) NodeDamaged(id, "признак листа"_cp);
  const bool leaf = leafWord != 0;
  // Read directly and not through Body, which would make a body of the wrong type look like an
  // empty node.
  const TCell* body = GetObjectCell(node, EmptyRoute());
  if (body && GetCellType(body) != CELL_NODE) NodeDamaged(id, "тело не NODE"_cp);
  const int32_t n = NodeCount(node);
  if (n > kListNodeMaxEntries) NodeDamaged(id, "слишком много записей"_cp);
  if (n == 0 && !(isRoot && leaf)) NodeDamaged(id, "пустой узел"_cp);
  int32_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TCell* entry = GetNodeSlotCell(node, body, static_cast<uint32_t>(i) + 1);
    if (GetCellType(entry) != CELL_NODE || GetNodeSlotCount(entry) < 1 || GetNodeSlotCount(entry) > 2)
      NodeDamaged(id, "запись не NODE"_cp);
    const int32_t count = EntryCount(node, i);
    // Since previous starts at 0, an inner node's first count must be at least 1. Inner counts 3,
    // 7, 7 fail at the third entry, as that child would hold no elements.
    if (leaf ? count != i + 1 : count <= previous) NodeDamaged(id, "накопленные счетчики"_cp);
    previous = count;
    if (leaf) continue;
    const TCell* child = GetNodeSlotCell(node, entry, 2);
    if (GetCellType(child) != CELL_INT || GetCellDataSize(child) != 4) NodeDamaged(id, "ссылка на потомка"_cp);
    const uint32_t childId = ReadCardinalCell(child);
    // A child naming its own node would send a descent round in a circle; only this direct case
    // can be seen from one node.
    if (!IsListIdent(childId) || childId == id) NodeDamaged(id, "ссылка на потомка"_cp);
  }
}

int TListLeafFind::Compare(const void* key, int32_t index) {
  switch (Kind) {
    case kByKey: {
      const auto* sought = static_cast<const TCell*>(key);
      const TCell* entryKey = EntryKey(Node, index);
      return (Compare_ && *Compare_) ? (*Compare_)(sought, entryKey) : CompareCells(sought, entryKey);
    }
    case kByData:
      RaiseKxError("по данным бинарный поиск не возможен"_cp);
    case kByCount:
      // With counts 3, 7, 12 and 5 sought, entry 0 gives 2 and entry 1 gives -2, so element 5 lies
      // under entry 1. The subtraction cannot overflow while both numbers are non-negative.
      return *static_cast<const int32_t*>(key) - EntryCount(Node, index);
    default:
      return 0;
  }
}

}  // namespace kx
