// The script unit SHTRIHMFRK: its declarations against the unit FR's, what CREATE and FASTCHECK send to a
// scripted peer, the errors of the transport and of the registrar, and scripts printing receipts through
// the device command server of kxdevserver (one script, then two on two threads at once).
#include "devices/shtrih_script_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/adapter_commands.h"
#include "devices/dev_server.h"
#include "devices/fr_script_unit.h"
#include "devices/shtrih_adapter.h"
#include "devices/tests/device_peer.h"
#include "foundation/tests/log_capture.h"
#include "platform/clock.h"
#include "platform/soft_registrar.h"
#include "script/function_parser.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script_runtime/script_values.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/typed_values.h"

namespace kx::shtrih_unit_tests {
namespace {

using namespace kx::testing;

// Source literals here are UTF-8 while script texts, command strings and error messages are
// compared as Windows-1251 bytes, so Cyrillic text passes through this conversion on the way in
// and in expectations.
std::string Cp(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

const std::string kDevice(kShtrihMFRKDeviceName);

// A request the peer took, read back: the envelope code, the device and the commands.
struct TSentRequest {
  // Keeps its zero when the request is shorter than four bytes; Commands is then empty too, so the
  // tests' check for exactly one command fails cleanly.
  int32_t Code = 0;
  std::string Device;
  std::vector<std::unique_ptr<TKxAdapterCommand>> Commands;
};

// Unwraps a request layer by layer: the four leading bytes are skipped, the rest becomes a cell,
// the cell an envelope, the envelope's body the device name and the command list.
TSentRequest ReadRequest(const TBytes& bytes) {
  TSentRequest sent;
  // Must come before the subtraction below: with fewer than four bytes the unsigned size would
  // wrap round to a huge length.
  if (bytes.size() < 4) return sent;
  PCell cell = CreateCell(CELL_OBJECT, bytes.data() + 4, bytes.size() - 4);
  std::unique_ptr<TCmd> envelope = TCmd::CreateFromCell(cell);
  // The cell is a raw handle that has to be released by hand; from here on the code works from the
  // envelope alone.
  FreeCell(cell);
  sent.Code = envelope->Code;
  std::unique_ptr<TCmdBodyTodevice> body = TCmdBodyTodevice::CreateFromCell(envelope->Body);
  sent.Device = body->DeviceName;
  TKxAdapterCommands commands;
  commands.LoadFromCell(body->Commands);
  // Items counts from 1 up to and including Count. The commands are cloned because the list is a
  // local that goes when this function returns, while the result keeps owning its copies.
  for (int32_t i = 1; i <= commands.Count(); ++i) sent.Commands.push_back(commands.Items(i).Clone());
  return sent;
}

// A reply of one parameterless command (WorkTest, SetPassword: their answers carry no results).
TBytes PlainReply(const std::string& className, int32_t code, const std::string& text) {
  return WireEnvelope(3, kDevice, {WStr(className), WObject({WInt(code), WStr(text)})});
}

// A receipt's answer: document 7, KPK 42, sum 25.00, 16.12.2026 11:20:05, EKLZ 0000000001.
TBytes ReceiptReply() {
  return WireEnvelope(
      3, kDevice,
      {WStr("TFRDC_Salecheque"),
       WObject({WInt(0), WStr(""),
                WNode({WFloat(0), WFloat(0), WInt(0), WStr(""), WFloat(0), WStr(""), WStr(""), WStr(""), WInt(7),
                       WInt(42), WFloat(25), WStr("16.12.2026"), WStr("11:20:05"), WStr("0000000001"), WInt(0)})})});
}

// Value is filled on success and Error on failure. Value owns the script's result, so pointers
// taken out of it last only as long as the outcome does.
struct TScriptOutcome {
  TValueRef Value;
  std::string Error;
  bool Failed = false;
};

// Turns the two script exceptions into data, so that a test can compare messages. Parse errors get
// a "parse: " prefix, which keeps a mistyped test script from passing as an expected runtime
// error. Other exception types pass through.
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

// The atoms still belong to the list, so the value must outlive the returned vector. A value that
// is no list gives an empty vector, and the callers check the entries for null before reading
// them.
std::vector<const TAtomValue*> ListAtoms(const TValue* value) {
  std::vector<const TAtomValue*> atoms;
  if (const auto* list = dynamic_cast<const TValueListSimple*>(value))
    for (TValue* item : list->Items()) atoms.push_back(AtomOfValue(item));
  return atoms;
}

// Makes an independent root that knows the system unit, FR and SHTRIHMFRK. The scripts still name
// the device units with USE. The threaded test calls this once per thread, so that no context is
// shared.
std::unique_ptr<TContext> NewRoot() {
  return CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitFR, TFuncUnitShtrihMFRK>(),
                                 {kSystemUnitName});
}

class ShtrihScriptUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    platform::ResetSoftRegistrars();
    StartKxAdapterCustomUnit();
    StartKxCmdServerUnit();
    StartKxShtrihMFrkAdapterUnit();
    StartFRScriptUnit();
    StartShtrihMFRKScriptUnit();
    root = NewRoot();
    // A baseline rather than an assumed zero: the leak checks compare the later count with this
    // one.
    alive = shtrihfrk::TKxDeviceAccessServerCustom::AliveCount();
  }
  void TearDown() override {
    // The root goes first because script variables such as $D can hold device objects of these
    // units. The units are then ended in the reverse of the order they were started in.
    root.reset();
    EndShtrihMFRKScriptUnit();
    EndFRScriptUnit();
    // The administrator password is state outside the fixture and one test sets it to 4711;
    // without this, later tests would send that value.
    SetFRAdminPassword(kFRDefaultAdminPassword);
    EndKxShtrihMFrkAdapterUnit();
    EndKxCmdServerUnit();
    EndKxAdapterCustomUnit();
    platform::ResetSoftRegistrars();
  }

  TScriptOutcome Run(std::string_view text) { return RunScript(root.get(), text); }
  static std::string Host(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
  // The script text of CREATE for the server at the port.
  static std::string Create(uint16_t port, std::string_view password = "0") {
    return "USE SHTRIHMFRK; $D := SHTRIHMFRK::CREATE(0, 0, 0, 0, \"" + Host(port) + "\", " +
           std::string(password) + "); ";
  }
  // A peer that answers CREATE's two exchanges and then `more` connections with `answer`.
  static std::unique_ptr<TScriptedPeer> CreatePeer(int more = 0, TScriptedPeer::TAnswer answer = {}) {
    // The counter is shared so that it outlives this function and any copies of the answer
    // function count together.
    auto served = std::make_shared<int>(0);
    // The first two connections are CREATE's connection test and its password, in that order. The
    // given answer is first called for the third connection, so it may stay empty while `more` is
    // 0.
    return std::make_unique<TScriptedPeer>(2 + more, [served, answer](const TBytes& request) {
      const int index = (*served)++;
      if (index == 0) return PlainReply("TFRDC_WorkTest", 0, "");
      if (index == 1) return PlainReply("TFRDC_SetPassword", 0, "");
      return answer(request);
    });
  }

  std::unique_ptr<TContext> root;
  int32_t alive = 0;
};

TEST_F(ShtrihScriptUnitTest, TheUnitDeclaresTheFunctionsOfFRAndFastCheckTakesPasswHostAndPort) {
  auto declarations = [&](const char* unitName) {
    // Looks the functions up through the root's unit manager, as a script would find them. The
    // list's own order is not relied on: sorting by serial restores the order of declaration, so
    // index i means the same function in both units.
    TContext* unit = TContext::GetUnitMan(root.get())->GetUnit(unitName)->GetContext();
    std::vector<TFunctionDecl*> out;
    for (const std::string& name : TContext::ListFunctions(unit)) out.push_back(TContext::FindFunction(unit, name));
    std::sort(out.begin(), out.end(),
              [](const TFunctionDecl* a, const TFunctionDecl* b) { return a->Serial() < b->Serial(); });
    return out;
  };
  // Folds kind and type name into one "kind:type" text, so that one comparison covers both and a
  // failure prints readably.
  auto shown = [](const TValuePhys& phys) { return std::to_string(phys.Kind) + ":" + phys.TypeName; };
  const std::vector<TFunctionDecl*> fr = declarations("FR"), shtrih = declarations("SHTRIHMFRK");
  ASSERT_EQ(shtrih.size(), 13u);
  ASSERT_EQ(fr.size(), shtrih.size());
  for (size_t i = 0; i < fr.size(); ++i) {
    SCOPED_TRACE(fr[i]->Name());
    EXPECT_EQ(shtrih[i]->Name(), fr[i]->Name());
    EXPECT_EQ(shtrih[i]->Description(), fr[i]->Description());
    // Separate classes of the same names.
    EXPECT_EQ(shtrih[i]->ClassName(), fr[i]->ClassName());
    // Compares the addresses of the class records: the names are equal, yet each unit must have a
    // class of its own.
    EXPECT_NE(&shtrih[i]->ClassType(), &fr[i]->ClassType());
    std::vector<std::string> params = fr[i]->ParamNames();
    // The three extra parameters stand at the end, so a positional FASTCHECK call written for FR
    // keeps its meaning here.
    if (fr[i]->Name() == "FASTCHECK") params.insert(params.end(), {"PASSW", "HOST", "PORT"});
    ASSERT_EQ(shtrih[i]->ParamNames(), params);
    for (size_t p = 0; p < params.size(); ++p) {
      TValuePhys mine, theirs;
      shtrih[i]->GetParamPhys(static_cast<int32_t>(p), params[p], mine);
      // The added parameters have no counterpart in FR, so their expected types are built by hand:
      // a string for HOST, a number for PASSW and PORT.
      if (p < fr[i]->ParamNames().size())
        fr[i]->GetParamPhys(static_cast<int32_t>(p), params[p], theirs);
      else
        SetValuePhys(theirs, vpAtom, params[p] == "HOST" ? "TAtomString" : "TAtomFloat");
      EXPECT_EQ(shown(mine), shown(theirs)) << params[p];
    }
    TValuePhys mine, theirs;
    // The result type is asked for with no actual parameters, hence the null argument.
    shtrih[i]->GetResultPhys(root.get(), nullptr, mine);
    fr[i]->GetResultPhys(root.get(), nullptr, theirs);
    EXPECT_EQ(shown(mine), shown(theirs));
  }
  // The loop compares the units with each other, so the same change of order in both would slip
  // through; these two names pin absolute positions.
  EXPECT_EQ(fr[0]->Name(), "FASTCHECK");
  EXPECT_EQ(fr[2]->Name(), "CREATE");
}

TEST_F(ShtrihScriptUnitTest, CreateTestsTheConnectionAndSetsThePasswordOverTwoConnections) {
  // A distinctive value, so that it can be recognised in the request and searched for in the log.
  SetFRAdminPassword(4711);
  struct TCase {
    const char* Password;
    int32_t Sent;
  };
  // A fraction is cut off, not rounded: 17.9 goes out as 17. A password of 0 means "use the
  // administrator password", so 4711 is sent instead.
  for (const TCase& c : {TCase{"17.9", 17}, TCase{"0", 4711}}) {
    SCOPED_TRACE(c.Password);
    // Started before the script runs, so the lines CREATE writes are captured for the password
    // check further down.
    testing::TLogCapture log;
    std::unique_ptr<TScriptedPeer> peer = CreatePeer();
    // KIND, RATE and TOUT are not read: a kind the local driver would refuse does no harm.
    TScriptOutcome outcome =
        Run("USE SHTRIHMFRK; SHTRIHMFRK::CREATE(99, 0, 1, 2, \"" + Host(peer->Port()) + "\", " + c.Password + ")");
    // The requests are filled while the peer serves, so they are read after it has finished.
    peer->Join();
    ASSERT_FALSE(outcome.Failed) << outcome.Error;
    const TAtomValue* atom = AtomOfValue(outcome.Value.get());
    ASSERT_NE(atom, nullptr);
    // Both units have an atom class called TAtomObjectRefFR in different namespaces. The object
    // must belong to this unit's class and not to FR's, which is what later keeps devices of the
    // two units apart.
    ASSERT_TRUE(atom->InheritsFrom(shtrihfrk::TAtomObjectRefFR::Class));
    EXPECT_FALSE(atom->InheritsFrom(TAtomObjectRefFR::Class));
    auto* access = dynamic_cast<shtrihfrk::TKxDeviceAccessServerCommands*>(
        static_cast<const shtrihfrk::TAtomObjectRefFR*>(atom)->Access());
    ASSERT_NE(access, nullptr);
    // The host text is stored whole, with its port, and Port keeps the 0 that was passed. The peer
    // was reached all the same, so the port in the text is the one used.
    EXPECT_EQ(access->Host, Host(peer->Port()));
    EXPECT_EQ(access->Port, 0);

    ASSERT_EQ(peer->requests.size(), 2u);
    const TSentRequest test = ReadRequest(peer->requests[0]), password = ReadRequest(peer->requests[1]);
    // Each exchange is a request of its own with a single command, not one request carrying both.
    for (const TSentRequest* sent : {&test, &password}) {
      EXPECT_EQ(sent->Code, kCmdToDevice);
      EXPECT_EQ(sent->Device, Cp("штрих-м фрк"));
      ASSERT_EQ(sent->Commands.size(), 1u);
    }
    EXPECT_EQ(test.Commands[0]->ClassName(), "TFRDC_WorkTest");
    auto* setPassword = dynamic_cast<kxa::TFRDC_SetPassword*>(password.Commands[0].get());
    ASSERT_NE(setPassword, nullptr);
    EXPECT_EQ(setPassword->Password, c.Sent);
    // In the second case 4711 really is sent, so this shows that the password does not leak into
    // the log on the way.
    for (const std::string& line : log.Get()) EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    // The script did not assign the device to a variable, so dropping its result releases the last
    // hold on the access, and the count must return to the baseline.
    outcome.Value.reset();
    EXPECT_EQ(shtrihfrk::TKxDeviceAccessServerCustom::AliveCount(), alive);
  }
}

TEST_F(ShtrihScriptUnitTest, ARefusedCreateNamesItsStepAndLeavesNoAccess) {
  {
    // The description keeps its trailing blank before the registrar's text.
    std::unique_ptr<TScriptedPeer> peer =
        std::make_unique<TScriptedPeer>(1, [](const TBytes&) { return PlainReply("TFRDC_WorkTest", 2, "X"); });
    TScriptOutcome outcome = Run("USE SHTRIHMFRK; SHTRIHMFRK::CREATE(0, 5, 0, 0, \"" + Host(peer->Port()) + "\")");
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.Error, Cp("Не удалось выполнить команду: Проверка связи с фискальным регистратором ") +
                                 Host(peer->Port()) + "/5  " + Cp("(ФР: X)"));
  }
  {
    // A refused password: the step alone, never the server's text (which may echo the password).
    int served = 0;
    auto peer = std::make_unique<TScriptedPeer>(2, [&served](const TBytes&) {
      return served++ == 0 ? PlainReply("TFRDC_WorkTest", 0, "") : PlainReply("TFRDC_SetPassword", 3, "4711?");
    });
    TScriptOutcome outcome = Run(Create(peer->Port()));
    EXPECT_TRUE(outcome.Failed);
    // The reply's text "4711?" must be absent, so the whole message is compared rather than its
    // beginning.
    EXPECT_EQ(outcome.Error, Cp("Не удалось выполнить команду: Установка пароля доступа"));
  }
  // Neither the failed connection test nor the refused password may leave a half-made access
  // behind.
  EXPECT_EQ(shtrihfrk::TKxDeviceAccessServerCustom::AliveCount(), alive);
}

TEST_F(ShtrihScriptUnitTest, FastCheckSendsTheWholeReceiptAsOneCommand) {
  struct TCase {
    const char* Passw;
    uint32_t Sent;
  };
  // 7.9 is cut to 7 as in CREATE, but here 0 is sent as 0 and is not replaced by the administrator
  // password. The trailing PORT argument of 1 does not override the port in HOST.
  for (const TCase& c : {TCase{"0", 0u}, TCase{"7.9", 7u}}) {
    SCOPED_TRACE(c.Passw);
    TScriptedPeer peer(1, [](const TBytes&) { return ReceiptReply(); });
    // With a HOST, DEVICE is not read (here it holds no device object at all).
    TScriptOutcome outcome =
        Run(Cp("USE SHTRIHMFRK; $X := \"нет\"; SHTRIHMFRK::FASTCHECK($X, 12.345, 2, 24.69, 3, \"Хлеб\", \"раз\", \"\", \"три\", ") +
            c.Passw + ", \"" + Host(peer.Port()) + "\", 1)");
    peer.Join();
    ASSERT_FALSE(outcome.Failed) << outcome.Error;
    EXPECT_EQ(shtrihfrk::TKxDeviceAccessServerCustom::AliveCount(), alive);  // the temporary access is gone

    ASSERT_EQ(peer.requests.size(), 1u);
    const TSentRequest sent = ReadRequest(peer.requests[0]);
    EXPECT_EQ(sent.Device, Cp("штрих-м фрк"));
    ASSERT_EQ(sent.Commands.size(), 1u);
    auto* receipt = dynamic_cast<kxa::TFRDC_Salecheque*>(sent.Commands[0].get());
    ASSERT_NE(receipt, nullptr);
    // Money travels as whole ten-thousandths: 12.345 × 10000 = 123450, and 24.69 × 10000 = 246900.
    // The quantity stays a plain floating-point number.
    EXPECT_EQ(receipt->Price, 123450);
    EXPECT_EQ(receipt->Quantity, 2.0);
    EXPECT_EQ(receipt->Summ, 246900);
    EXPECT_EQ(receipt->Department, 3);
    EXPECT_EQ(receipt->Tovar, Cp("Хлеб"));
    EXPECT_EQ(receipt->Str1, Cp("раз"));
    // An empty line in the middle keeps its place; if it were dropped, "три" would move up into
    // Str2.
    EXPECT_EQ(receipt->Str2, "");
    EXPECT_EQ(receipt->Str3, Cp("три"));
    EXPECT_EQ(receipt->Password, c.Sent);

    const std::vector<const TAtomValue*> values = ListAtoms(outcome.Value.get());
    ASSERT_EQ(values.size(), 6u);
    for (const TAtomValue* value : values) ASSERT_NE(value, nullptr);
    EXPECT_EQ(values[0]->AsFloat(), 7);
    EXPECT_EQ(values[1]->AsFloat(), 42);
    EXPECT_EQ(values[2]->AsFloat(), 25);
    ASSERT_TRUE(values[3]->InheritsFrom(TAtomDate::Class));
    // 46372 is 16.12.2026 counted in days from 30.12.1899, so the reply's text date must arrive as
    // a real date atom.
    EXPECT_EQ(static_cast<const TAtomDate*>(values[3])->GetValue(), DateTimeToDayNumber(46372.0));
    ASSERT_TRUE(values[4]->InheritsFrom(TAtomTime::Class));
    // A time atom counts seconds since midnight: 39600 + 1200 + 5 = 40805.
    EXPECT_EQ(static_cast<const TAtomTime*>(values[4])->GetValue(), 11 * 3600 + 20 * 60 + 5);
    // Compared as text, because the leading zeros would be lost in a number.
    EXPECT_EQ(values[5]->GetText(), "0000000001");
  }
}

TEST_F(ShtrihScriptUnitTest, BadDevicesAndParametersNameTheUnitAndSendNothing) {
  struct TCase {
    const char* Script;
    const char* Error;
  };
  // The scripts fail while their arguments are being checked, so no peer is started for the
  // addresses they name. 99999999999 is a valid number but does not fit the 32-bit password field,
  // which gives the range message rather than "not a number".
  const TCase cases[] = {
      {"$X := 5; SHTRIHMFRK::WORKTEST($X)",
       "Функция SHTRIHMFRK::WORKTEST: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      // Without a HOST, FASTCHECK needs the device object.
      {"$X := 0; SHTRIHMFRK::FASTCHECK($X, 1, 1, 1, 1, \"x\")",
       "Функция SHTRIHMFRK::FASTCHECK: параметр DEVICE не содержит объект доступа к фискальному регистратору"},
      {"$P := \"много\"; SHTRIHMFRK::FASTCHECK(PRICE: $P, HOST: \"127.0.0.1:1\")",
       "Функция SHTRIHMFRK::FASTCHECK: параметр PRICE не является числом"},
      {"SHTRIHMFRK::FASTCHECK(PRICE: 1, PASSW: 99999999999, HOST: \"127.0.0.1:1\")",
       "Функция SHTRIHMFRK::FASTCHECK: значение параметра PASSW вне допустимого диапазона"},
      {"SHTRIHMFRK::CREATE(0, \"порт\", 0, 0, \"127.0.0.1:1\")",
       "Функция SHTRIHMFRK::CREATE: параметр PORT не является числом"},
  };
  for (const TCase& c : cases) {
    TScriptOutcome outcome = Run(Cp(std::string("USE SHTRIHMFRK; ") + c.Script));
    EXPECT_TRUE(outcome.Failed) << c.Script;
    // Just the beginning is compared, so whatever follows the expected text is not checked. A
    // shorter or empty message still fails.
    EXPECT_EQ(outcome.Error.substr(0, Cp(c.Error).size()), Cp(c.Error)) << c.Script;
  }
  // A device object of the unit FR is none of this unit's.
  platform::ResetSoftRegistrars();
  // The FR device is created with an empty host and without error, so the failure comes from
  // MODEINFO rejecting an object of the other unit's class.
  TScriptOutcome foreign = Run("USE FR; USE SHTRIHMFRK; $D := FR::CREATE(0, 1, 6, 100, \"\", 1); SHTRIHMFRK::MODEINFO($D)");
  EXPECT_TRUE(foreign.Failed);
  EXPECT_EQ(foreign.Error, Cp("Функция SHTRIHMFRK::MODEINFO: параметр DEVICE не содержит объект доступа к "
                              "фискальному регистратору"));
}

// Sends the same command directly to learn the transport's own wording, which may depend on the
// system, so the test need not spell it out. "(no error)" marks an unexpected success.
std::string TransportErrorOf(uint16_t port) {
  kxa::TFRDC_WorkTest test;
  try {
    SendAdapterCommand("127.0.0.1", port, kDevice, test);
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no error)";
}

TEST_F(ShtrihScriptUnitTest, TransportFailuresAndRefusalsReachTheScriptWithTheDescription) {
  const std::string prefix = Cp("Проверка связи с устройством.: ошибка при выполнении команды: ");
  {
    // A device object for a port that nobody listens on (a free one, taken and closed again).
    uint16_t port = 0;
    // Asking for port 0 lets the system choose a free one, which comes back in `port`. Closing the
    // socket at once leaves a number that refuses connections.
    platform::SocketClose(platform::SocketListenLoopback(0, port));
    // Built by hand because CREATE tests the connection itself and would fail before WORKTEST
    // could run.
    TValueRef device(new TValueAtom(std::make_unique<shtrihfrk::TAtomObjectRefFR>(
        std::make_unique<shtrihfrk::TKxDeviceAccessServerCommands>("127.0.0.1", port))));
    // Stored under the plain name D, which the script reads as $D.
    SetScriptVar(root.get(), "D", device.get(), true);
    const std::string transport = TransportErrorOf(port);
    ASSERT_NE(transport, "(no error)");
    TScriptOutcome outcome = Run("USE SHTRIHMFRK; SHTRIHMFRK::WORKTEST($D)");
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.Error, prefix + transport);
  }
  struct TCase {
    TBytes Reply;  // none: closed unanswered
    std::string Error;
  };
  // Three ways to fail after a successful CREATE: no answer, an envelope code the client does not
  // know, and a refusal by the registrar. The first two read "description: error while executing",
  // while the refusal puts the description first and the registrar's text in brackets.
  const TCase cases[] = {
      {{}, prefix + std::string(kServerClosed)},
      {WireEnvelope(7, kDevice, {}), prefix + std::string(kUnknownReplyCode) + "7"},
      {PlainReply("TFRDC_WorkTest", 5, Cp("Нет бумаги")),
       Cp("Не удалось выполнить команду: Проверка связи с устройством. (ФР: Нет бумаги)")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    testing::TLogCapture log;
    std::unique_ptr<TScriptedPeer> peer = CreatePeer(1, [&c](const TBytes&) { return c.Reply; });
    TScriptOutcome outcome = Run(Create(peer->Port()) + "SHTRIHMFRK::WORKTEST($D)");
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.Error, c.Error);
    peer->Join();
    // Two connections belong to CREATE and one to WORKTEST.
    EXPECT_EQ(peer->requests.size(), 3u);  // nothing retried
  }
  // GETDATE reads the date the answer holds.
  {
    std::unique_ptr<TScriptedPeer> peer = CreatePeer(1, [](const TBytes&) {
      return WireEnvelope(3, kDevice,
                          {WStr("TFRDC_GetDateTime"),
                           WObject({WInt(0), WStr(""), WNode({WStr("16.12.2026"), WStr("11:20:05")})})});
    });
    TScriptOutcome outcome = Run(Create(peer->Port()) + "SHTRIHMFRK::GETDATE($D)");
    ASSERT_FALSE(outcome.Failed) << outcome.Error;
    const TAtomValue* date = AtomOfValue(outcome.Value.get());
    ASSERT_TRUE(date && date->InheritsFrom(TAtomDate::Class));
    EXPECT_EQ(static_cast<const TAtomDate*>(date)->GetValue(), DateTimeToDayNumber(46372.0));
  }
}

// ---- through kxdevserver ----

class ShtrihThroughServerTest : public ShtrihScriptUnitTest {
 protected:
  // Port 0 in the settings makes the system choose, so tests ask BoundPort afterwards. The tests
  // pass 0 connections and then make several, so 0 does not limit the server to none.
  void StartServer(int connections) {
    TIniFile ini;
    ini.SetText("[Server]\r\nPort=0\r\nLog=" + (std::filesystem::temp_directory_path() / "kx_shtrih_unit_dev.log").string() +
                "\r\n[" + kDevice + "]\r\nAdapter=shtrih-m frk\r\n");
    server = std::make_unique<TDevServer>(std::move(ini));
    server->ReadTimeoutMs = 5000;
    // Listening starts on the test's thread, so the port is known and open before StartServer
    // returns; only the serving moves to the other thread.
    server->Listen();
    thread = std::thread([this, connections] { server->Serve(connections); });
  }
  void TearDown() override {
    // The order matters: Stop lets Serve return, the join waits for that, and only then may the
    // server go. The base class follows last because it ends the adapter units the serving thread
    // works with. Tests that started no server pass through unharmed.
    if (server) server->Stop();
    if (thread.joinable()) thread.join();
    server.reset();
    ShtrihScriptUnitTest::TearDown();
  }

  // Declared before the scoped clock, which points at it, so it is destroyed after the scoped
  // clock has been taken out.
  platform::TFixedClock clock{{2026, 12, 15, 10, 0, 0}};
  platform::TScopedClock scopedClock{&clock};
  std::unique_ptr<TDevServer> server;
  std::thread thread;
};

TEST_F(ShtrihThroughServerTest, AScriptPrintsAReceiptAndGetsTheSixValues) {
  StartServer(0);
  TScriptOutcome outcome = Run(Create(server->BoundPort()) +
                               Cp("SHTRIHMFRK::WORKTEST($D); SHTRIHMFRK::FASTCHECK($D, 12.345, 2, 24.69, 1, "
                                  "\"Хлеб\", STR2: \"Спасибо\")"));
  ASSERT_FALSE(outcome.Failed) << outcome.Error;
  // The server runs in this process, so the test can read the simulated registrar directly. The
  // settings name no port for the device, and the receipt lands on the registrar at port 1.
  platform::TSoftRegistrar& registrar = *platform::SoftRegistrarOnPort(1);
  const std::vector<std::string> tape = registrar.Tape();
  EXPECT_NE(std::find(tape.begin(), tape.end(), Cp("Хлеб")), tape.end());
  EXPECT_NE(std::find(tape.begin(), tape.end(), Cp("Спасибо")), tape.end());
  EXPECT_NE(std::find(tape.begin(), tape.end(), Cp("ИТОГ 24.69")), tape.end());

  // Taken after the receipt, so its document and KPK numbers are those the script should have been
  // given.
  const platform::TSoftRegistrarState state = registrar.State();
  const std::vector<const TAtomValue*> values = ListAtoms(outcome.Value.get());
  ASSERT_EQ(values.size(), 6u);
  for (const TAtomValue* value : values) ASSERT_NE(value, nullptr);
  EXPECT_EQ(values[0]->AsFloat(), state.DocumentNumber);
  EXPECT_GT(values[0]->AsFloat(), 0);
  EXPECT_EQ(values[1]->AsFloat(), state.KPKNumber);
  // A long double literal, because a double 24.69 differs in its last bits where long double is
  // wider, and the exact comparison would fail.
  EXPECT_EQ(values[2]->AsFloat(), 24.69L);
  ASSERT_TRUE(values[3]->InheritsFrom(TAtomDate::Class));
  EXPECT_EQ(static_cast<const TAtomDate*>(values[3])->GetValue(), DateTimeToDayNumber(registrar.Now()));
  ASSERT_TRUE(values[4]->InheritsFrom(TAtomTime::Class));
  // The fixed clock stands at 10:00:00, so the receipt's time is exactly 36000 seconds.
  EXPECT_EQ(static_cast<const TAtomTime*>(values[4])->GetValue(), 10 * 3600);
  EXPECT_EQ(values[5]->GetText(), "0710000001");

  // The mode line and the status report come from the server's registrar.
  TScriptOutcome mode = Run(Create(server->BoundPort()) + "SHTRIHMFRK::MODEINFO($D)");
  ASSERT_FALSE(mode.Failed) << mode.Error;
  EXPECT_FALSE(AtomText(mode.Value.get()).empty());
}

TEST_F(ShtrihThroughServerTest, TwoScriptsOnTwoThreadsPrintThroughOneServerAtOnce) {
  constexpr int kReceipts = 3;
  StartServer(0);
  const uint16_t port = server->BoundPort();
  // Sized before the threads start, and each thread touches just its own index, so no lock is
  // needed. The main thread reads them after both joins.
  std::vector<std::vector<double>> documents(2);
  std::vector<std::string> errors(2);
  // Captures locals by reference, which holds because both threads are joined before the test
  // leaves this scope.
  auto script = [&](int index) {
    std::unique_ptr<TContext> own = NewRoot();
    const std::string text = Create(port);
    for (int i = 0; i < kReceipts; ++i) {
      // Each round runs CREATE again, so connection tests and password settings of one thread mix
      // with receipts of the other. The department is 1 or 2, depending on the thread.
      TScriptOutcome outcome = RunScript(
          own.get(), text + "SHTRIHMFRK::FASTCHECK($D, 1, 1, 1, " + std::to_string(index + 1) + ", \"T\")");
      // The error is kept for the main thread to compare, and the thread stops early; a missing
      // document would then also show in the count.
      if (outcome.Failed) {
        errors[index] = outcome.Error;
        return;
      }
      documents[index].push_back(static_cast<double>(ListAtoms(outcome.Value.get()).at(0)->AsFloat()));
    }
  };
  std::thread first(script, 0), second(script, 1);
  first.join();
  second.join();
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  std::vector<double> all = documents[0];
  all.insert(all.end(), documents[1].begin(), documents[1].end());
  ASSERT_EQ(all.size(), 2u * kReceipts);
  // Sorting puts equal numbers side by side, where adjacent_find would discover a document number
  // handed out twice.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // every receipt its own document
  const std::vector<std::string> tape = platform::SoftRegistrarOnPort(1)->Tape();
  // Six complete total lines show that the two threads' receipts were not lost or torn into each
  // other on the tape.
  EXPECT_EQ(std::count(tape.begin(), tape.end(), Cp("ИТОГ 1.00")), 2 * kReceipts);
}

}  // namespace
}  // namespace kx::shtrih_unit_tests
