/*
 * Resolves type and attribute numbers in the source manager's model, an attribute by way of its
 * type.
 */
#include "designdialogs/model_lookup.h"

#include "construction/meta_constructor.h"
#include "construction/source_scaners.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"

namespace kx {

TMetaConstructor& DesignModel() { return SourceManagerConstructor(); }

TType* DesignTypeOf(int32_t IDT) {
  TTypes& types = DesignModel().GetTypes();
  // Numbers count from 1: with 5 types, 1 to 5 resolve while 0 and 6 give none.
  return IDT >= 1 && IDT <= types.GetCount() ? types.GetType(IDT) : nullptr;
}

TAttr* DesignAttrOf(int32_t IDT, int32_t IDA) {
  TType* type = DesignTypeOf(IDT);
  return type && IDA > 0 ? type->GetAttr(IDA) : nullptr;
}

}  // namespace kx
