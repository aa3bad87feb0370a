/*
 * Loads and saves registrar commands as XML attributes and runs them on the registrar control.
 * TFRDriver::Execute handles code 1 itself by installing a TShtrihMFRKDriver and passes the other
 * codes to that adapter, so code 1 must come first. The adapter makes its control on first use,
 * and Run maps each code to property writes, a method call and reads back into the command.
 * Settings such as port and password live in the control and last until another selection replaces
 * the adapter. Result code and text travel back in the command, while failures are thrown.
 */
#include "devices/registrar.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "devices/fr_date_text.h"
#include "devices/registrar_status.h"
#include "foundation/errors.h"
#include "foundation/keepers.h"
#include "foundation/sys_log.h"
#include "platform/registrar_driver.h"

namespace kx {

// ---- XML attributes ----

namespace {

// Being noreturn, it can close a switch branch in the readers below without a return after it.
[[noreturn]] void RaiseBadAttribute(std::string_view name, std::string_view text) {
  RaiseKxErrorFmt("Неверное значение атрибута \"%s\": %s"_cp, {name, text});
}

bool ParseInteger(std::string_view text, int64_t& value) {
  // std::from_chars accepts a minus but no plus. It also reports overflow, so a number beyond 64
  // bits is refused, as is one with trailing characters.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A decimal money text ("12,345", "-0.5", "7") into 1/10000 units: at most four decimals.
bool ParseMoney(std::string_view text, int64_t& units) {
  // The sign is taken off first and applied at the end, so "-0.5" keeps its minus although its
  // whole part is 0: it gives -5000.
  bool negative = !text.empty() && text.front() == '-';
  if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
  size_t point = text.find_first_of(",.");
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One side of the point may be missing: ",5" and "5," are read, a lone point is not. A fifth
  // decimal is refused, not rounded away.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 4) return false;
  int64_t w = 0;
  for (char c : whole) {
    // The bound is tested before the multiplication. It leaves room for one more digit, the factor
    // 10000 and four decimals, so neither this step nor the final sum can overflow int64_t.
    if (c < '0' || c > '9' || w > (std::numeric_limits<int64_t>::max() / 10000 - 9) / 10) return false;
    w = w * 10 + (c - '0');
  }
  int64_t f = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Missing decimals are filled with zeros, so "12,345" gives 12 and 3450, together 123450. A
    // second point fails the digit test.
    char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return false;
    f = f * 10 + (c - '0');
  }
  units = w * 10000 + f;
  if (negative) units = -units;
  return true;
}

std::string MoneyText(int64_t units) {
  // Exact: the whole roubles, then the decimals without trailing zeros.
  bool negative = units < 0;
  // The magnitude is taken in unsigned arithmetic, because negating the smallest int64_t as a
  // signed value would overflow.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(units) : uint64_t(units);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  unsigned fraction = unsigned(magnitude % 10000);
  if (fraction != 0) {
    // Adding 10000 and dropping the first digit keeps leading zeros: 10050 units leave 50, then
    // "10050", "0050" and "005", giving "1,005". The loop ends because the fraction is not 0 here.
    std::string digits = std::to_string(10000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "," + digits;
  }
  return text;
}

// The pattern of the readers below: an empty attribute leaves the field as it was, so a default
// set before loading survives; a matching kind is converted; anything else raises. A floating
// value is refused here even when it is whole.
void ReadInt(const TKeeper& node, std::string_view name, int32_t& field) {
  TKxVariant v = node.GetAttribute(name);
  int64_t value;
  switch (v.Kind()) {
    case TVariantKind::Empty: return;
    case TVariantKind::Integer: value = v.AsInteger(); break;
    case TVariantKind::Text:
      if (!ParseInteger(v.AsText(), value)) RaiseBadAttribute(name, v.AsText());
      break;
    default: RaiseBadAttribute(name, "");
  }
  // Values are held in 64 bits until this check, so a number too large for the field is reported
  // and not wrapped.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RaiseBadAttribute(name, std::to_string(value));
  field = int32_t(value);
}

void ReadBool(const TKeeper& node, std::string_view name, bool& field) {
  TKxVariant v = node.GetAttribute(name);
  switch (v.Kind()) {
    case TVariantKind::Empty: return;
    case TVariantKind::Boolean: field = v.AsBoolean(); return;
    case TVariantKind::Integer: field = v.AsInteger() != 0; return;
    case TVariantKind::Text: {
      const std::string& t = v.AsText();
      // Only these spellings count. Other texts, "2" included, are errors, although a number
      // attribute of 2 is read as true just above.
      if (t == "True" || t == "true" || t == "TRUE" || t == "1" || t == "-1") field = true;
      else if (t == "False" || t == "false" || t == "FALSE" || t == "0") field = false;
      else RaiseBadAttribute(name, t);
      return;
    }
    default: RaiseBadAttribute(name, "");
  }
}

void ReadMoney(const TKeeper& node, std::string_view name, TFRMoney& field) {
  TKxVariant v = node.GetAttribute(name);
  switch (v.Kind()) {
    case TVariantKind::Empty: return;
    // A whole number means roubles, not 1/10000 units: 7 becomes 70000.
    case TVariantKind::Integer: field = v.AsInteger() * 10000; return;
    case TVariantKind::Floating: {
      // Rounding removes the binary error of the product before the cast, so 12.345 gives 123450.
      // The bound 9.2e18 stays under the int64_t maximum, which keeps the cast defined.
      double units = std::nearbyint(v.AsFloat() * 10000.0);
      if (!std::isfinite(units) || std::fabs(units) > 9.2e18) RaiseBadAttribute(name, "");
      field = int64_t(units);
      return;
    }
    case TVariantKind::Text:
      if (!ParseMoney(v.AsText(), field)) RaiseBadAttribute(name, v.AsText());
      return;
    default: RaiseBadAttribute(name, "");
  }
}

void ReadFloat(const TKeeper& node, std::string_view name, double& field) {
  TKxVariant v = node.GetAttribute(name);
  switch (v.Kind()) {
    case TVariantKind::Empty: return;
    case TVariantKind::Integer: field = double(v.AsInteger()); return;
    case TVariantKind::Floating: field = v.AsFloat(); return;
    case TVariantKind::Text: {
      std::string t = v.AsText();
      for (char& c : t)
        if (c == ',') c = '.';
      double value = 0;
      auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
      // std::from_chars also understands "inf" and "nan", hence the isfinite test. A leading plus
      // is refused here, unlike in ReadInt and ReadMoney.
      if (t.empty() || error != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        RaiseBadAttribute(name, v.AsText());
      field = value;
      return;
    }
    default: RaiseBadAttribute(name, "");
  }
}

void ReadText(const TKeeper& node, std::string_view name, std::string& field) {
  TKxVariant v = node.GetAttribute(name);
  if (v.IsEmpty()) return;
  // Numbers are not turned into text: a barcode stored as an integer attribute raises an error.
  if (v.Kind() != TVariantKind::Text) RaiseBadAttribute(name, "");
  field = v.AsText();
}

void ReadDateTime(const TKeeper& node, std::string_view name, double& field) {
  TKxVariant v = node.GetAttribute(name);
  switch (v.Kind()) {
    case TVariantKind::Empty: return;
    case TVariantKind::Date:
    // A floating value is taken as a date-time number just like a real date, with no range check.
    case TVariantKind::Floating: field = v.AsFloat(); return;
    case TVariantKind::Text: {
      std::optional<double> value = ParseFRDateTimeText(v.AsText());
      if (!value) RaiseBadAttribute(name, v.AsText());
      field = *value;
      return;
    }
    default: RaiseBadAttribute(name, "");
  }
}

}  // namespace

void TFRDriverCommand::LoadFromXML(const TKeeper&) {}
void TFRDriverCommand::SaveToXML(TKeeper&) const {}

void TFRDC_SelectKind::LoadFromXML(const TKeeper& node) {
  // Read through a wider copy seeded with the current kind: an absent attribute changes nothing,
  // and 256 is refused where a direct cast would make it 0.
  int32_t kind = Kind;
  ReadInt(node, "kind", kind);
  if (kind < 0 || kind > 255) RaiseBadAttribute("kind", std::to_string(kind));
  Kind = uint8_t(kind);
}
void TFRDC_SelectKind::SaveToXML(TKeeper& node) const { node.SetAttribute("kind", int(Kind)); }

void TFRDC_PRINTSTRING::LoadFromXML(const TKeeper& node) {
  ReadText(node, "str", Str);
  ReadBool(node, "UseReceiptRibbon", UseReceiptRibbon);
  ReadBool(node, "UseJournalRibbon", UseJournalRibbon);
}
void TFRDC_PRINTSTRING::SaveToXML(TKeeper& node) const {
  node.SetAttribute("str", Str);
  node.SetAttribute("UseReceiptRibbon", UseReceiptRibbon);
  node.SetAttribute("UseJournalRibbon", UseJournalRibbon);
}

void TFRDC_CHEQUECLOSE::LoadFromXML(const TKeeper& node) {
  ReadInt(node, "ResDocumentNumber", DocumentNumber);
  ReadInt(node, "ResKPKNumber", KPKNumber);
  ReadMoney(node, "ResKPKDocumentResult", KPKDocumentResult);
  ReadDateTime(node, "ResKPKDate", KPKDate);
  ReadDateTime(node, "ResKPKTime", KPKTime);
  ReadText(node, "ResEKLZNumber", EKLZNumber);
}
void TFRDC_CHEQUECLOSE::SaveToXML(TKeeper& node) const {
  node.SetAttribute("ResDocumentNumber", DocumentNumber);
  node.SetAttribute("ResKPKNumber", KPKNumber);
  // Money is saved as decimal text, not as a float, so ReadMoney gets the same count of units
  // back. The date and time go out as text too, in forms meant for ParseFRDateTimeText.
  node.SetAttribute("ResKPKDocumentResult", MoneyText(KPKDocumentResult));
  node.SetAttribute("ResKPKDate", FRShortDateText(KPKDate));
  node.SetAttribute("ResKPKTime", FRLongTimeText(KPKTime));
  node.SetAttribute("ResEKLZNumber", EKLZNumber);
}

void TFRDC_SALE::LoadFromXML(const TKeeper& node) {
  ReadMoney(node, "Price", Price);
  ReadFloat(node, "Quantity", Quantity);
  ReadInt(node, "Department", Department);
  ReadText(node, "Str", Str);
  ReadMoney(node, "Summ", Summ);
  ReadInt(node, "Tax1", Tax1);
  ReadInt(node, "Tax2", Tax2);
  ReadInt(node, "Tax3", Tax3);
  ReadInt(node, "Tax4", Tax4);
}
void TFRDC_SALE::SaveToXML(TKeeper& node) const {
  node.SetAttribute("Price", MoneyText(Price));
  node.SetAttribute("Quantity", Quantity);
  node.SetAttribute("Department", Department);
  node.SetAttribute("Str", Str);
  node.SetAttribute("Summ", MoneyText(Summ));
  node.SetAttribute("Tax1", Tax1);
  node.SetAttribute("Tax2", Tax2);
  node.SetAttribute("Tax3", Tax3);
  node.SetAttribute("Tax4", Tax4);
}

void TFRDC_CashInCome::LoadFromXML(const TKeeper& node) { ReadMoney(node, "Summ", Summ); }
void TFRDC_CashInCome::SaveToXML(TKeeper& node) const { node.SetAttribute("Summ", MoneyText(Summ)); }

void TFRDC_SetDate::LoadFromXML(const TKeeper& node) { ReadDateTime(node, "Date", Date); }
// Saved as a date variant, where TFRDC_GetDateTime writes text; ReadDateTime accepts both.
void TFRDC_SetDate::SaveToXML(TKeeper& node) const { node.SetAttribute("Date", TKxVariant::FromDate(Date)); }

void TFRDC_SetTime::LoadFromXML(const TKeeper& node) { ReadDateTime(node, "Time", Time); }
void TFRDC_SetTime::SaveToXML(TKeeper& node) const { node.SetAttribute("Time", TKxVariant::FromDate(Time)); }

void TFRDC_PrintDocumentTitle::LoadFromXML(const TKeeper& node) {
  ReadInt(node, "DocumentNumber", DocumentNumber);
  ReadText(node, "DocumentName", DocumentName);
}
void TFRDC_PrintDocumentTitle::SaveToXML(TKeeper& node) const {
  node.SetAttribute("DocumentNumber", DocumentNumber);
  node.SetAttribute("DocumentName", DocumentName);
}

void TFRDC_FeedDocument::LoadFromXML(const TKeeper& node) {
  ReadInt(node, "StringQuantity", StringQuantity);
  ReadBool(node, "UseReceiptRibbon", UseReceiptRibbon);
  ReadBool(node, "UseJournalRibbon", UseJournalRibbon);
}
void TFRDC_FeedDocument::SaveToXML(TKeeper& node) const {
  node.SetAttribute("StringQuantity", StringQuantity);
  node.SetAttribute("UseReceiptRibbon", UseReceiptRibbon);
  node.SetAttribute("UseJournalRibbon", UseJournalRibbon);
}

void TFRDC_PrintBarcode::LoadFromXML(const TKeeper& node) { ReadText(node, "Barcode", Barcode); }
void TFRDC_PrintBarcode::SaveToXML(TKeeper& node) const { node.SetAttribute("Barcode", Barcode); }

void TFRDC_SetPassword::LoadFromXML(const TKeeper& node) { ReadInt(node, "Password", Password); }
void TFRDC_SetPassword::SaveToXML(TKeeper& node) const { node.SetAttribute("Password", Password); }

void TFRDC_GetDateTime::LoadFromXML(const TKeeper& node) {
  ReadDateTime(node, "Date", Date);
  ReadDateTime(node, "Time", Time);
}
void TFRDC_GetDateTime::SaveToXML(TKeeper& node) const {
  node.SetAttribute("Date", FRShortDateText(Date));
  node.SetAttribute("Time", FRLongTimeText(Time));
}

void TFRDC_Connect::LoadFromXML(const TKeeper& node) {
  ReadInt(node, "Port", Port);
  ReadInt(node, "Rate", Rate);
  ReadInt(node, "TimeOut", TimeOut);
}
void TFRDC_Connect::SaveToXML(TKeeper& node) const {
  node.SetAttribute("Port", Port);
  node.SetAttribute("Rate", Rate);
  node.SetAttribute("TimeOut", TimeOut);
}

void TFRDC_ModeInfo::LoadFromXML(const TKeeper& node) {
  ReadText(node, "info", Info);
  ReadText(node, "infoFull", InfoFull);
}
void TFRDC_ModeInfo::SaveToXML(TKeeper& node) const {
  node.SetAttribute("info", Info);
  node.SetAttribute("infoFull", InfoFull);
}

// ---- The Shtrih-M kind ----

namespace {

std::unique_ptr<TSysLog> gLog;

// The command as the class its code needs; a command of that code without those fields is refused
// rather than read as something it is not.
template <class T>
T& Fields(TFRDriverCommand& command) {
  // The code alone does not prove the class, so the cast is checked at run time; Run relies on
  // this before it touches any field.
  if (auto* typed = dynamic_cast<T*>(&command)) return *typed;
  RaiseKxErrorFmt("Команда %d не содержит нужных полей"_cp, {command.GetCode()});
}

void PrintStringFields(platform::IRegistrarControl& control, const TFRDC_PRINTSTRING& c) {
  control.SetProperty(platform::kDrvUseReceiptRibbon, c.UseReceiptRibbon);
  control.SetProperty(platform::kDrvUseJournalRibbon, c.UseJournalRibbon);
  control.SetProperty(platform::kDrvStringForPrinting, c.Str);
}

// Runs a method and empties the text to print afterwards, whatever the method answered.
int32_t CallAndClearString(platform::IRegistrarControl& control, int entry) {
  // The result is kept in a local so that the text can be cleared between the call and the return.
  // Properties stay in the control, and a text left there would still be set for the next command.
  int32_t result;
  try {
    result = control.CallMethod(entry);
  } catch (...) {
    control.SetProperty(platform::kDrvStringForPrinting, std::string());
    throw;
  }
  control.SetProperty(platform::kDrvStringForPrinting, std::string());
  return result;
}

}  // namespace

TSysLog* FRDriverLog() { return gLog.get(); }
void StartFRDriverUnit() { gLog = std::make_unique<TSysLog>("uFRDriver"); }
void EndFRDriverUnit() { gLog.reset(); }

TShtrihMFRKDriver::TShtrihMFRKDriver() = default;
TShtrihMFRKDriver::~TShtrihMFRKDriver() = default;

platform::IRegistrarControl& TShtrihMFRKDriver::GetControl() {
  // Made on first use and kept for the adapter's life, since the port, password and results of
  // earlier commands are held in it. After a failed creation the pointer stays null and the next
  // call tries again.
  if (!control_) control_ = platform::CreateRegistrarControl();
  if (!control_) RaiseKxError("Не удалось создать драйвер фискального регистратора"_cp);
  return *control_;
}

std::string TShtrihMFRKDriver::StatusText() { return GetStatusText(GetControl()); }
std::string TShtrihMFRKDriver::ModeLine() { return GetModeLine(GetControl()); }

int32_t TShtrihMFRKDriver::Execute(TFRDriverCommand& command) {
  // Taken outside the try: if the control cannot be made, there is nothing to ask for a
  // description.
  platform::IRegistrarControl& control = GetControl();
  int32_t result;
  try {
    result = Run(control, command);
  } catch (const std::exception& e) {
    // The control's own description of the failure goes with the command; the failure goes on.
    try {
      // Has its own try, so that a second failure while reading the description does not replace
      // the first one, which is the one the caller needs.
      command.ResultText = platform::GetDrvText(control, platform::kDrvResultText);
    } catch (const std::exception& readError) {
      if (gLog) gLog->WriteFmt("Нет описания результата: %s"_cp, {readError.what()});
    }
    if (gLog) gLog->WriteFmt("Команда %d: %s"_cp, {command.GetCode(), e.what()});
    // Rethrows the outer exception with its original type; the inner handler has already finished.
    throw;
  }
  // Read for nonzero results too, so a refusal reported by code also carries its text.
  command.ResultText = platform::GetDrvText(control, platform::kDrvResultText);
  return result;
}

// Properties must be set before the method that uses them and results read after it. The return
// value is the control's code where a method is called, and 0 where a case only reads or writes
// properties; exceptions pass through to Execute.
int32_t TShtrihMFRKDriver::Run(platform::IRegistrarControl& control, TFRDriverCommand& command) {
  using namespace platform;
  switch (command.GetCode()) {
    case 2: return control.CallMethod(kDrvBeep);
    case 3: return control.CallMethod(kDrvDailyReportWithoutClearing);
    case 4: return control.CallMethod(kDrvDailyReportWithClearing);
    case 5: return control.CallMethod(kDrvRepeatDocument);
    case 6: return control.CallMethod(kDrvCutReceipt);
    case 7:
      PrintStringFields(control, Fields<TFRDC_PRINTSTRING>(command));
      return CallAndClearString(control, kDrvPrintString);
    case 8: return control.CallMethod(kDrvOpenReceipt);
    case 9: {
      auto& c = Fields<TFRDC_CHEQUECLOSE>(command);
      // The call must come before the reads, as it fills these properties. They are copied even
      // when the result is not 0, so the caller has to look at the code before using the fields.
      int32_t result = control.CallMethod(kDrvCloseReceipt);
      c.KPKDate = GetDrvDouble(control, kDrvDate);
      c.KPKTime = GetDrvDouble(control, kDrvTime);
      c.KPKNumber = GetDrvInt(control, kDrvKPKNumber);
      c.KPKDocumentResult = GetDrvMoney(control, kDrvKPKDocumentResult);
      c.DocumentNumber = GetDrvInt(control, kDrvClosedDocumentNumber);
      c.EKLZNumber = GetDrvText(control, kDrvEKLZNumber);
      return result;
    }
    case 10: {
      auto& c = Fields<TFRDC_SALE>(command);
      // TDrvMoney marks the number as a count of 1/10000 rouble, so 125000 reaches the control as
      // 12.5 roubles and not as a plain integer.
      control.SetProperty(kDrvSumm1, platform::TDrvMoney{c.Summ});
      control.SetProperty(kDrvPrice, platform::TDrvMoney{c.Price});
      control.SetProperty(kDrvQuantity, c.Quantity);
      control.SetProperty(kDrvDepartment, c.Department);
      control.SetProperty(kDrvTax1, c.Tax1);
      control.SetProperty(kDrvTax2, c.Tax2);
      control.SetProperty(kDrvTax3, c.Tax3);
      control.SetProperty(kDrvTax4, c.Tax4);
      control.SetProperty(kDrvStringForPrinting, c.Str);
      return CallAndClearString(control, kDrvSale);
    }
    case 11: return control.CallMethod(kDrvPrintDepartmentReport);
    case 12: return control.CallMethod(kDrvPrintTaxReport);
    case 13: return control.CallMethod(kDrvPrintOperationRegistersReport);
    case 14: return control.CallMethod(kDrvCancelReceipt);
    case 15: return control.CallMethod(kDrvSysAdminCancelReceipt);
    case 16:
      control.SetProperty(kDrvSumm1, platform::TDrvMoney{Fields<TFRDC_CashInCome>(command).Summ});
      return control.CallMethod(kDrvCashIncome);
    case 17:
      control.SetProperty(kDrvDate, Fields<TFRDC_SetDate>(command).Date);
      return control.CallMethod(kDrvSetDate);
    case 18:
      control.SetProperty(kDrvTime, Fields<TFRDC_SetTime>(command).Time);
      return control.CallMethod(kDrvSetTime);
    case 19: return control.CallMethod(kDrvContinuePrint);
    case 20:
      PrintStringFields(control, Fields<TFRDC_PRINTSTRING>(command));
      return CallAndClearString(control, kDrvPrintWideString);
    case 21: {
      auto& c = Fields<TFRDC_PrintDocumentTitle>(command);
      control.SetProperty(kDrvDocumentNumber, c.DocumentNumber);
      control.SetProperty(kDrvDocumentName, c.DocumentName);
      return control.CallMethod(kDrvPrintDocumentTitle);
    }
    case 22: {
      auto& c = Fields<TFRDC_FeedDocument>(command);
      control.SetProperty(kDrvStringQuantity, c.StringQuantity);
      control.SetProperty(kDrvUseReceiptRibbon, c.UseReceiptRibbon);
      control.SetProperty(kDrvUseJournalRibbon, c.UseJournalRibbon);
      return control.CallMethod(kDrvFeedDocument);
    }
    case 23:
      control.SetProperty(kDrvBarCode, Fields<TFRDC_PrintBarcode>(command).Barcode);
      return control.CallMethod(kDrvPrintBarCode);
    case 24: return control.CallMethod(kDrvStopEKLZDocument);
    case 25:
      // No method is called, so the result 0 says only that the password is stored in the control,
      // not that the registrar accepts it.
      control.SetProperty(kDrvPassword, Fields<TFRDC_SetPassword>(command).Password);
      return 0;
    case 26:
      Fields<TFRDC_GetEKLZResultCode>(command).EKLZResultCode = GetDrvInt(control, kDrvEKLZResultCode);
      return 0;
    case 27: {
      int32_t result = control.CallMethod(kDrvConnect);
      // The check runs only after a successful connect, so the first nonzero code is the one
      // returned.
      return result != 0 ? result : control.CallMethod(kDrvConnectionCheck);
    }
    case 28: {
      auto& c = Fields<TFRDC_GetDateTime>(command);
      // The same two properties are set by codes 17 and 18 and read after closing a receipt, so
      // the values are whatever the control holds from earlier work.
      c.Date = GetDrvDouble(control, kDrvDate);
      c.Time = GetDrvDouble(control, kDrvTime);
      return 0;
    }
    case 29: {
      auto& c = Fields<TFRDC_Connect>(command);
      // The three settings must be in place before the connect call, and code 27 can later
      // reconnect with them.
      control.SetProperty(kDrvComNumber, c.Port);
      control.SetProperty(kDrvBaudRate, c.Rate);
      control.SetProperty(kDrvTimeout, c.TimeOut);
      return control.CallMethod(kDrvConnect);
    }
    case 30: {
      auto& c = Fields<TFRDC_ModeInfo>(command);
      c.Info = GetModeLine(control);
      c.InfoFull = GetStatusText(control);
      return 0;
    }
    default: return 0;
  }
}

// ---- The driver ----

TFRDriver::TFRDriver() = default;
TFRDriver::~TFRDriver() { SetAdapter(nullptr); }

void TFRDriver::SetAdapter(std::unique_ptr<TFRAdapter> adapter) {
  // The old adapter goes first, with its control. As a new adapter makes its control only on first
  // use, two controls of one driver do not exist side by side.
  adapter_.reset();
  adapter_ = std::move(adapter);
}

int32_t TFRDriver::Execute(TFRDriverCommand& command) {
  // Stays -1 if anything below throws; ResultCode is likewise written only on a normal return.
  LastResult = -1;
  int32_t result;
  if (command.GetCode() == 1) {
    auto& select = Fields<TFRDC_SelectKind>(command);
    // Checked before the switch of adapters, so an unknown kind raises and leaves the current
    // adapter working.
    if (select.Kind != 0) RaiseCaseOutOfRange("ACommand");
    // Selecting the same kind again also starts afresh: the connection settings and the password
    // must be sent once more.
    SetAdapter(std::make_unique<TShtrihMFRKDriver>());
    result = 0;
  } else {
    if (!adapter_) RaiseKxError("Тип фискального регистратора не выбран"_cp);
    result = adapter_->Execute(command);
  }
  command.ResultCode = result;
  LastResult = result;
  return result;
}

}  // namespace kx
