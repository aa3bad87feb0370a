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

// ---- parameters ----

namespace {

[[noreturn]] void RaiseParamError(std::string_view format, std::string_view function, std::string_view name) {
  throw EScript(Format(format, {function, name}));
}

// A decimal number written in a text ("12", "-3.5", "12,5"), the whole text and nothing else.
bool ReadDecimalText(std::string_view text, long double& out) {
  std::string plain(text);
  for (char& c : plain)
    if (c == ',') c = '.';
  if (plain.empty() || plain.size() > 64) return false;
  const char* first = plain.data();
  if (*first == '+') ++first;
  // Only digits, one point and a leading minus: no exponent, no "inf" or "nan".
  for (const char* p = first; p != plain.data() + plain.size(); ++p)
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || (*p == '-' && p == plain.data())))
      return false;
  double value = 0;
  const auto [end, error] = std::from_chars(first, plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size()) return false;
  out = value;
  return true;
}

// The named parameter as a number: 0 when absent; a float atom's value; a text that reads wholly as a
// decimal number. Anything else is the bad-number error of the function and parameter.
long double ParamNumber(const TFunctionDecl& function, TParams* params, TContext* context,
                        std::string_view name) {
  TValueRef value(TParams::EvalParam(params, name, context));
  if (!value) return 0;
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr) RaiseParamError(kFRBadNumberFmt, function.Name(), name);
  const TAtomValue* atom = atomValue->GetAtom();
  if (atom == nullptr) return 0;
  long double number = 0;
  if (atom->InheritsFrom(TAtomFloat::Class))
    number = atom->AsFloat();
  else if (!atom->InheritsFrom(TAtomString::Class) || !ReadDecimalText(atom->GetText(), number))
    RaiseParamError(kFRBadNumberFmt, function.Name(), name);
  if (!std::isfinite(number)) RaiseParamError(kFRNumberRangeFmt, function.Name(), name);
  return number;
}

// The number cut towards zero; outside the signed 32-bit range it is the range error.
int32_t ParamInteger(const TFunctionDecl& function, TParams* params, TContext* context,
                     std::string_view name) {
  const long double number = std::trunc(ParamNumber(function, params, context, name));
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    RaiseParamError(kFRNumberRangeFmt, function.Name(), name);
  return static_cast<int32_t>(number);
}

// Roubles as money: times 10000, rounded to the nearest count, halves to the even one.
TFRMoney ParamMoney(const TFunctionDecl& function, TParams* params, TContext* context,
                    std::string_view name) {
  const long double units = ParamNumber(function, params, context, name) * 10000.0L;
  if (!(std::fabs(units) < 9.0e18L)) RaiseParamError(kFRNumberRangeFmt, function.Name(), name);
  return static_cast<TFRMoney>(std::llrint(units));
}

double ParamDouble(const TFunctionDecl& function, TParams* params, TContext* context, std::string_view name) {
  const long double number = ParamNumber(function, params, context, name);
  if (!(std::fabs(number) <= std::numeric_limits<double>::max()))
    RaiseParamError(kFRNumberRangeFmt, function.Name(), name);
  return static_cast<double>(number);
}

// The named parameter as a text: empty when absent; any atom's text; a list is an error.
std::string ParamText(const TFunctionDecl& function, TParams* params, TContext* context,
                      std::string_view name) {
  TValueRef value(TParams::EvalParam(params, name, context));
  if (!value) return {};
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr)
    RaiseParamError("Функция FR::%s: параметр %s не является текстом"_cp, function.Name(), name);
  const TAtomValue* atom = atomValue->GetAtom();
  return atom ? atom->GetText() : std::string();
}

void SetDevicePhys(TValuePhys& phys) {
  SetValuePhys(phys, vpAtom, kFRDeviceAtomName);
}
void SetDatePhys(TValuePhys& phys) {
  SetValuePhys(phys, vpAtom, TAtomDate::StaticClass().Name());
}
void SetTimePhys(TValuePhys& phys) {
  SetValuePhys(phys, vpAtom, TAtomTime::StaticClass().Name());
}
void SetValueListPhys(TValuePhys& phys) {
  SetValuePhys(phys, vpList, TAtomValue::StaticClass().Name());
}

TValue* NewAtomValue(std::unique_ptr<TAtomValue> atom) {
  return new TValueAtom(std::move(atom));
}
TValue* NewLogicValue(bool value) {
  return NewAtomValue(TAtomLogic::CreateValue(value));
}

// A new list of the atoms' values, in order.
template <class... Atoms>
TValue* NewAtomList(Atoms... atoms) {
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.get());
  (items->Add(NewAtomValue(std::move(atoms))), ...);
  return list.release();
}

}  // namespace

// ---- CREATE ----

TFD_CreateFRObjectName::TFD_CreateFRObjectName() {
  Declare("CREATE", "Создать объект доступа к регистратору."_cp,
          {"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"});
}

void TFD_CreateFRObjectName::GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) {
  if (name == "KIND")
    SetFloatPhys(phys);
  else
    SetPhysUnknown(phys);
}

void TFD_CreateFRObjectName::GetResultPhys(TContext*, TParams*, TValuePhys& phys) {
  SetDevicePhys(phys);
}

TValue* TFD_CreateFRObjectName::Execute(TContext* context, TParams* params) {
  const int32_t kind = ParamInteger(*this, params, context, "KIND");
  const int32_t port = ParamInteger(*this, params, context, "PORT");
  const int32_t rate = ParamInteger(*this, params, context, "RATE");
  const int32_t timeOut = ParamInteger(*this, params, context, "TOUT");
  const int32_t given = ParamInteger(*this, params, context, "PSWD");
  std::string host = ParamText(*this, params, context, "HOST");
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
  return NewAtomValue(std::make_unique<TAtomObjectRefFR>(std::move(access)));
}

// ---- the device functions ----

void TFR_CustomDeviceFunction::DeclareDevice(std::string_view name, std::string_view help,
                                             std::initializer_list<std::string_view> own) {
  Declare(name, help, {"DEVICE"});
  for (std::string_view parameter : own) AddParamName(parameter);
}

void TFR_CustomDeviceFunction::GetParamPhys(int32_t index, std::string_view name, TValuePhys& phys) {
  if (name == "DEVICE")
    SetDevicePhys(phys);
  else
    GetOwnParamPhys(index, name, phys);
}

void TFR_CustomDeviceFunction::GetOwnParamPhys(int32_t, std::string_view, TValuePhys& phys) {
  SetPhysUnknown(phys);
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
  if (access == nullptr) throw EScript(Format(kFRBadDeviceFmt, {Name()}));
  return *access;
}

namespace {

// The functions that run one command and answer true (a refusal has raised).
class TFR_CommandFunction : public TFR_CustomDeviceFunction {
  KX_CLASS(TFR_CommandFunction, TFR_CustomDeviceFunction)

 public:
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }

 protected:
  // The command and the description its refusal names.
  virtual std::unique_ptr<TFRDriverCommand> NewCommand() const = 0;
  virtual std::string_view CommandDescription() const = 0;
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    return NewLogicValue(access.RunAndFree(NewCommand(), CommandDescription()) == 0);
  }
};

class TFD_FRFastCheck : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRFastCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FRFastCheck() {
    DeclareDevice(
        "FASTCHECK",
        "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - "
        "Сквозной номер документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber"_cp,
        {"PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR", "STR1", "STR2", "STR3"});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }

 protected:
  void GetOwnParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "PRICE" || name == "QUANTITY" || name == "SUMM" || name == "DEPARTMENT")
      SetFloatPhys(phys);
    else
      SetStringPhys(phys);
  }
  TValue* DoExecute(TContext* context, TParams* params) override {
    std::string goods = ParamText(*this, params, context, "TOVAR");
    const std::string lines[] = {ParamText(*this, params, context, "STR1"),
                                 ParamText(*this, params, context, "STR2"),
                                 ParamText(*this, params, context, "STR3")};
    const TFRMoney price = ParamMoney(*this, params, context, "PRICE");
    const double quantity = ParamDouble(*this, params, context, "QUANTITY");
    const TFRMoney summ = ParamMoney(*this, params, context, "SUMM");
    const int32_t department = ParamInteger(*this, params, context, "DEPARTMENT");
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
    return NewAtomList(
        TAtomFloat::CreateValue(close.DocumentNumber), TAtomFloat::CreateValue(close.KPKNumber),
        TAtomFloat::CreateValue(static_cast<long double>(close.KPKDocumentResult) / 10000.0L),
        TAtomDate::CreateValue(DateTimeToDayNumber(close.KPKDate)),
        TAtomTime::CreateValue(DateTimeToSeconds(close.KPKTime)), TAtomString::CreateValue(close.EKLZNumber));
  }
};

class TFD_FRWorkTest : public TFR_CommandFunction {
  KX_CLASS(TFD_FRWorkTest, TFR_CommandFunction)

 public:
  TFD_FRWorkTest() {
    DeclareDevice("WORKTEST",
                  "Проверка работоспособности. Если устройство не готово, то генерируется исключение."_cp,
                  {});
  }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override { return std::make_unique<TFRDC_WorkTest>(); }
  std::string_view CommandDescription() const override { return "Проверка связи с устройством."_cp; }
};

// GETDATE and GETTIME: the date and time the control holds; nothing is asked of the registrar.
class TFD_FRGetDate : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRGetDate, TFR_CustomDeviceFunction)

 public:
  TFD_FRGetDate() { DeclareDevice("GETDATE", "Дата"_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetDatePhys(phys); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_GetDateTime command;
    access.Run(command, {});
    return NewAtomValue(TAtomDate::CreateValue(DateTimeToDayNumber(command.Date)));
  }
};

class TFD_FRGetTime : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRGetTime, TFR_CustomDeviceFunction)

 public:
  TFD_FRGetTime() { DeclareDevice("GETTIME", "Время"_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetTimePhys(phys); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_GetDateTime command;
    access.Run(command, {});
    return NewAtomValue(TAtomTime::CreateValue(DateTimeToSeconds(command.Time)));
  }
};

class TFD_FRContinue : public TFR_CommandFunction {
  KX_CLASS(TFD_FRContinue, TFR_CommandFunction)

 public:
  TFD_FRContinue() { DeclareDevice("CONTINUE", "Продолжить печать. Иначе генерится исключение."_cp, {}); }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override {
    return std::make_unique<TFRDC_ContinuePrint>();
  }
  std::string_view CommandDescription() const override { return "Продолжить печать."_cp; }
};

class TFD_FRSmenaRep : public TFR_CommandFunction {
  KX_CLASS(TFD_FRSmenaRep, TFR_CommandFunction)

 public:
  TFD_FRSmenaRep() {
    DeclareDevice("SMENAREP", "Сменный отчет без гашения. Если не выполнился, то генерится исключение."_cp,
                  {});
  }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override { return std::make_unique<TFRDC_SmenaRep>(); }
  std::string_view CommandDescription() const override { return "Сменный отчет без гашения."_cp; }
};

class TFD_FRSmenaRepWithGashenie : public TFR_CommandFunction {
  KX_CLASS(TFD_FRSmenaRepWithGashenie, TFR_CommandFunction)

 public:
  TFD_FRSmenaRepWithGashenie() {
    DeclareDevice("SMENAREPWITHGASHENIE",
                  "Сменный отчет с гашением. Если не выполнился, то генерится исключение."_cp, {});
  }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override {
    return std::make_unique<TFRDC_SMENAREPWITHGASHENIE>();
  }
  std::string_view CommandDescription() const override { return "Сменный отчет с гашением."_cp; }
};

class TFD_FRModeInfo : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRModeInfo, TFR_CustomDeviceFunction)

 public:
  TFD_FRModeInfo() { DeclareDevice("MODEINFO", "Описание текущего состояния (режима)."_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_ModeInfo command;
    access.Run(command, {});
    return NewAtomValue(TAtomString::CreateValue(command.Info));
  }
};

class TFD_FRModeInfoEx : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRModeInfoEx, TFR_CustomDeviceFunction)

 public:
  TFD_FRModeInfoEx() { DeclareDevice("MODEINFOEX", "Полное описание текущего состояния (режима)."_cp, {}); }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_ModeInfo command;
    access.Run(command, "Получение полной информации о текущем состоянии."_cp);
    return NewAtomValue(TAtomString::CreateValue(command.InfoFull));
  }
};

class TFD_FRCancelCheck : public TFR_CustomDeviceFunction {
  KX_CLASS(TFD_FRCancelCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FRCancelCheck() {
    DeclareDevice(
        "CANCELCHECK",
        "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, "
        "1 - код результата, 2 - расшифровка кода результата."_cp,
        {});
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetValueListPhys(phys); }

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    TValueRef device;
    TKxDeviceAccessServerCustom& access = DeviceOf(context, params, device);
    TFRDC_CancelCheck command;
    access.Run(command, "Аннулирование чека."_cp);
    return NewAtomList(TAtomLogic::CreateValue(command.Succeeded()),
                       TAtomFloat::CreateValue(command.ResultCode),
                       TAtomString::CreateValue(command.ResultText));
  }
};

class TFD_FROpenCheck : public TFR_CommandFunction {
  KX_CLASS(TFD_FROpenCheck, TFR_CommandFunction)

 public:
  TFD_FROpenCheck() { DeclareDevice("OPENCHECK", "Открыть чек."_cp, {}); }
  // Declared as a text; the value is a logic atom.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override {
    return std::make_unique<TFRDC_CHEQUEOPEN>();
  }
  std::string_view CommandDescription() const override { return "Открыть чек."_cp; }
};

class TFD_FRAdminCancelCheck : public TFR_CommandFunction {
  KX_CLASS(TFD_FRAdminCancelCheck, TFR_CommandFunction)

 public:
  TFD_FRAdminCancelCheck() {
    DeclareDevice("ADMINCANCELCHECK", "Аннулировать чек. Предназначено для отмены незакрытого чека."_cp, {});
  }
  // Declared as a list; the value is a logic atom.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetValueListPhys(phys); }

 protected:
  std::unique_ptr<TFRDriverCommand> NewCommand() const override {
    return std::make_unique<TFRDC_SysAdminCancelCheck>();
  }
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
