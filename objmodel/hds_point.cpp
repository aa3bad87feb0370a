/*
 * Reads, writes, deletes and copies cells of a container through a point, which joins a container
 * to a route the point owns. The route is resolved to a cell anew on each access, so no cell
 * pointer is kept between calls. Forms taking a and b either look below the current cell or
 * lengthen the route for one operation and cut it back, so these steps must nest. HDSPPtr supplies
 * the container and decides whether it is freed. CopyTree measures the source before writing, then
 * replays its leaves under the destination's route.
 */
#include "objmodel/hds_point.h"

#include <cstring>

#include "foundation/errors.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

// Runs Enter(a, b) on construction and Leave on destruction, so a child form leaves also when the
// operation raises.
class TChildStep {
 public:
  // If Enter raises, this object was never built and its destructor does not run; that is right,
  // because Enter has by then restored the route itself and saved no length.
  TChildStep(THDSPoint& point, int32_t a, int32_t b) : point_(point) { point_.Enter(a, b); }
  ~TChildStep() { point_.Leave(); }
  TChildStep(const TChildStep&) = delete;
  TChildStep& operator=(const TChildStep&) = delete;

 private:
  THDSPoint& point_;
};

PObject NeedContainer(THDSPoint& point) {
  PObject c = point.GetContainer();
  if (!c) RaiseKxError(kNullPointer);
  return c;
}

// A leaf typed as a NODE would be read as one: its payload taken for links.
void CheckFlagByte(uint8_t flags) {
  if (flags == CELL_NODE) RaiseKxError(kNotForThisContainer);
}

// A NODE is reported as kFlagPresent, not by its own type, so callers can tell it from a missing
// cell without getting a value CheckFlagByte refuses.
uint8_t FlagByteOf(const TCell* cell) {
  if (!cell) return kFlagAbsent;
  const uint8_t type = GetCellType(cell);
  return type == CELL_NODE ? kFlagPresent : type;
}

}  // namespace

// Starting from a copy of the empty route gives the destructor and SetRoute a route of the point's
// own to free.
THDSPoint::THDSPoint() : route_(CopyRoute(EmptyRoute())) {}

THDSPoint::~THDSPoint() { FreeRoute(route_); }

uint8_t* THDSPoint::GetObjectHeader() {
  PObject c = GetContainer();
  return c ? GetObjectHeaderData(c) : nullptr;
}

uint8_t* THDSPoint::GetRecordHeader() { return THDSPoint::GetObjectHeader(); }

PCell THDSPoint::CellAtRoute() {
  PObject c = GetContainer();
  return c ? GetObjectCell(c, route_) : nullptr;
}

void THDSPoint::WriteData(const void* data, uint32_t size) {
  PObject c = NeedContainer(*this);
  const uint8_t flags = GetFlagByte();
  CheckFlagByte(flags);
  // Null data forces the size to 0, so WriteData(nullptr, 12) makes a cell without payload but
  // with the flags read above.
  SetObjectCell(c, route_, CreateCell(flags, data, data ? size : 0));
}

void THDSPoint::WriteDataKind(const void* data, uint32_t size, uint8_t kind) {
  PObject c = NeedContainer(*this);
  // Bits outside the mask come from the present cell and bits inside it from kind; excess bits in
  // kind are dropped and cannot disturb the flags.
  const uint8_t flags = static_cast<uint8_t>((GetFlagByte() & ~kFlagKindMask) | (kind & kFlagKindMask));
  CheckFlagByte(flags);  // unused bits 5-7 and flag bits 2-4 all set with kind 2
  SetObjectCell(c, route_, CreateCell(flags, data, data ? size : 0));
}

void THDSPoint::SetFlagByte(uint8_t flags) {
  CheckFlagByte(flags);
  PObject c = NeedContainer(*this);
  // Tested here because SetCellType below changes the cell in place and is not given the
  // container.
  if (IsObjectProtected(c)) RaiseKxError(kObjectProtected);
  PCell cell = CellAtRoute();
  if (!cell) {
    // A missing cell is made with the flags at once: an empty cell of the flags, as writing an empty
    // cell and retyping it would leave.
    SetObjectCell(c, route_, CreateCell(flags, nullptr, 0));
    return;
  }
  // Retyping a NODE would orphan its sub-tree.
  if (!cell || GetCellType(cell) == CELL_NODE) RaiseKxError(kNotForThisContainer);
  SetCellType(cell, flags);
}

// ---- route ----

void THDSPoint::Enter(int32_t a, int32_t b) {
  // Taken before any step is added, so both the catch block and Leave can return to it. A zero
  // step adds nothing, yet the length is still saved: at length 3, Enter(5, 0) saves 3 and makes
  // the route 4 long.
  const uint32_t n = GetRouteLength(route_);
  try {
    if (a != 0) RouteAppend(route_, static_cast<TRouteId>(a));
    if (b != 0) RouteAppend(route_, static_cast<TRouteId>(b));
  } catch (...) {
    // The second append can fail after the first has succeeded; cutting back leaves the route as
    // the caller had it.
    route_ = SetRouteLength(route_, n);
    throw;
  }
  if (lengthCount_ < kInlineLengths) {
    inlineLengths_[lengthCount_] = n;
  } else {
    if (!moreLengths_) moreLengths_ = std::make_unique<std::vector<uint32_t>>();
    moreLengths_->push_back(n);
  }
  ++lengthCount_;
}

void THDSPoint::Leave() {
  if (lengthCount_ == 0) RaiseAlgorithmError("THDSPoint.Leave");
  uint32_t n = 0;
  // The count still includes the entry being removed, hence <= here against < in Enter. Were
  // kInlineLengths 4, the fifth Enter would see 4 and use the vector; its Leave sees 5 and pops
  // it, and the next sees 4 and reads slot 3.
  if (lengthCount_ <= kInlineLengths) {
    n = inlineLengths_[lengthCount_ - 1];
  } else {
    n = moreLengths_->back();
    moreLengths_->pop_back();
  }
  --lengthCount_;
  route_ = SetRouteLength(route_, n);
}

// Takes ownership of the route. Saved lengths are left alone, so a Leave still to come would cut
// the new route to an old length.
void THDSPoint::SetRoute(TRoute route) {
  FreeRoute(route_);
  route_ = route ? route : CopyRoute(EmptyRoute());
}

void THDSPoint::ResetPoint() {
  // Forgets all pending Enter calls, so this must not run between an Enter and its Leave, which
  // would then raise.
  lengthCount_ = 0;
  moreLengths_.reset();
  SetRoute(CopyRoute(EmptyRoute()));
}

void THDSPoint::AdoptRoute(TRoute& route) {
  ResetPoint();
  SetRoute(route);
  // The point now owns the route; clearing the caller's variable prevents a second free.
  route = nullptr;
}

void THDSPoint::CopyRouteTo(THDSPoint& target) const { target.SetRoute(CopyRoute(route_)); }

// ---- reading ----

PCell THDSPoint::GetCell() { return CellAtRoute(); }

PCell THDSPoint::GetCell(int32_t a, int32_t b) {
  // The cell is found from the route's own cell, a step or two down its NODEs, without lengthening the
  // route (a route at its longest lengthens, and refuses, as before).
  if (GetRouteLength(route_) + 2 > kMaxRouteLength) {
    TChildStep step(*this, a, b);
    return CellAtRoute();
  }
  PObject c = GetContainer();
  return c ? GetObjectCellBelow(c, route_, static_cast<TRouteId>(a), static_cast<TRouteId>(b)) : nullptr;
}

uint8_t THDSPoint::GetFlagByte() { return FlagByteOf(CellAtRoute()); }

uint8_t THDSPoint::GetFlagByte(int32_t a, int32_t b) { return FlagByteOf(GetCell(a, b)); }

const uint8_t* THDSPoint::GetData(uint32_t& size) {
  // Cleared first, so a null answer comes with size 0.
  size = 0;
  PCell cell = CellAtRoute();
  if (!cell || (FlagByteOf(cell) & kFlagKindMask) == kFlagEmpty) return nullptr;
  size = GetCellDataSize(cell);
  return GetCellData(cell);
}

const uint8_t* THDSPoint::GetData(uint32_t& size, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  return GetData(size);
}

// Counts slots, not children: a slot may hold no cell, which is why the tree walks below test for
// null.
uint32_t THDSPoint::GetChildCount() { return GetNodeSlotCount(CellAtRoute()); }

uint32_t THDSPoint::GetChildCount(int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  return GetChildCount();
}

// ---- writing ----

void THDSPoint::SetKind(uint8_t kind) {
  SetFlagByte(static_cast<uint8_t>((GetFlagByte() & ~kFlagKindMask) | (kind & kFlagKindMask)));
}

void THDSPoint::SetKind(uint8_t kind, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  SetKind(kind);
}

void THDSPoint::SetFlagBit(uint8_t bit, bool value, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  const uint8_t flags = GetFlagByte();
  // The bit argument is a mask, not an index: with flags 1 and bit 4, setting gives 5 and clearing
  // gives 1 again.
  SetFlagByte(static_cast<uint8_t>(value ? (flags | bit) : (flags & ~bit)));
}

void THDSPoint::SetFlagByte(uint8_t flags, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  SetFlagByte(flags);
}

void THDSPoint::WriteData(const void* data, uint32_t size, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  WriteData(data, size);
}

void THDSPoint::WriteDataKind(const void* data, uint32_t size, uint8_t kind, int32_t a, int32_t b) {
  TChildStep step(*this, a, b);
  WriteDataKind(data, size, kind);
}

void THDSPoint::DeleteAt() { DeleteObjectCell(NeedContainer(*this), route_); }

void THDSPoint::DeleteAt(int32_t a) {
  TChildStep step(*this, a, 0);
  DeleteAt();
}

// ---- headers ----

namespace {

const uint8_t* HeaderOfSize(THDSPoint& point, uint8_t* header, uint32_t size) {
  PObject c = NeedContainer(point);
  // The size test keeps the memcpy in both callers inside the header. NeedContainer runs before
  // it, so a missing container raises kNullPointer rather than kObjectDamaged.
  if (!header || GetObjectHeaderDataSize(c) < size) RaiseKxError(kObjectDamaged);
  return header;
}

}  // namespace

void THDSPoint::CopyRecordHeader(TRecordHeaderData& out) {
  const uint8_t* h = HeaderOfSize(*this, GetRecordHeader(), kRecordHeaderDataSize);
  std::memcpy(out.Fields, h, kRecordHeaderDataSize);
}

void THDSPoint::CopyObjectHeader(TObjectHeaderData& out) {
  const uint8_t* h = HeaderOfSize(*this, GetObjectHeader(), kObjectHeaderDataSize);
  std::memcpy(out.Bytes, h, kObjectHeaderDataSize);
}

// ---- HDSPPtr ----

HDSPPtr::HDSPPtr(bool owns) : owns_(owns ? 1 : 0), container_(CreateObjectCell(0)) {}

HDSPPtr::HDSPPtr(PObject container, bool owns) : owns_(owns ? 1 : 0), container_(container) {}

HDSPPtr::~HDSPPtr() { SetContainer(nullptr); }

std::unique_ptr<HDSPPtr> HDSPPtr::CreateRecord(bool owns) {
  return std::make_unique<HDSPPtr>(CreateObjectCell(kRecordHeaderDataSize), owns);
}

void HDSPPtr::SetContainer(PObject container) {
  // Setting the container already held must not free it. The owning flag stays as it was and
  // applies to the new container.
  if (owns_ && container_ && container_ != container) FreeObject(container_);
  container_ = container;
}

std::unique_ptr<THDSPoint> HDSPPtr::Clone() {
  // The clone shares the container without owning it, so it must not be used after the container
  // is freed.
  auto p = std::make_unique<HDSPPtr>(container_, false);
  CopyRouteTo(*p);
  return p;
}

std::unique_ptr<THDSPoint> HDSPPtr::CreateChild(int32_t step1, int32_t step2) {
  auto p = Clone();
  TRoute r = CopyRoute(p->Route());
  auto freeRoute = ScopeExit([&] { FreeRoute(r); });
  if (step1 != 0) RouteAppend(r, static_cast<TRouteId>(step1));
  if (step2 != 0) RouteAppend(r, static_cast<TRouteId>(step2));
  // SetRoute takes the route over, so the guard has to let go first or the route would be freed
  // twice.
  freeRoute.Dismiss();
  p->SetRoute(r);
  return p;
}

PObject HDSPPtr::TakeContainer() {
  PObject c = container_;
  // With no container left, the destructor frees nothing; the caller is now responsible for it.
  container_ = nullptr;
  return c;
}

// ---- tree copy ----

namespace {

struct TWalkFrame {
  const TCell* node;
  uint32_t next;  // next slot to visit, 1-based
};

// Depth (in steps) of the deepest cell below the start; walks each reachable cell once.
uint32_t TreeDepth(const TCell* container, const TCell* start) {
  if (!start || GetCellType(start) != CELL_NODE) return 0;
  uint32_t deepest = 0;
  std::vector<TWalkFrame> stack{{start, 1}};
  while (!stack.empty()) {
    TWalkFrame& f = stack.back();
    if (f.next > GetNodeSlotCount(f.node)) {
      stack.pop_back();
      continue;
    }
    // The slot is advanced before push_back below, which may move the frames and leave f dangling.
    const TCell* cell = GetNodeSlotCell(container, f.node, f.next++);
    if (!cell) continue;
    // The stack size is the depth of the cell: with only the start on it, a child is at 1, and a
    // leaf inside a child NODE is at 2.
    const uint32_t depth = static_cast<uint32_t>(stack.size());
    if (depth > deepest) deepest = depth;
    if (GetCellType(cell) == CELL_NODE) {
      // Answers one more than the longest route, which CopyTree refuses even for an empty
      // destination route, and bounds the walk.
      if (depth >= kMaxRouteLength) return depth + 1;  // deep enough to refuse
      stack.push_back({cell, 1});
    }
  }
  return deepest;
}

void CopyCells(const TCell* sc, const TCell* start, PObject dc, TConstRoute destinationRoute) {
  if (!start) return;
  TRoutePtr route(CopyRoute(destinationRoute));
  if (GetCellType(start) != CELL_NODE) {
    SetObjectCell(dc, route.get(), CloneCell(start));
    return;
  }
  TRoute r = route.release();
  const uint32_t base = GetRouteLength(r);
  std::vector<TWalkFrame> stack{{start, 1}};
  try {
    while (!stack.empty()) {
      TWalkFrame& f = stack.back();
      if (f.next > GetNodeSlotCount(f.node)) {
        stack.pop_back();
        continue;
      }
      const uint32_t slot = f.next++;
      const TCell* cell = GetNodeSlotCell(sc, f.node, slot);
      if (!cell) continue;
      // Drops the steps of the previously visited cell before adding this slot. With base 2 and
      // two frames, the route is cut to 3 and the append makes it 4.
      r = SetRouteLength(r, base + static_cast<uint32_t>(stack.size()) - 1);
      RouteAppend(r, slot);
      // Only leaves are written, so a NODE with no leaf below it leaves nothing in the
      // destination.
      if (GetCellType(cell) == CELL_NODE)
        stack.push_back({cell, 1});
      else
        SetObjectCell(dc, r, CloneCell(cell));
    }
  } catch (...) {
    FreeRoute(r);
    throw;
  }
  FreeRoute(r);
}

}  // namespace

void CopyTree(THDSPoint& source, THDSPoint& destination) {
  PObject sc = source.GetContainer();
  // A source without a container or cell gives null; the copy then only clears the destination.
  const TCell* start = sc ? GetObjectCell(static_cast<const TCell*>(sc), source.Route()) : nullptr;
  // Refuse a tree the destination's routes cannot hold before anything is written.
  if (static_cast<uint64_t>(GetRouteLength(destination.Route())) + TreeDepth(sc, start) > kMaxRouteLength)
    RaiseKxError(kBadRoute);
  destination.BeginWrite();
  // Fetched after BeginWrite, so the container compared and written is the one in force after that
  // call.
  PObject dc = NeedContainer(destination);
  if (sc == dc && start) {
    // Writing into the container being walked may move its NODEs: copy through a detached tree.
    HDSPPtr scratch(true);
    CopyCells(sc, start, scratch.GetContainer(), EmptyRoute());
    // Cleared only once the scratch copy is complete, since the source may lie under the
    // destination: copying route 1.2 onto 1 would otherwise erase what is to be copied.
    ClearObjectCell(dc, destination.Route());
    CopyCells(scratch.GetContainer(), GetObjectCell(scratch.GetContainer(), EmptyRoute()), dc,
              destination.Route());
    return;
  }
  // Without this, old cells that have no counterpart in the source would survive among the copied
  // ones.
  ClearObjectCell(dc, destination.Route());
  CopyCells(sc, start, dc, destination.Route());
}

void CopyChildTree(THDSPoint& source, THDSPoint& destination, int32_t a, int32_t b) {
  // A separate child point leaves the source's own route unchanged, which matters when source and
  // destination are the same object.
  std::unique_ptr<THDSPoint> child = source.CreateChild(a, b);
  CopyTree(*child, destination);
}

void CopyTreeToChild(THDSPoint& source, THDSPoint& destination, int32_t a, int32_t b) {
  std::unique_ptr<THDSPoint> child = destination.CreateChild(a, b);
  CopyTree(source, *child);
}

}  // namespace kx
