// The script unit FR over the software registrar: its declarations, CREATE and FASTCHECK as scripts run
// them (the commands sent, the tape read back), the device functions, bad parameters, the log and the
// password, and a script of a server data source printing a receipt.
#include "devices/fr_script_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_access.h"
#include "foundation/tests/log_capture.h"
#include "platform/clock.h"
#include "platform/registrar_driver.h"
#include "platform/scope_exit.h"
#include "platform/soft_registrar.h"
#include "scenario/full_script_context.h"
#include "scenario/srv_data_source.h"
#include "script/function_parser.h"
#include "script/list_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/object_handles.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using namespace platform;

// A software registrar control that writes down every property write and method call, and counts the
// controls alive.
class TFRScriptControl : public TSoftRegistrarControl {
 public:
  static inline std::vector<std::string> Log;
  static inline int Live = 0;
  static inline int FailingProperty = -1;

  TFRScriptControl() { ++Live; }
  ~TFRScriptControl() override { --Live; }
  void SetProperty(int dispId, const TDrvValue& value) override {
    std::string shown;
    if (auto* i = std::get_if<int32_t>(&value))
      shown = std::to_string(*i);
    else if (auto* s = std::get_if<std::string>(&value))
      shown = "'" + *s + "'";
    else if (auto* m = std::get_if<TDrvMoney>(&value))
      shown = std::to_string(m->Units) + "m";
    else if (auto* b = std::get_if<bool>(&value))
      shown = *b ? "true" : "false";
    else
      shown = std::to_string(std::get<double>(value));
    Log.push_back("set " + std::to_string(dispId) + "=" + shown);
    // A broken control whose error echoes the value it was given.
    if (dispId == FailingProperty) throw EDrvControlError("сбой записи "_cp.data() + shown);
    TSoftRegistrarControl::SetProperty(dispId, value);
  }
  int32_t CallMethod(int entry) override {
    Log.push_back("call " + std::to_string(entry));
    return TSoftRegistrarControl::CallMethod(entry);
  }
};

std::unique_ptr<IRegistrarControl> MakeScriptControl() {
  return std::make_unique<TFRScriptControl>();
}

std::string Cp(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

// The result of a script (a new reference), or the message of the script error it raised.
struct TScriptOutcome {
  TValueRef Value;
  std::string Error;
  bool Failed = false;
};

TScriptOutcome RunScript(TContext* root, std::string_view text) {
  TScriptOutcome outcome;
  try {
    outcome.Value.reset(RunScriptText(root, text));
  } catch (const EScript& e) {
    outcome.Error = e.Message;
    outcome.Failed = true;
  } catch (const EParse& e) {
    outcome.Error = "parse: " + e.Message;
    outcome.Failed = true;
  }
  return outcome;
}

// The atoms of a list value, in order.
std::vector<const TAtomValue*> ListAtoms(const TValue* value) {
  std::vector<const TAtomValue*> atoms;
  const auto* list = dynamic_cast<const TValueListSimple*>(value);
  if (list == nullptr) return atoms;
  for (TValue* item : list->Items()) atoms.push_back(AtomOfValue(item));
  return atoms;
}

class FRScriptUnitTest : public ::testing::Test {
 protected:
  FRScriptUnitTest() {
    RegisterAtomCellClasses();
    ResetSoftRegistrars();
    TFRScriptControl::Log.clear();
    TFRScriptControl::FailingProperty = -1;
    StartFRScriptUnit();
    root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitList, TFuncUnitFR>(),
                                   {kSystemUnitName});
  }
  ~FRScriptUnitTest() override {
    root.reset();
    EndFRScriptUnit();
    SetFRAdminPassword(kFRDefaultAdminPassword);
    ResetSoftRegistrars();
  }

  TScriptOutcome Run(std::string_view text) { return RunScript(root.get(), text); }
  // Runs the script after connecting $D to the registrar on port 1 with an operator's password.
  TScriptOutcome RunWithDevice(std::string_view text) {
    return Run("USE FR; $D := FR::CREATE(0, 1, 6, 100, \"\", 1); " + std::string(text));
  }
  std::string Text(std::string_view text) {
    TScriptOutcome outcome = Run(text);
    if (outcome.Failed) return "error: " + outcome.Error;
    return AtomOfValue(outcome.Value.get()) ? AtomText(outcome.Value.get()) : ValueText(outcome.Value.get());
  }
  TSoftRegistrar& Device(int port = 1) { return *SoftRegistrarOnPort(port); }
  bool Printed(std::string_view line) {
    std::vector<std::string> tape = Device().Tape();
    return std::find(tape.begin(), tape.end(), line) != tape.end();
  }

  TFixedClock clock{{2026, 12, 15, 10, 0, 0}};
  TScopedClock scopedClock{&clock};
  TScopedRegistrarControlMaker maker{&MakeScriptControl};
  std::unique_ptr<TContext> root;
};

TEST_F(FRScriptUnitTest, TheUnitDeclaresItsThirteenFunctionsInOrderWithTheirHelpAndKinds) {
  struct TRow {
    const char* Name;
    std::vector<std::string> Params;
    std::vector<std::string> ParamKinds;  // "kind:type" of each parameter
    std::string Result;
    const char* Help;
  };
  const std::string device = "1:TAtomObjectRefFR", logic = "1:TAtomLogic", text = "1:TAtomString",
                    number = "1:TAtomFloat";
  const std::vector<TRow> rows = {
      {"FASTCHECK",
       {"DEVICE", "PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR", "STR1", "STR2", "STR3"},
       {device, number, number, number, number, text, text, text, text},
       number,
       "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - Сквозной "
       "номер "
       "документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber"},
      {"WORKTEST",
       {"DEVICE"},
       {device},
       logic,
       "Проверка работоспособности. Если устройство не готово, то генерируется исключение."},
      {"CREATE",
       {"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"},
       {number, "0:", "0:", "0:", "0:", "0:"},
       device,
       "Создать объект доступа к регистратору."},
      {"GETDATE", {"DEVICE"}, {device}, "1:TAtomDate", "Дата"},
      {"GETTIME", {"DEVICE"}, {device}, "1:TAtomTime", "Время"},
      {"CONTINUE", {"DEVICE"}, {device}, logic, "Продолжить печать. Иначе генерится исключение."},
      {"SMENAREP",
       {"DEVICE"},
       {device},
       logic,
       "Сменный отчет без гашения. Если не выполнился, то генерится исключение."},
      {"SMENAREPWITHGASHENIE",
       {"DEVICE"},
       {device},
       logic,
       "Сменный отчет с гашением. Если не выполнился, то генерится исключение."},
      {"MODEINFO", {"DEVICE"}, {device}, text, "Описание текущего состояния (режима)."},
      {"MODEINFOEX", {"DEVICE"}, {device}, text, "Полное описание текущего состояния (режима)."},
      {"CANCELCHECK",
       {"DEVICE"},
       {device},
       "2:TAtomValue",
       "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, 1 - "
       "код "
       "результата, 2 - расшифровка кода результата."},
      {"OPENCHECK", {"DEVICE"}, {device}, text, "Открыть чек."},
      {"ADMINCANCELCHECK",
       {"DEVICE"},
       {device},
       "2:TAtomValue",
       "Аннулировать чек. Предназначено для отмены незакрытого чека."},
  };
  auto shown = [](const TValuePhys& phys) { return std::to_string(phys.Kind) + ":" + phys.TypeName; };

  TContext* unit = TContext::GetUnitMan(root.get())->GetUnit("FR")->GetContext();
  std::vector<TFunctionDecl*> declarations;
  for (const std::string& name : TContext::ListFunctions(unit))
    declarations.push_back(TContext::FindFunction(unit, name));
  // Registered in the table's order: each declaration is made just before it is registered.
  std::sort(declarations.begin(), declarations.end(),
            [](const TFunctionDecl* a, const TFunctionDecl* b) { return a->Serial() < b->Serial(); });
  ASSERT_EQ(declarations.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    TFunctionDecl* declaration = declarations[i];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(declaration->Name(), row.Name);
    EXPECT_EQ(declaration->Description(), Cp(row.Help));
    EXPECT_EQ(declaration->ParamNames(), row.Params);
    for (size_t p = 0; p < row.Params.size(); ++p) {
      TValuePhys phys;
      declaration->GetParamPhys(static_cast<int32_t>(p), row.Params[p], phys);
      EXPECT_EQ(shown(phys), row.ParamKinds[p]) << row.Params[p];
    }
    TValuePhys result;
    declaration->GetResultPhys(root.get(), nullptr, result);
    EXPECT_EQ(shown(result), row.Result);
  }
}

TEST_F(FRScriptUnitTest, CreateSendsTheKindTheConnectionAndThePassword) {
  SetFRAdminPassword(4711);
  testing::TLogCapture log;
  TScriptOutcome given = Run("USE FR; FR::CREATE(0, 1, 6, 100, \"host\", 17.9)");
  ASSERT_FALSE(given.Failed) << given.Error;
  const TAtomValue* atom = AtomOfValue(given.Value.get());
  ASSERT_NE(atom, nullptr);
  EXPECT_TRUE(atom->InheritsFrom(TAtomObjectRefFR::Class));
  EXPECT_EQ(TFRScriptControl::Log,
            (std::vector<std::string>{"set 114=1", "set 110=6", "set 229=100", "call 18", "set 188=17"}));
  EXPECT_EQ(TFRScriptControl::Live, 1);
  given.Value.reset();  // the device object goes with the script value, and the control with it
  EXPECT_EQ(TFRScriptControl::Live, 0);

  // PSWD 0, and none at all, send the administrator password of the setting.
  for (const char* script :
       {"USE FR; FR::CREATE(0, 1, 6, 100, \"\", 0)", "USE FR; FR::CREATE(KIND: 0, PORT: 1)"}) {
    TFRScriptControl::Log.clear();
    TScriptOutcome admin = Run(script);
    ASSERT_FALSE(admin.Failed) << admin.Error;
    ASSERT_FALSE(TFRScriptControl::Log.empty());
    EXPECT_EQ(TFRScriptControl::Log.back(), "set 188=4711") << script;
    EXPECT_EQ(ValueText(admin.Value.get()).find("4711"), std::string::npos);
  }
  // Nothing written to the log names the password.
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("4711"), std::string::npos) << line;
}

TEST_F(FRScriptUnitTest, AFailedCreateLeavesNoDeviceAndFreesTheAccess) {
  // Kind 1: the driver's own error, before any control is made.
  TScriptOutcome kind = Run("USE FR; FR::CREATE(1, 1, 6, 100)");
  EXPECT_TRUE(kind.Failed);
  EXPECT_EQ(kind.Error, "CASE OUT OF RANGE: ACommand");
  EXPECT_TRUE(TFRScriptControl::Log.empty());
  EXPECT_EQ(TFRScriptControl::Live, 0);

  // A port the software registrar has not: the connection step's text with the registrar's.
  TScriptOutcome port = Run("USE FR; FR::CREATE(0, 300, 6, 100)");
  EXPECT_TRUE(port.Failed);
  EXPECT_EQ(port.Error,
            Cp("Не удалось выполнить команду: Установка параметров связи с фискальным регистратором: "
               "port=300, rate=6, timeout=100 (ФР: Порт недоступен)"));
  EXPECT_EQ(TFRScriptControl::Live, 0);  // the control went with its access
  EXPECT_EQ(std::count(TFRScriptControl::Log.begin(), TFRScriptControl::Log.end(), "set 188=30"), 0);

  // A control that fails the password: the error names the step only, never the setting's password
  // that the control's error echoed.
  TFRScriptControl::FailingProperty = kDrvPassword;
  SetFRAdminPassword(4711);
  testing::TLogCapture log;
  TScriptOutcome password = Run("USE FR; FR::CREATE(0, 1, 6, 100)");
  EXPECT_TRUE(password.Failed);
  EXPECT_EQ(password.Error, Cp("Не удалось выполнить команду: Установка пароля доступа"));
  EXPECT_EQ(TFRScriptControl::Live, 0);
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("4711"), std::string::npos) << line;
}

TEST_F(FRScriptUnitTest, FastCheckPrintsOneReceiptAndAnswersTheRegistrarsValues) {
  TFRScriptControl::Log.clear();
  TScriptOutcome outcome =
      RunWithDevice(Cp("FR::FASTCHECK($D, 12.345, 2, 0, 1, \"Хлеб\", STR2: \"Спасибо\")"));
  ASSERT_FALSE(outcome.Failed) << outcome.Error;
  // After the connection's five steps: open, the sale (PRICE times 10000: 123450; SUMM 0; all tax groups
  // 0), the one extra line on both tapes, the close.
  ASSERT_GT(TFRScriptControl::Log.size(), 5u);
  const std::vector<std::string> sent(TFRScriptControl::Log.begin() + 5, TFRScriptControl::Log.end());
  const std::vector<std::string> expected = {
      "call 65",   "set 218=0m", "set 192=123450m", "set 193=2.000000", "set 123=1",
      "set 224=0", "set 225=0",  "set 226=0",       "set 227=0",        "set 216='" + Cp("Хлеб") + "'",
      "call 88",   "set 216=''", "set 243=true",    "set 242=true",     "set 216='" + Cp("Спасибо") + "'",
      "call 73",   "set 216=''", "call 16"};
  EXPECT_EQ(sent, expected);
  // The tape: the receipt's head, the sale, the one extra line, the total (12.345 * 2 in kopecks).
  EXPECT_EQ(Device().Tape(),
            (std::vector<std::string>{Cp("ПРОДАЖА"), Cp("Хлеб"), Cp("Спасибо"), Cp("ИТОГ 24.69")}));

  const TSoftRegistrarState state = Device().State();
  std::vector<const TAtomValue*> values = ListAtoms(outcome.Value.get());
  ASSERT_EQ(values.size(), 6u);
  for (const TAtomValue* value : values) ASSERT_NE(value, nullptr);
  EXPECT_EQ(values[0]->AsFloat(), state.DocumentNumber);
  EXPECT_EQ(values[1]->AsFloat(), state.KPKNumber);
  EXPECT_EQ(values[2]->AsFloat(), 24.69L);
  ASSERT_TRUE(values[3]->InheritsFrom(TAtomDate::Class));
  EXPECT_EQ(static_cast<const TAtomDate*>(values[3])->GetValue(), DateTimeToDayNumber(Device().Now()));
  ASSERT_TRUE(values[4]->InheritsFrom(TAtomTime::Class));
  EXPECT_EQ(static_cast<const TAtomTime*>(values[4])->GetValue(), 10 * 3600);
  EXPECT_EQ(values[5]->GetText(), "0710000001");
  EXPECT_EQ(Device().Mode(), kSrModeShiftOpen);
}

TEST_F(FRScriptUnitTest, AFailingSaleLeavesTheReceiptOpenForCancelCheck) {
  // Quantity 0 is refused by the registrar: the sequence stops after the receipt was opened.
  TScriptOutcome sale = RunWithDevice(Cp("FR::FASTCHECK($D, 10, 0, 0, 1, \"Хлеб\", \"раз\", \"два\")"));
  EXPECT_TRUE(sale.Failed);
  EXPECT_EQ(sale.Error, Cp("Не удалось выполнить команду: Продажа. (ФР: ") +
                            SoftRegistrarResultText(srBadParameter) + ")");
  EXPECT_EQ(Device().Mode(), kSrModeReceiptOpen);
  EXPECT_EQ(Device().Tape(), std::vector<std::string>{Cp("ПРОДАЖА")});

  TScriptOutcome cancel = RunWithDevice("FR::CANCELCHECK($D)");
  ASSERT_FALSE(cancel.Failed) << cancel.Error;
  std::vector<const TAtomValue*> values = ListAtoms(cancel.Value.get());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0]->GetText(), "true");
  EXPECT_EQ(values[1]->AsFloat(), 0);
  EXPECT_EQ(values[2]->GetText(), SoftRegistrarResultText(srOk));
  EXPECT_EQ(Device().Mode(), kSrModeShiftOpen);

  // Nothing open to cancel now: the registrar's refusal is a script error.
  TScriptOutcome again = RunWithDevice("FR::CANCELCHECK($D)");
  EXPECT_TRUE(again.Failed);
  EXPECT_TRUE(again.Error.starts_with(Cp("Не удалось выполнить команду: Аннулирование чека. (ФР: ")))
      << again.Error;
}

TEST_F(FRScriptUnitTest, TheDeviceFunctionsRunTheirCommands) {
  // Reports and the logic functions answer true; the tape shows what ran.
  struct TCase {
    const char* Script;
    const char* Answer;
    const char* Printed;  // the tape's last line afterwards, or none
  };
  const TCase cases[] = {
      {"FR::WORKTEST($D)", "true", nullptr},
      {"FR::OPENCHECK($D)", "true", "ПРОДАЖА"},
      {"FR::OPENCHECK($D); FR::ADMINCANCELCHECK($D)", "true", "ЧЕК АННУЛИРОВАН"},
      {"FR::SMENAREP($D)", "true", "ОТЧЕТ"},
      {"FR::OPENCHECK($D); FR::CANCELCHECK($D); FR::SMENAREPWITHGASHENIE($D)", "true",
       "СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"},
      {"FR::CONTINUE($D)", "true", nullptr},
  };
  for (const TCase& c : cases) {
    ResetSoftRegistrars();
    // No PSWD: the administrator's password, which ADMINCANCELCHECK needs.
    TScriptOutcome outcome = Run(std::string("USE FR; $D := FR::CREATE(0, 1, 6, 100); ") + c.Script);
    ASSERT_FALSE(outcome.Failed) << c.Script << ": " << outcome.Error;
    EXPECT_EQ(ValueText(outcome.Value.get()), c.Answer) << c.Script;
    if (c.Printed) {
      ASSERT_FALSE(Device().Tape().empty()) << c.Script;
      EXPECT_EQ(Device().Tape().back(), Cp(c.Printed)) << c.Script;
    }
  }
  // A refusal of a logic function is a script error with the registrar's text.
  TScriptOutcome closed = RunWithDevice("FR::SMENAREPWITHGASHENIE($D)");
  EXPECT_TRUE(closed.Failed);
  EXPECT_EQ(closed.Error, Cp("Не удалось выполнить команду: Сменный отчет с гашением. (ФР: ") +
                              SoftRegistrarResultText(srWrongMode) + ")");
}

TEST_F(FRScriptUnitTest, DateTimeAndModeReadWhatTheControlHolds) {
  // GETDATE and GETTIME send nothing: they answer the time of the last status the control took (the
  // connection), not the registrar's clock now.
  TScriptOutcome device = Run("USE FR; FR::CREATE(0, 1, 6, 100, \"\", 1)");
  ASSERT_FALSE(device.Failed) << device.Error;
  SetScriptVar(root.get(), "D", device.Value.get(), true);
  clock.Advance(5 * 60 * 1000);
  TFRScriptControl::Log.clear();
  EXPECT_EQ(Text("USE FR; FR::GETTIME($D)"), "10:0:0");
  EXPECT_EQ(Text("USE FR; FR::GETDATE($D)"), "15.12.2026");
  EXPECT_TRUE(TFRScriptControl::Log.empty());

  // MODEINFOEX asks for a fresh status; the control then holds the new time.
  const std::string full = Text("USE FR; FR::MODEINFOEX($D)");
  EXPECT_FALSE(full.empty());
  EXPECT_EQ(std::count(TFRScriptControl::Log.begin(), TFRScriptControl::Log.end(), "call 44"), 1);
  EXPECT_EQ(Text("USE FR; FR::GETTIME($D)"), "10:5:0");
  // The mode line: the shift is closed (mode 4), paper present (submode 0).
  const std::string mode = Text("USE FR; FR::MODEINFO($D)");
  EXPECT_TRUE(mode.starts_with("4-") && mode.find("; 0-") != std::string::npos) << mode;

  // A registrar that does not answer: MODEINFOEX gives an empty text and raises nothing.
  Device().SetAttached(false);
  TScriptOutcome silent = Run("USE FR; FR::MODEINFOEX($D)");
  ASSERT_FALSE(silent.Failed) << silent.Error;
  const TAtomValue* text = AtomOfValue(silent.Value.get());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->InheritsFrom(TAtomString::Class));
  EXPECT_EQ(text->GetText(), "");
}

TEST_F(FRScriptUnitTest, BadParametersNameTheFunctionAndTheParameterAndSendNothing) {
  struct TCase {
    const char* Script;
    const char* Error;
  };
  const TCase cases[] = {
      {"FR::SMENAREP()",
       "Функция FR::SMENAREP: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"$X := 5; FR::WORKTEST($X)",
       "Функция FR::WORKTEST: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"$X := \"1\"; FR::FASTCHECK($X, 1, 1)",
       "Функция FR::FASTCHECK: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"USE LIST; $X := LIST::NEW(); FR::GETDATE($X)",
       "Функция FR::GETDATE: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"FR::MODEINFO($FOREIGN)",
       "Функция FR::MODEINFO: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"FR::CANCELCHECK(DEVICE: $EMPTY)",
       "Функция FR::CANCELCHECK: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"$P := \"дорого\"; FR::FASTCHECK($D, $P, 1)",
       "Функция FR::FASTCHECK: параметр PRICE не является числом"},
      {"$P := TRUE; FR::FASTCHECK($D, 1, $P)", "Функция FR::FASTCHECK: параметр QUANTITY не является числом"},
      {"$P := \"1e5\"; FR::FASTCHECK($D, 1, 1, 0, $P)",
       "Функция FR::FASTCHECK: параметр DEPARTMENT не является числом"},
      {"FR::FASTCHECK($D, 1, 1, 0, 9999999999)",
       "Функция FR::FASTCHECK: значение параметра DEPARTMENT вне допустимого диапазона"},
      {"FR::FASTCHECK($D, 1000000000000000)",
       "Функция FR::FASTCHECK: значение параметра PRICE вне допустимого диапазона"},
      {"$P := \"порт\"; FR::CREATE(0, $P)", "Функция FR::CREATE: параметр PORT не является числом"},
  };
  // An object reference of another class, and a device object whose access is gone.
  static int otherObject = 0;
  TValueRef foreign(new TValueAtom(std::make_unique<TAtomObjectRef>(&otherObject)));
  SetScriptVar(root.get(), "FOREIGN", foreign.get(), true);
  TValueRef empty(new TValueAtom(std::make_unique<TAtomObjectRefFR>()));
  SetScriptVar(root.get(), "EMPTY", empty.get(), true);
  for (const TCase& c : cases) {
    ResetSoftRegistrars();
    TScriptOutcome outcome = RunWithDevice(Cp(c.Script));
    TFRScriptControl::Log.erase(
        TFRScriptControl::Log.begin(),
        TFRScriptControl::Log.begin() + std::min<size_t>(5, TFRScriptControl::Log.size()));
    EXPECT_TRUE(outcome.Failed) << c.Script;
    EXPECT_EQ(outcome.Error, Cp(c.Error)) << c.Script;
    // After the connection's five steps nothing more was sent.
    EXPECT_TRUE(TFRScriptControl::Log.empty()) << c.Script;
    EXPECT_TRUE(Device().Tape().empty()) << c.Script;
  }
  // A number given as a text that reads as one is taken.
  ResetSoftRegistrars();
  TScriptOutcome text = RunWithDevice(
      Cp("$P := \"12,5\"; $Q := \"2\"; $N := \"1\"; FR::FASTCHECK($D, $P, $Q, 0, $N, \"Хлеб\")"));
  ASSERT_FALSE(text.Failed) << text.Error;
  EXPECT_EQ(Device().Tape().back(), Cp("ИТОГ 25.00"));
}

TEST_F(FRScriptUnitTest, ARefusalIsLoggedOnceAndNeverByTheExceptionHook) {
  testing::TLogCapture log;
  InitExceptionHook();
  auto hookDone = ScopeExit([] { DoneExceptionHook(); });
  TKxDeviceAccessServerLocal access;
  access.RunAndFree(std::make_unique<TFRDC_SelectKind>(0), "x");
  access.RunAndFree(std::make_unique<TFRDC_Connect>(1, 6, 100, ""), "x");
  Device().SetAttached(false);
  // An empty description never raises: the result is the caller's.
  EXPECT_EQ(access.RunAndFree(std::make_unique<TFRDC_SmenaRep>(), {}), srNoConnection);
  EXPECT_TRUE(log.Get().empty());

  const std::string text = "Не удалось выполнить команду: Сменный отчет без гашения. (ФР: Нет связи)";
  try {
    access.RunAndFree(std::make_unique<TFRDC_SmenaRep>(), Cp("Сменный отчет без гашения."));
    FAIL() << "a refusal with a description did not raise";
  } catch (const EScriptFR& e) {
    EXPECT_EQ(e.Message, Cp(text.c_str()));
  }
  EXPECT_EQ(log.Get(), std::vector<std::string>{"FunctionUnitFR: " + text});

  // The hook is on: another error is reported.
  try {
    RaiseKxError("другая ошибка"_cp);
  } catch (const EKxException&) {
  }
  const std::vector<std::string> lines = log.Get();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("другая ошибка") != std::string::npos;
  }));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(text) != std::string::npos; }),
            1);
}

// An access that counts the ones alive and refuses every command with the text "нет".
class TCountedAccess : public TKxDeviceAccessServerCustom {
 public:
  static inline int Live = 0;
  TCountedAccess() { ++Live; }
  ~TCountedAccess() override { --Live; }
  int32_t ExecuteCommand(TFRDriverCommand& command) override {
    command.ResultText = "нет"_cp;
    return 5;
  }
};

TEST(FRDeviceObject, TheAtomOwnsItsAccessTogetherWithItsCopies) {
  {
    TAtomObjectRefFR atom(std::make_unique<TCountedAccess>());
    TKxDeviceAccessServerCustom* first = atom.Access();
    const uint32_t firstHandle = atom.GetHandle();
    EXPECT_EQ(TAtomObjectRef::GetObject(&atom), first);
    std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(&atom);
    EXPECT_EQ(static_cast<TAtomObjectRefFR*>(copy.get())->Access(), first);
    // A new access in the atom: the first lives on in the copy alone.
    atom.SetAccess(std::make_unique<TCountedAccess>());
    EXPECT_EQ(TCountedAccess::Live, 2);
    copy.reset();
    EXPECT_EQ(TCountedAccess::Live, 1);
    // The handle of a freed access reads back as none, never as a dangling object.
    EXPECT_EQ(ObjectOfHandle(firstHandle), nullptr);
    // Raw data owns nothing.
    TAtomObjectRefFR raw;
    const uint32_t handle = atom.GetHandle();
    raw.PutData(&handle, 4);
    EXPECT_EQ(raw.Access(), nullptr);
  }
  EXPECT_EQ(TCountedAccess::Live, 0);

  // A refusal through RunAndFree names the registrar's text; the command is freed either way.
  TCountedAccess access;
  try {
    access.RunAndFree(std::make_unique<TFRDC_WorkTest>(), "шаг"_cp);
    FAIL() << "a refusal did not raise";
  } catch (const EScriptFR& e) {
    EXPECT_EQ(e.Message, Cp("Не удалось выполнить команду: шаг (ФР: нет)"));
  }
}

TEST_F(FRScriptUnitTest, AServerDataSourcesScriptPrintsAReceiptThroughTheFullContext) {
  std::unique_ptr<TContext> full = CreateFullScriptContext();
  const std::vector<std::string> units = TContext::GetUnitMan(full.get())->ListUnits();
  EXPECT_NE(std::find(units.begin(), units.end(), "FR"), units.end());

  TDSSrvGroup group{nullptr};
  TSrvDataSource* dataSource = group.CreateServerDataSource(0);
  auto freeDataSource = ScopeExit([&] { delete dataSource; });
  TValueRef result(dataSource->EvaluateScript(
      Cp("USE FR; $D := FR::CREATE(0, 2, 6, 100); FR::FASTCHECK($D, 99.5, 1, 0, 1, \"Сыр\")"), nullptr));
  std::vector<const TAtomValue*> values = ListAtoms(result.get());
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0]->AsFloat(), Device(2).State().DocumentNumber);
  EXPECT_EQ(values[2]->AsFloat(), 99.5L);
  EXPECT_EQ(values[5]->GetText(), "0710000002");
  EXPECT_EQ(Device(2).Tape(), (std::vector<std::string>{Cp("ПРОДАЖА"), Cp("Сыр"), Cp("ИТОГ 99.50")}));
  // The script's context went with the run: the device object and its control are gone.
  EXPECT_EQ(TFRScriptControl::Live, 0);
}

}  // namespace
}  // namespace kx
