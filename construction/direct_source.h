#pragma once
// TDirect: the value source of the direct functional's parameter 2. It reads the target's value along
// one route (its main connection) and, so that a value written at the target can flow back to the
// objects the route embeds, lays a second, passive connection on parameter 4 of the attribute the
// route first leaves the embeddings through ("FAR_RULE"): its path runs back from that attribute over
// the reversed embedding steps and the target step to the opposite end of the route's final attribute.
//
// A direct source is never modified in place: a bound one is deleted and built again by Apply, so
// Build refuses a bound object.
#include <memory>
#include <string_view>

#include "construction/value_sources.h"
#include "foundation/text.h"
#include "objmodel/meta_routes.h"

namespace kx {

inline constexpr std::string_view kDirectNotModifiable = "модификация не поддерживается"_cp;
inline constexpr std::string_view kFarRuleTargetMissing = "цель для построения производного FAR_RULE соединения не найдена"_cp;

class TDirect : public TCustomSource {
  KX_CLASS(TDirect, TCustomSource)
 public:
  using TCustomSource::TCustomSource;

  // Also the route, rebuilt from the main socket's GetA/GetS chain.
  void Load() override;
  // The main connection (parameter 2), then the derived one (parameter 4); a bound object raises
  // kDirectNotModifiable. A route without a step through an attribute that is not an embedding end
  // raises kFarRuleTargetMissing after the main connection was laid (the session's roll back takes it).
  void Build() override;

  // Frees the route held and takes the given one (none allowed).
  void SetRoute(std::unique_ptr<TMetaRoute> route) { Route = std::move(route); }

  std::unique_ptr<TMetaRoute> Route;
};

}  // namespace kx
