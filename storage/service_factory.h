#pragma once
// The object service factory: makes the personal or the enterprise service from its parameters.
#include <cstdint>
#include <memory>

#include "objmodel/obj_service.h"

namespace kx {

inline constexpr int32_t kPersonalServiceKind = 0;
inline constexpr int32_t kEnterpriseServiceKind = 1;

// Kind 0 makes a TPersonalObjectService, kind 1 a TEnterpriseObjectService, each taking the parameters
// over (none: the creation defaults); the new service's name text is the working folder joined with
// "BackUp". Any other kind raises "CASE OUT OF RANGE: AServiceKind" before a service exists.
std::unique_ptr<TCustomObjService> CreateObjService(int32_t AServiceKind, std::unique_ptr<TObjServParams> params);

}  // namespace kx
