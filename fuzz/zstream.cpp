// A "KxZL" file and a zipped cell from the same outside bytes: the input is the file (the signature,
// then a zlib stream); the bytes after the signature are also taken as the payload of a zipped cell.
// Reading the file as a stream must give what the whole-buffer inflater gives, a restart must give the
// same again, and a cell UnzipCell accepts must zip and unzip to itself.
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/cells.h"
#include "foundation/zstream.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

constexpr size_t kLimit = 1 << 22;  // inflated bytes looked at (a small input may claim far more)

// Reads the stream in pieces whose sizes come from the input, up to kLimit bytes.
std::string ReadAll(TStream& s, const uint8_t* data, size_t size) {
  std::string out;
  size_t k = 0;
  for (;;) {
    const size_t piece = 1 + (size ? data[k++ % size] : 0) * 97;
    const size_t old = out.size();
    out.resize(old + piece);
    const int64_t got = s.Read(out.data() + old, static_cast<int64_t>(piece));
    KX_FUZZ_CHECK(got >= 0 && static_cast<size_t>(got) <= piece);
    out.resize(old + static_cast<size_t>(got));
    if (static_cast<size_t>(got) < piece || out.size() >= kLimit) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  const std::string_view z = size >= 4 ? fuzz::Bytes(data + 4, size - 4) : std::string_view();

  // The whole-buffer inflater, bounded.
  bool whole = false;
  std::string inflated;
  try {
    TZBuffer b = ZDecompressBuffer(z.data(), z.size(), 0, kLimit);
    inflated.assign(b.view());
    whole = true;
  } catch (const EKxException&) {
  }

  // The file read as a stream.
  fuzz::PutFile("f.kxz", fuzz::Bytes(data, size));
  try {
    auto s = TZDecompressionStream::OpenFile("f.kxz");
    const bool signed_ = size >= 4 && fuzz::Bytes(data, 4) == kKxZLSignature;
    KX_FUZZ_CHECK(s->HasSource() == signed_);
    const std::string first = ReadAll(*s, data, size);
    if (whole && inflated.size() < kLimit) KX_FUZZ_CHECK(first == inflated);
    KX_FUZZ_CHECK(s->Seek(0, soBeginning) == 0);
    const std::string second = ReadAll(*s, data, size);
    KX_FUZZ_CHECK(second == first);
  } catch (const EKxException&) {
  }

  if (whole) {
    TZBuffer again = ZCompressBuffer(inflated.data(), inflated.size(), data[size - 1] % 4);
    TZBuffer back = ZDecompressBuffer(again.data(), again.size());
    KX_FUZZ_CHECK(back.view() == inflated);
  }

  // The same zlib stream as a zipped cell.
  if (z.size() + 4 <= kMaxCellSize) {
    TCellPtr zipped(CreateCell(CELL_ZIPPED, z.data(), z.size()));
    TCellPtr cell;
    try {
      cell.reset(UnzipCell(zipped.get()));
    } catch (const EKxException&) {
    }
    if (cell) {
      if (whole) KX_FUZZ_CHECK(fuzz::CellBytes(cell.get()) == inflated);
      TCellPtr rezipped(ZipCell(cell.get()));
      TCellPtr back(UnzipCell(rezipped.get()));
      KX_FUZZ_CHECK(CellsEqual(back.get(), cell.get()));
    }
  }
  return 0;
}
