#pragma once
// The script unit "SHTRIHMFRK": the thirteen functions of the unit "FR" (the same names, parameters, help
// texts, declared kinds and results: devices/fr_functions.h), run on a registrar reached through a device
// command server (tools/kxdevserver.cpp). Every operation is one device command
// (devices/shtrih_adapter.h) sent over a connection of its own to the device "штрих-м фрк" of the
// server at HOST and PORT (devices/adapter_commands.h); nothing is retried.
//
// CREATE(KIND, PORT, RATE, TOUT, HOST, PSWD) reads PORT, HOST and PSWD only (the server configures its
// registrar): it tests the connection and sets the password, two exchanges, and gives the device object.
// FASTCHECK takes three more parameters, PASSW, HOST and PORT, and prints the whole receipt in one
// exchange; with a HOST it goes to that server and DEVICE is not read.
//
// Errors: a transport failure (no server, a lost connection, a reply that does not fit) becomes the
// script error "<description>: ошибка при выполнении команды: <the transport's message>"; a registrar's
// refusal "Не удалось выполнить команду: <description> (ФР: <the registrar's text>)", written to the log
// channel "FunctionUnitFR" too. PSWD 0 sends the administrator password of the setting [FR]
// AdminPassword, as the unit FR does; a refused password step names the step alone. The password travels
// in the clear (the wire has no authentication) and appears in no log line or error text.
//
// The unit's classes bear the names of those of the unit FR but are classes of their own, kept in
// namespace shtrihfrk: a device object of one unit is no device object for the other. All functions run
// on the thread that runs the script and block it until the server answers; scripts on several threads
// may use the unit at once, each with its own device objects.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "devices/fr_device_functions.h"
#include "devices/fr_functions.h"
#include "platform/codepage.h"
#include "script_runtime/script_errors.h"
#include "script_runtime/script_functions.h"
#include "values/path_atoms.h"

namespace kx {

class TKxAdapterCommand;

inline constexpr std::string_view kShtrihMFRKUnitName = "SHTRIHMFRK";
// The device the commands are addressed to on the server.
inline constexpr std::string_view kShtrihMFRKDeviceName = "штрих-м фрк"_cp;
inline constexpr std::string_view kShtrihMFRKTransportFailedFmt = "%s: ошибка при выполнении команды: %s"_cp;

namespace shtrihfrk {

// The script error of a failed registrar operation of this unit (the exception hook leaves it alone once
// the unit has started).
class EScriptFR : public EScript {
 public:
  using EScript::EScript;
};

class TKxDeviceAccessServerCustom {
 public:
  TKxDeviceAccessServerCustom();
  virtual ~TKxDeviceAccessServerCustom();
  TKxDeviceAccessServerCustom(const TKxDeviceAccessServerCustom&) = delete;
  TKxDeviceAccessServerCustom& operator=(const TKxDeviceAccessServerCustom&) = delete;

  // Runs the command on the device; its result code. Transport failures raise.
  virtual int32_t ExecuteCommand(TKxAdapterCommand& command) = 0;
  // ExecuteCommand. Its exception becomes EScriptFR kShtrihMFRKTransportFailedFmt (description, message);
  // a non-zero result with a description raises EScriptFR "Не удалось выполнить команду: ..." (logged
  // first). Otherwise the result.
  virtual int32_t Run(TKxAdapterCommand& command, std::string_view description);
  // Run, the command freed whatever happens.
  int32_t RunAndFree(std::unique_ptr<TKxAdapterCommand> command, std::string_view description);
  // Run for a command that carries a secret (the access password): a refusal raises "Не удалось
  // выполнить команду: <description>" alone, leaving out the registrar's text, which may echo what was
  // sent.
  int32_t RunSecret(TKxAdapterCommand& command, std::string_view description);

  // The accesses alive in the process (all units' threads together).
  static int32_t AliveCount() { return alive_; }

 private:
  static inline std::atomic<int32_t> alive_{0};
};

// Reaches the device "штрих-м фрк" of the server at Host and Port (a "name:port" host overrides Port).
class TKxDeviceAccessServerCommands : public TKxDeviceAccessServerCustom {
 public:
  TKxDeviceAccessServerCommands(std::string host, int32_t port) : Host(std::move(host)), Port(port) {}
  // SendAdapterCommand; the command's result code as the server answered it.
  int32_t ExecuteCommand(TKxAdapterCommand& command) override;

  std::string Host;
  int32_t Port = 0;
};

// A script's device object of this unit: it owns the access together with its copies, like the unit FR's.
class TAtomObjectRefFR : public TFRDeviceObjectOf<TAtomObjectRefFR, TKxDeviceAccessServerCustom> {
  KX_CLASS(TAtomObjectRefFR, TAtomObjectRef)

 public:
  static const TAtomClass Class;
  using TFRDeviceObjectOf::TFRDeviceObjectOf;
};

// The CREATE function.
class TFD_CreateFRObjectName : public TFR_CreateFunction {
  KX_CLASS(TFD_CreateFRObjectName, TFunctionDecl)

 public:
  TValue* Execute(TContext* context, TParams* params) override;
};

}  // namespace shtrihfrk

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitShtrihMFRK, TFuncUnitCustom)

 public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom(kShtrihMFRKUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

// Start of the unit: its log channel "FunctionUnitFR", its EScriptFR ignored by the exception hook, the
// unit's factory for the full script context; the end removes the factory and frees the channel.
void StartShtrihMFRKScriptUnit();
void EndShtrihMFRKScriptUnit();

}  // namespace kx
