// The writer of the unitary store's crash test (storage/tests/unitary_crash_test.cpp):
//   kx_unitary_writer <folder> <count>
// Opens the data store and the journal in the folder and goes on from the store's data version: each
// version n writes its two objects with WriteObjectVersioned, commits, appends journal record n with
// flush and prints n once both returned. Every 11th version it runs Optimize (which rewrites the data
// file once fewer than 70 % of its records are current), every 17th it compacts the journal. A journal
// one record behind the data (killed between the commit and the append) gets the missing record first.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/codepage.h"
#include "storage/tests/unitary_crash_model.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

using namespace kx;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kx_unitary_writer <folder> <count>\n");
    return 2;
  }
  try {
    const std::string folder = platform::Utf8ToCp1251(argv[1]);
    TUnitaryStore store(folder + "/SDataStore.kxb");
    TUnitaryTransactStore journal(folder + "/STransactStore.kxt");
    if (journal.LastID() + 1 == store.DBVersion)
      journal.AppendTransaction(store.DBVersion, unitary_crash::MakeJournalRecord(store.DBVersion).get(), false);
    const long count = std::atol(argv[2]);
    for (long i = 0; i < count; ++i) {
      const uint32_t n = store.DBVersion + 1;
      for (uint32_t id : {unitary_crash::FirstObject(n), unitary_crash::SecondObject(n)})
        WriteObjectVersioned(store, id, unitary_crash::MakeVersionRecord(id, n).get());
      store.Commit();
      journal.AppendTransaction(n, unitary_crash::MakeJournalRecord(n).get(), false);
      std::printf("ok %u\n", n);
      std::fflush(stdout);
      if (n % 11 == 0) store.Optimize(NoProgress());
      if (n % 17 == 0) journal.CompactJournal(NoProgress());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_unitary_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
