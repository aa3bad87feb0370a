/*
 * Passes driver commands to the device and turns a refusal into an exception for the script. Run
 * and RunSecret both go through the virtual ExecuteCommand, so a derived access supplies only the
 * transport. Both raise through one helper, which makes the logged line and the exception carry
 * the same text.
 */
#include "devices/device_access.h"

#include <string>
#include <utility>

#include "foundation/sys_log.h"
#include "values/object_handles.h"

namespace kx {

namespace {

[[noreturn]] void RaiseCommandFailed(std::string text) {
  TSysLog::WriteTo(kFRUnitChannel, text);
  throw EScriptFR(std::move(text));
}

}  // namespace

TKxDeviceAccessServerCustom::TKxDeviceAccessServerCustom(std::string_view) {}

// A script's object reference may still name this access by its handle: it reads back as none from now.
TKxDeviceAccessServerCustom::~TKxDeviceAccessServerCustom() {
  ForgetObjectHandle(this);
}

int32_t TKxDeviceAccessServerCustom::Run(TFRDriverCommand& command, std::string_view description) {
  const int32_t result = ExecuteCommand(command);
  if (result != 0 && !description.empty())
    RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description) +
                       std::string(" (ФР: "_cp) + command.ResultText + ")");
  return result;
}

int32_t TKxDeviceAccessServerCustom::RunAndFree(std::unique_ptr<TFRDriverCommand> command,
                                                std::string_view description) {
  return Run(*command, description);
}

int32_t TKxDeviceAccessServerCustom::RunSecret(TFRDriverCommand& command, std::string_view description) {
  int32_t result;
  try {
    result = ExecuteCommand(command);
  } catch (const std::exception&) {
    // Folds a driver exception into a non-zero code, so it leaves by the same raise as a refusal.
    result = -1;
  }
  // Unlike Run, this raises with an empty description too, so the return below is reached only
  // with 0.
  if (result != 0) RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description));
  return result;
}

TKxDeviceAccessServerLocal::TKxDeviceAccessServerLocal(std::string_view name)
    : TKxDeviceAccessServerCustom(name) {}

TKxDeviceAccessServerLocal::~TKxDeviceAccessServerLocal() = default;

}  // namespace kx
