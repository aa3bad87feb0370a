#include "engine/data_engine.h"

#include "engine/session_context.h"
#include "foundation/errors.h"

namespace kx {

TDataEngine::TDataEngine() = default;
TDataEngine::~TDataEngine() = default;

void TDataEngine::RunAction(TOMDataAction& action, uint8_t /*recordMode*/) {
  TSessionContext* context = ThreadContext;
  if (!context || !context->GetCurrentBlock()) RaiseAlgorithmError("RunAction: no session block");
  RunActionOnStack(*context->GetCurrentBlock()->ActionStack, action);
}

TDeclaration* TDataEngine::GetDeclaration() const { return metaRef_ ? metaRef_->GetDeclaration() : nullptr; }

void TDataEngine::SetMeta(TMetaObj* metaObject, bool owned) {
  if (!metaRef_) metaRef_ = std::make_unique<TMetaObjectRef>();
  metaRef_->SetMetaObj(metaObject);
  metaRef_->SetOwnsMetaObj(owned);
}

}  // namespace kx
