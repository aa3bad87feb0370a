// A batch (command 2) from a distributed record's twin: one object cell given as the command's only
// parameter. The batch is refused whole (EKxException, record bytes unchanged, nothing reported) or
// applied whole: every cell of the batch stands at its route in the record (a type-11 cell left the
// place empty), one report per cell, and the record is still a sound container. Nothing is sent back.
#include <cstdint>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/distributed_maker.h"

using namespace kx;

namespace {

class TSilentTransport : public TCustomTransport {
 public:
  TSilentTransport() : TCustomTransport(nullptr) {}
  void SendCell(PCell&, uint32_t) override { ++Sent; }
  int Sent = 0;
};

std::string RecordBytes(const TDistributedMaker& record) {
  TCellPtr copy(CompactObjectCopy(record.Object()));
  CheckObjectBlock(copy.get(), GetCellSize(copy.get()));
  return std::string(fuzz::CellBytes(copy.get()));
}

// Every leaf of the accepted batch at its route (depth at most the record's limit).
void CheckApplied(const TCell* batch, const TCell* node, TRoute& route, const TDistributedMaker& record,
                  size_t& leaves) {
  for (uint32_t i = 1; i <= GetNodeSlotCount(node); ++i) {
    const TCell* cell = GetNodeSlotCell(batch, node, i);
    if (!cell) continue;
    RouteAppend(route, i);
    KX_FUZZ_CHECK(GetRouteLength(route) <= kMaxDistributedDepth);
    if (GetCellType(cell) == CELL_NODE) {
      CheckApplied(batch, cell, route, record, leaves);
    } else {
      ++leaves;
      const TCell* now = GetObjectCell(record.Object(), route);
      if (GetCellType(cell) == kClearedFieldCellType) KX_FUZZ_CHECK(now == nullptr);
      else KX_FUZZ_CHECK(CellsEqual(now, cell));
    }
    RouteDropLast(route, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCellPtr batch = fuzz::CellFromInput(data, size);
  if (!batch) return 0;
  TSilentTransport transport;
  TDistributedMaker record;
  record.SetTransport(&transport);
  record.SetLocalName("M");
  record.SetInt(1, 1);
  record.Enter(3);
  record.SetStr(2, "b");
  record.Leave();
  transport.Sent = 0;
  size_t reports = 0;
  record.OnFieldChanged = [&](TDistributedMaker&, TConstRoute) { ++reports; };
  const std::string before = RecordBytes(record);

  TObjMaker params;
  if (!fuzz::SetParamCell(params, 1, batch.get())) return 0;
  try {
    record.HandleMessage(kRecordBatchCommand, params, nullptr);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(RecordBytes(record) == before);
    KX_FUZZ_CHECK(reports == 0);
    return 0;
  }
  KX_FUZZ_CHECK(transport.Sent == 0);
  RecordBytes(record);
  const TCell* root = GetObjectCell(batch.get(), nullptr);
  size_t leaves = 0;
  if (root) {
    TRoute route = AllocRoute(4);
    CheckApplied(batch.get(), root, route, record, leaves);
    FreeRoute(route);
  }
  KX_FUZZ_CHECK(leaves == reports);
  return 0;
}
