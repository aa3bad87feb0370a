#pragma once
// The commits of the bank store's tests and crash writer, made as the object service makes them: a
// transaction record carrying its objects is journaled with a sync (TransWrite), then the objects are
// written (ObjWrite) and the version set. Replaying a state-3 store takes the records back from the
// journal (NextTrans) and writes their objects again, as the engine's re-execution does.
//
// Transaction v writes objects whose content follows from (id, v) alone, so a reader knows what every
// object must hold after any transaction.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/byte_order.h"
#include "storage/custom_store.h"

namespace kx::crash_model {

struct TObjectPlan {
  uint32_t id, size, seed;
};

// An object of `size` bytes (at least 40) with the ID and a pattern from the seed.
inline TObjectPtr MakeFilledObject(uint32_t id, uint32_t size, uint32_t seed) {
  TObjectPtr o(CreateObjectCell(size - kObjectHeaderSize));
  uint8_t* d = GetObjectHeaderData(o.get());
  const uint32_t n = GetObjectHeaderDataSize(o.get());
  EncodeFixed32(d, id);
  EncodeFixed32(d + 4, seed);
  for (uint32_t i = 8; i < n; ++i) d[i] = uint8_t(seed * 31 + i);
  return o;
}

// The seed an object holds: 0 when the container is not one of ours.
inline uint32_t SeedOf(const TCell* o) {
  if (!o || GetObjectHeaderDataSize(o) < 8) return 0;
  return DecodeFixed32(GetObjectHeaderData(const_cast<PObject>(o)) + 4);
}

// Transaction v (from 1): writes object v (new) and rewrites objects v/2 and v/3 (when not 0), sizes
// varying so that records grow, shrink and move.
inline std::vector<TObjectPlan> ObjectsOf(uint32_t v, uint32_t sizeScale = 1) {
  std::vector<TObjectPlan> s;
  s.push_back({v, (40 + (v * 37) % 200) * sizeScale, v});
  if (v / 2 && v / 2 != v) s.push_back({v / 2, (40 + (v * 53) % 300) * sizeScale, v});
  if (v / 3 && v / 3 != v / 2) s.push_back({v / 3, (40 + (v * 11) % 90) * sizeScale, v});
  return s;
}

// The seed object `id` holds after transaction `v` (0: not yet written).
inline uint32_t ExpectedSeed(uint32_t id, uint32_t v) {
  uint32_t seed = 0;
  for (uint32_t t : {id, 2 * id, 2 * id + 1, 3 * id, 3 * id + 1, 3 * id + 2})
    if (t >= 1 && t <= v)
      for (const TObjectPlan& o : ObjectsOf(t))
        if (o.id == id) seed = std::max(seed, t);
  return seed;
}

// The transaction record: its number, the count of objects, then {id, size, seed} of each.
inline TObjectPtr MakeTransaction(uint32_t v, uint32_t sizeScale = 1) {
  const std::vector<TObjectPlan> objs = ObjectsOf(v, sizeScale);
  const uint32_t header = uint32_t(8 + 12 * objs.size());
  TObjectPtr t(CreateObjectCell(header));
  uint8_t* d = GetObjectHeaderData(t.get());
  EncodeFixed32(d, v);
  EncodeFixed32(d + 4, uint32_t(objs.size()));
  for (size_t i = 0; i < objs.size(); ++i) {
    EncodeFixed32(d + 8 + 12 * i, objs[i].id);
    EncodeFixed32(d + 12 + 12 * i, objs[i].size);
    EncodeFixed32(d + 16 + 12 * i, objs[i].seed);
  }
  return t;
}

// Writes the objects a transaction record carries (checked against its own size).
inline void WriteObjectsOf(TCustomKxStore& store, const TCell* t) {
  const uint32_t n = GetObjectHeaderDataSize(t);
  const uint8_t* d = GetObjectHeaderData(const_cast<PObject>(t));
  const uint32_t count = n >= 8 ? DecodeFixed32(d + 4) : 0;
  for (uint32_t i = 0; i < count && 8 + 12 * (i + 1) <= n; ++i) {
    const uint32_t id = DecodeFixed32(d + 8 + 12 * i), size = DecodeFixed32(d + 12 + 12 * i),
                   seed = DecodeFixed32(d + 16 + 12 * i);
    store.ObjWrite(id, MakeFilledObject(id, size, seed).get());
  }
}

// The store of the crash test: small banks (so objects move and banks fill and pack), a checkpoint due
// every 10 transactions, at most 3 kept.
inline TKxSParams CrashParams(const std::string& workPath, const std::string& rollBackPath) {
  TKxSParams p;
  p.WorkPath = workPath;
  p.RollBackPath = rollBackPath;
  p.ClusterSize = 64;
  p.ClustersByBank = 64;
  p.RollBackPointFrequency = 10;
  p.PointsLimit = 3;
  return p;
}

// One commit as the object service makes it.
inline void Commit(TCustomKxStore& store, uint32_t v, bool flush = true, uint32_t sizeScale = 1) {
  TObjectPtr t = MakeTransaction(v, sizeScale);
  store.TransWrite(v, t.get(), flush);
  WriteObjectsOf(store, t.get());
  store.SetDBVersion(v);
}

// Re-executes a state-3 store's journal range; returns the last number replayed.
inline uint32_t Replay(TCustomKxStore& store) {
  uint32_t last = 0;
  while (store.NextTrans()) {
    const TCell* t = store.DoGetCurrentTrans();
    last = ObjectHeaderID(t);
    WriteObjectsOf(store, t);
    TObjectPtr copy(CompactObjectCopy(t));
    store.TransWrite(last, copy.get(), true);  // already journaled: ignored
    store.SetDBVersion(last);
  }
  return last;
}

// Starts an open store and, when it comes up in state 3, re-executes the journal and starts it again
// (as the engine's start-up does); ends in state 2.
inline void StartAndCatchUp(TCustomKxStore& store) {
  store.Start();
  if (store.State() == kssReexec) {
    Replay(store);
    store.Stop();
    store.Start();
  }
}

}  // namespace kx::crash_model
