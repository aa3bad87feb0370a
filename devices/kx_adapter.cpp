/*
 * Keeps the registry of adapter classes between unit start and end, and wraps the running of a
 * command so that its result code lands in both the command and the adapter.
 */
#include "devices/kx_adapter.h"

#include <memory>

#include "devices/adapter_commands.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"

namespace kx {
namespace {
std::unique_ptr<TClassList> gAdapters;
}  // namespace

TClassList& TkxAdapters() {
  if (!gAdapters) RaiseKxError("Реестр адаптеров устройств не создан"_cp);
  return *gAdapters;
}

void StartKxAdapterCustomUnit() {
  StartAdapterCommandRegistry();
  gAdapters = std::make_unique<TClassList>(&TKxAdapterCustom::StaticClass());
}

void EndKxAdapterCustomUnit() {
  gAdapters.reset();
  EndAdapterCommandRegistry();
}

int32_t TKxAdapterCustom::DoExecute(TKxAdapterCommand&) { return 0; }
void TKxAdapterCustom::Configure(const TIniFile&, std::string_view) {}

int32_t TKxAdapterCustom::Execute(TKxAdapterCommand& command) {
  // If DoExecute throws, LastResult stays -1 and the command's ResultCode keeps its earlier value.
  LastResult = -1;
  const int32_t result = DoExecute(command);
  command.ResultCode = result;
  LastResult = result;
  return result;
}

int32_t TKxAdapterCustom::ExecuteAndFree(std::unique_ptr<TKxAdapterCommand> command) {
  return Execute(*command);
}

}  // namespace kx
