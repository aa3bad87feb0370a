#pragma once
// Cells: the unit of every stored, sent and filed datum.
//
// A cell is one heap block (malloc) whose first 32-bit word (little-endian) holds the total size of the
// block, header included, in bits 0-23 and a type code in bits 24-31; the payload follows. The total is
// at least 4 and at most 8 MiB (kMaxCellSize) inclusive. The bytes in memory are the bytes on disk and
// on the wire (doc/cells.md).
//
// Ownership: a PCell is owned by whoever holds it and is freed with FreeCell (or held in a TCellPtr).
// Storing a cell into a container or record hands it over. Makers return new cells the caller owns.
// No cell (nullptr) is an ordinary value everywhere: type 0, size 0, no payload, and the typed readers
// return their empty value for it. A cell of total size 4 has no payload address either.
//
// Readers check the cell's size before touching its payload, so a short cell from outside raises
// "Несовпадение размера данных" rather than reading past the block.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/errors.h"
#include "foundation/geometry.h"
#include "foundation/routes.h"
#include "foundation/streams.h"
#include "platform/byte_order.h"

namespace kx {

struct TCell;  // never defined: a cell is handled only through a pointer to its first byte
using PCell = TCell*;

inline constexpr uint32_t kMaxCellSize = 0x800000;

// Built-in type codes.
inline constexpr uint8_t CELL_NONE = 0;
inline constexpr uint8_t CELL_BOOL = 5;
inline constexpr uint8_t CELL_INT = 6;
inline constexpr uint8_t CELL_FLOAT = 7;
inline constexpr uint8_t CELL_STR = 8;
inline constexpr uint8_t CELL_FLAGS = 9;
inline constexpr uint8_t CELL_ROUTE = 10;
inline constexpr uint8_t CELL_ZIPPED = 17;
inline constexpr uint8_t CELL_GUID = 18;
inline constexpr uint8_t CELL_OBJECT = 100;
inline constexpr uint8_t CELL_NODE = 254;

// The FLOAT payload: 0xFF, then the 80-bit x87 extended value.
static_assert(sizeof(long double) >= 10 && std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "the FLOAT cell needs long double to be the x87 80-bit extended format");
inline constexpr uint32_t kFloatPayloadSize = 11;

// Messages of this unit (Windows-1251).
inline constexpr std::string_view kCellTooLarge = "Размер ячейки >8Mb"_cp;
inline constexpr std::string_view kDataSizeMismatch = "Несовпадение размера данных"_cp;
inline constexpr std::string_view kCellTypesDiffer = "Типы ячеек не совпадают"_cp;
inline constexpr std::string_view kBadCellSize = "Неверный размер ячейки"_cp;

// ---- block primitives ----

// Allocates payloadSize + 4 bytes, writes the header, copies the payload from source or zero-fills it.
PCell CreateCell(uint8_t type, const void* source, size_t payloadSize);
void FreeCell(PCell& cell);
PCell CloneCell(const TCell* cell);
uint8_t GetCellType(const TCell* cell);
void SetCellType(PCell cell, uint8_t type);
uint32_t GetCellSize(const TCell* cell);
void SetCellSize(PCell cell, uint32_t totalSize);
void InitCellHeader(void* block, uint8_t type, uint32_t totalSize);
// Payload address; nullptr for no cell or an empty payload.
uint8_t* GetCellData(PCell cell);
const uint8_t* GetCellData(const TCell* cell);
uint32_t GetCellDataSize(const TCell* cell);
// Reallocates to the new payload size; type and kept bytes stay, new bytes are zero; the block may move.
void ResizeCell(PCell& cell, size_t newPayloadSize);
bool CellsEqual(const TCell* a, const TCell* b);

// Raw header word access for code that lays cells out inside other blocks.
inline uint32_t ReadCellHeader(const void* block) { return DecodeFixed32(block); }
inline uint32_t CellSizeOfHeader(uint32_t header) { return header & 0xFFFFFF; }
inline uint8_t CellTypeOfHeader(uint32_t header) { return static_cast<uint8_t>(header >> 24); }

// ---- typed makers and readers ----

PCell MakeBoolCell(int32_t value);
bool ReadBoolCell(const TCell* cell, bool defaultValue);
PCell MakeIntCell(int32_t value);
int32_t ReadIntCell(const TCell* cell);
PCell MakeCardinalCell(uint32_t value);   // the same INT cell
uint32_t ReadCardinalCell(const TCell* cell);
PCell MakeFloatCell(long double value);
// The type is not checked (callers give it FLOAT cells); a payload shorter than 11 bytes raises.
long double ReadFloatCell(const TCell* cell, long double defaultValue);
PCell MakeStrCell(std::string_view text);
std::string ReadStrCell(const TCell* cell);
PCell MakeFlagsCell(const void* bytes, size_t length);
uint32_t ReadFlagsCell(const TCell* cell);
// Copies the route block (capacity and count words, ids, terminator); no cell for no route.
PCell MakeRouteCell(TConstRoute route);
// A route that points into the cell itself: valid while the cell lives, never to be grown or freed.
// The count must fit the payload and the terminator must be 0, else "Несовпадение размера данных".
// A ROUTE cell inside a container block may be unaligned: read such a cell through a copy (CloneCell).
TConstRoute ReadRouteCell(const TCell* cell);
PCell MakeGUIDCell(const void* guid16);
// Copies the 16 bytes into guid16 (all zero for no cell).
void ReadGUIDCell(const TCell* cell, void* guid16);
template <class G>
  requires(sizeof(G) == 16 && std::is_trivially_copyable_v<G>)
PCell MakeGUIDCell(const G& guid) { return MakeGUIDCell(static_cast<const void*>(&guid)); }
template <class G>
  requires(sizeof(G) == 16 && std::is_trivially_copyable_v<G>)
G ReadGUIDCellAs(const TCell* cell) {
  G g;
  ReadGUIDCell(cell, &g);
  return g;
}
PCell MakeRectCell(const TRect& rect);
TRect ReadRectCell(const TCell* cell);
PCell MakePointCell(const TPoint& pair);
TPoint ReadPointCell(const TCell* cell);
PCell MakeDigestCell(const void* digest16);
void ReadDigestCell(const TCell* cell, void* digest16);
// Copies the payload when count equals its size, else raises "Несовпадение размера данных".
void ReadCellInto(const TCell* cell, void* buffer, size_t count);

// ---- transfer ----

void WriteCellToStream(const TCell* cell, TStream& stream);
// Reads one cell; a header claiming below 4 or above 8 MiB raises, a short stream raises EReadError.
PCell ReadCellFromStream(TStream& stream);
void SaveCellToFile(const TCell* cell, const std::string& fileName);
PCell LoadCellFromFile(const std::string& fileName);
std::string CellToHex(const TCell* cell);
// Accepts what CellToHex writes (upper-case digits too); anything that is not a whole cell raises.
PCell HexToCell(std::string_view text);
// The whole block deflated at zlib's default level into a new cell of the given type (the system
// uses CELL_ZIPPED). No cell gives no cell.
PCell ZipCell(const TCell* cell, uint8_t type = CELL_ZIPPED);
// The block that was zipped. Damage raises EZDecompressionError with zlib's text; a result that is
// not one whole cell of at most 8 MiB raises EKxException.
PCell UnzipCell(const TCell* zipped);

// ---- description and comparison ----

std::string GetCellTypeName(const TCell* cell);
std::string DescribeCell(const TCell* cell);
int CompareCells(const TCell* a, const TCell* b);

// ---- ownership helper ----

struct TCellDeleter {
  void operator()(TCell* cell) const {
    PCell c = cell;
    FreeCell(c);
  }
};
using TCellPtr = std::unique_ptr<TCell, TCellDeleter>;

}  // namespace kx
