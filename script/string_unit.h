#pragma once
// The STR unit: positional formatting, joining and splitting, DOS to Windows code page, number reading,
// value templates, GUIDs, case conversion and length of Windows-1251 texts. A text argument is the text
// form of an atom ("" when the argument is missing).
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kStringUnitName = "STR";
inline constexpr std::string_view kFormatErrorText = "#ошибка#"_cp;

class TFuncUnitString : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitString, TFuncUnitCustom)

 public:
  TFuncUnitString() : TFuncUnitCustom(kStringUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
