// A journal writer for crash tests: appends transactions with flush to the journal in a folder, from
// the one after its last, and prints each number on its own line once its append has returned. A test
// kills it at random points and checks that the reopened journal holds every number printed.
//   kx_journal_writer <folder> <count> [clusterSize clustersPerBank]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/obj_container.h"
#include "storage/journal.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kx_journal_writer <folder> <count> [clusterSize clustersPerBank]\n");
    return 2;
  }
  try {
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
      std::printf("%u\n", id);
      std::fflush(stdout);
    }
    journal.CloseAll(id);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_journal_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
