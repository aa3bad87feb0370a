// A journal writer for crash tests: appends transactions with flush to the journal in a folder, from
// the one after its last, and prints "ok <number>" once its append has returned (the harness of
// platform/tests/crash_harness.h). A test
// kills it at random points and checks that the reopened journal holds every number printed.
//   kx_journal_writer <folder> <count> [clusterSize clustersPerBank]
// With --hold it opens an object bank for writing instead (creating it with one object of ID 7 when it
// is missing), prints "held", keeps the bank open until its standard input closes, then closes the bank
// with stamp 5; a test checks that another process's writer is refused meanwhile.
//   kx_journal_writer --hold <bank file> [clusterSize clustersPerBank]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/obj_container.h"
#include "platform/codepage.h"
#include "storage/bank_file.h"
#include "storage/journal.h"

namespace {

int HoldBank(int argc, char** argv) {
  kx::TKxSParams params;
  if (argc >= 5) {
    params.ClusterSize = std::atoi(argv[3]);
    params.ClustersByBank = std::atoi(argv[4]);
  }
  kx::TKxsCommunicator comm(params);
  kx::TKxObjBank bank(kx::platform::Utf8ToCp1251(argv[2]), comm);
  bank.OpenForWrite();
  if (bank.DataSize() == 0) {
    kx::TObjectPtr o(kx::CreateObjectCell(16));
    kx::SetObjectHeaderID(o.get(), 7);
    bank.WriteObject(o.get(), 1, 0, 7);
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  bank.Close(5);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kx_journal_writer <folder> <count> [clusterSize clustersPerBank]\n");
    return 2;
  }
  try {
    if (std::string(argv[1]) == "--hold") return HoldBank(argc, argv);
    kx::TKxSParams params;
    if (argc >= 5) {
      params.ClusterSize = std::atoi(argv[3]);
      params.ClustersByBank = std::atoi(argv[4]);
    }
    kx::TKxsCommunicator comm(params);
    kx::TKxsTransactBlock journal(argv[1], comm);
    const long count = std::atol(argv[2]);
    uint32_t id = journal.LastID();
    for (long i = 0; i < count; ++i) {
      ++id;
      kx::TObjectPtr t(kx::CreateObjectCell(20 + (id % 7) * 8));
      kx::SetObjectHeaderID(t.get(), id);
      journal.Append(id, t.get(), true, false);
      std::printf("ok %u\n", id);
      std::fflush(stdout);
    }
    journal.CloseAll(id);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_journal_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
