#pragma once
// The device access of the registrar script units: the object a script's device object holds, through
// which every registrar operation of a script runs as a driver command (devices/registrar.h).
//
// TKxDeviceAccessServerCustom runs a command and turns a registrar's refusal into a script error:
// "Не удалось выполнить команду: <description> (ФР: <the registrar's text>)", written to the log channel
// "FunctionUnitFR" and raised as EScriptFR. An operation run with an empty description never raises for
// a registrar's result; the caller reads the command. Errors of the driver itself (an unknown kind, a
// failing control) pass unchanged.
//
// TKxDeviceAccessServerLocal runs the commands on a driver of its own, on this computer. An access belongs
// to one device object used by one thread; there is no locking.
#include <cstdint>
#include <memory>
#include <string_view>

#include "devices/registrar.h"
#include "platform/codepage.h"
#include "script_runtime/script_errors.h"

namespace kx {

inline constexpr std::string_view kFRUnitChannel = "FunctionUnitFR";
inline constexpr std::string_view kFRCommandFailedText = "Не удалось выполнить команду: "_cp;

// The script error of a failed registrar operation (logged once where it is raised; the exception hook
// leaves it alone once the unit has started).
class EScriptFR : public EScript {
 public:
  using EScript::EScript;
};

class TKxDeviceAccessServerCustom {
 public:
  // The name is for accesses that reach a device by name; this base ignores it.
  explicit TKxDeviceAccessServerCustom(std::string_view name = {});
  virtual ~TKxDeviceAccessServerCustom();
  TKxDeviceAccessServerCustom(const TKxDeviceAccessServerCustom&) = delete;
  TKxDeviceAccessServerCustom& operator=(const TKxDeviceAccessServerCustom&) = delete;

  // Runs the command on the device; its result code.
  virtual int32_t ExecuteCommand(TFRDriverCommand& command) = 0;
  // ExecuteCommand; a non-zero result with a description raises EScriptFR (see above), logged first.
  virtual int32_t Run(TFRDriverCommand& command, std::string_view description);
  // Run, the command freed whatever happens.
  int32_t RunAndFree(std::unique_ptr<TFRDriverCommand> command, std::string_view description);
  // Run for a command that carries a secret (the access password): a refusal, and any error of the
  // driver, raise EScriptFR "Не удалось выполнить команду: <description>" alone, leaving out the
  // registrar's text and the driver's message, which may echo what was sent.
  int32_t RunSecret(TFRDriverCommand& command, std::string_view description);
};

class TKxDeviceAccessServerLocal : public TKxDeviceAccessServerCustom {
 public:
  explicit TKxDeviceAccessServerLocal(std::string_view name = {});
  ~TKxDeviceAccessServerLocal() override;
  int32_t ExecuteCommand(TFRDriverCommand& command) override { return Driver.Execute(command); }

  TFRDriver Driver;
};

}  // namespace kx
