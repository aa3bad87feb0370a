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

constinit const TAtomClass TAtomObjectRefFR::Class{kFRDeviceAtomName,
                                                   &TAtomObjectRef::Class,
                                                   &NewAtomOf<TAtomObjectRefFR>,
                                                   &CanParseAnyText,
                                                   false,
                                                   0,
                                                   nullptr};

namespace {

std::unique_ptr<TSysLog> gUnitLog;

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
  try {
    return access.ExecuteCommand(command);
  } catch (const Exception& e) {
    throw EScriptFR(Format(kShtrihMFRKTransportFailedFmt, {description, e.Message}));
  } catch (const std::exception& e) {
    throw EScriptFR(Format(kShtrihMFRKTransportFailedFmt, {description, std::string_view(e.what())}));
  }
}

}  // namespace

int32_t TKxDeviceAccessServerCustom::Run(TKxAdapterCommand& command, std::string_view description) {
  const int32_t result = ExecuteOrRaise(*this, command, description);
  if (result != 0 && !description.empty())
    RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description) +
                       std::string(" (ФР: "_cp) + command.ResultText + ")");
  return result;
}

int32_t TKxDeviceAccessServerCustom::RunAndFree(std::unique_ptr<TKxAdapterCommand> command,
                                                std::string_view description) {
  return Run(*command, description);
}

// The transport's message never holds the request, so a transport failure is told in full.
int32_t TKxDeviceAccessServerCustom::RunSecret(TKxAdapterCommand& command, std::string_view description) {
  const int32_t result = ExecuteOrRaise(*this, command, description);
  if (result != 0) RaiseCommandFailed(std::string(kFRCommandFailedText) + std::string(description));
  return result;
}

int32_t TKxDeviceAccessServerCommands::ExecuteCommand(TKxAdapterCommand& command) {
  SendAdapterCommand(Host, Port, kShtrihMFRKDeviceName, command);
  return command.ResultCode;
}

// ---- the device object ----

TAtomObjectRefFR::TAtomObjectRefFR(std::unique_ptr<TKxDeviceAccessServerCustom> access) {
  SetAccess(std::move(access));
  MarkFilled();
}

TAtomObjectRefFR::~TAtomObjectRefFR() = default;

void TAtomObjectRefFR::SetAccess(std::unique_ptr<TKxDeviceAccessServerCustom> access) {
  SetObject(access.get());
  owner_ = std::move(access);
}

void TAtomObjectRefFR::AssignData(const TAtomValue& other) {
  TAtomObjectRef::AssignData(other);
  if (const auto* reference = dynamic_cast<const TAtomObjectRefFR*>(&other))
    owner_ = reference->owner_;
  else
    owner_.reset();
}

void TAtomObjectRefFR::PutData(const void* data, int32_t size) {
  TAtomObjectRef::PutData(data, size);
  owner_.reset();
}

// ---- CREATE ----

TFD_CreateFRObjectName::TFD_CreateFRObjectName() {
  DeclareFRFunction(*this, frCreate);
}

void TFD_CreateFRObjectName::GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) {
  if (!FRParamPhys(frCreate, name, phys)) SetPhysUnknown(phys);
}

void TFD_CreateFRObjectName::GetResultPhys(TContext*, TParams*, TValuePhys& phys) {
  FRResultPhys(frCreate, phys);
}

TValue* TFD_CreateFRObjectName::Execute(TContext* context, TParams* params) {
  const TFRParamReader read(kShtrihMFRKUnitName, *this, params, context);
  const int32_t port = read.Integer("PORT");
  const std::string host = read.Text("HOST");
  const int32_t given = read.Integer("PSWD");
  const int32_t password = given == 0 ? FRAdminPassword() : given;

  std::unique_ptr<TKxDeviceAccessServerCustom> access;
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
  return NewFRAtomValue(std::make_unique<TAtomObjectRefFR>(std::move(access)));
}

// ---- the device functions ----

TFR_CustomDeviceFunction::TFR_CustomDeviceFunction(TFRFunction function,
                                                   std::initializer_list<std::string_view> extra)
    : function_(function) {
  DeclareFRFunction(*this, function, extra);
}

void TFR_CustomDeviceFunction::GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) {
  if (!FRParamPhys(function_, name, phys)) GetExtraParamPhys(name, phys);
}

void TFR_CustomDeviceFunction::GetExtraParamPhys(std::string_view, TValuePhys& phys) {
  SetPhysUnknown(phys);
}

void TFR_CustomDeviceFunction::GetResultPhys(TContext*, TParams*, TValuePhys& phys) {
  FRResultPhys(function_, phys);
}

TValue* TFR_CustomDeviceFunction::Execute(TContext* context, TParams* params) {
  try {
    return DoExecute(context, params);
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScriptFR& e) {
    throw EScript(e.Message, e.Position);
  } catch (const EScript&) {
    throw;
  } catch (const Exception& e) {
    throw EScript(e.Message);
  }
}

TFRParamReader TFR_CustomDeviceFunction::Reader(TContext* context, TParams* params) const {
  return TFRParamReader(kShtrihMFRKUnitName, *this, params, context);
}

TKxDeviceAccessServerCustom& TFR_CustomDeviceFunction::DeviceOf(TContext* context, TParams* params,
                                                                TValueRef& holder) {
  holder.reset(TParams::EvalParam(params, "DEVICE", context));
  const TAtomValue* atom = AtomOfValue(holder.get());
  TKxDeviceAccessServerCustom* access = nullptr;
  if (atom != nullptr && atom->InheritsFrom(TAtomObjectRefFR::Class))
    access = static_cast<const TAtomObjectRefFR*>(atom)->Access();
  if (access == nullptr) Reader(context, params).RaiseBadDevice();
  return *access;
}

namespace {

// The functions that send one command and answer true (a refusal has raised).
template <TFRFunction Function, class Command>
class TFR_CommandFunction : public TFR_CustomDeviceFunction {
 public:
  TFR_CommandFunction() : TFR_CustomDeviceFunction(Function) {}

 protected:
  virtual std::string_view CommandDescription() const = 0;
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    return NewFRLogicValue(access.RunAndFree(std::make_unique<Command>(), CommandDescription()) == 0);
  }
};

// The whole receipt in one command: with a HOST to that server (a temporary access), else to DEVICE.
class TFD_FRFastCheck : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRFastCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FRFastCheck() : TFR_CustomDeviceFunction(frFastCheck, {"PASSW", "HOST", "PORT"}) {}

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
    kxa::TFRDC_Salecheque receipt(department, price, quantity, summ, std::move(goods), std::move(line1),
                                  std::move(line2), std::move(line3), static_cast<uint32_t>(password));
    const std::string host = read.Text("HOST");
    const int32_t port = read.Integer("PORT");

    TValueRef device;
    std::unique_ptr<TKxDeviceAccessServerCustom> own;
    TKxDeviceAccessServerCustom* access;
    if (!host.empty()) {
      own = std::make_unique<TKxDeviceAccessServerCommands>(host, port);
      access = own.get();
    } else {
      access = &DeviceOf(context, params, device);
    }
    access->Run(receipt, "Чек с одной продажей."_cp);
    return NewFRReceiptList(receipt.DocumentNumber, receipt.KPKNumber, receipt.KPKDocumentResult,
                            receipt.KPKDate, receipt.KPKTime, receipt.EKLZNumber);
  }
};

class TFD_FRWorkTest : public TFR_CommandFunction<frWorkTest, kxa::TFRDC_WorkTest> {
  KX_CLASS(TFD_FRWorkTest, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Проверка связи с устройством."_cp; }
};

class TFD_FRGetDate : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRGetDate, TFR_CustomDeviceFunction)

 public:
  TFD_FRGetDate() : TFR_CustomDeviceFunction(frGetDate) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    kxa::TFRDC_GetDateTime command;
    access.Run(command, {});
    return NewFRDateValue(command.Date);
  }
};

class TFD_FRGetTime : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRGetTime, TFR_CustomDeviceFunction)

 public:
  TFD_FRGetTime() : TFR_CustomDeviceFunction(frGetTime) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    kxa::TFRDC_GetDateTime command;
    access.Run(command, {});
    return NewFRTimeValue(command.Time);
  }
};

class TFD_FRContinue : public TFR_CommandFunction<frContinue, kxa::TFRDC_ContinuePrint> {
  KX_CLASS(TFD_FRContinue, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Продолжить печать."_cp; }
};

class TFD_FRSmenaRep : public TFR_CommandFunction<frSmenaRep, kxa::TFRDC_SmenaRep> {
  KX_CLASS(TFD_FRSmenaRep, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Сменный отчет без гашения."_cp; }
};

class TFD_FRSmenaRepWithGashenie
    : public TFR_CommandFunction<frSmenaRepWithGashenie, kxa::TFRDC_SMENAREPWITHGASHENIE> {
  KX_CLASS(TFD_FRSmenaRepWithGashenie, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Сменный отчет с гашением."_cp; }
};

class TFD_FRModeInfo : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRModeInfo, TFR_CustomDeviceFunction)

 public:
  TFD_FRModeInfo() : TFR_CustomDeviceFunction(frModeInfo) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    kxa::TFRDC_ModeInfo command;
    access.Run(command, {});
    return NewFRAtomValue(TAtomString::CreateValue(command.Info));
  }
};

class TFD_FRModeInfoEx : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRModeInfoEx, TFR_CustomDeviceFunction)

 public:
  TFD_FRModeInfoEx() : TFR_CustomDeviceFunction(frModeInfoEx) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    kxa::TFRDC_ModeInfo command;
    access.Run(command, "Получение полной информации о текущем состоянии."_cp);
    return NewFRAtomValue(TAtomString::CreateValue(command.InfoFull));
  }
};

class TFD_FRCancelCheck : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRCancelCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FRCancelCheck() : TFR_CustomDeviceFunction(frCancelCheck) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    kxa::TFRDC_CancelCheck command;
    access.Run(command, "Аннулирование чека."_cp);
    return NewFRCancelList(command.ResultCode, command.ResultText);
  }
};

class TFD_FROpenCheck : public TFR_CommandFunction<frOpenCheck, kxa::TFRDC_CHEQUEOPEN> {
  KX_CLASS(TFD_FROpenCheck, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Открыть чек."_cp; }
};

class TFD_FRAdminCancelCheck : public TFR_CommandFunction<frAdminCancelCheck, kxa::TFRDC_SysAdminCancelCheck> {
  KX_CLASS(TFD_FRAdminCancelCheck, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Аннулирование чека."_cp; }
};

}  // namespace

void RegisterUnitFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_FRFastCheck, TFD_FRWorkTest, TFD_CreateFRObjectName, TFD_FRGetDate, TFD_FRGetTime,
                      TFD_FRContinue, TFD_FRSmenaRep, TFD_FRSmenaRepWithGashenie, TFD_FRModeInfo,
                      TFD_FRModeInfoEx, TFD_FRCancelCheck, TFD_FROpenCheck, TFD_FRAdminCancelCheck>(context);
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

void StartShtrihMFRKScriptUnit() {
  shtrihfrk::gUnitLog = std::make_unique<TSysLog>(std::string(kFRUnitChannel));
  RegisterIgnoredException<shtrihfrk::EScriptFR>();
  RegisterScriptUnitFactory(kShtrihMFRKUnitName, &MakeShtrihMFRKUnit);
}

void EndShtrihMFRKScriptUnit() {
  RegisterScriptUnitFactory(kShtrihMFRKUnitName, nullptr);
  shtrihfrk::gUnitLog.reset();
}

}  // namespace kx
