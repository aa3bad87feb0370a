// A file blob store writer for crash tests: from step <first> on, makes blobs, checks them out and in and
// adds versions, printing each step's number on its own line once the step has returned. Step n: when
// n % 3 == 1 a new blob with content n; when n % 3 == 2 the newest blob is checked out by user n (a
// check-out left by a killed run is cancelled first); when n % 3 == 0 the newest blob gets content n,
// by check-in when it is checked out, else as a new version. Content n is BlobWriterContent(n).
//   kx_blob_writer <blob root> <first step> <count>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "storage/file_blob_store.h"
#include "storage/tests/blob_writer_content.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: kx_blob_writer <blob root> <first step> <count>\n");
    return 2;
  }
  try {
    kx::TKxFileBlobStore store(kx::platform::Utf8ToCp1251(argv[1]));
    store.Start();
    const int32_t first = std::atoi(argv[2]);
    const int32_t count = std::atoi(argv[3]);
    for (int32_t n = first; n < first + count; ++n) {
      const kx::TKxFileBlobValue content(kx::testing::BlobWriterContent(n));
      if (n % 3 == 1) {
        store.AddBlob(content, 1, 0);
      } else {
        auto blob = store.GetBlob(store.MaxBlobID());
        if (n % 3 == 2) {
          if (blob->IsCheckedOut()) blob->CheckCancel();
          blob->CheckOut(n, 0);
        } else if (blob->IsCheckedOut()) {
          blob->CheckIn(content, 0);
        } else {
          blob->AddVersion(content, 1, 0);
        }
      }
      std::printf("ok %d\n", n);
      std::fflush(stdout);
    }
    store.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_blob_writer: %s\n", kx::platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
