#pragma once
// The LIST unit: counts, reads and changes script lists. A list keeps its items unevaluated: the
// functions that hand an item out evaluate it in the calling context, those that add one store it
// evaluated. Indexes are numbers truncated toward zero, counted from 0. Changing a constant list (one
// written in the script text) or a stored list fails; NEW makes a changeable copy.
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kListUnitName = "LIST";

class TFuncUnitList : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitList, TFuncUnitCustom)

 public:
  TFuncUnitList() : TFuncUnitCustom(kListUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

// The number truncated toward zero as a list index; a number outside the 32-bit range (or not a number)
// gives -1, which every list refuses as out of bounds.
int32_t ScriptListIndex(long double number);

}  // namespace kx
