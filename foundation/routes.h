#pragma once
// Routes: paths of non-zero 32-bit ids. In an object container each id is a 1-based slot number of a
// NODE, so a route leads from the container's root to any cell; records keep their position as routes.
//
// A route is one small heap block (little-endian, the same bytes a ROUTE cell holds):
//   u16 capacity | u16 count | capacity x u32 ids ... | u32 0 (terminator, always present)
// A TRoute designates the first id; the capacity and count words lie just before it, so route[i]
// reads id i and a walk that stops at the first 0 sees exactly count ids.
//
// Ownership: whoever holds a route frees it with FreeRoute. Operations that grow a route may move the
// block, so they hand the route back (or take it by reference). No route (nullptr) has length 0 and
// empty text, and is not the same as an existing empty route. EmptyRoute() is the one shared constant
// empty route; it is never changed or freed (FreeRoute ignores it).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace kx {

using TRouteId = uint32_t;
using TRoute = TRouteId*;
using TConstRoute = const TRouteId*;

inline constexpr uint32_t kMaxRouteLength = 0xFFFF;

// The shared constant empty route (capacity 0, count 0, terminator).
TConstRoute EmptyRoute();

TRoute AllocRoute(uint32_t capacity);
// Grows the capacity to at least n by the growth rule; the route may move. Refuses n above 65,535.
TRoute EnsureRouteCapacity(TRoute route, uint32_t n);
void FreeRoute(TRoute& route);
TRoute MakeRoute(std::span<const TRouteId> ids);
TRoute MakeRoute(std::initializer_list<TRouteId> ids);
TRoute CopyRoute(TConstRoute route);

uint32_t GetRouteLength(TConstRoute route);
uint32_t GetRouteCapacity(TConstRoute route);
// Sets the count: no route makes a new one of capacity n; new ids are 0 and must be overwritten before
// the route is walked; the terminator is always written. The route may move.
TRoute SetRouteLength(TRoute route, uint32_t n);
void RouteAppend(TRoute& route, TRouteId id);
// Adds the other route's ids; a reference holding no route receives a copy of the other.
void RouteConcat(TRoute& route, TConstRoute other);
void RouteDropLast(TRoute route, uint32_t n);
// Replaces the last id; id 0 removes the last id; an empty route stays unchanged.
void SetRouteLast(TRoute route, TRouteId id);
TRouteId GetRouteLast(TConstRoute route);
// "1.2.3" (signed decimal ids); empty for an empty route or no route.
std::string RouteToText(TConstRoute route);
bool RoutesEqual(TConstRoute a, TConstRoute b);
bool RouteIsPrefixOf(TConstRoute a, TConstRoute b);
// 4 x (count + 2); 0 for no route.
uint32_t GetRouteByteSize(TConstRoute route);
// The ids from the 0-based position p to the end; p must lie within 0..count.
TRoute SubRoute(TConstRoute route, uint32_t p);

// Owning holder for code that wants the route freed at scope end.
struct TRouteDeleter {
  void operator()(TRouteId* route) const {
    TRoute r = route;
    FreeRoute(r);
  }
};
using TRoutePtr = std::unique_ptr<TRouteId, TRouteDeleter>;

}  // namespace kx
