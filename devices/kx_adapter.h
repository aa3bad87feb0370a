#pragma once
// Device adapters: the side of a device command server that runs device commands
// (devices/adapter_commands.h) on one kind of device. TKxAdapterCustom is the base; the registrar adapter
// and its command classes are in devices/shtrih_adapter.h. An adapter serves one device and is used by
// one thread at a time; there is no locking.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kx_object.h"

namespace kx {

class TClassList;
class TIniFile;
class TKxAdapterCommand;

class TKxAdapterCustom : public TObject {
  KX_CLASS(TKxAdapterCustom, TObject)
 public:
  TKxAdapterCustom() = default;

  // -1 while a command runs, then its result.
  int32_t LastResult = 0;

  // The result code of running the command on the device (0 here).
  virtual int32_t DoExecute(TKxAdapterCommand& command);
  virtual std::string GetName() const { return "Custom"; }
  // Prepares the device from a section of an ini configuration (nothing here).
  virtual void Configure(const TIniFile& config, std::string_view section);
  virtual std::string GetModeInfo() { return {}; }
  virtual std::string GetStatusText() { return {}; }

  // LastResult := -1; DoExecute; its result goes into the command's ResultCode and LastResult.
  int32_t Execute(TKxAdapterCommand& command);
  // Execute, the command freed whatever happens.
  int32_t ExecuteAndFree(std::unique_ptr<TKxAdapterCommand> command);
};

// The registry of adapter classes; raises EKxException when the unit has not started.
TClassList& TkxAdapters();
// Unit kxAdapterCustom: its log channel and the registries of command and adapter classes.
void StartKxAdapterCustomUnit();
void EndKxAdapterCustomUnit();

}  // namespace kx
