#pragma once
// What the enterprise service's crash writer (tools/kx_enterprise_writer.cpp) commits at transaction n,
// and the replay of a pending re-execution as the engine makes it. Transaction n puts the two objects
// of the unitary crash model (storage/tests/unitary_crash_model.h) and, every 4th, deletes a third; the
// first transaction takes the model's identifiers with NewID. The operations and the journal record are
// those of the personal service's model (storage/tests/personal_crash_model.h).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objmodel/obj_service.h"
#include "platform/byte_order.h"
#include "storage/tests/personal_crash_model.h"
#include "storage/tests/unitary_crash_model.h"

namespace kx::enterprise_crash {

using personal_crash::MakeJournalRecord;
using personal_crash::Ops;
using personal_crash::TOp;

// The service of the writer and of the check: the bank store under <folder>/kxs, small banks, a
// checkpoint every 10 transactions, room for the reader threads' states.
inline std::unique_ptr<TObjServParams> CrashServiceParams(const std::string& folder) {
  auto p = CreateObjServParams();
  p->WorkPath = folder + "/kxs/WorkArea";
  p->RollbackPath = folder + "/kxs/RollBack";
  p->CellTableSize = 2000;
  p->CacheSize = 256 * 1024;
  p->StateCount = 20;
  p->StateOpenWait = 2000;
  p->ClusterSize = 64;
  p->ClustersPerBank = 64;
  p->RollbackPointFrequency = 10;
  p->PointsLimit = 3;
  return p;
}

// The version each object must read after `last` (0: deleted or never put).
inline std::map<uint32_t, uint32_t> ExpectedVersions(uint32_t last) {
  std::map<uint32_t, uint32_t> m;
  for (uint32_t n = 1; n <= last; ++n)
    for (const TOp& op : Ops(n)) m[op.id] = op.put ? n : 0;
  return m;
}

// The bulk load's variant: each transaction also puts kBulkObjects new objects after the model's,
// transaction n those from BulkObject(n, 1), each the version record of n.
inline constexpr uint32_t kBulkObjects = 400;
inline uint32_t BulkObject(uint32_t n, uint32_t i) { return unitary_crash::kObjects + (n - 1) * kBulkObjects + i; }

// The bulk load's service: a cell table, cache and banks (1 MiB) for its sessions, and a write queue
// bounded low, so that new write states write it down as the load goes.
inline std::unique_ptr<TObjServParams> BulkServiceParams(const std::string& folder) {
  auto p = CrashServiceParams(folder);
  p->CellTableSize = 20000;
  p->CacheSize = 8 * 1024 * 1024;
  p->ClustersPerBank = 16384;
  return p;
}
inline constexpr int64_t kBulkWriteLag = 64 * 1024;

// Applies transaction n's operations (and with bulk, its new objects) in a write state and closes it
// (the journal record follows).
inline void ApplyTransactionOf(TCustomObjService& service, uint32_t n, bool bulk) {
  std::unique_ptr<TWriteState2> w = service.OpenWriteState();
  ReserveObjectIDs(*w, bulk ? BulkObject(n, kBulkObjects) : unitary_crash::kObjects);
  for (const TOp& op : Ops(n)) {
    if (op.put) w->ObjPut(op.id, unitary_crash::MakeVersionRecord(op.id, n).release());
    else if (w->ObjExists(op.id)) w->ObjDelete(op.id);
  }
  if (bulk)
    for (uint32_t i = 1; i <= kBulkObjects; ++i)
      w->ObjPut(BulkObject(n, i), unitary_crash::MakeVersionRecord(BulkObject(n, i), n).release());
  CloseState(std::move(w));
}
inline void ApplyTransaction(TCustomObjService& service, uint32_t n) { ApplyTransactionOf(service, n, false); }

// Replays a pending re-execution as the engine does, then retires it and restarts the service.
inline void ReplayPending(TCustomObjService& service, bool bulk = false) {
  if (!service.IsReexecPending()) return;
  while (service.NextReexecRecord()) {
    const uint32_t n = service.GetReexecRecordID();
    ApplyTransactionOf(service, n, bulk);
    WriteJournalRecord(service, n, service.GetReexecRecord());
  }
  service.EndReexec();
  service.Stop(TServiceStop::Plain);
  service.Start();
}

}  // namespace kx::enterprise_crash
