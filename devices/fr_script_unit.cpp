/*
 * Implements the script unit that drives a registrar attached to this computer. CREATE builds a
 * local access, gives it the kind, the connection settings and the password in that order, and
 * returns an atom owning the access. FASTCHECK takes that atom back and runs open, sale, extra
 * lines and close as one sequence, while the simpler functions come from templates fed with
 * TFRUnitTypes. StartFRScriptUnit makes the unit available to scripts and EndFRScriptUnit
 * withdraws it.
 */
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

// constinit makes this record constant data, ready before any run-time initializer could need it.
// Its name is the one SetFRKindPhys declares for DEVICE parameters, and the two must agree.
constinit const TAtomClass TAtomObjectRefFR::Class{kFRDeviceAtomName,
                                                   &TAtomObjectRef::Class,
                                                   &NewAtomOf<TAtomObjectRefFR>,
                                                   &CanParseAnyText,
                                                   false,
                                                   0,
                                                   nullptr};

// ---- the administrator password ----

namespace {

// Atomic, so that setting it while a CREATE reads it on another thread is no data race.
std::atomic<int32_t> gAdminPassword{kFRDefaultAdminPassword};
std::unique_ptr<TSysLog> gFRUnitLog;

}  // namespace

void SetFRAdminPassword(int32_t password) {
  // A refused value leaves the previous password in force. 0 cannot be a setting, because in
  // CREATE it means "use the setting".
  if (password >= 1) gAdminPassword = password;
}

int32_t FRAdminPassword() {
  return gAdminPassword;
}

// ---- CREATE ----

TValue* TFD_CreateFRObjectName::Execute(TContext* context, TParams* params) {
  // All parameters are read before the access is made, so a bad one raises its error with nothing
  // created or sent.
  const TFRParamReader read(kFRUnitName, *this, params, context);
  const int32_t kind = read.Integer("KIND");
  const int32_t port = read.Integer("PORT");
  const int32_t rate = read.Integer("RATE");
  const int32_t timeOut = read.Integer("TOUT");
  const int32_t given = read.Integer("PSWD");
  std::string host = read.Text("HOST");
  const int32_t password = given == 0 ? FRAdminPassword() : given;

  std::unique_ptr<TKxDeviceAccessServerCustom> access;
  try {
    // Only a failure to build the access gets the connection prefix; errors of the commands below
    // keep their own message.
    access = std::make_unique<TKxDeviceAccessServerLocal>("");
  } catch (const Exception& e) {
    throw EScript(std::string(kFRConnectPrefix) + e.Message);
  }
  // A failure frees the access (and with it the driver and its control) on the way out.
  try {
    // The kind goes first because the driver refuses other commands until an adapter is chosen.
    // KIND is cut to its low byte.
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

namespace {

struct TFRUnitTypes {
  using Access = TKxDeviceAccessServerCustom;
  using Error = EScriptFR;
  using DeviceObject = TAtomObjectRefFR;
  static constexpr std::string_view Name = kFRUnitName;
  using WorkTest = TFRDC_WorkTest;
  // The date and time the control holds; nothing is asked of the registrar.
  using GetDateTime = TFRDC_GetDateTime;
  using ContinuePrint = TFRDC_ContinuePrint;
  using SmenaRep = TFRDC_SmenaRep;
  using SmenaRepWithGashenie = TFRDC_SMENAREPWITHGASHENIE;
  using ModeInfo = TFRDC_ModeInfo;
  using CancelCheck = TFRDC_CancelCheck;
  using ChequeOpen = TFRDC_CHEQUEOPEN;
  using SysAdminCancelCheck = TFRDC_SysAdminCancelCheck;
};

class TFD_FRFastCheck : public TFRDeviceFunction<TFRUnitTypes> {
  KX_CLASS(TFD_FRFastCheck, TFRDeviceFunction<TFRUnitTypes>)

 public:
  TFD_FRFastCheck() : TFRDeviceFunction(frFastCheck) {}

 protected:
  TValue* DoExecute(TContext* context, TParams* params) override {
    // Everything except DEVICE is read before the registrar is touched, so a bad price cannot
    // leave a receipt half printed.
    const TFRParamReader read = Reader(context, params);
    std::string goods = read.Text("TOVAR");
    const std::string lines[] = {read.Text("STR1"), read.Text("STR2"), read.Text("STR3")};
    const TFRMoney price = read.Money("PRICE");
    const double quantity = read.Double("QUANTITY");
    const TFRMoney summ = read.Money("SUMM");
    const int32_t department = read.Integer("DEPARTMENT");
    // Holds the evaluated DEVICE value until the function ends, so the device object stays alive
    // while access is in use.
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
    // The close command lives on the stack and goes through Run, because its filled fields are
    // still needed for the result list.
    TFRDC_CHEQUECLOSE close;
    access.Run(close, "Закрытие чека."_cp);
    return NewFRReceiptList(close.DocumentNumber, close.KPKNumber, close.KPKDocumentResult, close.KPKDate,
                            close.KPKTime, close.EKLZNumber);
  }
};

std::unique_ptr<TFuncUnitCustom> MakeFRUnit() {
  return std::make_unique<TFuncUnitFR>();
}

}  // namespace

void TFuncUnitFR::RegisterFunctions(TContext* context) {
  RegisterFRUnitFunctions<TFRUnitTypes, TFD_FRFastCheck, TFD_CreateFRObjectName>(context);
}

// ---- start and end ----

void StartFRScriptUnit() {
  gFRUnitLog = std::make_unique<TSysLog>(std::string(kFRUnitChannel));
  RegisterIgnoredException<EScriptFR>();
  // The factory comes last, when the log and the ignored exception are in place; EndFRScriptUnit
  // removes it before freeing the log.
  RegisterScriptUnitFactory(kFRUnitName, &MakeFRUnit);
}

void EndFRScriptUnit() {
  RegisterScriptUnitFactory(kFRUnitName, nullptr);
  gFRUnitLog.reset();
}

}  // namespace kx
