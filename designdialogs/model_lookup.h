#pragma once
// The metadata the design dialogs edit, looked up by number: the source manager's metadata constructor,
// and its types and attributes answering none for a number out of range, so a stale or damaged address in
// a dialog shows nothing instead of raising out of a paint or a list fill.
#include <cstdint>

namespace kx {

class TAttr;
class TMetaConstructor;
class TType;

TMetaConstructor& DesignModel();
TType* DesignTypeOf(int32_t IDT);
TAttr* DesignAttrOf(int32_t IDT, int32_t IDA);

}  // namespace kx
