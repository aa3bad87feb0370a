#include "devices/fr_script_unit.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "script/script_kinds.h"
#include "script/script_root.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {

constinit const TAtomClass TAtomObjectRefFR::Class{kFRDeviceAtomName,
                                                   &TAtomObjectRef::Class,
                                                   &NewAtomOf<TAtomObjectRefFR>,
                                                   &CanParseAnyText,
                                                   false,
                                                   0,
                                                   nullptr};

// ---- TAtomObjectRefFR ----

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

// ---- the administrator password ----

namespace {

std::atomic<int32_t> gAdminPassword{kFRDefaultAdminPassword};
std::unique_ptr<TSysLog> gFRUnitLog;

}  // namespace

void SetFRAdminPassword(int32_t password) {
  if (password >= 1) gAdminPassword = password;
}

int32_t FRAdminPassword() {
  return gAdminPassword;
}

namespace {

// The text of the unit's parameter errors.
TFRParamReader Reader(const TFunctionDecl& function, TParams* params, TContext* context) {
  return TFRParamReader(kFRUnitName, function, params, context);
}

}  // namespace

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
  const TFRParamReader read = Reader(*this, params, context);
  const int32_t kind = read.Integer("KIND");
  const int32_t port = read.Integer("PORT");
  const int32_t rate = read.Integer("RATE");
  const int32_t timeOut = read.Integer("TOUT");
  const int32_t given = read.Integer("PSWD");
  std::string host = read.Text("HOST");
  const int32_t password = given == 0 ? FRAdminPassword() : given;

  std::unique_ptr<TKxDeviceAccessServerCustom> access;
  try {
    access = std::make_unique<TKxDeviceAccessServerLocal>("");
  } catch (const Exception& e) {
    throw EScript(std::string(kFRConnectPrefix) + e.Message);
  }
  // A failure frees the access (and with it the driver and its control) on the way out.
  try {
    access->RunAndFree(std::make_unique<TFRDC_SelectKind>(static_cast<uint8_t>(kind & 0xFF)),
                       "Выбор типа фискального аппарата."_cp);
    access->RunAndFree(
        std::make_unique<TFRDC_Connect>(port, rate, timeOut, std::move(host)),
        Format("Установка параметров связи с фискальным регистратором: port=%d, rate=%d, timeout=%d"_cp,
               {port, rate, timeOut}));
    TFRDC_SetPassword setPassword(password);
    access->RunSecret(setPassword, "Установка пароля доступа"_cp);
  } catch (const EScript&) {
    throw;
  } catch (const Exception& e) {
    // The driver's own error (an unknown kind, a control that cannot be made) reaches the script as it is.
    throw EScript(e.Message);
  }
  return NewFRAtomValue(std::make_unique<TAtomObjectRefFR>(std::move(access)));
}

// ---- the device functions ----

TFR_CustomDeviceFunction::TFR_CustomDeviceFunction(TFRFunction function) : function_(function) {
  DeclareFRFunction(*this, function);
}

void TFR_CustomDeviceFunction::GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) {
  if (!FRParamPhys(function_, name, phys)) SetPhysUnknown(phys);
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

TKxDeviceAccessServerCustom& TFR_CustomDeviceFunction::DeviceOf(TContext* context, TParams* params,
                                                                TValueRef& holder) {
  holder.reset(TParams::EvalParam(params, "DEVICE", context));
  const TAtomValue* atom = AtomOfValue(holder.get());
  TKxDeviceAccessServerCustom* access = nullptr;
  if (atom != nullptr && atom->InheritsFrom(TAtomObjectRefFR::Class))
    access = static_cast<const TAtomObjectRefFR*>(atom)->Access();
  if (access == nullptr) Reader(*this, params, context).RaiseBadDevice();
  return *access;
}

namespace {

// The functions that run one command and answer true (a refusal has raised).
template <TFRFunction Function, class Command>
class TFR_CommandFunction : public TFR_CustomDeviceFunction {
 public:
  TFR_CommandFunction() : TFR_CustomDeviceFunction(Function) {}

 protected:
  // The description a refusal names.
  virtual std::string_view CommandDescription() const = 0;
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    return NewFRLogicValue(access.RunAndFree(std::make_unique<Command>(), CommandDescription()) == 0);
  }
};

class TFD_FRFastCheck : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRFastCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FRFastCheck() : TFR_CustomDeviceFunction(frFastCheck) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    const TFRParamReader read = Reader(*this, params, context);
    std::string goods = read.Text("TOVAR");
    const std::string lines[] = {read.Text("STR1"), read.Text("STR2"), read.Text("STR3")};
    const TFRMoney price = read.Money("PRICE");
    const double quantity = read.Double("QUANTITY");
    const TFRMoney summ = read.Money("SUMM");
    const int32_t department = read.Integer("DEPARTMENT");
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);

    // A failure stops here; a receipt already opened stays open (the script may cancel it).
    access.RunAndFree(std::make_unique<TFRDC_CHEQUEOPEN>(), "Открыть чек."_cp);
    access.RunAndFree(
        std::make_unique<TFRDC_SALE>(department, price, quantity, summ, std::move(goods), 0, 0, 0, 0),
        "Продажа."_cp);
    // The extra lines go on both tapes; a line the registrar refuses is left out.
    for (const std::string& line : lines)
      if (!line.empty()) access.RunAndFree(std::make_unique<TFRDC_PRINTSTRING>(line, true, true), {});
    TFRDC_CHEQUECLOSE close;
    access.Run(close, "Закрытие чека."_cp);
    return NewFRReceiptList(close.DocumentNumber, close.KPKNumber, close.KPKDocumentResult, close.KPKDate,
                            close.KPKTime, close.EKLZNumber);
  }
};

class TFD_FRWorkTest : public TFR_CommandFunction<frWorkTest, TFRDC_WorkTest> {
  KX_CLASS(TFD_FRWorkTest, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Проверка связи с устройством."_cp; }
};

// GETDATE and GETTIME: the date and time the control holds; nothing is asked of the registrar.
class TFD_FRGetDate : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRGetDate, TFR_CustomDeviceFunction)

 public:
  TFD_FRGetDate() : TFR_CustomDeviceFunction(frGetDate) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_GetDateTime command;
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
    TFRDC_GetDateTime command;
    access.Run(command, {});
    return NewFRTimeValue(command.Time);
  }
};

class TFD_FRContinue : public TFR_CommandFunction<frContinue, TFRDC_ContinuePrint> {
  KX_CLASS(TFD_FRContinue, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Продолжить печать."_cp; }
};

class TFD_FRSmenaRep : public TFR_CommandFunction<frSmenaRep, TFRDC_SmenaRep> {
  KX_CLASS(TFD_FRSmenaRep, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Сменный отчет без гашения."_cp; }
};

class TFD_FRSmenaRepWithGashenie : public TFR_CommandFunction<frSmenaRepWithGashenie, TFRDC_SMENAREPWITHGASHENIE> {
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
    TFRDC_ModeInfo command;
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
    TFRDC_ModeInfo command;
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
    TFRDC_CancelCheck command;
    access.Run(command, "Аннулирование чека."_cp);
    return NewFRCancelList(command.ResultCode, command.ResultText);
  }
};

class TFD_FROpenCheck : public TFR_CommandFunction<frOpenCheck, TFRDC_CHEQUEOPEN> {
  KX_CLASS(TFD_FROpenCheck, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Открыть чек."_cp; }
};

class TFD_FRAdminCancelCheck : public TFR_CommandFunction<frAdminCancelCheck, TFRDC_SysAdminCancelCheck> {
  KX_CLASS(TFD_FRAdminCancelCheck, TFR_CustomDeviceFunction)

 protected:
  std::string_view CommandDescription() const override { return "Аннулирование чека."_cp; }
};

std::unique_ptr<TFuncUnitCustom> MakeFRUnit() {
  return std::make_unique<TFuncUnitFR>();
}

}  // namespace

void TFuncUnitFR::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_FRFastCheck, TFD_FRWorkTest, TFD_CreateFRObjectName, TFD_FRGetDate, TFD_FRGetTime,
                      TFD_FRContinue, TFD_FRSmenaRep, TFD_FRSmenaRepWithGashenie, TFD_FRModeInfo,
                      TFD_FRModeInfoEx, TFD_FRCancelCheck, TFD_FROpenCheck, TFD_FRAdminCancelCheck>(context);
}

// ---- start and end ----

void StartFRScriptUnit() {
  gFRUnitLog = std::make_unique<TSysLog>(std::string(kFRUnitChannel));
  RegisterIgnoredException<EScriptFR>();
  RegisterScriptUnitFactory(kFRUnitName, &MakeFRUnit);
}

void EndFRScriptUnit() {
  RegisterScriptUnitFactory(kFRUnitName, nullptr);
  gFRUnitLog.reset();
}

}  // namespace kx
