// The check that refuses moving an attribute record whose values live at its number.
#include "construction/value_slot_moves.h"

#include <set>

#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The first type of the subtree of `type` whose record at IDA keeps its values at IDA: it has no IDV,
// or (when no IDVs are given) its IDV is IDA. None when there is no such record.
const TType* SlotMovesValuesAtNumber(const TType& type, int32_t ida, bool recordsGetIdv, std::set<const TType*>& seen) {
  if (!seen.insert(&type).second) return nullptr;
  const TAttrs& map = type.Attrs();
  if (map.HasSlot(ida) && map.GetState(ida) != amrsHole) {
    const int16_t idv = map.GetOrder(ida);
    if (idv == 0 || (!recordsGetIdv && idv == ida)) return &type;
  }
  for (TType* child = nullptr; type.NextChildType(child);)
    if (const TType* found = SlotMovesValuesAtNumber(*child, ida, recordsGetIdv, seen)) return found;
  return nullptr;
}

}  // namespace

void CheckAttrMovable(const TType& declarer, int32_t IDA, bool recordsGetIdv) {
  const TDeclaration* declaration = declarer.GetDeclaration();
  const TType* offending = nullptr;
  if (declaration && declaration->StoreByNumber) {
    offending = &declarer;
  } else {
    std::set<const TType*> seen;
    offending = SlotMovesValuesAtNumber(declarer, IDA, recordsGetIdv, seen);
  }
  if (!offending) return;
  const TAttr* attr = declarer.HasAttrSlot(IDA) && declarer.Attrs().GetState(IDA) != amrsHole
                          ? declarer.Attrs().GetAttr(IDA)
                          : nullptr;
  RaiseKxErrorFmt(kValuesAtNumberMoveRefused, {attr ? attr->Name : std::string(), IDA, offending->name, offending->IDT});
}

}  // namespace kx
