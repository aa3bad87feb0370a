#pragma once
// The DS unit: a script that runs inside a form acts on the data source it runs for. The host puts that
// data source into the script context under "datasource" as a reference (TRefObj, not owned); the
// functions need it to offer IScriptDataSource, which the client half of a data source does (the script
// library sits below the scenario runtime and reaches it only through this interface).
//
//   SCRIPTEXEC(SCRIPT, PARAM)  the server half runs SCRIPT for its current object with $PARAM set to the
//                              value; answers the script's result (nil allowed). An error of the server
//                              script is raised again at this call (its place in the server's text
//                              dropped)
//   UPDATE                     asks the data source's group for a new selection of it
//   CLOSE                      sends the before-destruction signal; the data source stays alive
//   APPLY                      closes the modification in mode 1 (applied, then the closing signal)
//
// A context without "datasource", or holding an object that does not offer the interface, fails every
// function with EInvalidCast (the script sees "Внутренняя ошибка скрипта").
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDSUnitName = "DS";
inline constexpr std::string_view kDataSourceKey = "datasource";

// What the DS unit needs of a data source. User-interface thread only, like the data source itself.
class IScriptDataSource {
 public:
  virtual ~IScriptDataSource() = default;
  // Runs the text on the server half for its current object with the variable PARAM set to `param`
  // (nil allowed; the caller keeps its reference). A new reference to the result, or nil; errors of the
  // server script come back raised.
  virtual TValue* EvaluateServerScript(std::string_view text, TValue* param) = 0;
  // A new selection from the group; nothing while refreshing is suspended.
  virtual void RefreshSelection() = 0;
  // The before-destruction signal without a parameter; the data source is not destroyed.
  virtual void SignalBeforeDestruction() = 0;
  // Closes the modification in mode 1: an open one is applied without the close mark, then the closing
  // signal goes out with mode 1.
  virtual void ApplyModification() = 0;
};

// Stores a reference to the data source (not owned) under "datasource" in the context itself.
void SetScriptDataSource(TContext* context, TObject* dataSource);
// The data source under "datasource" in the chain; none, or an object without IScriptDataSource, raises
// EInvalidCast.
IScriptDataSource& GetScriptDataSource(TContext* context);

class TFuncUnitDS : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDS, TFuncUnitCustom)

 public:
  TFuncUnitDS() : TFuncUnitCustom(kDSUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
