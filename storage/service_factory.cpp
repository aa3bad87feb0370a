/*
 * Turns a kind number into a ready object service: the switch hands the parameters over to the
 * chosen class, then the shared tail names it.
 */
#include "storage/service_factory.h"

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "storage/enterprise_service.h"
#include "storage/personal_service.h"

namespace kx {

std::unique_ptr<TCustomObjService> CreateObjService(int32_t AServiceKind, std::unique_ptr<TObjServParams> params) {
  std::unique_ptr<TCustomObjService> service;
  switch (AServiceKind) {
    case kPersonalServiceKind:
      service = std::make_unique<TPersonalObjectService>(std::move(params));
      break;
    case kEnterpriseServiceKind:
      service = std::make_unique<TEnterpriseObjectService>(std::move(params));
      break;
    default:
      RaiseCaseOutOfRange("AServiceKind");
  }
  // Both kinds get the same name; an unknown kind has already raised.
  service->SetName(JoinPath(GetStartDir(), "BackUp"));
  return service;
}

}  // namespace kx
