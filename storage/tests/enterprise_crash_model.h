#pragma once
// What the enterprise service's crash writer (tools/kx_enterprise_writer.cpp) commits at transaction n,
// and the replay of a pending re-execution as the engine makes it. Transaction n puts the two objects
// of the unitary crash model (storage/tests/unitary_crash_model.h) and, every 4th, deletes a third; the
// first transaction takes the model's identifiers with NewID. The journal record carries n and the
// operations: header data {n, count, (id, kind)...}, kind 1 put, 0 delete.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "objmodel/obj_service.h"
#include "platform/byte_order.h"
#include "storage/tests/unitary_crash_model.h"

namespace kx::enterprise_crash {

struct TOp {
  uint32_t id;
  bool put;
};

inline std::vector<TOp> Ops(uint32_t n) {
  std::vector<TOp> ops{{unitary_crash::FirstObject(n), true}, {unitary_crash::SecondObject(n), true}};
  const uint32_t third = (n * 3 + 1) % unitary_crash::kObjects + 1;
  if (n % 4 == 0 && third != ops[0].id && third != ops[1].id) ops.push_back({third, false});
  return ops;
}

inline TObjectPtr MakeJournalRecord(uint32_t n) {
  const std::vector<TOp> ops = Ops(n);
  TObjectPtr o(CreateObjectCell(uint32_t(8 + 8 * ops.size())));
  uint8_t* h = GetObjectHeaderData(o.get());
  EncodeFixed32(h, n);
  EncodeFixed32(h + 4, uint32_t(ops.size()));
  for (size_t i = 0; i < ops.size(); ++i) {
    EncodeFixed32(h + 8 + 8 * i, ops[i].id);
    EncodeFixed32(h + 12 + 8 * i, ops[i].put ? 1 : 0);
  }
  return o;
}

// The version each object must read after `last` (0: deleted or never put).
inline std::map<uint32_t, uint32_t> ExpectedVersions(uint32_t last) {
  std::map<uint32_t, uint32_t> m;
  for (uint32_t n = 1; n <= last; ++n)
    for (const TOp& op : Ops(n)) m[op.id] = op.put ? n : 0;
  return m;
}

// Applies transaction n's operations in a write state and closes it (the journal record follows).
inline void ApplyTransaction(TCustomObjService& service, uint32_t n) {
  std::unique_ptr<TWriteState2> w = service.OpenWriteState();
  ReserveObjectIDs(*w, unitary_crash::kObjects);
  for (const TOp& op : Ops(n)) {
    if (op.put) w->ObjPut(op.id, unitary_crash::MakeVersionRecord(op.id, n).release());
    else if (w->ObjExists(op.id)) w->ObjDelete(op.id);
  }
  CloseState(std::move(w));
}

// Replays a pending re-execution as the engine does, then retires it and restarts the service.
inline void ReplayPending(TCustomObjService& service) {
  if (!service.IsReexecPending()) return;
  while (service.NextReexecRecord()) {
    const uint32_t n = service.GetReexecRecordID();
    ApplyTransaction(service, n);
    WriteJournalRecord(service, n, service.GetReexecRecord(), 0);
  }
  service.EndReexec();
  service.Stop(0);
  service.Start();
}

}  // namespace kx::enterprise_crash
