#include "storage/record_zip.h"

#include <zlib.h>

#include "foundation/cells.h"
#include "foundation/zstream.h"
#include "storage/bank_file.h"
#include "storage/fixed_deflate.h"

namespace kx {

namespace {

// A thread's deflate stream: set up once, reset for each record (a reset clears only the small hash
// table that memory level 2 gives, so zipping a small record costs little beyond its bytes).
// Journal records run to tens of kilobytes of similar actions: their stream takes zlib's usual memory
// level, whose larger hash table finds the repeats far back.
class TRecordDeflater {
 public:
  explicit TRecordDeflater(int memLevel) {
    if (deflateInit2(&s_, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) s_.state = nullptr;
  }
  ~TRecordDeflater() {
    if (s_.state) deflateEnd(&s_);
  }
  TRecordDeflater(const TRecordDeflater&) = delete;
  TRecordDeflater& operator=(const TRecordDeflater&) = delete;

  // The zlib stream of the bytes after `reserve` leading bytes of `out`; false when zlib fails or the
  // stream would not be shorter than `limit`.
  bool Zip(const void* data, size_t n, size_t reserve, size_t limit, std::string& out) {
    if (!s_.state || deflateReset(&s_) != Z_OK) return false;
    out.resize(reserve + deflateBound(&s_, uLong(n)));
    s_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    s_.avail_in = uInt(n);
    s_.next_out = reinterpret_cast<Bytef*>(out.data() + reserve);
    s_.avail_out = uInt(out.size() - reserve);
    if (deflate(&s_, Z_FINISH) != Z_STREAM_END) return false;
    const size_t used = out.size() - reserve - s_.avail_out;
    if (reserve + used >= limit) return false;
    out.resize(reserve + used);
    return true;
  }

 private:
  z_stream s_{};
};

// Records up to this size that the fixed codes do not shrink enough are not tried with zlib: a block
// that small gains nothing from dynamic codes.
constexpr size_t kFixedDeflateTried = 512;

int64_t Clusters(size_t bytes, uint32_t clusterSize) {
  return (int64_t(bytes) + kPrefixSize + clusterSize - 1) / clusterSize;
}

}  // namespace

std::string_view StoredRecordBytes(const TCell* compact, uint32_t clusterSize, std::string& zipped) {
  const std::string_view plain = ObjectBytes(compact);
  if (clusterSize == 0 || Clusters(plain.size(), clusterSize) <= 1) return plain;
  // The zipped cell must end at least one cluster sooner than the plain record does.
  const size_t room = size_t(Clusters(plain.size(), clusterSize) - 1) * clusterSize - size_t(kPrefixSize);
  // A small record is zipped with the fixed codes, which zlib would pick for it anyway after building
  // its own trees at a cost many times the record's; a larger one that did not shrink enough that way
  // may still with zlib's dynamic codes.
  zipped.assign(4, '\0');
  if (!FixedDeflate(plain.data(), plain.size(), room + 1, zipped)) {
    thread_local TRecordDeflater deflater(2);
    if (plain.size() <= kFixedDeflateTried || !deflater.Zip(plain.data(), plain.size(), 4, room + 1, zipped))
      return plain;
  }
  EncodeFixed32(zipped.data(), uint32_t(zipped.size()) | (uint32_t(CELL_ZIPPED) << 24));
  return zipped;
}

std::string_view StoredJournalBytes(std::string_view plain, std::string& zipped) {
  if (plain.size() < kJournalZipFrom) return plain;
  thread_local TRecordDeflater deflater(8);
  if (!deflater.Zip(plain.data(), plain.size(), 4, plain.size(), zipped)) return plain;
  EncodeFixed32(zipped.data(), uint32_t(zipped.size()) | (uint32_t(CELL_ZIPPED) << 24));
  return zipped;
}

bool IsZippedRecord(std::string_view bytes) {
  return bytes.size() >= 4 && CellTypeOfHeader(ReadCellHeader(bytes.data())) == CELL_ZIPPED;
}

std::string PlainJournalBytes(std::string bytes) {
  if (!IsZippedRecord(bytes)) return bytes;
  TObjectPtr object = ObjectFromRecordBytes(bytes);
  return std::string(ObjectBytes(object.get()));
}

TObjectPtr ObjectFromRecordBytes(std::string_view bytes) {
  if (!IsZippedRecord(bytes)) return ObjectFromBytes(bytes);
  if (CellSizeOfHeader(ReadCellHeader(bytes.data())) != bytes.size()) RaiseKxError(kObjectDamaged);
  // The cell is copied to a block of its own (the stored bytes carry no alignment).
  TCellPtr zipped(CreateCell(CELL_ZIPPED, bytes.data() + 4, bytes.size() - 4));
  TCellPtr object(UnzipCell(zipped.get()));
  CheckObjectBlock(object.get(), GetCellSize(object.get()));
  return TObjectPtr(object.release());
}

}  // namespace kx
