// A ".kxo" container from outside bytes: the input is one container cell (its header tells its size)
// followed by bytes that steer a walk. A block CheckObjectBlock accepts is walked along routes made from
// the steering bytes, compacted (the compact copy must check as a valid container, be compact, keep every
// cell the walk saw and compact again to the same bytes), then changed along more routes and compacted
// again. (A block may hold unreachable bytes; compaction drops them.)
#include <cstdint>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "objmodel/hds_point.h"

using namespace kx;

namespace {

struct TSteer {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Next() { return p < end ? *p++ : 0; }
  bool Done() const { return p >= end; }
};

// A route of up to 6 ids; small ids mostly, so the walk meets real slots.
TRoutePtr NextRoute(TSteer& s) {
  const uint32_t length = s.Next() % 7;
  TRoute route = AllocRoute(length);
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = s.Next();
    const TRouteId id = b < 0xF0 ? (b % 8) + 1 : 0x7FFFFFF0u + (b & 0x0F);
    RouteAppend(route, id);
  }
  return TRoutePtr(route);
}

void CheckCompact(const TCell* compact) {
  KX_FUZZ_CHECK(compact != nullptr);
  CheckObjectBlock(compact, GetCellSize(compact));  // raises (and the target stops) when broken
  KX_FUZZ_CHECK(IsObjectCompact(compact));
  KX_FUZZ_CHECK(GetObjectTotalSize(compact) == GetCellSize(compact));
  TCellPtr twice(CompactObjectCopy(compact));
  KX_FUZZ_CHECK(fuzz::CellBytes(twice.get()) == fuzz::CellBytes(compact));
}

// Store points over a copy of the accepted block: reads, writes and tree copies along steered routes.
// A refused operation leaves the point's route as it was; the container stays a valid block; a tree
// copied out and copied again compacts to the same bytes.
void PointsAlongRoutes(const TCell* block, TSteer& steer) {
  HDSPPtr point(CompactObjectCopy(block), true);
  HDSPPtr other(true);
  for (int i = 0; i < 12 && !steer.Done(); ++i) {
    TRoutePtr route = NextRoute(steer);
    point.SetRoute(CopyRoute(route.get()));
    const int32_t a = steer.Next() % 4;
    const int32_t b = steer.Next() % 3;
    const uint32_t length = GetRouteLength(point.Route());
    uint32_t size = 0;
    const uint8_t* data = point.GetData(size, a, b);
    KX_FUZZ_CHECK(data != nullptr || size == 0);
    const uint8_t flags = point.GetFlagByte(a, b);
    KX_FUZZ_CHECK((flags & kFlagKindMask) != kFlagEmpty || data == nullptr);
    point.GetChildCount(a, b);
    try {
      switch (steer.Next() % 6) {
        case 0: point.WriteDataKind(&i, sizeof i, steer.Next() % 4, a, b); break;
        case 1: point.SetKind(steer.Next() % 4, a, b); break;
        case 2: point.SetBit3(true, a, b); break;
        case 3: point.DeleteAt(a == 0 ? 1 : a); break;
        case 4: CopyChildTree(point, point, a, b); break;  // within one container
        case 5: {
          HDSPPtr out(true);
          CopyTree(point, out);
          HDSPPtr again(true);
          CopyTree(out, again);
          TCellPtr x(CompactObjectCopy(out.GetContainer()));
          TCellPtr y(CompactObjectCopy(again.GetContainer()));
          KX_FUZZ_CHECK(fuzz::CellBytes(x.get()) == fuzz::CellBytes(y.get()));
          CopyTreeToChild(point, other, a == 0 ? 1 : a, b);
          break;
        }
      }
    } catch (const EKxException&) {
    }
    KX_FUZZ_CHECK(GetRouteLength(point.Route()) == length);
  }
  TCellPtr changed(CompactObjectCopy(point.GetContainer()));
  CheckCompact(changed.get());
  TCellPtr copies(CompactObjectCopy(other.GetContainer()));
  CheckCompact(copies.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr object;
  try {
    object.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  const uint32_t blockSize = GetCellSize(object.get());
  TSteer steer{data + blockSize, data + size};

  // The accepted block is the same bytes as the input.
  KX_FUZZ_CHECK(fuzz::CellBytes(object.get()) == fuzz::Bytes(data, blockSize));
  GetObjectHeaderData(object.get());
  GetObjectHeaderDataSize(object.get());
  IsObjectProtected(object.get());

  // Walk: every cell a route reaches must lie inside the block, and survive compaction unchanged.
  struct TSeen {
    TRoutePtr Route;
    std::string Bytes;
  };
  std::vector<TSeen> seen;
  const auto* base = reinterpret_cast<const uint8_t*>(object.get());
  for (int i = 0; i < 16 && !steer.Done(); ++i) {
    TRoutePtr route = NextRoute(steer);
    const TCell* cell = GetObjectCell(static_cast<const TCell*>(object.get()), route.get());
    GetNodeCountAt(object.get(), route.get());
    if (!cell) continue;
    const auto* c = reinterpret_cast<const uint8_t*>(cell);
    KX_FUZZ_CHECK(c >= base + kObjectHeaderSize && c + GetCellSize(cell) <= base + blockSize);
    if (GetCellType(cell) != CELL_NODE) seen.push_back({std::move(route), std::string(fuzz::CellBytes(cell))});
  }

  TCellPtr compact(CompactObjectCopy(object.get()));
  CheckCompact(compact.get());
  KX_FUZZ_CHECK(GetObjectTotalSize(object.get()) == GetCellSize(compact.get()));
  for (const TSeen& s : seen) {
    const TCell* cell = GetObjectCell(static_cast<const TCell*>(compact.get()), s.Route.get());
    KX_FUZZ_CHECK(cell && fuzz::CellBytes(cell) == s.Bytes);
  }

  PointsAlongRoutes(compact.get(), steer);

  // Changes along routes; refusals (protection, bad routes) are errors of their own, never damage.
  SetObjectProtected(object.get(), false);
  for (int i = 0; i < 8 && !steer.Done(); ++i) {
    const uint8_t op = steer.Next() % 5;
    TRoutePtr route = NextRoute(steer);
    try {
      switch (op) {
        case 0: SetObjectCell(object.get(), route.get(), MakeIntCell(i)); break;
        case 1: DeleteObjectCell(object.get(), route.get()); break;
        case 2: ClearObjectCell(object.get(), route.get()); break;
        case 3: CreateNodeAt(object.get(), route.get(), steer.Next() % 5); break;
        case 4: InsertNodeSlotAt(object.get(), route.get(), steer.Next() % 4); break;
      }
    } catch (const EKxException&) {
    }
    // The running size kept beside cells apart is the walked one after every change.
    KX_FUZZ_CHECK(GetObjectTotalSize(object.get()) == WalkObjectTotalSize(object.get()));
  }
  TCellPtr changed(CompactObjectCopy(object.get()));
  CheckCompact(changed.get());
  // CompactObject compacts only a container with cells apart; either way the result is a valid block
  // whose compact copy is the one made above.
  PObject p = object.release();
  CompactObject(p);
  object.reset(p);
  CheckObjectBlock(object.get(), GetCellSize(object.get()));
  TCellPtr again(CompactObjectCopy(object.get()));
  KX_FUZZ_CHECK(fuzz::CellBytes(again.get()) == fuzz::CellBytes(changed.get()));
  return 0;
}
