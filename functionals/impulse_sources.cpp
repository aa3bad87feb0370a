/*
 * Passes a parameter's sources one by one to a callback, using the engine's walk narrowed by the
 * current impulse for the engine's own record type and stepping through the opened sources for any
 * other.
 */
#include "functionals/impulse_sources.h"

#include <memory>

#include "engine/exec_records.h"
#include "engine/socket_queries.h"

namespace kx {

void ForEachImpulseSource(TIncomingFunc& func, TInExec& rec, int32_t n,
                          const std::function<void(const TCustomVal* value, const TCustomVal* key)>& visit) {
  if (dynamic_cast<TFullInExec*>(&rec)) {
    EnumParamData(
        func, rec, n, rec.GetInImpulse(),
        [&](TIncomingFunc&, TParamDataCursor& cursor) { visit(cursor.Value, cursor.Key); }, true);
    return;
  }
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, n);
  while (NextSource(*walk)) visit(walk->Value, walk->Key);
}

}  // namespace kx
