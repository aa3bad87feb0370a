// A unitary transaction journal from outside bytes: the open (conversion, tail check), a walk, a find of
// every identifier walked and the last record raise clear errors or succeed; the walk ends within the
// file and the last record found is the one the walk ended on.
#include <cstdint>
#include <filesystem>

#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "storage/custom_store.h"
#include "storage/unitary_journal.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogSink(nullptr), true);
  (void)quiet;
  std::filesystem::remove(fuzz::WorkFolder() / "journal.kxt");
  fuzz::PutFile("journal.kxt", fuzz::Bytes(data, size));
  try {
    TUnitaryTransactStore j("journal.kxt");
    const int64_t fileSize = int64_t(std::filesystem::file_size(fuzz::WorkFolder() / "journal.kxt"));
    std::vector<uint32_t> ids;
    uint32_t id = 0;
    try {
      while (j.NextRecord(id)) {
        ids.push_back(id);
        KX_FUZZ_CHECK(int64_t(ids.size()) * 12 <= fileSize);
      }
    } catch (const Exception&) {
    }
    for (uint32_t t : ids) {
      try {
        TObjectPtr found = j.FindTransaction(t);
        KX_FUZZ_CHECK(found && ObjectHeaderID(found.get()) == t);
      } catch (const Exception&) {
      }
    }
    TObjectPtr last = j.LastTransaction();
    if (j.LastRecordPosition() != 0) KX_FUZZ_CHECK(last && ObjectHeaderID(last.get()) == j.LastID());
  } catch (const Exception&) {
  }
  return 0;
}
