#pragma once
// The DB unit: scripts read values of stored data along paths, write atomic values, create and delete
// objects, and run a body inside a read or a modify session of the transaction engine.
//
// Its functions work only where the host put a database access record (TFuncGetParams,
// script_runtime/script_param_rec.h) into the script's context; without one they say so. Reads keep the
// value views in the record's cached reader, and the values GET hands out share those views, so they
// stay valid when the reader is reset. Sessions are the calling thread's own: TRANSREAD and TRANSWRITE
// open them on the record's engine and close them before they return, whatever the body did. A data
// error (ETransactError) of a read or an action reaches the script as a script error with its own text.
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDBUnitName = "DB";
inline constexpr std::string_view kNoDBAccessText =
    "Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?"_cp;
inline constexpr std::string_view kNoCurrentObjectText = "Отсутствует текущий объект"_cp;
inline constexpr std::string_view kUnsupportedReadText = "Прочитано не поддерживаемое значение"_cp;
// The failures whose wording is this unit's own.
inline constexpr std::string_view kNoDBSessionText = "Нет открытой сессии базы данных"_cp;
inline constexpr std::string_view kNoPathText = "Не задан путь (параметр PATH)"_cp;
inline constexpr std::string_view kNoObjectAddrText = "Не задан адрес объекта (параметр ADDR)"_cp;
inline constexpr std::string_view kPathPosOutsideFmt = "Позиция %d вне пути из %d элементов"_cp;
inline constexpr std::string_view kNotAtomValueText = "Ожидалось атомарное значение"_cp;
inline constexpr std::string_view kNumberOutOfRangeText = ": число вне допустимого диапазона"_cp;
inline constexpr std::string_view kNoTypeText = "Не задан тип нового объекта (параметр IDT)"_cp;

class TFuncUnitDB : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDB, TFuncUnitCustom)

 public:
  TFuncUnitDB() : TFuncUnitCustom(kDBUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
