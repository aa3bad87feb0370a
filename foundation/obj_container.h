#pragma once
// Object containers: a cell (type 100 for records) that holds a tree of cells.
//
// Block layout (little-endian, doc/object_container.md):
//   0   u32  cell header: type in bits 24-31, total size of the block in bits 0-23
//   4   i32  link to the root cell (0: no root)
//   8   u32  header cell's header: size 4 + h, flags in the type byte (bit 0: write-protected)
//   12  h    header data, owned by the container's creator (h = 0 for records)
//   12+h     cells (in a compact container: the reachable cells in depth-first pre-order)
// Interior nodes are NODE cells (type 254): n i32 links after their header; route id i (1-based)
// follows slot i. A link is the byte offset of the linked cell's header from the container's start.
//
// Cells apart. While a container is being built its cells may lie apart from its block. Such a container
// has a pool of its own: the bytes of its cells apart lie in a few large chunks (a cell above 512 bytes
// in a heap block of its own), and the pool has its own handle table. A link -(j + 1) in a NODE names
// entry j of the pool's table, which holds the cell's address (on x86-64 two heap blocks may lie
// further apart than a 32-bit link reaches). The block's root-link word then holds -(g + 1), naming
// entry g of a process-wide table of pools; the real root link is kept in the pool, beside the running
// size of the reachable cells. Offsets into the block are always positive (at least 12), so the kinds
// never mix. The pool is made by the first write that links a cell apart and goes whole when the
// container is freed or compacted. The in-block bytes are exactly those of the layout above; a compact
// container holds no handle at all, is position-independent and is what is filed, sent and stored. A
// container with a pool is only meaningful in this process and must not be byte-copied.
//
// Ownership: the container owns every cell reachable from its root. Storing a cell hands it over
// (even when the store is refused: the cell is freed then); a cell of up to 512 bytes is copied into
// the pool and its own block freed at once, so the pointer given is not the cell stored. Freeing a
// sub-tree frees the cells apart;
// cells inside the block are merely unlinked and their bytes stay, unreachable, until compaction.
// A container (with its pool) is used by one thread at a time; the table of pools is safe for many threads.
//
// Bytes from outside (files, streams, stores) are checked with CheckObjectBlock before use: every size
// and link must lie inside the block, cells must not overlap, and no cell may be linked twice.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/routes.h"

namespace kx {

using PObject = PCell;  // a container is a cell

// Offsets in the block (the layout above).
inline constexpr uint32_t kObjectRootLinkOffset = 4;    // i32 root link
inline constexpr uint32_t kObjectHeaderCellOffset = 8;  // the header cell's header word
inline constexpr uint32_t kObjectFlagsOffset = 11;      // its type byte: the flags
inline constexpr uint8_t kObjectProtectedFlag = 1;      // flags bit 0: write-protected
inline constexpr uint32_t kObjectHeaderSize = 12;       // container header, root link, header cell header

// Messages (Windows-1251).
inline constexpr std::string_view kObjectProtected = "Объект защищен от записи"_cp;
inline constexpr std::string_view kNullPointer = "Передан пустой указатель"_cp;
inline constexpr std::string_view kBadRoute = "Задан неверный путь"_cp;
inline constexpr std::string_view kBadRouteToCell = "Задан неверный путь к ячейке"_cp;
inline constexpr std::string_view kNoParent = "Родитель не определен"_cp;
inline constexpr std::string_view kNoParentContainer = "Родительский контейнер не найден"_cp;
inline constexpr std::string_view kNodeNotCreated = "Контейнер NODE не создан"_cp;
inline constexpr std::string_view kNotANode = "Контейнер не является NODE"_cp;
inline constexpr std::string_view kNotForThisContainer = "Операция не применима к данному типу контейнера"_cp;
inline constexpr std::string_view kPosTooLarge = "Значение параметр Pos превышает [размер контейнера + 1]"_cp;
inline constexpr std::string_view kCopyTooLarge = "Размер копируемого объекта превышает максимальный для ячейки"_cp;
inline constexpr std::string_view kLoadTooLarge = "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp;
inline constexpr std::string_view kObjectDamaged = "Объект поврежден"_cp;

// ---- creation and release ----

// A new container of that type with an h-byte zeroed header data area, no root, not protected.
PObject CreateObject(uint8_t type, uint32_t headerSize);
PObject CreateObjectCell(uint32_t headerSize);   // type 100
PCell CreateNodeCell(uint32_t slots);            // a free-standing NODE of empty slots
// Frees every reachable cell apart, then the block; clears the reference. No container is allowed.
void FreeObject(PObject& container);
uint8_t* GetObjectHeaderData(PObject container);  // nullptr when h = 0
uint32_t GetObjectHeaderDataSize(const TCell* container);
uint32_t GetNodeSlotCount(const TCell* node);     // 0 for no cell or a cell that is not a NODE
void SetObjectProtected(PObject container, bool flag);
bool IsObjectProtected(const TCell* container);

// ---- reading (never refused for protection); a null route is the empty route ----

// The cell at the route (the empty route gives the root); nullptr when the route leads nowhere.
PCell GetObjectCell(PObject container, TConstRoute route);
const TCell* GetObjectCell(const TCell* container, TConstRoute route);
uint32_t GetNodeCountAt(PObject container, TConstRoute route);
// The cell linked from slot id (1-based) of a NODE reached in this container; nullptr for an empty slot,
// an id outside the NODE or a cell that is not a NODE. Reading a list's slots from its NODE costs
// nothing per step of the route that led there.
const TCell* GetNodeSlotCell(const TCell* container, const TCell* node, uint32_t id);
// The cell at the route and then slot a and slot b below it (a step of 0 is not taken), in one walk:
// what GetObjectCell followed by GetNodeSlotCell for each step gives.
PCell GetObjectCellBelow(PObject container, TConstRoute route, uint32_t a, uint32_t b);
// 8 + header cell size + sizes of all reachable cells: the size of the compact form; 0 for none.
// A container with cells apart answers from the running size its pool keeps, without a walk.
uint64_t GetObjectTotalSize(const TCell* container);
// The same size found by walking the reachable cells; it always equals GetObjectTotalSize (checks and
// tests compare the two).
uint64_t WalkObjectTotalSize(const TCell* container);
bool IsObjectCompact(const TCell* container);

// ---- writing; each refuses a protected container with "Объект защищен от записи" ----

// Stores the cell at the route, taking it over; NODEs on the way are made or widened to the id used,
// a leaf on the way is replaced by a NODE. No cell empties the place.
void SetObjectCell(PObject container, TConstRoute route, PCell cell);
// Stores count cells (taken over; no cell empties its place) below the place at the base route, each
// at the base followed by its own relative route, exactly as SetObjectCell at the joined routes in
// order would; the base is walked once, so the cost is the base's depth plus the relative routes.
// `ids` holds the relative routes one after another, each ended by a 0 (an empty one names the base).
// On failure the cells stored so far stay and the rest are freed.
void SetObjectCellsBelow(PObject container, TConstRoute base, const TRouteId* ids, PCell* cells, size_t count);
void ClearObjectCell(PObject container, TConstRoute route);
// Frees the sub-tree and removes its slot (later slots move down); the empty route clears the root.
void DeleteObjectCell(PObject container, TConstRoute route);
void CreateNodeAt(PObject container, TConstRoute route, uint32_t slots);
void ResizeNodeAt(PObject container, TConstRoute route, uint32_t slots);
// Inserts an empty slot at the 1-based position p of the NODE at the route; p = 0 appends.
void InsertNodeSlotAt(PObject container, TConstRoute route, uint32_t p);

// Replaces the container by its compact copy unless it is compact already (true then).
bool CompactObject(PObject& container);
// A new compact copy, protection bit cleared; the container is unchanged. A block that is already the
// compact form (made by compaction and not written since, or found so by one pass over its cells) is
// copied in one move; a container with cells apart in one walk into a block of its running size.
PObject CompactObjectCopy(const TCell* container);

// ---- bytes from outside ----

// Raises "Объект поврежден: ..." unless the block is a well-formed container of exactly `size` bytes:
// header sizes fit, every reachable link points at a whole cell inside the cell area, no cell is
// reached twice and no two reachable cells overlap. Cells apart (handles) are refused too. True when
// the block is moreover the compact form (see CompactObjectCopy), which CopyCheckedCompactBlock copies.
bool CheckObjectBlock(const void* block, size_t size);
// The compact copy of a block CheckObjectBlock answered true for: the same bytes in a new block, its
// protection bit cleared (what CompactObjectCopy makes of it, without passing over its cells again).
PObject CopyCheckedCompactBlock(const void* block, size_t size);
// ---- rewriting cells ----

// What a rewrite does with one ROUTE or nested OBJECT cell: Cell replaces it, Remove takes it out,
// neither leaves it as it is.
struct TCellChange {
  TCellPtr Cell;
  bool Remove = false;
};
using TContainerCellVisitor = std::function<TCellChange(const TCell* cell)>;
// Checks the block, then walks its NODE tree without recursion and asks `visit` about each ROUTE and
// OBJECT cell (a nested container is the visitor's to descend into); NODEs deeper than `maxNesting`
// raise `tooDeep`. The changes are collected first and made on a compacted copy, so the walk never reads
// a container it is changing. The new container when something changed, else none.
PObject RewriteContainerCells(const TCell* container, const TContainerCellVisitor& visit, uint32_t maxNesting,
                              std::string_view tooDeep);

// Reads one cell from the stream and checks it as a container.
PObject ReadObjectFromStream(TStream& stream);

// ---- files and viewing ----

// Compacts a copy first (so a refused compaction creates no file), then creates the missing folders,
// creates or truncates the file and writes the compact block. An empty name means "noname.kxo".
void SaveObjectToFile(const TCell* container, const std::string& fileName);
// Reads the whole file as a container and checks it; above 0x800000 bytes raises.
PObject LoadObjectFromFile(const std::string& fileName);
// Writes the container to "<temp folder><tick count>.kxo" and opens it with the desktop's opener;
// with wait, waits for the viewer to end and deletes the file. Every failure is swallowed.
void ShowObject(const TCell* container, bool wait);

// ---- ownership helper ----

struct TObjectDeleter {
  void operator()(TCell* container) const {
    PObject c = container;
    FreeObject(c);
  }
};
using TObjectPtr = std::unique_ptr<TCell, TObjectDeleter>;

}  // namespace kx
