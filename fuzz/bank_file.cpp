// An object bank file from outside bytes: the header check, then every record and free run of the
// body walked cluster by cluster. Reads stay inside the file (a record running past the body is
// refused), the walk ends within the body's cluster count, and a record read whole has the size and
// checksum its prefix gives.
#include <cstdint>
#include <string>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "storage/bank_file.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The analysis logs a line per damaged byte; the lines are not kept across runs.
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  fuzz::WorkFolder();
  fuzz::PutFile("00001.kxo", fuzz::Bytes(data, size));
  TKxSParams params;
  params.ClusterSize = 64;
  params.ClustersByBank = 1024;
  params.ReadOnly = true;  // the reader must not change the file
  TKxsCommunicator comm(params);
  TKxObjBank bank("00001.kxo", comm);
  try {
    bank.CheckHeader();
  } catch (const EKxException&) {
    return 0;
  }
  const int64_t clusters = bank.ClusterCount();
  KX_FUZZ_CHECK(clusters == bank.DataSize() / 64);
  int64_t steps = 0;
  for (int64_t c = 1; c <= clusters; ++steps) {
    KX_FUZZ_CHECK(steps <= clusters);
    TKxPrefix p;
    try {
      p = bank.ReadPrefix(c);
    } catch (const EKxException&) {
      break;  // a prefix cut by the end of the file
    }
    if (p.IsFreeRun()) {
      c += p.Size == 0 ? 1 : int64_t(p.Size);
      continue;
    }
    try {
      TKxPrefix read;
      const std::string bytes = bank.ReadObject(c, &read);
      KX_FUZZ_CHECK(bytes.size() == p.Size);
      KX_FUZZ_CHECK(bank.Seek(c, 12) + int64_t(p.Size) <= bank.DataSize());
      if (p.Crc == KxCrc(bytes.data(), bytes.size())) {
        try {
          TObjectPtr o = ObjectFromBytes(bytes);
          // The checksum rotates by one bit a byte, so bytes changed 32 apart can cancel out: a record
          // can pass it with bytes after its object (a size grown over zeros, or over other bytes). The
          // object is still read whole from the record's first bytes and never past the record.
          const uint32_t cellSize = GetCellSize(o.get());
          KX_FUZZ_CHECK(cellSize <= p.Size);
        } catch (const EKxException&) {
        }
      }
    } catch (const EKxException&) {
    }
    c += (int64_t(p.Size) + 12 + 63) / 64;
  }
  KX_FUZZ_CHECK(fuzz::GetFile("00001.kxo") == fuzz::Bytes(data, size));
  return 0;
}
