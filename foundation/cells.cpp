/*
 * Implements cells: malloc blocks that start with a 4-byte header (type and total size) followed
 * by the payload. CreateCell builds most typed cells, and the typed readers check type or length
 * before they decode a payload. Streams, files, hex text and compression carry the whole block,
 * header included, so a cell can be rebuilt from its own bytes. A missing cell is a null pointer,
 * which the readers turn into a default, zeros or an empty result. Callers own the cells returned
 * to them and release them with FreeCell or a TCellPtr.
 */
#include "foundation/cells.h"

#include <zlib.h>

#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <cstring>
#include <new>

#include "foundation/compact_marks.h"
#include "foundation/zstream.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

inline uint8_t* Bytes(PCell c) { return reinterpret_cast<uint8_t*>(c); }
inline const uint8_t* Bytes(const TCell* c) { return reinterpret_cast<const uint8_t*>(c); }
inline uint32_t Header(const TCell* c) { return ReadCellHeader(c); }
// The type takes the top byte and the total size, header included, the low 24 bits: type 3 with
// size 12 gives 0x0300000C, stored as 0C 00 00 03.
inline void WriteHeader(void* block, uint8_t type, uint32_t size) {
  EncodeFixed32(block, (static_cast<uint32_t>(type) << 24) | (size & 0xFFFFFF));
}

void CheckTotal(size_t total) {
  if (total > kMaxCellSize) RaiseKxError(kCellTooLarge);
}

// The block comes back uninitialised; the caller must write its header before any function that
// reads a size sees it.
PCell AllocCell(size_t total) {
  void* p = std::malloc(total);
  if (!p) throw std::bad_alloc();
  return static_cast<PCell>(p);
}

// Payload of a typed cell that must hold at least `need` bytes.
const uint8_t* PayloadAtLeast(const TCell* cell, size_t need) {
  // A missing cell counts as payload size 0, so it raises here too when bytes are needed.
  if (GetCellDataSize(cell) < need) RaiseKxError(kDataSizeMismatch);
  return Bytes(cell) + 4;
}

int32_t ReadI32(const uint8_t* p) { return DecodeFixedSigned32(p); }

// A cell of 4n payload bytes holding the 32-bit values in stored byte order.
PCell CreateI32Cell(uint8_t type, std::initializer_list<int32_t> values) {
  // Room for four values, which the rectangle uses up; a longer list would need a larger buffer.
  uint8_t payload[16];
  size_t n = 0;
  for (int32_t v : values) {
    EncodeFixed32(payload + n, static_cast<uint32_t>(v));
    n += 4;
  }
  return CreateCell(type, payload, n);
}

long double FloatOf(const uint8_t* payload) {
  // Ten bytes are copied in, starting after the leading byte; zeroing first keeps the remaining
  // bytes of the long double defined.
  long double v = 0;
  std::memcpy(&v, payload + 1, 10);
  return v;
}

void CheckType(const TCell* cell, uint8_t type, std::string_view message) {
  if (GetCellType(cell) != type) RaiseKxError(message);
}

const std::string_view kNotBool = "Ячейка не является булевым значением"_cp;
const std::string_view kNotInt = "Ячейка не является целым числом"_cp;
const std::string_view kNotStr = "Ячейка не является строкой"_cp;
const std::string_view kNotFlags = "Ячейка не является набором флагов"_cp;
const std::string_view kNotRoute = "Ячейка не является путем"_cp;
const std::string_view kNotGUID = "Не GUID"_cp;
const std::string_view kUnknownType = "Неизвестный тип"_cp;
const std::string_view kNoDescription = "[описание ячейки не получено]"_cp;
const std::string_view kBadHex = "Неверный шестнадцатеричный текст ячейки"_cp;

}  // namespace

// ---- block primitives ----

PCell CreateCell(uint8_t type, const void* source, size_t payloadSize) {
  // The limit applies to the total, so the largest payload is kMaxCellSize - 4.
  CheckTotal(payloadSize + 4);
  PCell c = AllocCell(payloadSize + 4);
  WriteHeader(c, type, static_cast<uint32_t>(payloadSize + 4));
  if (payloadSize) {
    // Without a source the payload is zeroed; MakeStrCell relies on this for its terminator.
    if (source) std::memcpy(Bytes(c) + 4, source, payloadSize);
    else std::memset(Bytes(c) + 4, 0, payloadSize);
  }
  return c;
}

// Clears the caller's pointer, so a second call through the same variable does nothing. Other
// copies of the pointer are left dangling.
void FreeCell(PCell& cell) {
  if (!cell) return;
  // A later block at this address must not inherit a compact mark (only large blocks carry one).
  if (CellSizeOfHeader(Header(cell)) >= kCompactMarkMinSize) UnmarkCompactBlock(cell);
  std::free(cell);
  cell = nullptr;
}

PCell CloneCell(const TCell* cell) {
  if (!cell) return nullptr;
  const uint32_t size = GetCellSize(cell);
  PCell c = AllocCell(size);
  std::memcpy(c, cell, size);
  return c;
}

// A missing cell and a raw cell both answer 0; test the pointer to tell them apart.
uint8_t GetCellType(const TCell* cell) { return cell ? CellTypeOfHeader(Header(cell)) : 0; }

void SetCellType(PCell cell, uint8_t type) { WriteHeader(cell, type, CellSizeOfHeader(Header(cell))); }

uint32_t GetCellSize(const TCell* cell) { return cell ? CellSizeOfHeader(Header(cell)) : 0; }

// Rewrites the header without reallocating, so the block must already hold totalSize bytes. The
// size check comes first, so a raise leaves both the header and the compact mark as they were.
void SetCellSize(PCell cell, uint32_t totalSize) {
  CheckTotal(totalSize);
  UnmarkCompactBlock(cell);
  WriteHeader(cell, GetCellType(cell), totalSize);
}

void InitCellHeader(void* block, uint8_t type, uint32_t totalSize) {
  CheckTotal(totalSize);
  WriteHeader(block, type, totalSize);
}

// Null for a cell that is just a header as well as for no cell, so callers test the size before
// they copy.
uint8_t* GetCellData(PCell cell) { return GetCellSize(cell) > 4 ? Bytes(cell) + 4 : nullptr; }
const uint8_t* GetCellData(const TCell* cell) { return GetCellSize(cell) > 4 ? Bytes(cell) + 4 : nullptr; }

uint32_t GetCellDataSize(const TCell* cell) {
  const uint32_t size = GetCellSize(cell);
  return size > 4 ? size - 4 : 0;
}

// Keeps the type and the old payload up to the new size and zeroes what is added; no cell becomes
// a new zeroed cell of type 0. The block may move, so other pointers to the cell or its payload
// become invalid.
void ResizeCell(PCell& cell, size_t newPayloadSize) {
  CheckTotal(newPayloadSize + 4);
  // Size and type must be read before realloc, which may release the old block.
  const uint32_t oldSize = GetCellSize(cell);
  const uint8_t type = GetCellType(cell);
  if (cell) UnmarkCompactBlock(cell);
  void* p = std::realloc(cell, newPayloadSize + 4);
  // On failure realloc leaves the old block alive, and the caller's pointer still refers to it.
  if (!p) throw std::bad_alloc();
  cell = static_cast<PCell>(p);
  const size_t newSize = newPayloadSize + 4;
  // Growing the payload from 4 to 8 bytes takes the total from 8 to 12, and bytes 8 to 11 are
  // zeroed.
  if (newSize > oldSize && oldSize >= 4) std::memset(Bytes(cell) + oldSize, 0, newSize - oldSize);
  if (oldSize < 4) std::memset(cell, 0, newSize);
  WriteHeader(cell, type, static_cast<uint32_t>(newSize));
}

// Compares whole blocks, so cells with equal payloads but different types are unequal. No cell
// equals just no cell, while CompareCells treats it as equal to an INT cell of 0.
bool CellsEqual(const TCell* a, const TCell* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const uint32_t size = GetCellSize(a);
  return size == GetCellSize(b) && std::memcmp(a, b, size) == 0;
}

// ---- typed makers and readers ----

PCell MakeBoolCell(int32_t value) { return CreateI32Cell(CELL_BOOL, {value}); }

// The default stands in for a missing cell alone; a cell of another type or with a short payload
// raises.
bool ReadBoolCell(const TCell* cell, bool defaultValue) {
  if (!cell) return defaultValue;
  CheckType(cell, CELL_BOOL, kNotBool);
  return ReadI32(PayloadAtLeast(cell, 4)) != 0;
}

PCell MakeIntCell(int32_t value) { return CreateI32Cell(CELL_INT, {value}); }

int32_t ReadIntCell(const TCell* cell) {
  if (!cell) return 0;
  CheckType(cell, CELL_INT, kNotInt);
  return ReadI32(PayloadAtLeast(cell, 4));
}

// Keeps the bit pattern in an INT cell: 4294967295 is stored as -1, and ReadCardinalCell casts it
// back. CompareCells orders such a cell as signed.
PCell MakeCardinalCell(uint32_t value) { return MakeIntCell(static_cast<int32_t>(value)); }
uint32_t ReadCardinalCell(const TCell* cell) { return static_cast<uint32_t>(ReadIntCell(cell)); }

PCell MakeFloatCell(long double value) {
  uint8_t payload[kFloatPayloadSize];
  // The payload is this leading byte, which FloatOf skips, followed by ten bytes of the value.
  payload[0] = 0xFF;
  std::memcpy(payload + 1, &value, 10);
  return CreateCell(CELL_FLOAT, payload, sizeof payload);
}

long double ReadFloatCell(const TCell* cell, long double defaultValue) {
  if (!cell) return defaultValue;
  return FloatOf(PayloadAtLeast(cell, kFloatPayloadSize));
}

PCell MakeStrCell(std::string_view text) {
  // Four header bytes and one terminator are added to the text: "abc" makes a cell of 8 bytes.
  CheckTotal(text.size() + 5);
  PCell c = CreateCell(CELL_STR, nullptr, text.size() + 1);
  if (!text.empty()) std::memcpy(Bytes(c) + 4, text.data(), text.size());
  return c;
}

std::string ReadStrCell(const TCell* cell) {
  if (!cell) return {};
  CheckType(cell, CELL_STR, kNotStr);
  const uint32_t n = GetCellDataSize(cell);
  // Without this test n - 1 would wrap round for an empty payload.
  if (n == 0) return {};
  // Drops the last payload byte, the terminator; zero bytes inside the text are kept.
  return std::string(reinterpret_cast<const char*>(Bytes(cell) + 4), n - 1);
}

PCell MakeFlagsCell(const void* bytes, size_t length) { return CreateCell(CELL_FLAGS, bytes, length); }

uint32_t ReadFlagsCell(const TCell* cell) {
  if (!cell) return 0;
  // The payload must be exactly 4 bytes, although MakeFlagsCell stores whatever length it is
  // given.
  if (GetCellType(cell) != CELL_FLAGS || GetCellDataSize(cell) != 4) RaiseKxError(kNotFlags);
  return static_cast<uint32_t>(ReadI32(Bytes(cell) + 4));
}

PCell MakeRouteCell(TConstRoute route) {
  if (!route) return nullptr;
  // The capacity word is kept as the route had it; the block copied is the count's worth.
  const uint32_t bytes = GetRouteByteSize(route);
  // Copying starts one word before the first id, at the word that holds capacity and count.
  return CreateCell(CELL_ROUTE, route - 1, bytes);
}

// The result points into the cell's payload: nothing is copied, and the cell must outlive the
// route.
TConstRoute ReadRouteCell(const TCell* cell) {
  if (!cell) return nullptr;
  CheckType(cell, CELL_ROUTE, kNotRoute);
  const uint8_t* p = PayloadAtLeast(cell, 8);
  const uint16_t count = DecodeFixed16(p + 2);
  // The ids and the terminator must lie inside the cell, and the terminator must end the walk.
  const size_t need = 4 * (static_cast<size_t>(count) + 2);
  // For a count of 3 the need is 4 * 5 = 20 bytes: the leading word, three ids and the terminator.
  const uint8_t* ids = PayloadAtLeast(cell, need) + 4;
  if (ReadI32(ids + 4 * static_cast<size_t>(count)) != 0) RaiseKxError(kDataSizeMismatch);
  // Cells come from malloc and the payload starts 4 bytes in, so ids are 4-byte aligned here.
  return reinterpret_cast<TConstRoute>(ids);
}

PCell MakeGUIDCell(const void* guid16) { return CreateCell(CELL_GUID, guid16, 16); }

void ReadGUIDCell(const TCell* cell, void* guid16) {
  if (!cell) {
    std::memset(guid16, 0, 16);
    return;
  }
  if (GetCellType(cell) != CELL_GUID) RaiseKxError(kNotGUID);
  if (GetCellDataSize(cell) != 16) RaiseKxError(kDataSizeMismatch);
  std::memcpy(guid16, Bytes(cell) + 4, 16);
}

PCell MakeRectCell(const TRect& rect) {
  // The cell carries the raw type, so ReadRectCell has no type to check and goes by payload
  // length.
  return CreateI32Cell(CELL_NONE, {rect.Left, rect.Top, rect.Right, rect.Bottom});
}

TRect ReadRectCell(const TCell* cell) {
  if (!cell) return {};
  const uint8_t* p = PayloadAtLeast(cell, 16);
  return TRect{ReadI32(p), ReadI32(p + 4), ReadI32(p + 8), ReadI32(p + 12)};
}

PCell MakePointCell(const TPoint& pair) {
  return CreateI32Cell(CELL_NONE, {pair.X, pair.Y});
}

TPoint ReadPointCell(const TCell* cell) {
  if (!cell) return {};
  const uint8_t* p = PayloadAtLeast(cell, 8);
  return TPoint{ReadI32(p), ReadI32(p + 4)};
}

PCell MakeDigestCell(const void* digest16) { return CreateCell(CELL_NONE, digest16, 16); }

void ReadDigestCell(const TCell* cell, void* digest16) {
  if (!cell) {
    std::memset(digest16, 0, 16);
    return;
  }
  std::memcpy(digest16, PayloadAtLeast(cell, 16), 16);
}

void ReadCellInto(const TCell* cell, void* buffer, size_t count) {
  // The size must match exactly; no cell passes with a count of 0 and leaves the buffer untouched.
  if (count != GetCellDataSize(cell)) RaiseKxError(kDataSizeMismatch);
  if (count) std::memcpy(buffer, Bytes(cell) + 4, count);
}

// ---- transfer ----

void WriteCellToStream(const TCell* cell, TStream& stream) {
  // No cell writes nothing, unlike WriteStreamCell, which writes a size of 0; ReadCellFromStream
  // therefore cannot read an absent cell back.
  if (!cell) return;
  stream.WriteBuffer(cell, GetCellSize(cell));
}

PCell ReadCellFromStream(TStream& stream) {
  uint8_t header[4];
  stream.ReadBuffer(header, 4);
  const uint32_t size = CellSizeOfHeader(ReadCellHeader(header));
  // The size from the stream is checked before it is used for the allocation and for size - 4,
  // which would wrap round below 4.
  if (size < 4) RaiseKxError(kBadCellSize);
  if (size > kMaxCellSize) RaiseKxError(kCellTooLarge);
  // The smart pointer frees the block if the stream runs short during the payload read.
  TCellPtr c(AllocCell(size));
  std::memcpy(c.get(), header, 4);
  stream.ReadBuffer(Bytes(c.get()) + 4, size - 4);
  return c.release();
}

void SaveCellToFile(const TCell* cell, const std::string& fileName) {
  // No cell leaves this buffer empty, and the resulting file has no header for LoadCellFromFile to
  // read.
  TMemoryStream bytes;
  WriteCellToStream(cell, bytes);
  bytes.SaveToFile(fileName);  // replaced whole or not at all
}

PCell LoadCellFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  return ReadCellFromStream(f);
}

// Two digits a byte, header included and high half first. No cell gives empty text, which
// HexToCell turns back into no cell.
std::string CellToHex(const TCell* cell) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint32_t size = GetCellSize(cell);
  std::string out(2 * static_cast<size_t>(size), '0');
  const uint8_t* p = Bytes(cell);
  for (uint32_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

PCell HexToCell(std::string_view text) {
  if (text.empty()) return nullptr;
  auto nibble = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    RaiseKxError(kBadHex);
  };
  // Eight digits are the least, since the 4-byte header must be there.
  if (text.size() % 2 != 0 || text.size() < 8 || text.size() / 2 > kMaxCellSize) RaiseKxError(kBadHex);
  const size_t n = text.size() / 2;
  TCellPtr c(AllocCell(n));
  uint8_t* p = Bytes(c.get());
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  // The header in the text must state the number of bytes decoded: "060000004142" has 6 bytes and
  // a header size of 6, so it passes.
  if (GetCellSize(c.get()) != n) RaiseKxError(kDataSizeMismatch);
  return c.release();
}

PCell ZipCell(const TCell* cell, uint8_t type) {
  if (!cell) return nullptr;
  // The whole cell is compressed, its header too, so UnzipCell can restore the original type and
  // size. The first four bytes of the buffer take the new cell's header.
  TZBuffer z = ZCompressBuffer(cell, GetCellSize(cell), 2, 4);
  CheckTotal(z.size());
  WriteHeader(z.data(), type, static_cast<uint32_t>(z.size()));
  // Releasing the buffer hands the block to the caller as a cell.
  return reinterpret_cast<PCell>(z.release());
}

PCell UnzipCell(const TCell* zipped) {
  if (!zipped) return nullptr;
  // The first four inflated bytes are the zipped cell's own header: its size bounds the output, so
  // damaged input can neither overrun the block nor claim more than a cell may hold.
  z_stream s{};
  if (int r = inflateInit(&s); r != Z_OK) throw EZDecompressionError(ZErrorText(r));
  // Ends the zlib state on each way out, including the raises below.
  auto end = ScopeExit([&] { inflateEnd(&s); });
  s.next_in = const_cast<Bytef*>(GetCellData(zipped));
  s.avail_in = GetCellDataSize(zipped);
  // Inflates until the room is full or the stream ends; avail_out then tells how many bytes are
  // missing. The input position stays in s, so the next call continues where this one stopped.
  auto step = [&](uint8_t* out, uint32_t room) {
    s.next_out = out;
    s.avail_out = room;
    int r = Z_OK;
    while (s.avail_out > 0) {
      r = InflateStep(s);
      if (r == Z_STREAM_END) break;
    }
    return r;
  };
  uint8_t header[4] = {};
  int r = step(header, 4);
  if (s.avail_out != 0) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
  const uint32_t size = CellSizeOfHeader(ReadCellHeader(header));
  if (size < 4) RaiseKxError(kBadCellSize);
  if (size > kMaxCellSize) RaiseKxError(kCellTooLarge);
  TCellPtr c(AllocCell(size));
  std::memcpy(c.get(), header, 4);
  if (size > 4 && r != Z_STREAM_END) r = step(Bytes(c.get()) + 4, size - 4);
  if (s.avail_out != 0 && size > 4) throw EZDecompressionError(ZErrorText(Z_BUF_ERROR));
  if (r != Z_STREAM_END) {
    // The cell is complete; the stream must end here (its trailer is still to be checked).
    uint8_t extra;
    // Offers room for one byte more: if inflating fills it instead of reporting the end, the data
    // is longer than its header says.
    r = step(&extra, 1);
    if (r != Z_STREAM_END) RaiseKxError(kDataSizeMismatch);
  }
  return c.release();
}

// ---- description and comparison ----

std::string GetCellTypeName(const TCell* cell) {
  switch (GetCellType(cell)) {
    case CELL_NONE: return "none";
    case CELL_BOOL: return "BOOL";
    case CELL_INT: return "INT";
    case CELL_FLOAT: return "FLOAT";
    case CELL_STR: return "STR";
    case CELL_FLAGS: return "FLAGS";
    case CELL_ROUTE: return "ROUTE";
    case CELL_NODE: return "NODE";
    default: return std::string(kUnknownType);
  }
}

// Gives "TYPE = value", such as "INT = 42". Payload lengths are tested before the number and flag
// readers are called, so a short payload gets the placeholder text instead of raising.
std::string DescribeCell(const TCell* cell) {
  if (!cell) return "nil";
  std::string value;
  const uint32_t n = GetCellDataSize(cell);
  switch (GetCellType(cell)) {
    case CELL_BOOL:
      if (n >= 4) value = ReadBoolCell(cell, false) ? "True" : "False";
      break;
    case CELL_INT:
      if (n >= 4) value = std::to_string(ReadIntCell(cell));
      break;
    case CELL_FLOAT:
      if (n >= kFloatPayloadSize) value = Format("%g", {ReadFloatCell(cell, 0)});
      break;
    case CELL_STR: value = ReadStrCell(cell); break;
    case CELL_FLAGS:
      if (n == 4) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const uint32_t flags = ReadFlagsCell(cell);
        // Takes the highest four bits first, giving eight digits: flags of 31 read "0000001F".
        for (int shift = 28; shift >= 0; shift -= 4) value += kDigits[(flags >> shift) & 15];
      }
      break;
    case CELL_ROUTE:
      try {
        const TCellPtr aligned(CloneCell(cell));  // the cell may lie unaligned inside a container
        value = RouteToText(ReadRouteCell(aligned.get()));
      } catch (const EKxException&) {
        value.clear();  // a malformed route block has no value text; described as such below
        break;
      }
      // Returns here so that a valid route with empty text is not given the placeholder.
      return Format("%s = %s", {GetCellTypeName(cell), value});
    default: break;
  }
  // An empty string is a proper value and shows as "STR = "; for the other types that get here,
  // empty text means nothing was decoded.
  const bool described = (GetCellType(cell) == CELL_STR) || !value.empty();
  return Format("%s = %s", {GetCellTypeName(cell), described ? value : std::string(kNoDescription)});
}

namespace {

int Sign(long double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

int CompareWithConstant(const TCell* present, bool presentIsA) {
  // The missing side stands for false / 0 / 0.0 of the present side's type.
  int r;
  switch (GetCellType(present)) {
    case CELL_BOOL: r = ReadBoolCell(present, false) ? 1 : 0; break;
    // An INT of -5 therefore sorts before a missing cell, and an INT of 0 equals it.
    case CELL_INT: r = Sign(ReadIntCell(present)); break;
    case CELL_FLOAT: r = Sign(ReadFloatCell(present, 0)); break;
    default: r = 1; break;  // a missing cell orders first
  }
  // r is the present cell against the missing one; it is negated when the present cell is the
  // second argument.
  return presentIsA ? r : -r;
}

}  // namespace

int CompareCells(const TCell* a, const TCell* b) {
  if (!a && !b) return 0;
  if (!a) return CompareWithConstant(b, false);
  if (!b) return CompareWithConstant(a, true);
  const uint8_t type = GetCellType(a);
  // Types are compared just when both cells exist; a missing one has already been handled as a
  // constant.
  if (type != GetCellType(b)) RaiseKxError(kCellTypesDiffer);
  switch (type) {
    case CELL_BOOL: {
      const bool x = ReadBoolCell(a, false), y = ReadBoolCell(b, false);
      return x == y ? 0 : (x ? 1 : -1);
    }
    case CELL_INT: {
      const int32_t x = ReadIntCell(a), y = ReadIntCell(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case CELL_FLOAT: {
      const long double x = ReadFloatCell(a, 0), y = ReadFloatCell(b, 0);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Other types, strings among them, compare as unsigned bytes, and when one payload begins the
    // other, the shorter comes first. The result is the byte difference, not just -1 or 1: "ab"
    // against "abc" meets the terminator 0 against 99 and gives -99. Callers should test the sign
    // alone.
    default: {
      const uint32_t na = GetCellDataSize(a), nb = GetCellDataSize(b);
      const uint8_t* pa = Bytes(a) + 4;
      const uint8_t* pb = Bytes(b) + 4;
      const uint32_t n = na < nb ? na : nb;
      for (uint32_t i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
      return na < nb ? -1 : na > nb ? 1 : 0;
    }
  }
}

}  // namespace kx
