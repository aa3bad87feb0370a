/*
 * Builds the short-lived records that carry one modification step between the wave and the
 * functionals. The execution records borrow the modification record and answer from it, while the
 * impulse and parameter records fill in base-class fields for code that knows only the base.
 */
#include "engine/exec_records.h"

#include "engine/iterators.h"
#include "objmodel/modifiers.h"

namespace kx {

TFullInExec::TFullInExec(TModifyCustom& record, uint8_t funcKind, TIncomingImpulse* impulse, int32_t extra)
    : TInExec(record.GetType(), record.GetAttr(), funcKind, record.GetElem()),
      record_(&record),
      impulse_(impulse),
      extra_(extra) {}

TModifier* TFullInExec::GetExecModifier() { return &record_->GetModifier(); }
TListModifier* TFullInExec::GetListModifier() { return dynamic_cast<TListModifier*>(&record_->GetModifier()); }
TSingleModifier* TFullInExec::GetSingleModifier() {
  return dynamic_cast<TSingleModifier*>(&record_->GetModifier());
}

TFullOutReverseExec::TFullOutReverseExec(TModifyCustom& record) : record_(&record) {
  Modification = &record;
  Object = &record.Object();
}

bool TFullOutReverseExec::GetAttrReverseFlag() {
  TAttr& attr = record_->Attr();
  if (!attr.IsList()) return false;
  for (TSocket* socket : attr.GetSocketOrder())
    if (socket && socket->IsOutgoing() && socket->HasOption(kSocketOptElemFromContext)) return true;
  return false;
}

TFullIncomingImpulse::TFullIncomingImpulse(TStructVal* object, TInImpulseData* data, int32_t element,
                                           std::unique_ptr<TValRef> value, int32_t count, const void* sourceData)
    : Element(element), Value(std::move(value)), SourceData(sourceData) {
  SetImpulseStruct(object);
  SetImpulseData(data);
  SetImpulseNumber(count);
}

// Views are compared by address text as well as by pointer, so two views of one object count as
// the same source; a record without an object matches nothing.
bool TSkipSource::Matches(TStructVal& object, int32_t element, int32_t ids) const {
  if (!Object || element != Element || ids != Socket) return false;
  return Object == &object || Object->GetAddrText() == object.GetAddrText();
}

TRecalcElem::TRecalcElem(std::unique_ptr<TAtomDataAddr> address, int32_t element, int32_t ida)
    : Address(std::move(address)), Element(element), IDA(ida) {}

TGetParamDataRec::TGetParamDataRec(TStructVal* object, uint8_t funcKind, int32_t element, int32_t ida)
    : Wave(object, funcKind, element, ida) {
  // The base reaches the point through this pointer into the record's own member, so the record
  // must stay where it was built.
  Point = &Wave;
}

// Defined here because the owned iterator is an incomplete type in the header.
TGetParamDataRec::~TGetParamDataRec() = default;

bool TGetParamDataRec::IsBindingSource() { return Socket && SocketCarriesRelation(*Socket); }

}  // namespace kx
