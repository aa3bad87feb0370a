#pragma once
// Two small units.
//
// DBTRASH: the number of objects in the trash of the data engine of the calling thread's current session
// (counted with the trash open, under its lock) and the final release of the first n of them. Both need
// a current session on the thread; without one they raise "Нет открытой сессии базы данных".
//
// ERRORS: SKIP(BODY) evaluates the body and gives its value; an error inside (any of the system's
// exceptions except the control flow of RETURN, BREAK and CONTINUE, which passes on) is written to the
// log channel "FunctionUnitErrors" and gives nil.
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDBTrashUnitName = "DBTRASH";
inline constexpr std::string_view kErrorsUnitName = "ERRORS";
inline constexpr std::string_view kErrorsChannel = "FunctionUnitErrors";
inline constexpr std::string_view kSkippedErrorText = "Ошибка в блоке игнорировани ошибок: "_cp;

class TFuncUnitDBTrash : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDBTrash, TFuncUnitCustom)

 public:
  TFuncUnitDBTrash() : TFuncUnitCustom(kDBTrashUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

class TFuncUnitERRORS : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitERRORS, TFuncUnitCustom)

 public:
  TFuncUnitERRORS() : TFuncUnitCustom(kErrorsUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
