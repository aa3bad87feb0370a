// A unitary data file with its index pair from outside bytes: {u32 data length, u32 "Objs.dat" length,
// data file, "Objs.dat", "Lists.dat" (the rest)}. The open (replacement, header repair, tail cut,
// index rebuild), a forced rebuild and a read of every entry raise clear errors or succeed; an index
// file never grows beyond what the data file could fill, and each object read fits in the data file.
#include <cstdint>
#include <filesystem>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "storage/unitary_store.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  if (size < 8) return 0;
  const size_t dataLen = std::min<size_t>(DecodeFixed32(data), size - 8);
  const size_t objsLen = std::min<size_t>(DecodeFixed32(data + 4), size - 8 - dataLen);
  const std::filesystem::path dir = fuzz::WorkFolder() / "unitary";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fuzz::PutFile("unitary/SDataStore.kxb", fuzz::Bytes(data + 8, dataLen));
  fuzz::PutFile("unitary/Objs.dat", fuzz::Bytes(data + 8 + dataLen, objsLen));
  fuzz::PutFile("unitary/Lists.dat", fuzz::Bytes(data + 8 + dataLen + objsLen, size - 8 - dataLen - objsLen));
  const int64_t indexLimit = 213 + 8 * std::max<int64_t>(int64_t(8) << 20, int64_t(dataLen) / 8);
  try {
    TUnitaryStore s("unitary/SDataStore.kxb");
    for (int pass = 0; pass < 2; ++pass) {
      const int64_t fileSize = int64_t(std::filesystem::file_size(dir / "SDataStore.kxb"));
      for (TUnitaryDATFile* f : {&s.Index().Objects(), &s.Index().Lists()}) {
        const int64_t entries = f->Entries();
        KX_FUZZ_CHECK(213 + 8 * entries <= std::max<int64_t>(indexLimit, int64_t(size)));
        const bool objects = f == &s.Index().Objects();
        for (int64_t k = 1; k <= std::min<int64_t>(entries, 4096); ++k) {
          try {
            TObjectPtr o = s.ReadObject(IndexToID(objects, uint32_t(k)));
            if (o) KX_FUZZ_CHECK(int64_t(GetObjectTotalSize(o.get())) <= fileSize);
          } catch (const Exception&) {
          }
        }
      }
      if (pass == 0) s.RebuildIndex(NoProgress());
    }
  } catch (const Exception&) {
  }
  return 0;
}
