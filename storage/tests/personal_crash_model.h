#pragma once
// What the personal service's crash writer (tools/kx_personal_writer.cpp) commits at each transaction
// n, and the replay of a pending re-execution as the engine makes it. Transaction n puts the two
// objects of the unitary crash model (storage/tests/unitary_crash_model.h) and, every 4th, deletes a
// third; its journal record carries the operations: header data {n, 0, 0, 0, 0, count, (id, kind)...},
// kind 1 put, 0 delete.
#include <cstdint>
#include <memory>
#include <vector>

#include "objmodel/obj_service.h"
#include "platform/byte_order.h"
#include "storage/tests/unitary_crash_model.h"

namespace kx::personal_crash {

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
  TObjectPtr o(CreateObjectCell(uint32_t(24 + 8 * ops.size())));
  uint8_t* h = GetObjectHeaderData(o.get());
  EncodeFixed32(h, n);
  EncodeFixed32(h + 20, uint32_t(ops.size()));
  for (size_t i = 0; i < ops.size(); ++i) {
    EncodeFixed32(h + 24 + 8 * i, ops[i].id);
    EncodeFixed32(h + 28 + 8 * i, ops[i].put ? 1 : 0);
  }
  return o;
}

// Applies transaction n's operations in a write state and closes it (the journal record follows).
inline void ApplyTransaction(TCustomObjService& service, uint32_t n) {
  std::unique_ptr<TWriteState2> w = service.OpenWriteState();
  for (const TOp& op : Ops(n)) {
    if (op.put) w->ObjPut(op.id, unitary_crash::MakeVersionRecord(op.id, n).release());
    else w->ObjDelete(op.id);
  }
  CloseState(std::move(w));
}

// Replays a pending re-execution as the engine does, then retires it and restarts the service.
inline void ReplayPending(TCustomObjService& service) {
  if (!service.IsReexecPending()) return;
  service.ClearCurrentRecord();
  while (service.NextReexecRecord()) {
    const uint32_t n = service.GetReexecRecordID();
    ApplyTransaction(service, n);
    WriteJournalRecord(service, n, service.GetReexecRecord());
  }
  service.ClearCurrentRecord();
  service.EndReexec();
  service.Stop(TServiceStop::Plain);
  service.Start();
}

}  // namespace kx::personal_crash
