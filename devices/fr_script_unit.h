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
#include "devices/fr_functions.h"
#include "script_runtime/script_functions.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kFRUnitName = "FR";

// A script's device object. It owns the access together with its copies (a script value copied into a
// variable or a list shares it); the last one to go frees the access, its driver and the control, which
// closes the connection.
class TAtomObjectRefFR : public TAtomOf<TAtomObjectRefFR, TAtomObjectRef> {
  KX_CLASS(TAtomObjectRefFR, TAtomObjectRef)

 public:
  static const TAtomClass Class;
  TAtomObjectRefFR() = default;
  // Takes the access over; the atom is filled.
  explicit TAtomObjectRefFR(std::unique_ptr<TKxDeviceAccessServerCustom> access);
  ~TAtomObjectRefFR() override;

  // The access; none for an empty reference or raw data that came from elsewhere.
  TKxDeviceAccessServerCustom* Access() const { return owner_.get(); }
  // Holds the new access (none allowed); the one held before is freed unless a copy still holds it.
  void SetAccess(std::unique_ptr<TKxDeviceAccessServerCustom> access);
  // A copy of another reference of this class shares its access.
  void AssignData(const TAtomValue& other) override;
  // Raw data (a handle) owns nothing.
  void PutData(const void* data, int32_t size) override;

 private:
  std::shared_ptr<TKxDeviceAccessServerCustom> owner_;
};

class TFuncUnitFR : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitFR, TFuncUnitCustom)

 public:
  TFuncUnitFR() : TFuncUnitCustom(kFRUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

// The CREATE function.
class TFD_CreateFRObjectName : public TFunctionDecl {
  KX_CLASS(TFD_CreateFRObjectName, TFunctionDecl)

 public:
  TFD_CreateFRObjectName();
  void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) override;
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;
  TValue* Execute(TContext* context, TParams* params) override;
};

// The base of the functions that take the device object first (parameter DEVICE): declared, with their
// kinds, from the row of the shared table.
class TFR_CustomDeviceFunction : public TFunctionDecl {
  KX_CLASS(TFR_CustomDeviceFunction, TFunctionDecl)

 public:
  explicit TFR_CustomDeviceFunction(TFRFunction function);
  void GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) override;
  void GetResultPhys(TContext* context, TParams* params, TValuePhys& phys) override;
  // DoExecute; any error there reaches the script as EScript with the same text.
  TValue* Execute(TContext* context, TParams* params) override;

 protected:
  virtual TValue* DoExecute(TContext* context, TParams* params) = 0;
  // The access the DEVICE parameter holds; a missing or foreign object raises the bad-device error. The
  // reference is kept in `holder` so that the access outlives the call.
  TKxDeviceAccessServerCustom& DeviceOf(TContext* context, TParams* params, TValueRef& holder);

 private:
  TFRFunction function_;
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
