// The writer of the personal service's crash test (storage/tests/personal_crash_test.cpp):
//   kx_personal_writer <folder> <count>
// Works in the folder as its working folder with backups on and the journal compacted at every start.
// Starts the service (replaying a pending re-execution as the engine does), then commits transactions
// as the engine does (a write state, puts and deletes, Close, then WriteJournalRecord), printing each
// number once the journal write returned. Read states are held across some commits so that those
// queue; every 20th transaction stops and starts the service again (backups, Optimize, compaction).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "storage/personal_service.h"
#include "storage/tests/personal_crash_model.h"

using namespace kx;

std::unique_ptr<TObjServParams> CrashParams() {
  auto p = CreateObjServParams();
  p->ArchiveDepth = 5;
  p->ClearTransactions = 1;
  return p;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kx_personal_writer <folder> <count>\n");
    return 2;
  }
  try {
    platform::SetWorkingFolder(platform::Utf8ToCp1251(argv[1]));
    TPersonalObjectService service(CrashParams());
    service.Start();
    personal_crash::ReplayPending(service);
    const long count = std::atol(argv[2]);
    std::unique_ptr<TReadState2> held;
    for (long i = 0; i < count; ++i) {
      const uint32_t n = service.GetLastTransactionID() + 1;
      if (n % 3 == 0) held = service.OpenReadState();
      personal_crash::ApplyTransaction(service, n);
      WriteJournalRecord(service, n, personal_crash::MakeJournalRecord(n).get());
      std::printf("ok %u\n", n);
      std::fflush(stdout);
      if (n % 3 == 2) held.reset();  // the queued transactions go to the store
      if (n % 20 == 0) {
        held.reset();
        service.Stop(TServiceStop::Plain);
        service.Start();
        personal_crash::ReplayPending(service);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_personal_writer: %s\n", ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
