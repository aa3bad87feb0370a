#include "engine/data_engine.h"

#include <cstring>

#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "platform/byte_order.h"

namespace kx {

TDataEngine::TDataEngine() = default;
TDataEngine::~TDataEngine() = default;

void TDataEngine::RunAction(TOMDataAction& action, uint8_t /*recordMode*/) {
  TSessionContext* context = ThreadContext;
  if (!context || !context->GetCurrentBlock()) RaiseAlgorithmError("RunAction: no session block");
  RunActionOnStack(*context->GetCurrentBlock()->ActionStack, action);
}

int32_t TDataEngine::ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user) {
  auto* view = dynamic_cast<TStructValEx*>(&object);
  uint8_t* header = view ? view->GetHeader() : nullptr;
  if (!header) RaiseKxError(kStampNeedsStoredObject);
  const auto previous = static_cast<int32_t>(DecodeFixed32(header + 16));
  uint64_t timeBits = 0;
  static_assert(sizeof time == sizeof timeBits);
  std::memcpy(&timeBits, &time, sizeof timeBits);
  EncodeFixed32(header + 16, static_cast<uint32_t>(actionId));
  EncodeFixed64(header + 20, timeBits);
  EncodeFixed32(header + 12, static_cast<uint32_t>(user));
  return previous;
}

TDeclaration* TDataEngine::GetDeclaration() const { return metaRef_ ? metaRef_->GetDeclaration() : nullptr; }

void TDataEngine::SetMeta(TMetaObj* metaObject, bool owned) {
  if (!metaRef_) metaRef_ = std::make_unique<TMetaObjectRef>();
  metaRef_->SetMetaObj(metaObject);
  metaRef_->SetOwnsMetaObj(owned);
}

}  // namespace kx
