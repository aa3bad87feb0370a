/*
 * Builds, grows, edits and compares length-prefixed id arrays that live in single malloc blocks.
 * New blocks come from AllocBlock, growth goes through EnsureRouteCapacity, and every change of
 * length ends in SetCount, which keeps the count word and the terminator in step. An edit that
 * adds ids therefore runs in a fixed order: read the old count, ensure capacity, write the ids,
 * then set the count.
 */
#include "foundation/routes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/errors.h"

namespace kx {

namespace {

// The block starts one word before the first id: u16 capacity, u16 count.
inline uint16_t* Words(TRoute r) { return reinterpret_cast<uint16_t*>(r - 1); }
inline const uint16_t* Words(TConstRoute r) { return reinterpret_cast<const uint16_t*>(r - 1); }
inline uint32_t Cap(TConstRoute r) { return Words(r)[0]; }
inline uint32_t Count(TConstRoute r) { return Words(r)[1]; }
// Needs n <= capacity: the block has one slot beyond its capacity, so r[n] still lies inside it
// when the route is full.
inline void SetCount(TRoute r, uint32_t n) {
  Words(r)[1] = static_cast<uint16_t>(n);
  r[n] = 0;
}

const TRouteId kEmptyRouteBlock[2] = {0, 0};

void CheckLength(uint64_t n) {
  if (n > kMaxRouteLength) RaiseKxErrorFmt("Путь длиннее %d элементов"_cp, {static_cast<int>(kMaxRouteLength)});
}

TRoute AllocBlock(uint32_t capacity) {
  CheckLength(capacity);
  auto* block = static_cast<TRouteId*>(std::malloc(4 * (static_cast<size_t>(capacity) + 2)));
  if (!block) throw std::bad_alloc();
  TRoute r = block + 1;
  Words(r)[0] = static_cast<uint16_t>(capacity);
  SetCount(r, 0);
  return r;
}

// Small routes grow by 4, middling ones by 16, those above 64 by a quarter: from 4 with n = 10 the
// steps are 8, then 12. The final clamp still covers n because the caller has already passed n
// through CheckLength.
uint32_t GrownCapacity(uint32_t c, uint32_t n) {
  while (c < n) {
    if (c > 64) c += c / 4;
    else if (c < 9) c += 4;
    else c += 16;
  }
  return c > kMaxRouteLength ? kMaxRouteLength : c;
}

}  // namespace

TConstRoute EmptyRoute() { return kEmptyRouteBlock + 1; }

TRoute AllocRoute(uint32_t capacity) { return AllocBlock(capacity); }

TRoute EnsureRouteCapacity(TRoute route, uint32_t n) {
  if (!route) return AllocBlock(n);
  if (Cap(route) >= n) return route;
  CheckLength(n);
  const uint32_t c = GrownCapacity(Cap(route), n);
  // realloc carries the count word and ids over, so only the capacity word needs rewriting. On
  // failure the old block is still allocated and the caller's pointer still names it.
  auto* block = static_cast<TRouteId*>(std::realloc(route - 1, 4 * (static_cast<size_t>(c) + 2)));
  if (!block) throw std::bad_alloc();
  TRoute r = block + 1;
  Words(r)[0] = static_cast<uint16_t>(c);
  return r;
}

void FreeRoute(TRoute& route) {
  if (route && route != EmptyRoute()) std::free(route - 1);
  route = nullptr;
}

TRoute MakeRoute(std::span<const TRouteId> ids) {
  // Capping at one above the limit keeps a huge size from wrapping in the 32-bit cast, so
  // CheckLength still raises before anything is copied.
  TRoute r = AllocBlock(static_cast<uint32_t>(std::min<size_t>(ids.size(), kMaxRouteLength + 1)));
  if (!ids.empty()) std::memcpy(r, ids.data(), ids.size() * 4);
  SetCount(r, static_cast<uint32_t>(ids.size()));
  return r;
}

TRoute MakeRoute(std::initializer_list<TRouteId> ids) { return MakeRoute(std::span<const TRouteId>(ids.begin(), ids.size())); }

TRoute CopyRoute(TConstRoute route) {
  if (!route) return nullptr;
  return MakeRoute(std::span<const TRouteId>(route, Count(route)));
}

uint32_t GetRouteLength(TConstRoute route) { return route ? Count(route) : 0; }
uint32_t GetRouteCapacity(TConstRoute route) { return route ? Cap(route) : 0; }

TRoute SetRouteLength(TRoute route, uint32_t n) {
  if (!route) {
    route = AllocBlock(n);
    std::memset(route, 0, 4 * static_cast<size_t>(n));
    SetCount(route, n);
    return route;
  }
  const uint32_t old = Count(route);
  route = EnsureRouteCapacity(route, n);
  // Only the ids past the old count are cleared. Shrinking keeps the capacity, and SetCount just
  // moves the terminator down.
  if (n > old) std::memset(route + old, 0, 4 * static_cast<size_t>(n - old));
  SetCount(route, n);
  return route;
}

void RouteAppend(TRoute& route, TRouteId id) {
  const uint32_t n = Count(route);
  route = EnsureRouteCapacity(route, n + 1);
  route[n] = id;
  SetCount(route, n + 1);
}

void RouteConcat(TRoute& route, TConstRoute other) {
  if (!route) {
    route = CopyRoute(other);
    return;
  }
  // Growing may move the block and leave other pointing at freed memory, so a route added to
  // itself is copied first.
  if (other == route) {
    TRoutePtr copy(CopyRoute(other));
    RouteConcat(route, copy.get());
    return;
  }
  const uint32_t add = GetRouteLength(other);
  if (add == 0) return;
  const uint32_t n = Count(route);
  route = EnsureRouteCapacity(route, n + add);
  std::memmove(route + n, other, 4 * static_cast<size_t>(add));
  SetCount(route, n + add);
}

void RouteDropLast(TRoute route, uint32_t n) {
  if (!route) return;
  const uint32_t count = Count(route);
  // Clamped so the subtraction cannot wrap: dropping 5 from a route of 3 leaves 0.
  SetCount(route, count - std::min(n, count));
}

void SetRouteLast(TRoute route, TRouteId id) {
  const uint32_t count = GetRouteLength(route);
  if (count == 0) return;
  if (id == 0) SetCount(route, count - 1);
  else route[count - 1] = id;
}

TRouteId GetRouteLast(TConstRoute route) {
  const uint32_t count = GetRouteLength(route);
  return count ? route[count - 1] : 0;
}

std::string RouteToText(TConstRoute route) {
  const uint32_t count = GetRouteLength(route);
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    if (i) out += '.';
    // The signed cast makes id 0xFFFFFFFF print as -1.
    out += std::to_string(static_cast<int32_t>(route[i]));
  }
  return out;
}

bool RoutesEqual(TConstRoute a, TConstRoute b) {
  // No route equals only no route, not an existing empty one. RouteIsPrefixOf differs: it treats
  // both as length 0.
  if (!a || !b) return a == b;
  const uint32_t n = Count(a);
  return n == Count(b) && std::memcmp(a, b, 4 * static_cast<size_t>(n)) == 0;
}

bool RouteIsPrefixOf(TConstRoute a, TConstRoute b) {
  const uint32_t n = GetRouteLength(a);
  return n <= GetRouteLength(b) && std::memcmp(a, b, 4 * static_cast<size_t>(n)) == 0;
}

// Counts used ids plus header and terminator, not spare capacity: 3 ids give 20 bytes.
uint32_t GetRouteByteSize(TConstRoute route) { return route ? 4 * (Count(route) + 2) : 0; }

// Returns a new block the caller must free; p equal to the count gives an empty route.
TRoute SubRoute(TConstRoute route, uint32_t p) {
  const uint32_t count = GetRouteLength(route);
  if (p > count) RaiseAlgorithmError("SubRoute");
  return MakeRoute(std::span<const TRouteId>(route + p, count - p));
}

}  // namespace kx
