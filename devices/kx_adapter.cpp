#include "devices/kx_adapter.h"

#include "devices/adapter_commands.h"

namespace kx {

int32_t TKxAdapterCustom::DoExecute(TKxAdapterCommand&) { return 0; }
void TKxAdapterCustom::Configure(const TIniFile&, std::string_view) {}

int32_t TKxAdapterCustom::Execute(TKxAdapterCommand& command) {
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
