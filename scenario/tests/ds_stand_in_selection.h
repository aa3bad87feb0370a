#pragma once
// The selection the tests' server groups write for a data source (in this process and in the test peer,
// tools/kxtestserver): one row holding the current object (none without one), the modification mode and
// a sequence number counted per group. A suspended data source writes none.
#include <cstdint>

#include "foundation/streams.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/srv_data_source.h"

namespace kx::test {

inline bool WriteCurrentRowSelection(TSrvDataSource& ds, TStream& stream, int32_t& sequence) {
  if (ds.SuspendCount() > 0) return false;
  TDSSelection selection;
  selection.SequenceNumber = ++sequence;
  selection.ModifyMode = ds.GetModifyType();
  if (const TOMDObjAddr* current = ds.GetCurrentAddr(); current && current->IsValid()) {
    selection.SetRowCount(1);
    selection.GetRow(0).Main().SetAddr(TOMDObjAddr::Create(current->DataAddr().GetObjectID()));
  }
  selection.WriteTo(stream);
  return true;
}

}  // namespace kx::test
