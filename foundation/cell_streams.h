#pragma once
// Cell streams: byte streams whose result is a cell, or whose source is a cell's payload, and the
// primitives every stream layout sent inside a cell is written with (doc/cell_streams.md).
//
// TCellWriteStream collects bytes and hands them out as one raw cell (type 0) whose payload is exactly
// the bytes written. TCellReadStream reads the payload of a cell that the caller owns and keeps alive
// while the stream points at it.
//
// Primitives, little-endian, no padding: byte (1 byte); integer (4 bytes, signed 32-bit); text (integer
// length n, then n Windows-1251 bytes, no terminator); cell (integer size n, then the n bytes of the
// whole cell, header included; n = 0 stands for no cell). The readers take the bytes from outside:
// every length is checked against the bytes left before anything is allocated or read, so a short or
// damaged stream raises EReadError ("Stream read error") or EKxException with a clear text and never
// reads past the end.
// A stream is used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/streams.h"

namespace kx {

inline constexpr std::string_view kStreamReadRefused = "Недопустимо чтение"_cp;
inline constexpr std::string_view kStreamWriteRefused = "Недопустима запись"_cp;
inline constexpr std::string_view kStreamBadLength = "Неверная длина данных в потоке"_cp;

// A write-only memory stream: reading raises kStreamReadRefused.
class TCellWriteStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  // A new raw cell (type 0) holding exactly the bytes written (the caller owns it); the stream is
  // emptied. More than a cell holds raises "Размер ячейки >8Mb" and keeps the bytes.
  PCell ExtractCell();
};

// A read-only stream over the payload of a cell it does not own: writing raises kStreamWriteRefused.
class TCellReadStream : public TStream {
 public:
  TCellReadStream() = default;
  explicit TCellReadStream(const TCell* cell) { SetCell(cell); }
  // Points the stream at the cell's payload (none for no cell) and rewinds it.
  void SetCell(const TCell* cell);
  const TCell* Cell() const { return cell_; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // The position reached the size.
  bool AtEnd() const { return pos_ >= size_; }
  int64_t Left() const { return size_ - pos_; }

 private:
  const TCell* cell_ = nullptr;
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// ---- primitives ----
void WriteStreamByte(TStream& stream, uint8_t value);
void WriteStreamInt(TStream& stream, int32_t value);
void WriteStreamText(TStream& stream, std::string_view text);
// No cell writes the size 0.
void WriteStreamCell(TStream& stream, const TCell* cell);

uint8_t ReadStreamByte(TStream& stream);
int32_t ReadStreamInt(TStream& stream);
// A negative length, or one beyond the bytes left, raises kStreamBadLength.
std::string ReadStreamText(TStream& stream);
// A new cell (the caller owns it), or no cell for the size 0. A size below 4, above 8 MiB or beyond the
// bytes left, or a cell header that disagrees with the size, raises kStreamBadLength.
PCell ReadStreamCell(TStream& stream);

}  // namespace kx
