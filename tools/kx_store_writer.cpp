// The writer of the bank store's crash test (storage/tests/store_crash_test.cpp, with the harness of
// platform/tests/crash_harness.h):
//   kx_store_writer <work folder> <rollback folder> <last version>
// Opens and starts the store (re-executing its journal when it starts in state 3), runs the optimiser,
// and commits from the version after the store's up to the last, as the object service does
// (store_crash_model.h). After each TransWrite it prints "ok <version>". Every 15 commits it stops and
// starts the store again (archive, checkpoint) and waits for the optimiser. Before each phase it prints a
// note: "in append", "in write", "in archive", "in checkpoint", "in move", so a test can kill it there.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/codepage.h"
#include "storage/standart_store.h"
#include "storage/tests/store_crash_model.h"

namespace {

void Note(const char* phase) {
  std::printf("in %s\n", phase);
  std::fflush(stdout);
}

void StartAndCatchUp(kx::TStandartKxStore& store) {
  Note("checkpoint");
  kx::crash_model::StartAndCatchUp(store);
  store.EnableOptimizer();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kx_store_writer <work folder> <rollback folder> <last version>\n");
    return 2;
  }
  try {
    const kx::TKxSParams params = kx::crash_model::CrashParams(kx::platform::Utf8ToCp1251(argv[1]),
                                                               kx::platform::Utf8ToCp1251(argv[2]));
    const uint32_t last = uint32_t(std::atol(argv[3]));
    kx::TStandartKxStore store(params);
    store.Open();
    StartAndCatchUp(store);
    for (uint32_t v = store.DBVersion() + 1; v <= last; ++v) {
      kx::TObjectPtr t = kx::crash_model::MakeTransaction(v);
      Note("append");
      store.TransWrite(v, t.get(), true);
      std::printf("ok %u\n", v);
      std::fflush(stdout);
      Note("write");
      kx::crash_model::WriteObjectsOf(store, t.get());
      store.SetDBVersion(v);
      if (v % 15 == 0) {
        Note("archive");
        store.Stop();
        StartAndCatchUp(store);
        Note("move");
        store.WorkArea()->WaitOptimizerIdle();
      }
    }
    store.Stop();
    store.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_store_writer: %s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
