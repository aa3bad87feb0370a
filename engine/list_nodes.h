#pragma once
// List nodes: the stored objects that make up a stored list (doc/stored_list_nodes.md).
//
// A stored list is a tree of nodes kept in the object service next to the data objects. A node is an
// object container with 160 bytes of header data (forty little-endian 32-bit words): word 0 the node's
// identifier, word 7 the leaf flag (-1 leaf, 0 inner), words 8..39 the cumulative element counts of its
// entries. The body is a NODE of n entries (n at most 31 once an operation ends); entry i is slot i+1,
// a NODE of two slots: the key cell, then the data cell (leaf) or an INT cell with the child node's
// identifier (inner node). The key of an inner entry is the greatest key of that child's subtree.
//
// The operations here work on one node container in memory and know nothing of the object service;
// the cursor (engine/data_list.h) reads nodes, checks them with CheckListNode and writes them back.
// Cells handed out by ReadEntry are references into the node, valid until the node is changed.
#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/binary_find.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"

namespace kx {

inline constexpr uint32_t kListNodeHeaderSize = 160;
inline constexpr uint32_t kListNodeLeafWord = 7;     // word index of the leaf flag
inline constexpr uint32_t kListNodeCountWord = 8;    // word index of entry 0's cumulative count
inline constexpr int32_t kListNodeMaxEntries = 31;   // entries a node keeps once an operation ends
inline constexpr int32_t kListNodeSplitEntries = 32; // entries a node may hold just before its split

// Parts of an entry for ReadEntry / WriteEntry / InsertEntry.
inline constexpr uint8_t kEntryKey = 1;
inline constexpr uint8_t kEntryData = 2;
inline constexpr uint8_t kEntryCount = 4;

inline constexpr std::string_view kListNodeDamaged = "Узел списка поврежден"_cp;

// One entry as read or to be written. ReadEntry fills references into the node; WriteEntry without the
// copy flag hands the cells to the node and clears the fields.
struct TListEntry {
  PCell Key = nullptr;
  PCell Data = nullptr;
  int32_t Count = 0;
};

// A new node container: the 160-byte header with the identifier and the leaf flag, no entries.
PObject CreateListNode(uint32_t id, bool leaf);
uint32_t ListNodeId(const TCell* node);
bool IsLeafNode(const TCell* node);
void SetLeafNode(PObject node, bool leaf);
// Number of entries (0 when the node has no NODE body).
int32_t NodeCount(const TCell* node);
// Cumulative count of entry i (the number of elements held by entries 0..i); 0 for i < 0.
int32_t EntryCount(const TCell* node, int32_t i);
void SetEntryCount(PObject node, int32_t i, int32_t count);
// The child identifier an inner node's entry i holds.
uint32_t EntryChild(const TCell* node, int32_t i);
const TCell* EntryKey(const TCell* node, int32_t i);
// The total number of elements in the node's subtree (the last entry's count; 0 when empty).
int32_t NodeTotal(const TCell* node);

// Keeps the first n entries, freeing the rest.
void ResizeNode(PObject node, int32_t n);
// With parts exactly kEntryCount only the count is read.
void ReadEntry(const TCell* node, int32_t i, uint8_t parts, TListEntry& entry);
// A write-protected node raises "Объект защищен от записи".
void WriteEntry(PObject node, int32_t i, uint8_t parts, bool copy, TListEntry& entry);
// Opens an empty entry at i (the counts of entries i.. move one word up), then WriteEntry.
void InsertEntry(PObject node, int32_t i, uint8_t parts, bool copy, TListEntry& entry);
// Frees entry i and closes the gap; the counts of later entries move one word down.
void DeleteEntry(PObject node, int32_t i);
// h = n div 2, l = n - h: a new node (identifier 0, same leaf flag) receives copies of entries l..n-1,
// their counts lessened by entry l-1's; the node keeps its first l entries. The caller owns the result.
PObject SplitOffUpperHalf(PObject node);

// Checks a node read back from the store before anything uses it: the header is large enough, word 0
// is `id`, the leaf flag is -1 or 0, at most 31 entries, each entry a NODE with a key slot, an inner
// entry's child an INT cell naming another list identifier, the counts i+1 in a leaf and strictly
// rising from at least 1 in an inner node. Only an empty root may have no entries, and it must be a
// leaf. Raises "Узел списка поврежден: ..." naming the fault.
void CheckListNode(const TCell* node, uint32_t id, bool isRoot);

// Key comparison of a list: negative, 0 or positive as a sorts before, with or after b.
using TListKeyCompare = std::function<int(const TCell* a, const TCell* b)>;
using TListDataEquals = std::function<bool(const TCell* a, const TCell* b)>;

// Binary search over one node's entries.
class TListLeafFind : public TCustomBinaryFind {
 public:
  enum : uint8_t { kByKey = 0, kByData = 1, kByCount = 2 };

  TListLeafFind(const TCell* node, uint8_t kind, TBinaryFindMode mode, const TListKeyCompare* compare)
      : TCustomBinaryFind(mode), Node(node), Kind(kind), Compare_(compare) {}

  // key: the sought key cell (kByKey) or a pointer to the sought int32 count (kByCount).
  int Compare(const void* key, int32_t index) override;
  int32_t Count() override { return NodeCount(Node); }

  const TCell* Node;
  uint8_t Kind;

 private:
  const TListKeyCompare* Compare_;  // none: CompareCells
};

}  // namespace kx
