/*
 * Describes the registrar's script functions in one constant table and gives the helpers built
 * around it. A unit declares its functions from the rows and asks the same rows for parameter and
 * result types, so a name or a kind is changed in one place. During a call TFRParamReader
 * evaluates parameters by name and turns them into C++ values, throwing EScript on a bad one. The
 * builders then wrap plain results as script values, handed over as raw pointers that the caller
 * must take into ownership.
 */
#include "devices/fr_functions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/format.h"
#include "script/script_kinds.h"
#include "script_runtime/script_errors.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {

namespace {

using K = TFRKind;

const std::vector<TFRFunctionRow>& Table() {
  // The row order must follow TFRFunction, because the enum value serves as the index: frCreate is
  // 2 and CREATE is the third row. A row inserted on one side only would shift the functions after
  // it to wrong names. The static local is built once, on first use, also when several threads
  // arrive together.
  static const std::vector<TFRFunctionRow> rows = {
      {"FASTCHECK",
       "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - "
       "Сквозной номер документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber"_cp,
       {{"DEVICE", K::Device},
        {"PRICE", K::Number},
        {"QUANTITY", K::Number},
        {"SUMM", K::Number},
        {"DEPARTMENT", K::Number},
        {"TOVAR", K::Text},
        {"STR1", K::Text},
        {"STR2", K::Text},
        {"STR3", K::Text}},
       K::Number},
      {"WORKTEST", "Проверка работоспособности. Если устройство не готово, то генерируется исключение."_cp,
       {{"DEVICE", K::Device}}, K::Logic},
      {"CREATE",
       "Создать объект доступа к регистратору."_cp,
       {{"KIND", K::Number},
        {"PORT", K::Unknown},
        {"RATE", K::Unknown},
        {"TOUT", K::Unknown},
        {"HOST", K::Unknown},
        {"PSWD", K::Unknown}},
       K::Device},
      {"GETDATE", "Дата"_cp, {{"DEVICE", K::Device}}, K::Date},
      {"GETTIME", "Время"_cp, {{"DEVICE", K::Device}}, K::Time},
      {"CONTINUE", "Продолжить печать. Иначе генерится исключение."_cp, {{"DEVICE", K::Device}}, K::Logic},
      {"SMENAREP", "Сменный отчет без гашения. Если не выполнился, то генерится исключение."_cp,
       {{"DEVICE", K::Device}}, K::Logic},
      {"SMENAREPWITHGASHENIE", "Сменный отчет с гашением. Если не выполнился, то генерится исключение."_cp,
       {{"DEVICE", K::Device}}, K::Logic},
      {"MODEINFO", "Описание текущего состояния (режима)."_cp, {{"DEVICE", K::Device}}, K::Text},
      {"MODEINFOEX", "Полное описание текущего состояния (режима)."_cp, {{"DEVICE", K::Device}}, K::Text},
      {"CANCELCHECK",
       "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, "
       "1 - код результата, 2 - расшифровка кода результата."_cp,
       {{"DEVICE", K::Device}}, K::ValueList},
      // Declared as a text; the value is a logic atom.
      {"OPENCHECK", "Открыть чек."_cp, {{"DEVICE", K::Device}}, K::Text},
      // Declared as a list; the value is a logic atom.
      {"ADMINCANCELCHECK", "Аннулировать чек. Предназначено для отмены незакрытого чека."_cp,
       {{"DEVICE", K::Device}}, K::ValueList},
  };
  return rows;
}

// A decimal number written in a text ("12", "-3.5", "12,5"), the whole text and nothing else.
bool ReadDecimalText(std::string_view text, long double& out) {
  std::string plain(text);
  for (char& c : plain)
    if (c == ',') c = '.';
  // An empty text is refused, so it ends as an error and does not count as 0 the way an absent
  // parameter does.
  if (plain.empty() || plain.size() > 64) return false;
  const char* first = plain.data();
  // std::from_chars takes a minus but no plus, so a plus is stepped over by hand. The minus test
  // below compares with the start of the whole text, which makes "+-5" fail.
  if (*first == '+') ++first;
  // Only digits, one point and a leading minus: no exponent, no "inf" or "nan".
  for (const char* p = first; p != plain.data() + plain.size(); ++p)
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || (*p == '-' && p == plain.data())))
      return false;
  double value = 0;
  const auto [end, error] = std::from_chars(first, plain.data() + plain.size(), value);
  // Parsing must reach the end: "1.2.3" passes the character check but stops after "1.2" and is
  // refused. out is written only on success.
  if (error != std::errc() || end != plain.data() + plain.size()) return false;
  out = value;
  return true;
}

}  // namespace

const TFRFunctionRow& FRFunctionRow(TFRFunction function) {
  // at() checks the index, so frFunctionCount throws std::out_of_range where operator[] would read
  // past the rows.
  return Table().at(function);
}

void DeclareFRFunction(TFunctionDecl& declaration, TFRFunction function,
                       std::initializer_list<std::string_view> extra) {
  const TFRFunctionRow& row = FRFunctionRow(function);
  declaration.Declare(row.Name, row.Help, {});
  for (const TFRParamRow& param : row.Params) declaration.AddParamName(param.Name);
  for (std::string_view name : extra) declaration.AddParamName(name);
}

void SetFRKindPhys(TFRKind kind, TValuePhys& phys) {
  switch (kind) {
    case TFRKind::Unknown: SetPhysUnknown(phys); break;
    case TFRKind::Device: SetValuePhys(phys, vpAtom, kFRDeviceAtomName); break;
    case TFRKind::Number: SetFloatPhys(phys); break;
    case TFRKind::Text: SetStringPhys(phys); break;
    case TFRKind::Logic: SetLogicPhys(phys); break;
    case TFRKind::Date: SetValuePhys(phys, vpAtom, TAtomDate::StaticClass().Name()); break;
    case TFRKind::Time: SetValuePhys(phys, vpAtom, TAtomTime::StaticClass().Name()); break;
    // The element class is the general TAtomValue, since the result lists mix logic, number, date
    // and text atoms.
    case TFRKind::ValueList: SetValuePhys(phys, vpList, TAtomValue::StaticClass().Name()); break;
  }
}

bool FRParamPhys(TFRFunction function, std::string_view name, TValuePhys& phys) {
  // Names are compared exactly, letter case included. Extra names appended by DeclareFRFunction
  // are not in the row and give false.
  for (const TFRParamRow& param : FRFunctionRow(function).Params)
    if (param.Name == name) {
      SetFRKindPhys(param.Kind, phys);
      return true;
    }
  return false;
}

void FRResultPhys(TFRFunction function, TValuePhys& phys) {
  SetFRKindPhys(FRFunctionRow(function).Result, phys);
}

// ---- parameters ----

void TFRParamReader::Raise(std::string_view format, std::string_view name) const {
  throw EScript(Format(format, {unit_, function_.Name(), name}));
}

void TFRParamReader::RaiseBadDevice() const {
  throw EScript(Format(kFRBadDeviceFmt, {unit_, function_.Name()}));
}

// No value, or a value without an atom, gives 0; a value of another class, such as a list, raises
// the error; a float is taken directly and a text goes through ReadDecimalText, so "12,5" gives
// 12.5.
long double TFRParamReader::Number(std::string_view name) const {
  TValueRef value(TParams::EvalParam(params_, name, context_));
  if (!value) return 0;
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr) Raise(kFRBadNumberFmt, name);
  const TAtomValue* atom = atomValue->GetAtom();
  if (atom == nullptr) return 0;
  long double number = 0;
  if (atom->InheritsFrom(TAtomFloat::Class))
    number = atom->AsFloat();
  else if (!atom->InheritsFrom(TAtomString::Class) || !ReadDecimalText(atom->GetText(), number))
    Raise(kFRBadNumberFmt, name);
  // A float atom can carry infinity or NaN; stopping them here lets Integer, Money and Double
  // start from a finite number.
  if (!std::isfinite(number)) Raise(kFRNumberRangeFmt, name);
  return number;
}

int32_t TFRParamReader::Integer(std::string_view name) const {
  // Cutting comes before the range check, so 2147483647.9 becomes 2147483647 and passes, while
  // 2147483648 is refused. The check must precede the cast, which is undefined outside the range.
  const long double number = std::trunc(Number(name));
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    Raise(kFRNumberRangeFmt, name);
  return static_cast<int32_t>(number);
}

// Times 10000, rounded to the nearest count, halves to the even one.
TFRMoney TFRParamReader::Money(std::string_view name) const {
  // 12.5 roubles become 125000 counts. The limit 9.0e18 lies under the 64-bit maximum of about
  // 9.22e18, so llrint cannot overflow, and the negated test also catches an infinite product.
  const long double units = Number(name) * 10000.0L;
  if (!(std::fabs(units) < 9.0e18L)) Raise(kFRNumberRangeFmt, name);
  return static_cast<TFRMoney>(std::llrint(units));
}

double TFRParamReader::Double(std::string_view name) const {
  const long double number = Number(name);
  // Where long double is wider than double, a finite value can still exceed double's range, and
  // converting it would be undefined.
  if (!(std::fabs(number) <= std::numeric_limits<double>::max())) Raise(kFRNumberRangeFmt, name);
  return static_cast<double>(number);
}

std::string TFRParamReader::Text(std::string_view name) const {
  TValueRef value(TParams::EvalParam(params_, name, context_));
  if (!value) return {};
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.get());
  if (atomValue == nullptr) Raise(kFRBadTextFmt, name);
  const TAtomValue* atom = atomValue->GetAtom();
  // A number atom is accepted too and gives its text.
  return atom ? atom->GetText() : std::string();
}

// ---- results ----

TValue* NewFRAtomValue(std::unique_ptr<TAtomValue> atom) {
  return new TValueAtom(std::move(atom));
}

TValue* NewFRLogicValue(bool value) {
  return NewFRAtomValue(TAtomLogic::CreateValue(value));
}

TValue* NewFRDateValue(double date) {
  return NewFRAtomValue(TAtomDate::CreateValue(DateTimeToDayNumber(date)));
}

TValue* NewFRTimeValue(double time) {
  return NewFRAtomValue(TAtomTime::CreateValue(DateTimeToSeconds(time)));
}

namespace {

// A new list of the atoms' values, in order.
template <class... Atoms>
TValue* NewAtomList(Atoms... atoms) {
  // The reference owns the list while items are added, so an exception on the way frees it;
  // release() then hands it to the caller. The comma fold adds the atoms strictly left to right.
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.get());
  (items->Add(NewFRAtomValue(std::move(atoms))), ...);
  return list.release();
}

}  // namespace

TValue* NewFRReceiptList(int32_t documentNumber, int32_t kpkNumber, TFRMoney kpkResult, double kpkDate,
                         double kpkTime, const std::string& eklzNumber) {
  // The order fixes the item numbers 0 to 5 listed in the FASTCHECK help text. The sum goes back
  // from counts to roubles: 1234500 becomes 123.45.
  return NewAtomList(TAtomFloat::CreateValue(documentNumber), TAtomFloat::CreateValue(kpkNumber),
                     TAtomFloat::CreateValue(static_cast<long double>(kpkResult) / 10000.0L),
                     TAtomDate::CreateValue(DateTimeToDayNumber(kpkDate)),
                     TAtomTime::CreateValue(DateTimeToSeconds(kpkTime)), TAtomString::CreateValue(eklzNumber));
}

TValue* NewFRCancelList(int32_t resultCode, const std::string& resultText) {
  return NewAtomList(TAtomLogic::CreateValue(resultCode == 0), TAtomFloat::CreateValue(resultCode),
                     TAtomString::CreateValue(resultText));
}

}  // namespace kx
