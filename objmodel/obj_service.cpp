#include "objmodel/obj_service.h"

#include "foundation/utilities.h"

namespace kx {

std::unique_ptr<TObjServParams> CreateObjServParams() { return std::make_unique<TObjServParams>(); }

TCustomObjService::TCustomObjService(std::unique_ptr<TObjServParams> params)
    : params_(params ? std::move(params) : CreateObjServParams()), instanceId_(NewGUIDString()) {}

TCustomObjService::~TCustomObjService() {
  params_.reset();
  // Marks left for anyone who reads a freed service while debugging.
  instanceId_ = kDestroyedInstanceText;
  name_ = kDestroyedNameText;
}

void TCustomObjService::SetParams(std::unique_ptr<TObjServParams> params) {
  params_ = params ? std::move(params) : CreateObjServParams();
}

}  // namespace kx
