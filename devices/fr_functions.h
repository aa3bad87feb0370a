#pragma once
// What the two registrar script units share: the table of their thirteen functions (names, parameters
// with their declared kinds, results, help texts, in registration order), the reader of their parameters
// and the builders of their results. The unit "FR" (devices/fr_script_unit.h) runs the functions on a
// registrar of this computer, the unit "SHTRIHMFRK" (devices/shtrih_script_unit.h) through a device
// command server; a script written for one runs on the other.
//
// Parameters: numbers are read as floats and cut towards zero where an integer is needed, an absent
// number is 0 and an absent text empty; money is in roubles with up to four decimals, taken as a count of
// 1/10000 rouble rounded half to even. A number parameter that is not a number (a text is taken when it
// reads wholly as a decimal number) and a number outside the range of its field are script errors naming
// the unit, the function and the parameter.
//
// The table is constant; everything here may be used from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/registrar.h"
#include "platform/codepage.h"
#include "script_runtime/script_functions.h"

namespace kx {

// The class name both units' device objects bear (each unit has a class of its own of that name).
inline constexpr std::string_view kFRDeviceAtomName = "TAtomObjectRefFR";

// Our texts of a bad parameter: the unit, the function, then the parameter.
inline constexpr std::string_view kFRBadDeviceFmt =
    "Функция %s::%s: параметр DEVICE не содержит объект доступа к фискальному регистратору"_cp;
inline constexpr std::string_view kFRBadNumberFmt = "Функция %s::%s: параметр %s не является числом"_cp;
inline constexpr std::string_view kFRBadTextFmt = "Функция %s::%s: параметр %s не является текстом"_cp;
inline constexpr std::string_view kFRNumberRangeFmt =
    "Функция %s::%s: значение параметра %s вне допустимого диапазона"_cp;
inline constexpr std::string_view kFRConnectPrefix = "Подключение к фискальному регистратору: "_cp;

// The declared kind of a parameter or a result.
enum class TFRKind : uint8_t { Unknown, Device, Number, Text, Logic, Date, Time, ValueList };

struct TFRParamRow {
  std::string_view Name;
  TFRKind Kind;
};

struct TFRFunctionRow {
  std::string_view Name;
  std::string_view Help;
  std::vector<TFRParamRow> Params;  // DEVICE first for the functions on a device object
  TFRKind Result;
};

// The rows in registration order.
enum TFRFunction : uint8_t {
  frFastCheck,
  frWorkTest,
  frCreate,
  frGetDate,
  frGetTime,
  frContinue,
  frSmenaRep,
  frSmenaRepWithGashenie,
  frModeInfo,
  frModeInfoEx,
  frCancelCheck,
  frOpenCheck,
  frAdminCancelCheck,
  frFunctionCount
};

const TFRFunctionRow& FRFunctionRow(TFRFunction function);
// Declares the declaration as the row gives it, the extra parameters after the row's.
void DeclareFRFunction(TFunctionDecl& declaration, TFRFunction function,
                       std::initializer_list<std::string_view> extra = {});
void SetFRKindPhys(TFRKind kind, TValuePhys& phys);
// The declared kind of the row's parameter of that name; false (phys untouched) for a name not in the row.
bool FRParamPhys(TFRFunction function, std::string_view name, TValuePhys& phys);
void FRResultPhys(TFRFunction function, TValuePhys& phys);

// The parameters of one call of a unit's function.
class TFRParamReader {
 public:
  TFRParamReader(std::string_view unit, const TFunctionDecl& function, TParams* params, TContext* context)
      : unit_(unit), function_(function), params_(params), context_(context) {}

  long double Number(std::string_view name) const;
  // Cut towards zero; outside the signed 32-bit range the range error.
  int32_t Integer(std::string_view name) const;
  // Roubles as money.
  TFRMoney Money(std::string_view name) const;
  double Double(std::string_view name) const;
  // Any atom's text; a list is an error.
  std::string Text(std::string_view name) const;
  // Raises the bad-device error of the function.
  [[noreturn]] void RaiseBadDevice() const;

 private:
  [[noreturn]] void Raise(std::string_view format, std::string_view name) const;
  std::string_view unit_;
  const TFunctionDecl& function_;
  TParams* params_;
  TContext* context_;
};

// Results.
TValue* NewFRLogicValue(bool value);
TValue* NewFRAtomValue(std::unique_ptr<TAtomValue> atom);
TValue* NewFRDateValue(double date);
TValue* NewFRTimeValue(double time);
// FASTCHECK's list: document number, KPK number, KPK sum (money as roubles), date, time, EKLZ number.
TValue* NewFRReceiptList(int32_t documentNumber, int32_t kpkNumber, TFRMoney kpkResult, double kpkDate,
                         double kpkTime, const std::string& eklzNumber);
// CANCELCHECK's list: succeeded, result code, result text.
TValue* NewFRCancelList(int32_t resultCode, const std::string& resultText);

}  // namespace kx
