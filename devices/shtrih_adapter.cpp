/*
 * Carries out registrar commands on the driver control and converts their fields to and from
 * numbered records. LoadParams and SaveParams of a command are mirror images: they must agree on
 * each field's number and type. To run a command, DoExecute obtains the control, Run recognises
 * the command's class, writes properties, calls a method and stores results back in the command,
 * and DoExecute then adds the control's text. The control is shared by all commands and keeps
 * property values between them, so a value one command sets can reach the next unless it is
 * overwritten or cleared. StartKxShtrihMFrkAdapterUnit registers the adapter and the command
 * classes.
 */
#include "devices/shtrih_adapter.h"

#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "devices/fr_date_text.h"
#include "devices/registrar_status.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/ini_file.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "platform/registrar_driver.h"

namespace kx {

using namespace platform;

namespace {

// Null before the unit starts and after it ends, so test it before each use.
std::unique_ptr<TSysLog> gShtrihLog;

// Being noreturn, it lets the readers below go on as if the value were good once their check has
// passed.
[[noreturn]] void RaiseDamagedField(uint32_t field, std::string_view what) {
  RaiseKxError(std::string(kDamagedCommandRecord) + Format("поле %d: %s"_cp, {int32_t(field), what}));
}

// An absent field reads as 0, but a present cell of another type raises: an integer cell is not
// converted.
double WireReadFloat(const TObjMaker& record, uint32_t field) {
  const TCell* cell = record.GetCell(field);
  if (cell == nullptr) return 0;
  if (GetCellType(cell) != CELL_FLOAT) RaiseDamagedField(field, "ожидается число"_cp);
  return static_cast<double>(ReadFloatCell(cell, 0));
}

// Money travels as a float in roubles.
void WireWriteMoney(TObjMaker& record, uint32_t field, TFRMoney money) {
  // 12500 units go out as 1.25.
  record.SetFloat(field, static_cast<double>(money) / 10000.0);
}

// Rounds rather than truncates, since a product such as 1.25 * 10000 may in general fall just
// beside a whole number. The limit, a little under the int64_t maximum, is checked first because
// llround has no defined value outside its range; NaN and infinity are refused too. An absent
// field gives 0.
TFRMoney WireReadMoney(const TObjMaker& record, uint32_t field) {
  const double units = WireReadFloat(record, field) * 10000.0;
  if (!std::isfinite(units) || std::fabs(units) >= 9.2e18) RaiseDamagedField(field, "сумма вне пределов"_cp);
  return std::llround(units);
}

// Dates and times travel as text, so a reader gets back only what the text shows.
void WireWriteDate(TObjMaker& record, uint32_t field, double value) { record.SetStr(field, FRShortDateText(value)); }
void WireWriteTime(TObjMaker& record, uint32_t field, double value) { record.SetStr(field, FRLongTimeText(value)); }

// A date or a time text as a date-time value; an empty text reads as 0.
double WireReadDateTime(const TObjMaker& record, uint32_t field) {
  const std::string text = record.GetStr(field);
  if (text.empty()) return 0;
  // Only a non-empty text that cannot be parsed raises; the raise does not return, so the
  // dereference below has a value.
  const std::optional<double> value = ParseFRDateTimeText(text);
  if (!value) RaiseDamagedField(field, "неверная дата или время"_cp);
  return *value;
}

}  // namespace

namespace kxa {

// The field numbers are the record format: renumbering one breaks exchange with records written
// earlier or by the other side.
void TFRDC_PRINTSTRING::LoadParams(const TObjMaker& r) {
  Str = r.GetStr(1);
  UseReceiptRibbon = r.GetBool(2);
  UseJournalRibbon = r.GetBool(3);
}
void TFRDC_PRINTSTRING::SaveParams(TObjMaker& r) const {
  r.SetStr(1, Str);
  r.SetBool(2, UseReceiptRibbon);
  r.SetBool(3, UseJournalRibbon);
}

// Fields are assigned as they are read. If the date in field 4 is damaged, the exception leaves
// the first three already replaced.
void TFRDC_CHEQUECLOSE::LoadParams(const TObjMaker& r) {
  DocumentNumber = r.GetInt(1);
  KPKNumber = r.GetInt(2);
  KPKDocumentResult = WireReadMoney(r, 3);
  KPKDate = WireReadDateTime(r, 4);
  KPKTime = WireReadDateTime(r, 5);
  EKLZNumber = r.GetStr(6);
}
void TFRDC_CHEQUECLOSE::SaveParams(TObjMaker& r) const {
  r.SetInt(1, DocumentNumber);
  r.SetInt(2, KPKNumber);
  WireWriteMoney(r, 3, KPKDocumentResult);
  WireWriteDate(r, 4, KPKDate);
  WireWriteTime(r, 5, KPKTime);
  r.SetStr(6, EKLZNumber);
}

// Price and sum are converted from roubles to units, while the quantity stays a plain number: a
// price of 12.5 becomes 125000, a quantity of 12.5 stays 12.5.
void TFRDC_SALE::LoadParams(const TObjMaker& r) {
  Price = WireReadMoney(r, 1);
  Quantity = WireReadFloat(r, 2);
  Department = r.GetInt(3);
  Str = r.GetStr(4);
  Summ = WireReadMoney(r, 5);
  Tax1 = r.GetInt(6);
  Tax2 = r.GetInt(7);
  Tax3 = r.GetInt(8);
  Tax4 = r.GetInt(9);
}
void TFRDC_SALE::SaveParams(TObjMaker& r) const {
  WireWriteMoney(r, 1, Price);
  r.SetFloat(2, Quantity);
  r.SetInt(3, Department);
  r.SetStr(4, Str);
  WireWriteMoney(r, 5, Summ);
  r.SetInt(6, Tax1);
  r.SetInt(7, Tax2);
  r.SetInt(8, Tax3);
  r.SetInt(9, Tax4);
}

// 500 roubles is 500.0 in the record and 5000000 in Summ.
void TFRDC_CashInCome::LoadParams(const TObjMaker& r) { Summ = WireReadMoney(r, 1); }
void TFRDC_CashInCome::SaveParams(TObjMaker& r) const { WireWriteMoney(r, 1, Summ); }

void TFRDC_SetDate::LoadParams(const TObjMaker& r) { Date = WireReadDateTime(r, 1); }
void TFRDC_SetDate::SaveParams(TObjMaker& r) const { WireWriteDate(r, 1, Date); }

void TFRDC_SetTime::LoadParams(const TObjMaker& r) { Time = WireReadDateTime(r, 1); }
void TFRDC_SetTime::SaveParams(TObjMaker& r) const { WireWriteTime(r, 1, Time); }

void TFRDC_PrintDocumentTitle::LoadParams(const TObjMaker& r) {
  DocumentNumber = r.GetInt(1);
  DocumentName = r.GetStr(2);
}
void TFRDC_PrintDocumentTitle::SaveParams(TObjMaker& r) const {
  r.SetInt(1, DocumentNumber);
  r.SetStr(2, DocumentName);
}

// The two tape flags sit in fields 2 and 3, as in TFRDC_PRINTSTRING.
void TFRDC_FeedDocument::LoadParams(const TObjMaker& r) {
  StringQuantity = r.GetInt(1);
  UseReceiptRibbon = r.GetBool(2);
  UseJournalRibbon = r.GetBool(3);
}
void TFRDC_FeedDocument::SaveParams(TObjMaker& r) const {
  r.SetInt(1, StringQuantity);
  r.SetBool(2, UseReceiptRibbon);
  r.SetBool(3, UseJournalRibbon);
}

void TFRDC_PrintBarcode::LoadParams(const TObjMaker& r) { Barcode = r.GetStr(1); }
void TFRDC_PrintBarcode::SaveParams(TObjMaker& r) const { r.SetStr(1, Barcode); }

void TFRDC_SetPassword::LoadParams(const TObjMaker& r) { Password = r.GetInt(1); }
void TFRDC_SetPassword::SaveParams(TObjMaker& r) const { r.SetInt(1, Password); }

// The field is a result: Run fills it, and the record carries it back.
void TFRDC_GetEKLZResultCode::LoadParams(const TObjMaker& r) { EKLZResultCode = r.GetInt(1); }
void TFRDC_GetEKLZResultCode::SaveParams(TObjMaker& r) const { r.SetInt(1, EKLZResultCode); }

void TFRDC_GetDateTime::LoadParams(const TObjMaker& r) {
  Date = WireReadDateTime(r, 1);
  Time = WireReadDateTime(r, 2);
}
void TFRDC_GetDateTime::SaveParams(TObjMaker& r) const {
  WireWriteDate(r, 1, Date);
  WireWriteTime(r, 2, Time);
}

// The order is port, rate, timeout, the same as the first constructor arguments in Configure.
void TFRDC_Connect::LoadParams(const TObjMaker& r) {
  Port = r.GetInt(1);
  Rate = r.GetInt(2);
  TimeOut = r.GetInt(3);
}
void TFRDC_Connect::SaveParams(TObjMaker& r) const {
  r.SetInt(1, Port);
  r.SetInt(2, Rate);
  r.SetInt(3, TimeOut);
}

void TFRDC_ModeInfo::LoadParams(const TObjMaker& r) {
  Info = r.GetStr(1);
  InfoFull = r.GetStr(2);
}
void TFRDC_ModeInfo::SaveParams(TObjMaker& r) const {
  r.SetStr(1, Info);
  r.SetStr(2, InfoFull);
}

// One record serves both directions: fields 1 to 8 describe the sale, 9 to 14 are results of the
// closed receipt, and 15 is the password. There are no tax fields, so Run sends zeros for them.
// The password is read as unsigned here, unlike the signed one of TFRDC_SetPassword.
void TFRDC_Salecheque::LoadParams(const TObjMaker& r) {
  Price = WireReadMoney(r, 1);
  Quantity = WireReadFloat(r, 2);
  Department = r.GetInt(3);
  Tovar = r.GetStr(4);
  Summ = WireReadMoney(r, 5);
  Str1 = r.GetStr(6);
  Str2 = r.GetStr(7);
  Str3 = r.GetStr(8);
  DocumentNumber = r.GetInt(9);
  KPKNumber = r.GetInt(10);
  KPKDocumentResult = WireReadMoney(r, 11);
  KPKDate = WireReadDateTime(r, 12);
  KPKTime = WireReadDateTime(r, 13);
  EKLZNumber = r.GetStr(14);
  Password = r.GetCardinal(15);
}
void TFRDC_Salecheque::SaveParams(TObjMaker& r) const {
  WireWriteMoney(r, 1, Price);
  r.SetFloat(2, Quantity);
  r.SetInt(3, Department);
  r.SetStr(4, Tovar);
  WireWriteMoney(r, 5, Summ);
  r.SetStr(6, Str1);
  r.SetStr(7, Str2);
  r.SetStr(8, Str3);
  r.SetInt(9, DocumentNumber);
  r.SetInt(10, KPKNumber);
  WireWriteMoney(r, 11, KPKDocumentResult);
  WireWriteDate(r, 12, KPKDate);
  WireWriteTime(r, 13, KPKTime);
  r.SetStr(14, EKLZNumber);
  r.SetCardinal(15, Password);
}

}  // namespace kxa

// ---- the adapter ----

namespace {

// A method whose printed line is cleared afterwards, as every printing command leaves it.
int32_t PrintAndClearString(IRegistrarControl& control, int entry) {
  // The code is kept before the string is cleared, and the clearing happens after a refusal too.
  // An exception from the method skips it.
  const int32_t result = control.CallMethod(entry);
  control.SetProperty(kDrvStringForPrinting, std::string());
  return result;
}

// The six results of a closed receipt.
template <class T>
void ReadClosedReceipt(IRegistrarControl& control, T& c) {
  // A template because it needs just these six field names, which TFRDC_CHEQUECLOSE and
  // TFRDC_Salecheque both have. Callers run it even after a refused close, so the values describe
  // a closed receipt only when the code is 0.
  c.KPKDate = GetDrvDouble(control, kDrvDate);
  c.KPKTime = GetDrvDouble(control, kDrvTime);
  c.KPKNumber = GetDrvInt(control, kDrvKPKNumber);
  c.KPKDocumentResult = GetDrvMoney(control, kDrvKPKDocumentResult);
  c.DocumentNumber = GetDrvInt(control, kDrvClosedDocumentNumber);
  c.EKLZNumber = GetDrvText(control, kDrvEKLZNumber);
}

// Gives null for another class. The pointer refers to the caller's own command, so results written
// through it reach the caller.
template <class T>
T* As(TKxAdapterCommand& command) {
  return command.Is<T>() ? static_cast<T*>(&command) : nullptr;
}

}  // namespace

TkxShtrihMFrkAdapter::TkxShtrihMFrkAdapter() = default;
TkxShtrihMFrkAdapter::~TkxShtrihMFrkAdapter() = default;

// The control is made once and then kept. After a failure control_ is still empty, so the next
// call tries again.
IRegistrarControl& TkxShtrihMFrkAdapter::Control() {
  if (!control_) control_ = CreateRegistrarControl();
  if (!control_) RaiseKxError("Не удалось создать драйвер фискального регистратора"_cp);
  return *control_;
}

// Missing settings fall back to port 1, rate 6 and timeout 100. The settings stay in the control,
// and Run connects with them again before later commands.
void TkxShtrihMFrkAdapter::Configure(const TIniFile& config, std::string_view section) {
  ExecuteAndFree(std::make_unique<kxa::TFRDC_Connect>(config.ReadInteger(section, "port", 1),
                                                      config.ReadInteger(section, "rate", 6),
                                                      config.ReadInteger(section, "timeout", 100), ""));
}

std::string TkxShtrihMFrkAdapter::GetModeInfo() { return GetModeLine(Control()); }
// The kx:: prefix is needed: without it the name would find this member, which takes no argument,
// and hide the free function.
std::string TkxShtrihMFrkAdapter::GetStatusText() { return kx::GetStatusText(Control()); }

// The control is obtained outside the try block, because without one there is no text to read.
int32_t TkxShtrihMFrkAdapter::DoExecute(TKxAdapterCommand& command) {
  IRegistrarControl& control = Control();
  int32_t result;
  try {
    result = Run(control, command);
  } catch (const std::exception&) {
    // The control's description goes with the command; the failure goes on.
    try {
      // Reading the text may fail as well. That second failure is only logged, so that the rethrow
      // below passes on the original exception and not this one.
      command.ResultText = GetDrvText(control, kDrvResultText);
    } catch (const std::exception& readError) {
      if (gShtrihLog) gShtrihLog->WriteFmt("Нет описания результата: %s"_cp, {readError.what()});
    }
    throw;
  }
  // Read after Run's last call. Run returns at once when a step before the close is refused, so
  // the text is read before another method is called.
  command.ResultText = GetDrvText(control, kDrvResultText);
  return result;
}

// Returns 0, the control's code, or -1 for a class it does not know. The tests run from top to
// bottom and the first match wins, so a new class derived from a handled one must be tested above
// its base.
int32_t TkxShtrihMFrkAdapter::Run(IRegistrarControl& control, TKxAdapterCommand& command) {
  // Stands before the common connect because the port, rate and timeout must be written first;
  // otherwise the connection would be made with the old settings.
  if (auto* c = As<kxa::TFRDC_Connect>(command)) {
    control.SetProperty(kDrvComNumber, c->Port);
    control.SetProperty(kDrvBaudRate, c->Rate);
    control.SetProperty(kDrvTimeout, c->TimeOut);
    return control.CallMethod(kDrvConnect);
  }
  // Every other command connects first, even those that only read or set a property. A refusal
  // becomes the command's result and nothing further is done.
  const int32_t connected = control.CallMethod(kDrvConnect);
  if (connected != 0) return connected;

  // The connect above was the test itself.
  if (As<kxa::TFRDC_WorkTest>(command)) return 0;
  if (auto* c = As<kxa::TFRDC_Salecheque>(command)) {
    // A password of 0 means "keep the one the control has".
    if (c->Password != 0) control.SetProperty(kDrvPassword, static_cast<int32_t>(c->Password));
    // A whole receipt in one command: open, sale, up to three text lines, close. A refused step
    // before the close returns its code at once and sends no cancel; cancelling the receipt is a
    // separate command, TFRDC_CancelCheck.
    if (int32_t r = control.CallMethod(kDrvOpenReceipt); r != 0) return r;
    // The sum is not worked out from price and quantity; all three go as given, so a price of
    // 125000, a quantity of 2 and a sum of 250000 must already agree.
    control.SetProperty(kDrvSumm1, TDrvMoney{c->Summ});
    control.SetProperty(kDrvPrice, TDrvMoney{c->Price});
    control.SetProperty(kDrvQuantity, c->Quantity);
    control.SetProperty(kDrvDepartment, c->Department);
    // The control may still hold the taxes of an earlier TFRDC_SALE, so they are reset explicitly.
    for (int tax : {kDrvTax1, kDrvTax2, kDrvTax3, kDrvTax4}) control.SetProperty(tax, int32_t(0));
    control.SetProperty(kDrvStringForPrinting, c->Tovar);
    if (int32_t r = PrintAndClearString(control, kDrvSale); r != 0) return r;
    control.SetProperty(kDrvUseReceiptRibbon, true);
    control.SetProperty(kDrvUseJournalRibbon, true);
    // Empty lines are skipped, not printed blank: "A", "", "B" prints two lines.
    for (const std::string* line : {&c->Str1, &c->Str2, &c->Str3}) {
      if (line->empty()) continue;
      control.SetProperty(kDrvStringForPrinting, *line);
      if (int32_t r = control.CallMethod(kDrvPrintString); r != 0) return r;
    }
    // Clears the last line's text once, after the loop, so that it is not left in the control when
    // the receipt is closed.
    control.SetProperty(kDrvStringForPrinting, std::string());
    const int32_t closed = control.CallMethod(kDrvCloseReceipt);
    ReadClosedReceipt(control, *c);
    return closed;
  }
  // Commands without parameters or results need only a method number, so a table replaces a branch
  // for each. The class information is held by reference and must outlive the static table.
  struct TPlainEntry {
    const TClassInfo& Class;
    int Entry;
  };
  static const TPlainEntry kPlain[] = {
      {kxa::TFRDC_Beep::StaticClass(), kDrvBeep},
      {kxa::TFRDC_SmenaRep::StaticClass(), kDrvDailyReportWithoutClearing},
      {kxa::TFRDC_SMENAREPWITHGASHENIE::StaticClass(), kDrvDailyReportWithClearing},
      {kxa::TFRDC_PrintDepartmentReport::StaticClass(), kDrvPrintDepartmentReport},
      {kxa::TFRDC_PrintTaxReport::StaticClass(), kDrvPrintTaxReport},
      {kxa::TFRDC_PrintOperationReg::StaticClass(), kDrvPrintOperationRegistersReport},
      {kxa::TFRDC_DocRepeat::StaticClass(), kDrvRepeatDocument},
      {kxa::TFRDC_CancelCheck::StaticClass(), kDrvCancelReceipt},
      {kxa::TFRDC_SysAdminCancelCheck::StaticClass(), kDrvSysAdminCancelReceipt},
  };
  // InheritsFrom also accepts descendants, so a class derived from a listed one ends here and
  // never reaches the branches below.
  for (const TPlainEntry& plain : kPlain)
    if (command.InheritsFrom(plain.Class)) return control.CallMethod(plain.Entry);
  if (auto* c = As<kxa::TFRDC_CashInCome>(command)) {
    control.SetProperty(kDrvSumm1, TDrvMoney{c->Summ});
    return control.CallMethod(kDrvCashIncome);
  }
  if (As<kxa::TFRDC_CUTCHEQUE>(command)) return control.CallMethod(kDrvCutReceipt);
  if (auto* c = As<kxa::TFRDC_PRINTSTRING>(command)) {
    control.SetProperty(kDrvUseReceiptRibbon, c->UseReceiptRibbon);
    control.SetProperty(kDrvUseJournalRibbon, c->UseJournalRibbon);
    control.SetProperty(kDrvStringForPrinting, c->Str);
    // The wide string is tested inside this branch, so it shares the properties set above and
    // differs only in the method called.
    return PrintAndClearString(control, As<kxa::TFRDC_PrintWideString>(command) ? kDrvPrintWideString : kDrvPrintString);
  }
  if (As<kxa::TFRDC_CHEQUEOPEN>(command)) return control.CallMethod(kDrvOpenReceipt);
  if (auto* c = As<kxa::TFRDC_CHEQUECLOSE>(command)) {
    // The code is saved first, then the results are read whatever it is.
    const int32_t closed = control.CallMethod(kDrvCloseReceipt);
    ReadClosedReceipt(control, *c);
    return closed;
  }
  if (auto* c = As<kxa::TFRDC_SALE>(command)) {
    // Every property the sale uses is written each time, zero taxes included, so nothing from an
    // earlier sale remains.
    control.SetProperty(kDrvSumm1, TDrvMoney{c->Summ});
    control.SetProperty(kDrvPrice, TDrvMoney{c->Price});
    control.SetProperty(kDrvQuantity, c->Quantity);
    control.SetProperty(kDrvDepartment, c->Department);
    control.SetProperty(kDrvTax1, c->Tax1);
    control.SetProperty(kDrvTax2, c->Tax2);
    control.SetProperty(kDrvTax3, c->Tax3);
    control.SetProperty(kDrvTax4, c->Tax4);
    control.SetProperty(kDrvStringForPrinting, c->Str);
    return PrintAndClearString(control, kDrvSale);
  }
  // The date goes into the same property that TFRDC_GetDateTime and ReadClosedReceipt read.
  if (auto* c = As<kxa::TFRDC_SetDate>(command)) {
    control.SetProperty(kDrvDate, c->Date);
    return control.CallMethod(kDrvSetDate);
  }
  if (auto* c = As<kxa::TFRDC_SetTime>(command)) {
    control.SetProperty(kDrvTime, c->Time);
    return control.CallMethod(kDrvSetTime);
  }
  if (As<kxa::TFRDC_ContinuePrint>(command)) return control.CallMethod(kDrvContinuePrint);
  if (auto* c = As<kxa::TFRDC_PrintDocumentTitle>(command)) {
    control.SetProperty(kDrvDocumentNumber, c->DocumentNumber);
    control.SetProperty(kDrvDocumentName, c->DocumentName);
    return control.CallMethod(kDrvPrintDocumentTitle);
  }
  if (auto* c = As<kxa::TFRDC_FeedDocument>(command)) {
    control.SetProperty(kDrvStringQuantity, c->StringQuantity);
    control.SetProperty(kDrvUseReceiptRibbon, c->UseReceiptRibbon);
    control.SetProperty(kDrvUseJournalRibbon, c->UseJournalRibbon);
    return control.CallMethod(kDrvFeedDocument);
  }
  if (auto* c = As<kxa::TFRDC_PrintBarcode>(command)) {
    control.SetProperty(kDrvBarCode, c->Barcode);
    return control.CallMethod(kDrvPrintBarCode);
  }
  if (As<kxa::TFRDC_StopEKLZDocumentPrinting>(command)) return control.CallMethod(kDrvStopEKLZDocument);
  // Only stored in the control, after the connect above was already made; connected is 0 at this
  // point.
  if (auto* c = As<kxa::TFRDC_SetPassword>(command)) {
    control.SetProperty(kDrvPassword, c->Password);
    return connected;
  }
  if (auto* c = As<kxa::TFRDC_GetEKLZResultCode>(command)) {
    c->EKLZResultCode = GetDrvInt(control, kDrvEKLZResultCode);
    return 0;
  }
  if (auto* c = As<kxa::TFRDC_GetDateTime>(command)) {
    c->Date = GetDrvDouble(control, kDrvDate);
    c->Time = GetDrvDouble(control, kDrvTime);
    return 0;
  }
  // The mode line is taken from what the control holds, then the full report makes its own status
  // request. If that is refused, InfoFull is empty and the command still returns 0.
  if (auto* c = As<kxa::TFRDC_ModeInfo>(command)) {
    c->Info = GetModeLine(control);
    c->InfoFull = kx::GetStatusText(control);
    return 0;
  }
  // No branch knew the class; the connect has been made, but no other method was called.
  return -1;
}

// This list and Run go together: a class registered here without a branch or table row in Run
// connects and then returns -1.
void StartKxShtrihMFrkAdapterUnit() {
  gShtrihLog = std::make_unique<TSysLog>(std::string(kShtrihAdapterChannel));
  TkxAdapters().Register<TkxShtrihMFrkAdapter>();
  TkxaCommands().RegisterClasses(
      {&kxa::TFRDC_Beep::StaticClass(), &kxa::TFRDC_DocRepeat::StaticClass(), &kxa::TFRDC_CUTCHEQUE::StaticClass(),
       &kxa::TFRDC_PRINTSTRING::StaticClass(), &kxa::TFRDC_PrintWideString::StaticClass(),
       &kxa::TFRDC_CHEQUEOPEN::StaticClass(), &kxa::TFRDC_CHEQUECLOSE::StaticClass(), &kxa::TFRDC_SALE::StaticClass(),
       &kxa::TFRDC_SmenaRep::StaticClass(), &kxa::TFRDC_SMENAREPWITHGASHENIE::StaticClass(),
       &kxa::TFRDC_PrintDepartmentReport::StaticClass(), &kxa::TFRDC_PrintTaxReport::StaticClass(),
       &kxa::TFRDC_PrintOperationReg::StaticClass(), &kxa::TFRDC_CancelCheck::StaticClass(),
       &kxa::TFRDC_SysAdminCancelCheck::StaticClass(), &kxa::TFRDC_CashInCome::StaticClass(),
       &kxa::TFRDC_SetDate::StaticClass(), &kxa::TFRDC_SetTime::StaticClass(), &kxa::TFRDC_ContinuePrint::StaticClass(),
       &kxa::TFRDC_PrintDocumentTitle::StaticClass(), &kxa::TFRDC_FeedDocument::StaticClass(),
       &kxa::TFRDC_PrintBarcode::StaticClass(), &kxa::TFRDC_StopEKLZDocumentPrinting::StaticClass(),
       &kxa::TFRDC_SetPassword::StaticClass(), &kxa::TFRDC_GetEKLZResultCode::StaticClass(),
       &kxa::TFRDC_WorkTest::StaticClass(), &kxa::TFRDC_GetDateTime::StaticClass(), &kxa::TFRDC_Connect::StaticClass(),
       &kxa::TFRDC_ModeInfo::StaticClass(), &kxa::TFRDC_Salecheque::StaticClass()});
}

// Drops only the log; the registrations made at the start are not undone here. DoExecute still
// works afterwards, as it tests the pointer.
void EndKxShtrihMFrkAdapterUnit() { gShtrihLog.reset(); }

}  // namespace kx
