// The writer of the enterprise service's crash test (storage/tests/enterprise_crash_test.cpp):
//   kx_enterprise_writer <folder> <count> [bulk]
// With "bulk" each transaction also puts enterprise_crash::kBulkObjects new objects, under a write
// queue bounded low (new write states write it down themselves).
// Keeps the bank store under <folder>/kxs. Starts the service (replaying a pending re-execution as the
// engine does), then commits transactions as the engine does (a write state with puts, deletes and new
// identifiers, closed, then WriteJournalRecord), printing each number once the journal write returned.
// Two reader threads hold read states meanwhile, so the write thread lags behind the commits; every
// 25th transaction stops the service (which archives the store) and starts it again, noting "stop".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "platform/codepage.h"
#include "storage/enterprise_service.h"
#include "storage/tests/enterprise_crash_model.h"

using namespace kx;

int main(int argc, char** argv) {
  const bool bulk = argc == 4 && std::string(argv[3]) == "bulk";
  if (argc != 3 && !bulk) {
    std::fprintf(stderr, "usage: kx_enterprise_writer <folder> <count> [bulk]\n");
    return 2;
  }
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::shared_mutex running;  // readers hold it shared; the writer takes it to stop and start
  // The lock prefers readers, and the two readers' holds overlap: a wanted stop keeps new holds back.
  std::atomic<bool> stopWanted{false};
  std::vector<std::thread> readers;
  const std::string folder = platform::Utf8ToCp1251(argv[1]);
  TEnterpriseObjectService service(bulk ? enterprise_crash::BulkServiceParams(folder)
                                        : enterprise_crash::CrashServiceParams(folder));
  if (bulk) service.WriteLagBytes = enterprise_crash::kBulkWriteLag;
  try {
    service.Start();
    enterprise_crash::ReplayPending(service, bulk);
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&, r] {
        uint32_t id = uint32_t(r) + 1;
        while (!done.load()) {
          if (stopWanted.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          std::shared_lock lock(running);
          try {
            std::unique_ptr<TReadState2> state = service.OpenReadState();
            for (int i = 0; i < 20; ++i) {
              id = id % unitary_crash::kObjects + 1;
              if (id > state->GetLastObjectID()) continue;
              std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
              TObjAccess2::Release(a);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
          } catch (const EKxException& e) {
            // An object deleted in the state's version answers another ID: nothing to read.
            (void)e;
          } catch (const std::exception& e) {
            std::fprintf(stderr, "reader: %s\n", ToUtf8(e.what()).c_str());
          }
        }
      });
    }
    const long count = std::atol(argv[2]);
    for (long i = 0; i < count; ++i) {
      const uint32_t n = service.GetLastTransactionID() + 1;
      enterprise_crash::ApplyTransactionOf(service, n, bulk);
      WriteJournalRecord(service, n, enterprise_crash::MakeJournalRecord(n).get());
      std::printf("ok %u\n", n);
      std::fflush(stdout);
      if (n % 25 == 0) {
        stopWanted = true;
        std::unique_lock lock(running);
        stopWanted = false;
        std::printf("stop\n");
        std::fflush(stdout);
        service.Stop(TServiceStop::Plain);
        service.Start();
        enterprise_crash::ReplayPending(service, bulk);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_enterprise_writer: %s\n", ToUtf8(e.what()).c_str());
    failed = true;
  }
  done = true;
  for (std::thread& t : readers)
    if (t.joinable()) t.join();
  return failed ? 1 : 0;
}
