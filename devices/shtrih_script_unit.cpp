/*
 * Lets scripts drive a fiscal registrar through a device command server at a given host and port.
 * The create function makes an access, tests the link, sets the password and hands the access to a
 * script object. The device functions then build kxa commands and pass them to an access, whose
 * ExecuteCommand sends them out and whose Run or RunSecret turns a bad result into EScriptFR. The
 * one-sale receipt can also use an access of its own, which lives for that call.
 */
#include "devices/shtrih_script_unit.h"

#include <utility>

#include "devices/adapter_commands.h"
#include "devices/fr_script_unit.h"
#include "devices/shtrih_adapter.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "script/script_kinds.h"
#include "script/script_root.h"
#include "values/object_handles.h"

namespace kx {

namespace shtrihfrk {

// Constant-initialized, so static initializers elsewhere can refer to this class whatever order
// they run in.
constinit const TAtomClass TAtomObjectRefFR::Class{kFRDeviceAtomName,
                                                   &TAtomObjectRef::Class,
                                                   &NewAtomOf<TAtomObjectRefFR>,
                                                   &CanParseAnyText,
                                                   false,
                                                   0,
                                                   nullptr};

namespace {

// Lives from the unit's start to its end. Messages don't go through this pointer:
// RaiseCommandFailed names the channel instead.
std::unique_ptr<TSysLog> gUnitLog;

// Logs before throwing because the throw moves the text away.
[[noreturn]] void RaiseCommandFailed(std::string text) {
  TSysLog::WriteTo(kFRUnitChannel, text);
  throw EScriptFR(std::move(text));
}

}  // namespace

// ---- the access ----

TKxDeviceAccessServerCustom::TKxDeviceAccessServerCustom() {
  ++alive_;
}

// A script's object reference may still name this access by its handle: it reads back as none from now.
TKxDeviceAccessServerCustom::~TKxDeviceAccessServerCustom() {
  ForgetObjectHandle(this);
  --alive_;
}

namespace {

// ExecuteCommand, its exception turned into this unit's error of a failed transport.
int32_t ExecuteOrRaise(TKxDeviceAccessServerCustom& access, TKxAdapterCommand& command, std::string_view description) {
  // Covers only exceptions. A command that was carried but refused comes back as a nonzero code,
  // which the callers judge.
  try {
    return access.ExecuteCommand(command);
  } catch (const Exception& e) {
    throw EScriptFR(Format(kShtrihMFRKTransportFailedFmt, {description, e.Message}));
  } catch (const std::exception& e) {
    throw EScriptFR(Format(kShtrihMFRKTransportFailedFmt, {description, std::string_view(e.what())}));
  }
}

}  // namespace

// An empty description asks for the bare code: a nonzero result is then returned, not raised. A
// transport failure raises either way. With description "X" and ResultText "Y" the error ends in
// "X (ФР: Y)".
int32_t TKxDeviceAccessServerCustom::Run(TKxAdapterCommand& command, std::string_view description) {
  const int32_t result = ExecuteOrRaise(*this, command, description);
  if (result != 0 && !description.empty())
    RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description) +
                       std::string(" (ФР: "_cp) + command.ResultText + ")");
  return result;
}

// The command is destroyed on return or throw, so only its code survives. Use Run with a command
// of your own when its result fields are needed.
int32_t TKxDeviceAccessServerCustom::RunAndFree(std::unique_ptr<TKxAdapterCommand> command,
                                                std::string_view description) {
  return Run(*command, description);
}

// The transport's message never holds the request, so a transport failure is told in full.
int32_t TKxDeviceAccessServerCustom::RunSecret(TKxAdapterCommand& command, std::string_view description) {
  const int32_t result = ExecuteOrRaise(*this, command, description);
  // ResultText is left out, unlike in Run, so the device's reply reaches neither the log nor the
  // script. An empty description doesn't suppress this error.
  if (result != 0) RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description));
  return result;
}

int32_t TKxDeviceAccessServerCommands::ExecuteCommand(TKxAdapterCommand& command) {
  SendAdapterCommand(Host, Port, kShtrihMFRKDeviceName, command);
  // Read only after sending, since the code comes from the command object itself.
  return command.ResultCode;
}

// ---- CREATE ----

TValue* TFD_CreateFRObjectName::Execute(TContext* context, TParams* params) {
  const TFRParamReader read(kShtrihMFRKUnitName, *this, params, context);
  const int32_t port = read.Integer("PORT");
  const std::string host = read.Text("HOST");
  const int32_t given = read.Integer("PSWD");
  // A PSWD of 0 selects the administrator password, so 0 itself can't be sent from here.
  const int32_t password = given == 0 ? FRAdminPassword() : given;

  std::unique_ptr<TKxDeviceAccessServerCustom> access;
  // Only making the access gets the connect prefix; the two commands below run outside this try.
  try {
    access = std::make_unique<TKxDeviceAccessServerCommands>(host, port);
  } catch (const Exception& e) {
    throw EScript(std::string(kFRConnectPrefix) + e.Message);
  }
  // No kind, port, rate or time-out is sent: the server configures its registrar. A failure frees the
  // access on the way out; this unit's EScriptFR reaches the script as it is.
  access->RunAndFree(std::make_unique<kxa::TFRDC_WorkTest>(),
                     Format("Проверка связи с фискальным регистратором %s/%d "_cp, {host, port}));
  kxa::TFRDC_SetPassword setPassword(password);
  access->RunSecret(setPassword, "Установка пароля доступа"_cp);
  // Reached only when both commands returned 0, since both descriptions are non-empty. The script
  // object takes over the access.
  return NewFRAtomValue(std::make_unique<TAtomObjectRefFR>(std::move(access)));
}

// ---- the device functions ----

namespace {

// Binds the shared device function templates to this unit's access, error and object types. The
// commands must be the kxa ones, not the local driver's of the same names.
struct TShtrihUnitTypes {
  using Access = TKxDeviceAccessServerCustom;
  using Error = EScriptFR;
  using DeviceObject = TAtomObjectRefFR;
  static constexpr std::string_view Name = kShtrihMFRKUnitName;
  using WorkTest = kxa::TFRDC_WorkTest;
  using GetDateTime = kxa::TFRDC_GetDateTime;
  using ContinuePrint = kxa::TFRDC_ContinuePrint;
  using SmenaRep = kxa::TFRDC_SmenaRep;
  using SmenaRepWithGashenie = kxa::TFRDC_SMENAREPWITHGASHENIE;
  using ModeInfo = kxa::TFRDC_ModeInfo;
  using CancelCheck = kxa::TFRDC_CancelCheck;
  using ChequeOpen = kxa::TFRDC_CHEQUEOPEN;
  using SysAdminCancelCheck = kxa::TFRDC_SysAdminCancelCheck;
};

// The whole receipt in one command: with a HOST to that server (a temporary access), else to DEVICE.
class TFD_FRFastCheck : public TFRDeviceFunction<TShtrihUnitTypes> {
  KX_CLASS(TFD_FRFastCheck, TFRDeviceFunction<TShtrihUnitTypes>)

 public:
  // These names must match those read in DoExecute and typed in GetExtraParamPhys, where HOST
  // alone is text.
  TFD_FRFastCheck() : TFRDeviceFunction(frFastCheck, {"PASSW", "HOST", "PORT"}) {}

 protected:
  void GetExtraParamPhys(std::string_view name, TValuePhys& phys) override {
    SetFRKindPhys(name == "HOST" ? TFRKind::Text : TFRKind::Number, phys);
  }
  TValue* DoExecute(TContext* context, TParams* params) override {
    const TFRParamReader read = Reader(context, params);
    // Read in order, so that the first bad parameter is the one named.
    const TFRMoney price = read.Money("PRICE");
    const double quantity = read.Double("QUANTITY");
    const TFRMoney summ = read.Money("SUMM");
    const int32_t department = read.Integer("DEPARTMENT");
    std::string goods = read.Text("TOVAR");
    std::string line1 = read.Text("STR1"), line2 = read.Text("STR2"), line3 = read.Text("STR3");
    const int32_t password = read.Integer("PASSW");
    // The constructor takes the department first, not in reading order; swapped numbers would
    // still compile. The password becomes unsigned, so -1 turns into 4294967295.
    kxa::TFRDC_Salecheque receipt(department, price, quantity, summ, std::move(goods), std::move(line1),
                                  std::move(line2), std::move(line3), static_cast<uint32_t>(password));
    const std::string host = read.Text("HOST");
    const int32_t port = read.Integer("PORT");

    // Both holders stand outside the branches so that they last until Run has finished with the
    // access.
    TValueRef device;
    std::unique_ptr<TKxDeviceAccessServerCustom> own;
    TKxDeviceAccessServerCustom* access;
    if (!host.empty()) {
      own = std::make_unique<TKxDeviceAccessServerCommands>(host, port);
      access = own.get();
    } else {
      access = &DeviceOf(context, params, device);
    }
    // Raises on a nonzero code, so the list below is built only from a successful receipt. The
    // command stays local because its result fields are read next.
    access->Run(receipt, "Чек с одной продажей."_cp);
    return NewFRReceiptList(receipt.DocumentNumber, receipt.KPKNumber, receipt.KPKDocumentResult,
                            receipt.KPKDate, receipt.KPKTime, receipt.EKLZNumber);
  }
};

}  // namespace

void RegisterUnitFunctions(TContext* context) {
  RegisterFRUnitFunctions<TShtrihUnitTypes, TFD_FRFastCheck, TFD_CreateFRObjectName>(context);
}

}  // namespace shtrihfrk

namespace {

std::unique_ptr<TFuncUnitCustom> MakeShtrihMFRKUnit() {
  return std::make_unique<TFuncUnitShtrihMFRK>();
}

}  // namespace

// In the order of the unit FR.
void TFuncUnitShtrihMFRK::RegisterFunctions(TContext* context) {
  shtrihfrk::RegisterUnitFunctions(context);
}

// The log is created before the factory is registered, so it exists by the time scripts can get
// the unit.
void StartShtrihMFRKScriptUnit() {
  shtrihfrk::gUnitLog = std::make_unique<TSysLog>(std::string(kFRUnitChannel));
  RegisterIgnoredException<shtrihfrk::EScriptFR>();
  RegisterScriptUnitFactory(kShtrihMFRKUnitName, &MakeShtrihMFRKUnit);
}

void EndShtrihMFRKScriptUnit() {
  // Undone in reverse order: the factory is replaced by null before the log goes.
  RegisterScriptUnitFactory(kShtrihMFRKUnitName, nullptr);
  shtrihfrk::gUnitLog.reset();
}

}  // namespace kx
