// The text form of a client file list (any bytes) given to TFileList::LoadFromTextContent: reading
// never fails; every entry read has a name, a size that is not negative and a digest; the text the
// entries write reads back to the same entries.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scenario/file_list.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFileList list;
  list.LoadFromTextContent(fuzz::Bytes(data, size));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    KX_FUZZ_CHECK(!list.GetItem(i).Name.empty());
    KX_FUZZ_CHECK(list.GetItem(i).Size >= 0);
    KX_FUZZ_CHECK(!list.GetItem(i).Init);
  }
  TFileList again;
  again.LoadFromTextContent(list.MakeText());
  KX_FUZZ_CHECK(again.GetCount() == list.GetCount());
  for (int32_t i = 0; i < list.GetCount(); ++i) KX_FUZZ_CHECK(again.GetItem(i).IsEqual(list.GetItem(i)));
  KX_FUZZ_CHECK(again.MakeText() == list.MakeText());
  return 0;
}
