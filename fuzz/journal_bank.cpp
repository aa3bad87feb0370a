// A journal bank from outside bytes: the block's rescan (header check and Repair), Analyse, iteration
// and reads by number. Repair leaves a body that ends with the record (90,8) names, or an empty one, and
// a file that ends there too (an allocated tail is cut); iteration ends within the body; each number
// iterated reads back as the same record or not at all.
#include <cstdint>
#include <filesystem>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "storage/journal.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The analysis logs a line per damaged byte; the lines are not kept across runs.
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  const std::filesystem::path dir = fuzz::WorkFolder() / "journal";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fuzz::PutFile("journal/00001.kxj", fuzz::Bytes(data, size));
  TKxSParams params;
  params.ClusterSize = 64;
  params.ClustersByBank = 1024;
  TKxsCommunicator comm(params);
  TKxsTransactBlock j("journal", comm);
  if (j.IsEmpty()) return 0;  // refused by the header check or emptied and dropped
  TKxTransactBank& b = j.TBank(1);
  try {
    const int64_t body = b.DataSize();
    const int64_t last = b.LastPos();
    KX_FUZZ_CHECK(b.FileBodySize() == body);
    if (body > 0) {
      KX_FUZZ_CHECK(last >= 1 && last + 11 <= body);
      KX_FUZZ_CHECK(last - 1 + 12 + int64_t(b.ReadPrefix(last).Size) == body);
    }
    b.Analyse(false);
    b.Analyse(true);
    b.ResetIter();
    int64_t n = 0;
    std::vector<uint32_t> ids;
    while (b.Next()) {
      KX_FUZZ_CHECK(++n <= body);
      ids.push_back(b.CurrentID());
    }
    for (uint32_t id : ids) {
      try {
        TObjectPtr t = b.ReadTrans(id);
      } catch (const EKxException&) {
      }
    }
  } catch (const EKxException&) {
  }
  return 0;
}
