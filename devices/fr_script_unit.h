#pragma once
// The script unit "FR": scripts print receipts and run shift reports on a fiscal registrar attached to
// this computer. CREATE connects to a registrar and gives a device object (an atom of TAtomObjectRefFR
// owning a TKxDeviceAccessServerLocal); the other twelve functions take that object as their first
// parameter DEVICE and run one registrar operation each (FASTCHECK a whole receipt of one sale). A
// registrar's refusal becomes a script error "Не удалось выполнить команду: ..." (devices/device_access.h).
//
// The functions, their parameters and how parameters are read are shared with the unit SHTRIHMFRK
// (devices/fr_functions.h). A DEVICE that holds no device object is a script error naming the function;
// nothing is sent then.
//
// PSWD 0 (or none) in CREATE sends the registrar's administrator password, the setting [FR]
// AdminPassword; the password appears in no log line, error text or result.
//
// All functions run on the thread that runs the script; a device object must not be used by two scripts
// at once.
#include <cstdint>
#include <memory>
#include <string_view>

#include "devices/device_access.h"
#include "devices/fr_device_functions.h"
#include "devices/fr_functions.h"
#include "script_runtime/script_functions.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kFRUnitName = "FR";

// A script's device object (devices/fr_device_functions.h): it owns the access, its driver and the
// control together with its copies; the last one to go closes the connection.
class TAtomObjectRefFR : public TFRDeviceObjectOf<TAtomObjectRefFR, TKxDeviceAccessServerCustom> {
  KX_CLASS(TAtomObjectRefFR, TAtomObjectRef)

 public:
  static const TAtomClass Class;
  using TFRDeviceObjectOf::TFRDeviceObjectOf;
};

class TFuncUnitFR : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitFR, TFuncUnitCustom)

 public:
  TFuncUnitFR() : TFuncUnitCustom(kFRUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

// The CREATE function.
class TFD_CreateFRObjectName : public TFR_CreateFunction {
  KX_CLASS(TFD_CreateFRObjectName, TFunctionDecl)

 public:
  TValue* Execute(TContext* context, TParams* params) override;
};

// The administrator password PSWD 0 sends (the setting [FR] AdminPassword, read at start-up; 30 by
// default). Values below 1 are ignored.
inline constexpr int32_t kFRDefaultAdminPassword = 30;
void SetFRAdminPassword(int32_t password);
int32_t FRAdminPassword();

// Start of the unit: its log channel, EScriptFR ignored by the exception hook, the unit's factory for
// the full script context; the end removes the factory and frees the channel.
void StartFRScriptUnit();
void EndFRScriptUnit();

}  // namespace kx
