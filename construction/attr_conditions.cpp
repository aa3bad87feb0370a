/*
 * Answers yes-or-no questions about an attribute by resolving its address in the current
 * declaration and reading the attribute found there. Check receives an untyped context, narrows it
 * to the address kind its family handles and passes it to the overridden CheckAddr. Each CheckAddr
 * goes through ConditionAttrOf, so an unresolvable address or a deleted attribute fails before any
 * property is read. The conditions hold only their own comparison data; the constructor and its
 * declaration are global state, looked up again on every check.
 */
#include "construction/attr_conditions.h"

#include "foundation/index_list.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"

namespace kx {

namespace {

TDeclaration* ConditionDeclaration() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  return constructor ? constructor->CurrentDeclaration() : nullptr;
}

// Every type number the address names lies in the type list, so resolving it cannot raise.
bool ConditionAddrResolvable(const TDeclaration& declaration, const TTypeAddr& address) {
  const int32_t count = declaration.Types().GetCount();
  // The starting type must be real, while a path step may carry 0: with 10 types, a starting IDT
  // of 0 fails, a step IDT of 0 passes, and 11 fails in both places.
  if (address.IDT < 1 || address.IDT > count) return false;
  const TMetaPath* path = address.GetPath();
  for (int32_t n = 1; n <= TMetaPath::GetCount(path); ++n) {
    const int32_t idt = path->GetItem(n).IDT;
    if (idt < 0 || idt > count) return false;
  }
  return true;
}

}  // namespace

TAttr* ConditionAttrOf(const TAttrAddr& address) {
  const TDeclaration* declaration = ConditionDeclaration();
  if (!declaration || !ConditionAddrResolvable(*declaration, address)) return nullptr;
  TAttr* attr = FindAttrByAddr(*declaration, address);
  return attr && !attr->Deleted ? attr : nullptr;
}

bool TOMC_AttrAddrCustom::Check(void* context) {
  // The static_cast cannot verify anything, so the pointer must have been a TTypeAddr* when it
  // became void*. The dynamic_cast then sorts out the address kind and keeps null as null.
  const auto* address = dynamic_cast<const TAttrAddr*>(static_cast<const TTypeAddr*>(context));
  return address && CheckAddr(*address);
}

bool TOMC_ElemAddrCustom::Check(void* context) {
  const auto* address = dynamic_cast<const TElemAddr*>(static_cast<const TTypeAddr*>(context));
  return address && CheckAddr(*address);
}

// ---- TOMC_AttrIDA ----

TOMC_AttrIDA::TOMC_AttrIDA(int32_t ida1, int32_t ida2, int32_t ida3, int32_t ida4) {
  for (int32_t ida : {ida1, ida2, ida3, ida4}) Add(ida);
}

TOMC_AttrIDA::TOMC_AttrIDA(std::initializer_list<int32_t> idas) {
  for (int32_t ida : idas) Add(ida);
}

TOMC_AttrIDA::TOMC_AttrIDA(const std::vector<int32_t>& idas) {
  for (int32_t ida : idas) Add(ida);
}

void TOMC_AttrIDA::Add(int32_t ida) {
  // Dropping zeros closes the gaps: the arguments 5, 0, 7, 0 leave two entries, and GetItem(2) is
  // 7.
  if (ida != 0) IDAs_.push_back(ida);
}

int32_t TOMC_AttrIDA::GetItem(int32_t n) const {
  if (n < 1 || n > GetCount()) RaiseBadListIndex();
  return IDAs_[n - 1];
}

void TOMC_AttrIDA::Assign(const TCndCustom& other) {
  TCndCustom::Assign(other);
  if (const auto* source = dynamic_cast<const TOMC_AttrIDA*>(&other); source && source != this)
    IDAs_ = source->IDAs_;
}

bool TOMC_AttrIDA::CheckAddr(const TAttrAddr& address) {
  // Being listed is not enough: the attribute must also be live. An empty list matches nothing.
  if (!ConditionAttrOf(address)) return false;
  for (int32_t ida : IDAs_)
    if (ida == address.IDA) return true;
  return false;
}

// ---- TOMC_AttrIsEqual ----

void TOMC_AttrIsEqual::Assign(const TCndCustom& other) {
  TCndCustom::Assign(other);
  if (const auto* source = dynamic_cast<const TOMC_AttrIsEqual*>(&other); source && source != this)
    Addr_ = source->Addr_ ? TAttrAddr::CopyAttrAddr(*source->Addr_) : nullptr;
}

bool TOMC_AttrIsEqual::CheckAddr(const TAttrAddr& address) {
  const TDeclaration* declaration = ConditionDeclaration();
  // IsSameEntity is handed both addresses, so both must pass the range test first.
  if (!Addr_ || !declaration || !ConditionAddrResolvable(*declaration, *Addr_) ||
      !ConditionAddrResolvable(*declaration, address) || !ConditionAttrOf(address))
    return false;
  return Addr_->IsSameEntity(*declaration, &address);
}

// ---- attribute kinds ----

bool TOMC_AttrIsList::CheckAddr(const TAttrAddr& address) {
  const TAttr* attr = ConditionAttrOf(address);
  return attr && attr->IsList();
}

bool TOMC_AttrIsEmbedding::CheckAddr(const TAttrAddr& address) {
  const TAttr* attr = ConditionAttrOf(address);
  // The constructor needs no null test here: a found attribute implies that there is one.
  return attr && GetMetaConstructor()->GetRelKind(*attr) == rkEmbedding;
}

bool TOMC_AttrIsUniqueKey_ListOnly::CheckAddr(const TAttrAddr& address) {
  const TAttr* attr = ConditionAttrOf(address);
  return attr && (!attr->IsList() || attr->HasOption(kOptKeyUnique));
}

bool TOMC_ElemIsArrayMain::CheckAddr(const TElemAddr& address) {
  const TAttr* attr = ConditionAttrOf(address);
  return attr && attr->IsArray() && address.Elem == 0;
}

}  // namespace kx
