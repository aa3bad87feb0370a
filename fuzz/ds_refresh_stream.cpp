// The refresh stream a client data-source group reads from the server's answer to 102: (number,
// selection) pairs until the end, read into the group's data sources 1 and 2 (any other number into a
// scratch selection). A damaged stream is refused with an error of the system; the data sources read
// before it keep what they read, the one it broke in keeps what it had, and each selection writes and
// reads again as it stands.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cell_streams.h"
#include "fuzz/fuzz_support.h"
#include "scenario/cl_data_source.h"

using namespace kx;

namespace {

void CheckSelectionRoundTrips(TDSSelection& selection) {
  TCellWriteStream out;
  selection.WriteTo(out);
  const TCellPtr bytes(out.ExtractCell());
  TCellReadStream in(bytes.get());
  TDSSelection again;
  again.ReadFrom(in);
  KX_FUZZ_CHECK(in.AtEnd());
  KX_FUZZ_CHECK(again.GetRowCount() == selection.GetRowCount());
  KX_FUZZ_CHECK(again.SequenceNumber == selection.SequenceNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDSClGroup* group = [] {
    fuzz::WorkFolder();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    auto* made = new TDSClGroup(nullptr);
    made->CreateDataSource(TClDataSource::StaticClass(), 1);
    made->CreateDataSource(TClDataSource::StaticClass(), 2);
    return made;
  }();
  auto* first = static_cast<TClDataSource*>(group->GetDataSource(1));
  auto* second = static_cast<TClDataSource*>(group->GetDataSource(2));
  first->Selection().SetRowCount(0);
  second->Selection().SetRowCount(0);
  first->Selection().SequenceNumber = -1;
  second->Selection().SequenceNumber = -1;

  TCellWriteStream raw;
  raw.Write(data, static_cast<int64_t>(size));
  const TCellPtr stream(raw.ExtractCell());
  std::vector<TClDataSource*> read;
  try {
    group->ReadRefreshStream(stream.get(), read);
  } catch (const EKxException&) {
    // Refused: what was read before the damage stays read.
  }
  for (TClDataSource* ds : read) KX_FUZZ_CHECK(ds == first || ds == second);
  CheckSelectionRoundTrips(first->Selection());
  CheckSelectionRoundTrips(second->Selection());
  return 0;
}
