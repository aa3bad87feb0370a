/*
 * Moves bytes between streams and cells. The write stream gathers bytes in memory until
 * ExtractCell turns them into one cell; the read stream walks a borrowed cell's payload with a
 * position kept between 0 and its size. The primitives below work on any TStream, and each reader
 * takes the bytes in the order its writer put them.
 */
#include "foundation/cell_streams.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace kx {

int64_t TCellWriteStream::Read(void*, int64_t) { RaiseKxError(kStreamReadRefused); }

PCell TCellWriteStream::ExtractCell() {
  // The cell is made before the stream is cleared, so a raise from CreateCell leaves the bytes in
  // place.
  PCell cell = CreateCell(CELL_NONE, Memory(), static_cast<size_t>(GetSize()));
  Clear();
  return cell;
}

void TCellReadStream::SetCell(const TCell* cell) {
  cell_ = cell;
  data_ = cell != nullptr ? GetCellData(cell) : nullptr;
  size_ = cell != nullptr ? GetCellDataSize(cell) : 0;
  pos_ = 0;
}

int64_t TCellReadStream::Read(void* buffer, int64_t count) {
  // Cuts the request to what is left: with size 10, position 7 and count 5 it copies 3 bytes; at
  // the end it copies none.
  const int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(size_ - pos_, 0));
  if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TCellReadStream::Write(const void*, int64_t) { RaiseKxError(kStreamWriteRefused); }

int64_t TCellReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
  // With size 10, offset -4 from the end gives 6, and offset 20 from the beginning stops at 10.
  pos_ = std::clamp<int64_t>(base + offset, 0, size_);
  return pos_;
}

void WriteStreamByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteStreamInt(TStream& stream, int32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  stream.WriteBuffer(bytes, 4);
}

void WriteStreamText(TStream& stream, std::string_view text) {
  WriteStreamInt(stream, static_cast<int32_t>(text.size()));
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void WriteStreamCell(TStream& stream, const TCell* cell) {
  const uint32_t size = cell != nullptr ? GetCellSize(cell) : 0;
  WriteStreamInt(stream, static_cast<int32_t>(size));
  if (size != 0) stream.WriteBuffer(cell, size);
}

uint8_t ReadStreamByte(TStream& stream) {
  uint8_t value = 0;
  stream.ReadBuffer(&value, 1);
  return value;
}

int32_t ReadStreamInt(TStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  return DecodeFixedSigned32(bytes);
}

namespace {
// A length read from the stream that must fit into the bytes left.
void CheckLength(TStream& stream, int32_t length) {
  if (length < 0 || length > stream.GetSize() - stream.GetPosition()) RaiseKxError(kStreamBadLength);
}
}  // namespace

std::string ReadStreamText(TStream& stream) {
  const int32_t length = ReadStreamInt(stream);
  // Checked before the string is allocated, so a damaged length cannot claim a huge block.
  CheckLength(stream, length);
  std::string text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  return text;
}

PCell ReadStreamCell(TStream& stream) {
  const int32_t size = ReadStreamInt(stream);
  if (size == 0) return nullptr;
  CheckLength(stream, size);
  if (size < 4 || static_cast<uint32_t>(size) > kMaxCellSize) RaiseKxError(kStreamBadLength);
  uint8_t header[4];
  stream.ReadBuffer(header, 4);
  if (CellSizeOfHeader(DecodeFixed32(header)) != static_cast<uint32_t>(size)) RaiseKxError(kStreamBadLength);
  // TCellPtr frees the new cell if the payload read raises.
  TCellPtr cell(CreateCell(CellTypeOfHeader(DecodeFixed32(header)), nullptr, static_cast<size_t>(size) - 4));
  if (size > 4) stream.ReadBuffer(GetCellData(cell.get()), size - 4);
  return cell.release();
}

}  // namespace kx
