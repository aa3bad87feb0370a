#include "construction/relation.h"

#include "construction/meta_constructor.h"
#include "foundation/errors.h"
#include "objmodel/declaration.h"

namespace kx {

std::unique_ptr<TRelation> TRelation::CreateNew(TMetaConstructor* constructor) {
  auto relation = std::make_unique<TRelation>(constructor);
  relation->IsNew = true;
  return relation;
}

void TRelation::Load() { RaiseNotBuilt("TRelation.Load"); }
void TRelation::Store() { RaiseNotBuilt("TRelation.Store"); }
void TRelation::Erase() { RaiseNotBuilt("TRelation.Erase"); }
void TRelation::Validate() { RaiseNotBuilt("TRelation.Validate"); }
void TRelation::AfterStore() { RaiseNotBuilt("TRelation.AfterStore"); }

TAttr* TRelation::GetAttr() const {
  if (!AttrAddr) return nullptr;
  try {
    return AttrAddr->GetAttr(GetDeclaration());
  } catch (const EKxException&) {
    return nullptr;
  }
}

}  // namespace kx
