#pragma once
// Three small units: DATE turns texts into date, time and event atoms; DEBUG writes a line into the
// system log; OMPARAMS gives a script run by an attribute functional the functional's twenty value
// parameters (script_runtime/script_param_rec.h), as ParamStr1 .. ParamStr5, ParamNum6 .. ParamNum10,
// ParamDate11 .. ParamDate15 and ParamLogic16 .. ParamLogic20.
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDateUnitName = "DATE";
inline constexpr std::string_view kDebugUnitName = "DEBUG";
inline constexpr std::string_view kOMParamsUnitName = "OMPARAMS";
inline constexpr std::string_view kNoOMParamsText = "Скрипт исполняется не функционалом объектной модели"_cp;

class TFuncUnitDate : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDate, TFuncUnitCustom)

 public:
  TFuncUnitDate() : TFuncUnitCustom(kDateUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

class TFuncUnitDebug : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDebug, TFuncUnitCustom)

 public:
  TFuncUnitDebug() : TFuncUnitCustom(kDebugUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

class TFuncUnitOMParamsString : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitOMParamsString, TFuncUnitCustom)

 public:
  TFuncUnitOMParamsString() : TFuncUnitCustom(kOMParamsUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
