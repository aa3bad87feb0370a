/*
 * Drives the adapter with commands and checks its traffic with the registrar control, the results
 * it fills in and the software registrar's tape. Configuring reads the port, rate and time-out
 * from an INI section and connects at once; later commands connect again before their own work and
 * stop there if that fails. The control is created by the adapter, so its log is static and is
 * cleared wherever a test wants to see one command alone. The fixture starts and ends the adapter
 * units around each test.
 */
#include "devices/shtrih_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/ini_file.h"
#include "platform/codepage.h"
#include "platform/registrar_driver.h"
#include "platform/soft_registrar.h"

namespace kx {
namespace {

using namespace platform;

// A software registrar control that writes down every property write and method call.
class TLoggingControl : public TSoftRegistrarControl {
 public:
  static inline std::vector<std::string> Log;
  void SetProperty(int dispId, const TDrvValue& value) override {
    // Only the property number is logged, not its value; values are read back from the control
    // where a test needs them.
    Log.push_back("set " + std::to_string(dispId));
    TSoftRegistrarControl::SetProperty(dispId, value);
  }
  int32_t CallMethod(int entry) override {
    Log.push_back("call " + std::to_string(entry));
    return TSoftRegistrarControl::CallMethod(entry);
  }
};
std::unique_ptr<IRegistrarControl> MakeLogging() { return std::make_unique<TLoggingControl>(); }

// Matches a whole line, so "call 7" is not found in "call 73".
bool Logged(const std::string& line) {
  return std::find(TLoggingControl::Log.begin(), TLoggingControl::Log.end(), line) != TLoggingControl::Log.end();
}
int CountLogged(const std::string& line) {
  return int(std::count(TLoggingControl::Log.begin(), TLoggingControl::Log.end(), line));
}

class ShtrihAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSoftRegistrars();
    TLoggingControl::Log.clear();
    StartKxAdapterCustomUnit();
    // Started after the custom adapter unit and ended before it; keep the two orders mirrored.
    StartKxShtrihMFrkAdapterUnit();
  }
  void TearDown() override {
    EndKxShtrihMFrkAdapterUnit();
    EndKxAdapterCustomUnit();
    ResetSoftRegistrars();
  }
  // An adapter configured from an empty section, its password set to the administrator's.
  void Ready() {
    TIniFile ini;
    // The section does not exist, so the defaults apply and the adapter connects to port 1.
    adapter.Configure(ini, "none");
    // The command is handed over and freed by the adapter; only its code is left to check.
    ASSERT_EQ(adapter.ExecuteAndFree(std::make_unique<kxa::TFRDC_SetPassword>(kSoftRegistrarDefaultAdminPassword)), 0);
    // Removes the traffic of configuring and of setting the password, so the tests count only
    // their own commands.
    TLoggingControl::Log.clear();
  }

  // Must come before the adapter, so that the adapter is destroyed while this maker is still
  // installed.
  TScopedRegistrarControlMaker maker{&MakeLogging};
  TkxShtrihMFrkAdapter adapter;
};

TEST_F(ShtrihAdapterTest, IsRegisteredByNameAndConfiguresWithTheDefaults) {
  // CreatePlain gives a raw pointer to the base class; the smart pointer takes it over and frees
  // it.
  std::unique_ptr<TObject> made(TkxAdapters().FindClass("TkxShtrihMFrkAdapter").CreatePlain());
  EXPECT_EQ(static_cast<TKxAdapterCustom&>(*made).GetName(), "shtrih-m frk");
  TIniFile ini;
  adapter.Configure(ini, "штрих-м фрк"_cp);
  // The three settings are written before entry 18 connects, because the connection is made with
  // them.
  EXPECT_EQ(TLoggingControl::Log, (std::vector<std::string>{"set 114", "set 110", "set 229", "call 18"}));
  EXPECT_EQ(adapter.LastResult, 0);
  EXPECT_NE(SoftRegistrarOnPort(1), nullptr);
  // Port, rate and time-out from the section.
  TLoggingControl::Log.clear();
  ini.SetText("[dev]\r\nport=4\r\nrate=3\r\ntimeout=50\r\n");
  TkxShtrihMFrkAdapter other;
  other.Configure(ini, "dev");
  EXPECT_EQ(GetDrvInt(other.Control(), kDrvComNumber), 4);
  EXPECT_EQ(GetDrvInt(other.Control(), kDrvBaudRate), 3);
  EXPECT_EQ(GetDrvInt(other.Control(), kDrvTimeout), 50);
}

TEST_F(ShtrihAdapterTest, AFailedConnectStopsTheCommandWithTheConnectsCodeAndText) {
  TIniFile ini;
  ini.SetText("[dev]\r\nport=300\r\n");  // no registrar sits there
  adapter.Configure(ini, "dev");
  // Configuring does not throw on a failed connection; the failure shows only in the last result.
  EXPECT_EQ(adapter.LastResult, srPortUnavailable);
  TLoggingControl::Log.clear();
  kxa::TFRDC_Beep beep;
  EXPECT_EQ(adapter.Execute(beep), srPortUnavailable);
  EXPECT_EQ(beep.ResultCode, srPortUnavailable);
  EXPECT_EQ(beep.ResultText, SoftRegistrarResultText(srPortUnavailable));
  // Entry 8, the beep itself, is never reached, so the code and text in the command are those of
  // the connect.
  EXPECT_EQ(TLoggingControl::Log, std::vector<std::string>{"call 18"});
  // A work test answers the connect's result and does nothing else.
  kxa::TFRDC_WorkTest test;
  EXPECT_EQ(adapter.Execute(test), srPortUnavailable);
}

TEST_F(ShtrihAdapterTest, AReceiptKeepsThePasswordForZeroAndPrintsOnlyItsLines) {
  Ready();
  // The price is in ten-thousandths: 125000 * 2 = 250000, or 25 roubles. The final 0 means no
  // password of its own, so property 188 is not written and the one already set stays in force.
  kxa::TFRDC_Salecheque receipt(2, 125000, 2, 0, "Хлеб"_cp.data(), "", "Спасибо"_cp.data(), "", 0);
  EXPECT_EQ(adapter.Execute(receipt), 0);
  EXPECT_FALSE(Logged("set 188"));
  // Of the extra text lines only one is not empty, so the string is printed once; empty lines
  // cause no call.
  EXPECT_EQ(CountLogged("call 73"), 1);
  for (const char* call : {"call 65", "call 88", "call 16"}) EXPECT_TRUE(Logged(call)) << call;
  EXPECT_EQ(receipt.KPKDocumentResult, 250000);
  EXPECT_GT(receipt.DocumentNumber, 0);
  EXPECT_GT(receipt.KPKDate, 0);
  EXPECT_EQ(receipt.ResultText, SoftRegistrarResultText(0));
  const std::vector<std::string> tape = SoftRegistrarOnPort(1)->Tape();
  EXPECT_EQ(std::count(tape.begin(), tape.end(), std::string("Спасибо"_cp)), 1);
  // A receipt with a password sets it first.
  TLoggingControl::Log.clear();
  kxa::TFRDC_Salecheque second(2, 10000, 1, 0, "Соль"_cp.data(), "", "", "", 30);
  EXPECT_EQ(adapter.Execute(second), 0);
  // Index 0 is the connect, so the password is the first thing written after it and before any
  // receipt work.
  EXPECT_EQ(TLoggingControl::Log[1], "set 188");
  // All the extra lines are empty this time.
  EXPECT_EQ(CountLogged("call 73"), 0);
}

TEST_F(ShtrihAdapterTest, EachClassRunsItsOwnMethod) {
  Ready();
  struct TCase {
    std::unique_ptr<TKxAdapterCommand> command;
    std::string call;
  };
  std::vector<TCase> cases;
  cases.push_back({std::make_unique<kxa::TFRDC_PrintWideString>("Ш"_cp.data(), true, true), "call 74"});
  cases.push_back({std::make_unique<kxa::TFRDC_PRINTSTRING>("Ш"_cp.data(), true, true), "call 73"});
  cases.push_back({std::make_unique<kxa::TFRDC_Beep>(), "call 8"});
  cases.push_back({std::make_unique<kxa::TFRDC_CUTCHEQUE>(), "call 21"});
  cases.push_back({std::make_unique<kxa::TFRDC_PrintTaxReport>(), "call 709"});
  cases.push_back({std::make_unique<kxa::TFRDC_SmenaRep>(), "call 72"});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.command->ClassName());
    TLoggingControl::Log.clear();
    // The result is not checked here, since some of these may be refused in the current mode; what
    // counts is which method ran.
    adapter.Execute(*c.command);
    // Stops before the log is indexed if the command sent nothing beyond the connect.
    ASSERT_GE(TLoggingControl::Log.size(), 2u);
    EXPECT_EQ(TLoggingControl::Log[0], "call 18");  // every command connects first
    EXPECT_TRUE(Logged(c.call));
    EXPECT_EQ(c.command->ResultText, SoftRegistrarResultText(c.command->ResultCode));
  }
  // Results read back from the control.
  kxa::TFRDC_ModeInfo info;
  EXPECT_EQ(adapter.Execute(info), 0);
  EXPECT_FALSE(info.Info.empty());
  EXPECT_FALSE(info.InfoFull.empty());
  kxa::TFRDC_GetDateTime now;
  EXPECT_EQ(adapter.Execute(now), 0);
  // Day 40000 falls in 2009, so a date left at zero or never read fails this check. The clock is
  // not fixed in this fixture, so no exact date can be expected.
  EXPECT_GT(now.Date, 40000);
  // A class no test matches: -1, with the control's text all the same.
  TKxAdapterCommand unknown;
  EXPECT_EQ(adapter.Execute(unknown), -1);
  EXPECT_EQ(adapter.LastResult, -1);
  EXPECT_EQ(unknown.ResultText, SoftRegistrarResultText(0));
}

}  // namespace
}  // namespace kx
