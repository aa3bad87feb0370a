/*
 * Stores where a functional acts and answers questions about that place by forwarding them to the
 * attribute. The declaration, functional and standard type lookups turn a missing attribute into
 * null; the other shortcuts dereference it untested.
 */
#include "objmodel/func_point.h"

#include "objmodel/declaration.h"

namespace kx {

void TFuncPnt::Init(TType* type, TAttr* attr, uint8_t kind, int32_t elem) {
  Type_ = type;
  Attr_ = attr;
  FuncKind_ = kind;
  Elem_ = elem;
}

void TFuncPnt::InitFromSocket(TType* type, TAttr* attr, const TSocket& socket) {
  Init(type, attr, socket.FuncKind, socket.Elem);
}

TDeclaration* TFuncPnt::GetDeclaration() const { return Attr_ ? Attr_->GetDeclaration() : nullptr; }
TFunctional* TFuncPnt::GetInFunc() const { return Attr_ ? Attr_->GetInFunc(FuncKind_) : nullptr; }

TType* TFuncPnt::GetAType() const { return Attr_->AType; }
TType* TFuncPnt::GetValueType() const { return Attr_->GetValueType(); }
TType* TFuncPnt::GetKeyType() const { return Attr_->KeyType; }
uint8_t TFuncPnt::GetKeyComplex() const { return Attr_->KeyComplex; }
uint8_t TFuncPnt::GetPhysic() const { return Attr_->Physic; }
bool TFuncPnt::IsInterval() const { return Attr_->IsInterval(); }
uint8_t TFuncPnt::GetElementKind() const { return Attr_->GetElementKind(); }
uint8_t TFuncPnt::GetMethod() const { return Attr_->GetMethod(); }
// Keeps the low 16 bits, from which GetExactnessCode takes the lowest 8: 0x0203 gives code 0x03.
uint16_t TFuncPnt::GetExactness() const { return static_cast<uint16_t>(Attr_->Exactness); }
int32_t TFuncPnt::GetElementCount() const { return Attr_->ElementCount; }
const std::string& TFuncPnt::GetIOMask() const { return Attr_->IOMask; }

// Null here reaches wrappers such as GetLogicType, so without an attribute two different standard
// types compare equal.
TType* TFuncPnt::StdType(int32_t idt) const {
  const TDeclaration* d = GetDeclaration();
  return d ? d->Types().GetStandardType(idt) : nullptr;
}

}  // namespace kx
