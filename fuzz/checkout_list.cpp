// The check-out list reader of the file blob store. The input is read as a list text: every entry read
// is written back as a line and reads back the same, and no line is both an entry and skipped. Then it
// is filed as both copies of the list of an empty store: the store starts, keeps exactly the entries
// read when every line reads, and otherwise rebuilds an empty list from the (absent) blobs.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_services.h"
#include "fuzz/fuzz_support.h"
#include "storage/file_blob_store.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkFolder();
  const std::string_view text = fuzz::Bytes(data, size);
  std::vector<TCheckOutEntry> entries;
  const int32_t skipped = ParseCheckOutList(text, entries);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  KX_FUZZ_CHECK(entries.size() + size_t(skipped) <= lines + 1);
  std::string written;
  for (const TCheckOutEntry& e : entries) written += CheckOutListLine(e.User, e.BlobID) + "\r\n";
  std::vector<TCheckOutEntry> again;
  KX_FUZZ_CHECK(ParseCheckOutList(written, again) == 0);
  KX_FUZZ_CHECK(again.size() == entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    KX_FUZZ_CHECK(again[i].User == entries[i].User);
    KX_FUZZ_CHECK(again[i].BlobID == entries[i].BlobID);
  }

  RemoveFileOrDir("R");
  ForceDirectories("R");
  fuzz::PutFile("R/checkedout.txt", text);
  fuzz::PutFile("R/checkedout.txt2", text);
  TKxFileBlobStore store("R");
  store.Start();
  const int32_t count = store.CheckOutList().Count();
  KX_FUZZ_CHECK(count == (skipped == 0 ? int32_t(entries.size()) : 0));
  store.Stop();
  return 0;
}
