#pragma once
// The sources of a parameter that belong to the impulse an incoming functional is serving (an event or
// data impulse names the socket it came through), shared by the members that react to such impulses
// source by source.
#include <cstdint>
#include <functional>

#include "engine/incoming_funcs.h"

namespace kx {

// Every source of parameter N that belongs to the impulse being served, with its value and key (either
// may be none): the engine's own walk limited to the socket the impulse came through, or, for a record
// the engine did not make, the installed walk.
void ForEachImpulseSource(TIncomingFunc& func, TInExec& rec, int32_t n,
                          const std::function<void(const TCustomVal* value, const TCustomVal* key)>& visit);

}  // namespace kx
