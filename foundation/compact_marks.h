#pragma once
// Compact marks: which container blocks in this process are known to be in compact form, so that a
// compact copy of one is a single block copy instead of a pass over its cells.
//
// A block is marked by the compaction that made it (object containers only). The mark is kept beside
// the block, never in it, so the block's bytes are exactly the filed ones. It remembers the block's
// address, size and root link, and is honoured only while both still match. Every operation that can
// make a marked block stop being compact drops the mark first: the container writes, and FreeCell,
// ResizeCell and SetCellSize (so a later block at the same address never inherits it). Blocks below
// kCompactMarkMinSize are never marked: their check costs little. Safe for many threads.
#include <cstdint>

#include "foundation/cells.h"

namespace kx {

inline constexpr uint32_t kCompactMarkMinSize = 4096;

// Marks the block (a compact container of at least kCompactMarkMinSize bytes; smaller ones are ignored).
void MarkCompactBlock(const TCell* block) noexcept;
// True when the block is marked and its size and root link are those it was marked with.
bool IsMarkedCompact(const TCell* block);
// Drops the block's mark, if any. Costs one comparison while no block is marked or below the size.
void UnmarkCompactBlock(const TCell* block);

}  // namespace kx
