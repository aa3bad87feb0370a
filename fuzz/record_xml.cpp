// XMLToRecord over any text (the clipboard of any program): a text is accepted only as a whole record,
// and what was accepted writes as XML that reads back to the same record and writes the same text again.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/record_xml.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  (void)IsRecordXML(text);
  TObjectPtr record;
  try {
    record.reset(XMLToRecord(text));
  } catch (const EKxException&) {
    return 0;
  }
  KX_FUZZ_CHECK(record && IsObjectCompact(record.get()));
  CheckObjectBlock(record.get(), GetCellSize(record.get()));
  const std::string written = RecordToXML(record.get());
  KX_FUZZ_CHECK(IsRecordXML(written));
  TObjectPtr again(XMLToRecord(written));
  KX_FUZZ_CHECK(CellsEqual(again.get(), record.get()));
  KX_FUZZ_CHECK(RecordToXML(again.get()) == written);
  return 0;
}
