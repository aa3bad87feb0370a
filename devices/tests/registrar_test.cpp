/*
 * Runs registrar commands through a driver against an in-memory registrar and checks what comes
 * back, what was sent and what the device then holds. A command goes from the driver to its
 * adapter, then to a control that logs writes and calls before passing them to the software
 * registrar on the chosen port; results return in the command's own fields. Selecting a kind must
 * come first, then connecting and setting a password. The log, the counters and the software
 * registrars are shared by the tests, so the fixture resets them. The last tests need no driver
 * and check only the commands' XML form.
 */
#include "devices/registrar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/keepers.h"
#include "platform/clock.h"
#include "platform/registrar_driver.h"
#include "platform/scope_exit.h"
#include "platform/soft_registrar.h"

namespace kx {
namespace {

using namespace platform;

// Money is a whole number of ten-thousandths of a rouble: Rub(12.345) is 123450. Rounding matters
// because a decimal fraction may sit just below its true value in binary, and plain truncation
// would then lose one unit.
TFRMoney Rub(double roubles) { return std::llround(roubles * 10000); }

// Day number counted so that 1 January 1970 is 25569; 15 December 2026 gives 46371. The result is
// whole, so a time of day is added as a fraction, 15.5 / 24 for half past three.
double OleDate(int y, int m, int d) { return double(DaysFromCivil(y, m, d) + 25569); }

// A software registrar control that writes down every property write and method call, and can be told
// to fail one entry as a broken driver would.
class TRecordingControl : public TSoftRegistrarControl {
 public:
  // Static because the driver makes the control itself and the tests hold no pointer to it; the
  // log also outlives a control that is replaced.
  static inline std::vector<std::string> Log;
  // Controls now in existence; shows when the driver makes and destroys one.
  static inline int Live = 0;
  // Entry number whose call throws; -1 means that no call fails.
  static inline int FailingEntry = -1;

  TRecordingControl() { ++Live; }
  ~TRecordingControl() override { --Live; }
  void SetProperty(int dispId, const TDrvValue& value) override {
    std::string shown;
    // The money suffix keeps types apart in the log: 30000 as money reads 30000m, as an integer
    // 30000. Doubles come out with six decimals, so 2 reads 2.000000. A type not tried here must
    // be a double, or std::get throws.
    if (auto* i = std::get_if<int32_t>(&value)) shown = std::to_string(*i);
    else if (auto* s = std::get_if<std::string>(&value)) shown = "'" + *s + "'";
    else if (auto* m = std::get_if<TDrvMoney>(&value)) shown = std::to_string(m->Units) + "m";
    else if (auto* b = std::get_if<bool>(&value)) shown = *b ? "true" : "false";
    else shown = std::to_string(std::get<double>(value));
    // Logged before it is passed on, so a write that the base class rejects still appears.
    Log.push_back("set " + std::to_string(dispId) + "=" + shown);
    TSoftRegistrarControl::SetProperty(dispId, value);
  }
  int32_t CallMethod(int entry) override {
    Log.push_back("call " + std::to_string(entry));
    // Thrown after logging but before the base call, so the attempt is visible while the software
    // registrar never sees it.
    if (entry == FailingEntry) throw EDrvControlError("сбой вызова"_cp.data());
    return TSoftRegistrarControl::CallMethod(entry);
  }
};

std::unique_ptr<IRegistrarControl> MakeRecording() { return std::make_unique<TRecordingControl>(); }
// Stands for a control that cannot be created: it throws instead of returning, which the signature
// allows.
std::unique_ptr<IRegistrarControl> MakeNothing() { throw EDrvControlError("класс не зарегистрирован"_cp.data()); }

// The members are destroyed in reverse order, so the driver and its control go first, while the
// control maker and the fixed clock are still installed. Keep the driver last.
class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The software registrars outlive a single test, so receipts, shifts and totals left on a port
    // would otherwise change the expected numbers of the next one.
    ResetSoftRegistrars();
    TRecordingControl::Log.clear();
    TRecordingControl::FailingEntry = -1;
  }
  void TearDown() override { ResetSoftRegistrars(); }

  // Takes a temporary when only the return code matters. The overload below takes a named command,
  // whose result fields can be read after the run.
  int32_t Run(TFRDriverCommand&& command) { return driver.Execute(command); }
  int32_t Run(TFRDriverCommand& command) { return driver.Execute(command); }

  // Kind 0, connected to the port, the password set.
  void Connect(int port = 1, int32_t password = 1) {
    // A failed ASSERT returns from this helper only, not from the test that called it, so the test
    // goes on without a connection.
    ASSERT_EQ(Run(TFRDC_SelectKind(0)), 0);
    ASSERT_EQ(Run(TFRDC_Connect(port, 6, 100, "")), 0);
    ASSERT_EQ(Run(TFRDC_SetPassword(password)), 0);
  }
  // One receipt of one sale, closed; the closing command.
  TFRDC_CHEQUECLOSE Receipt(TFRMoney price, double quantity = 1) {
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    // After a failure the remaining steps still run.
    EXPECT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
    EXPECT_EQ(Run(TFRDC_SALE(1, price, quantity, 0, "Товар"_cp.data(), 0, 0, 0, 0)), 0);
    TFRDC_CHEQUECLOSE close;
    EXPECT_EQ(Run(close), 0);
    return close;
  }
  // Dereferences the lookup result unchecked, so call it only once a registrar exists on that
  // port, normally after Connect.
  TSoftRegistrar& Device(int port = 1) { return *SoftRegistrarOnPort(port); }

  // Time stands still at 10:00 unless a test advances it, which makes 10.0 / 24 the exact time to
  // expect in results.
  TFixedClock clock{{2026, 12, 15, 10, 0, 0}};
  TScopedClock scopedClock{&clock};
  TScopedRegistrarControlMaker maker{&MakeRecording};
  TFRDriver driver;
};

TEST_F(RegistrarTest, ANewCommandHasNoResultUntilItRuns) {
  TFRDC_WorkTest test;
  // -1 marks a command that has not run; it differs from 0, the code for success.
  EXPECT_EQ(test.ResultCode, -1);
  EXPECT_EQ(test.ResultText, "");
  EXPECT_FALSE(test.Succeeded());
  EXPECT_EQ(driver.LastResult, -1);
  Connect();
  EXPECT_EQ(Run(test), 0);
  EXPECT_TRUE(test.Succeeded());
  EXPECT_EQ(test.ResultText, "Ошибок нет"_cp);
  EXPECT_EQ(driver.LastResult, 0);
}

TEST_F(RegistrarTest, KindsAndCommandsBeforeAKind) {
  // No kind yet: the command is refused with an error, not run.
  TFRDC_CHEQUEOPEN open;
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
  try {
    Run(open);
    FAIL() << "a command before a kind ran";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Тип фискального регистратора не выбран"_cp);
  }
  EXPECT_EQ(open.ResultCode, -1);
  // The refusal comes before any control is touched.
  EXPECT_TRUE(TRecordingControl::Log.empty());

  Connect();
  // Kept to prove that a failed selection leaves the working adapter in place instead of dropping
  // it first.
  TFRAdapter* adapter = driver.Adapter();
  try {
    Run(TFRDC_SelectKind(1));
    FAIL() << "kind 1 was taken";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "CASE OUT OF RANGE: ACommand");
  }
  EXPECT_EQ(driver.Adapter(), adapter);
  // Connect left 0 here, so -1 shows that a command which throws does not leave the previous
  // success standing.
  EXPECT_EQ(driver.LastResult, -1);
  // The old adapter is not only still there but still connected.
  EXPECT_EQ(Run(TFRDC_WorkTest()), 0);
}

TEST_F(RegistrarTest, SelectingAgainReplacesTheAdapterAndItsControl) {
  Connect();
  EXPECT_EQ(TRecordingControl::Live, 1);
  // Selecting a kind creates the adapter only. Its control is made lazily, which is why the count
  // falls to 0 here and returns to 1 with the next command.
  EXPECT_EQ(Run(TFRDC_SelectKind(0)), 0);
  // The first control is gone; the new one is made on the next command and knows no connection.
  EXPECT_EQ(TRecordingControl::Live, 0);
  TFRDC_CHEQUEOPEN open;
  EXPECT_EQ(Run(open), srNoConnection);
  EXPECT_EQ(open.ResultText, "Нет связи"_cp);
  EXPECT_EQ(TRecordingControl::Live, 1);
  // Dropping the adapter destroys the control it owns.
  driver.SetAdapter(nullptr);
  EXPECT_EQ(TRecordingControl::Live, 0);
}

TEST_F(RegistrarTest, AReceiptOfSalesClosesWithItsResults) {
  Connect();
  EXPECT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  EXPECT_EQ(Device().Mode(), kSrModeReceiptOpen);
  // The price has three decimals, so the line total is exact only if multiplied before any
  // rounding to kopecks: 12.345 * 2 = 24.69.
  EXPECT_EQ(Run(TFRDC_SALE(1, Rub(12.345), 2, 0, "Хлеб"_cp.data(), 0, 0, 0, 0)), 0);  // 24,69
  EXPECT_EQ(Run(TFRDC_SALE(2, Rub(10), 0.5, 0, "Молоко"_cp.data(), 1, 0, 0, 0)), 0);  // 5,00
  TFRDC_CHEQUECLOSE close;
  EXPECT_EQ(Run(close), 0);
  // 24.69 + 5.00; the closing command brings back the sum along with the document's number, date
  // and time.
  EXPECT_EQ(close.KPKDocumentResult, Rub(29.69));
  EXPECT_EQ(close.DocumentNumber, 1);
  EXPECT_EQ(close.KPKNumber, 1);
  EXPECT_EQ(close.KPKDate, OleDate(2026, 12, 15));
  EXPECT_DOUBLE_EQ(close.KPKTime, 10.0 / 24);
  EXPECT_FALSE(close.EKLZNumber.empty());

  TSoftRegistrarState state = Device().State();
  // Closing the receipt leaves the shift open, and the takings count both in the shift total and
  // in the drawer.
  EXPECT_TRUE(state.ShiftOpen);
  EXPECT_FALSE(state.ReceiptOpen);
  EXPECT_EQ(state.ShiftNumber, 1);
  EXPECT_EQ(state.ShiftSalesTotal, Rub(29.69));
  EXPECT_EQ(state.CashInDrawer, Rub(29.69));
  std::vector<std::string> tape = Device().Tape();
  EXPECT_NE(std::find(tape.begin(), tape.end(), "Молоко"_cp), tape.end());

  // The next receipt numbers on.
  EXPECT_EQ(Receipt(Rub(1)).DocumentNumber, 2);
}

TEST_F(RegistrarTest, ASaleSendsItsFieldsInOrderAndEmptiesTheStringAfterwards) {
  Connect();
  // The second pass has no open receipt. The sale is then refused, yet the traffic must be
  // identical, including the final clearing of the string.
  for (bool receiptOpen : {true, false}) {
    if (receiptOpen) {
      ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
    }
    // Drops the lines logged by opening the receipt, so that only the sale's own traffic is
    // compared.
    TRecordingControl::Log.clear();
    TFRDC_SALE sale(3, Rub(1.5), 2, Rub(3), "X", 1, 2, 3, 4);
    EXPECT_EQ(Run(sale), receiptOpen ? srOk : srWrongMode);
    // The sum goes first, 3 roubles as 30000m, then price, quantity, department, four taxes and
    // the text. The call comes after all of them because it works on the properties already set,
    // and the last write empties the text so that it cannot leak into a later command.
    std::vector<std::string> expected = {"set 218=30000m", "set 192=15000m", "set 193=2.000000", "set 123=3",
                                         "set 224=1",      "set 225=2",      "set 226=3",         "set 227=4",
                                         "set 216='X'",    "call 88",        "set 216=''"};
    EXPECT_EQ(TRecordingControl::Log, expected);
    if (receiptOpen) {
      // Cancelled so that the next pass really starts without a receipt.
      ASSERT_EQ(Run(TFRDC_CancelCheck()), 0);
    }
  }
}

TEST_F(RegistrarTest, CommandsInTheWrongModeAreRefused) {
  Connect();
  struct TCase {
    const char* What;
    // Held by base pointer so that one table can mix command classes. Such pointers cannot be
    // copied, hence push_back instead of an initializer list.
    std::unique_ptr<TFRDriverCommand> Command;
    bool ReceiptOpen;
    int32_t Expected;
  };
  std::vector<TCase> cases;
  cases.push_back({"sale without a receipt", std::make_unique<TFRDC_SALE>(1, Rub(1), 1, 0, "", 0, 0, 0, 0), false,
                   srWrongMode});
  cases.push_back({"close without a receipt", std::make_unique<TFRDC_CHEQUECLOSE>(), false, srWrongMode});
  cases.push_back({"cancel without a receipt", std::make_unique<TFRDC_CancelCheck>(), false, srWrongMode});
  // Must stay ahead of the cases that open a receipt: here no receipt has been opened yet, so the
  // shift is still closed.
  cases.push_back({"daily report with the shift closed", std::make_unique<TFRDC_SMENAREPWITHGASHENIE>(), false,
                   srWrongMode});
  cases.push_back({"second receipt", std::make_unique<TFRDC_CHEQUEOPEN>(), true, srWrongMode});
  cases.push_back({"closing an empty receipt", std::make_unique<TFRDC_CHEQUECLOSE>(), true, srEmptyReceipt});
  cases.push_back({"daily report inside a receipt", std::make_unique<TFRDC_SmenaRep>(), true, srWrongMode});
  auto cash = std::make_unique<TFRDC_CashInCome>();
  cash->Summ = Rub(1);
  cases.push_back({"cash income inside a receipt", std::move(cash), true, srWrongMode});
  cases.push_back({"date with the shift open", std::make_unique<TFRDC_SetDate>(), true, srWrongMode});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.ReceiptOpen) {
      ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
    }
    // Taken after the receipt is opened, so the later comparison covers the refused command alone:
    // a refusal must change nothing in the registrar.
    TSoftRegistrarState before = Device().State();
    EXPECT_EQ(Run(*c.Command), c.Expected);
    EXPECT_EQ(c.Command->ResultText, platform::SoftRegistrarResultText(c.Expected));
    EXPECT_EQ(Device().State(), before);
    if (c.ReceiptOpen) {
      // Returns to no open receipt, which the next case assumes.
      ASSERT_EQ(Run(TFRDC_CancelCheck()), 0);
    }
  }
}

TEST_F(RegistrarTest, SalesWithBadValuesAreRefused) {
  Connect();
  ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  // Values just outside what is accepted. NAN needs its own row because every ordering comparison
  // with it is false, so a test for "not above zero" written the wrong way round lets it through.
  // 900000000 roubles times 100 is 9e14 units, which fits in 64 bits but is still an overflow for
  // the registrar; INT64_MAX times 1e9 does not fit at all.
  struct TCase {
    TFRMoney Price;
    double Quantity;
    int32_t Department, Tax;
    int32_t Expected;
  } cases[] = {
      {Rub(1), 0, 1, 0, srBadParameter},          {Rub(1), -1, 1, 0, srBadParameter},
      {Rub(1), NAN, 1, 0, srBadParameter},        {-1, 1, 1, 0, srBadParameter},
      {Rub(1), 1, 17, 0, srBadParameter},         {Rub(1), 1, 1, 5, srBadParameter},
      {Rub(900000000), 100, 1, 0, srOverflow},    {INT64_MAX, 1e9, 1, 0, srOverflow},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Quantity);
    EXPECT_EQ(Run(TFRDC_SALE(c.Department, c.Price, c.Quantity, 0, "", c.Tax, 0, 0, 0)), c.Expected);
  }
  // The cases share one receipt, so a single refused sale that was still added would show up here.
  EXPECT_EQ(Device().State().ReceiptTotal, 0);
}

TEST_F(RegistrarTest, ACancelledReceiptLeavesNoSaleBehind) {
  Connect();
  Receipt(Rub(100));
  ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  ASSERT_EQ(Run(TFRDC_SALE(1, Rub(50), 1, 0, "", 0, 0, 0, 0)), 0);
  TFRDC_CancelCheck cancel;
  EXPECT_EQ(Run(cancel), 0);
  TSoftRegistrarState state = Device().State();
  EXPECT_FALSE(state.ReceiptOpen);
  // Only the first receipt's 100 counts; the cancelled 50 is not in the shift total.
  EXPECT_EQ(state.ShiftSalesTotal, Rub(100));
  EXPECT_EQ(state.DocumentNumber, 2);  // the cancelled receipt is a document
  EXPECT_EQ(Run(TFRDC_CHEQUECLOSE()), srWrongMode);

  // Cancelling as administrator needs the administrator's password.
  ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  // The password is still the 1 that Connect set, which is enough to open a receipt but not for
  // this command.
  EXPECT_EQ(Run(TFRDC_SysAdminCancelCheck()), srBadPassword);
  EXPECT_TRUE(Device().State().ReceiptOpen);
  ASSERT_EQ(Run(TFRDC_SetPassword(kSoftRegistrarDefaultAdminPassword)), 0);
  EXPECT_EQ(Run(TFRDC_SysAdminCancelCheck()), 0);
  EXPECT_FALSE(Device().State().ReceiptOpen);
}

TEST_F(RegistrarTest, TheAdministratorPasswordIsASettingNotTheFactoryOne) {
  SetSoftRegistrarAdminPassword(4711);
  // The password is a setting outside the fixture, so it is put back on leaving the test, even
  // when a failed ASSERT returns early.
  auto restore = ScopeExit([] { SetSoftRegistrarAdminPassword(kSoftRegistrarDefaultAdminPassword); });
  Connect();
  Receipt(Rub(100));
  ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  // The factory password is an unknown one now; the site's own cancels, operators' still work.
  ASSERT_EQ(Run(TFRDC_SetPassword(kSoftRegistrarDefaultAdminPassword)), 0);
  EXPECT_EQ(Run(TFRDC_SysAdminCancelCheck()), srBadPassword);
  EXPECT_TRUE(Device().State().ReceiptOpen);
  ASSERT_EQ(Run(TFRDC_SetPassword(4711)), 0);
  EXPECT_EQ(Run(TFRDC_SysAdminCancelCheck()), 0);
  EXPECT_FALSE(Device().State().ReceiptOpen);
  // An ordinary operator's password is unaffected by the change and opens a receipt.
  ASSERT_EQ(Run(TFRDC_SetPassword(29)), 0);
  EXPECT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
}

TEST_F(RegistrarTest, AShiftOver24HoursTakesNoReceiptUntilItIsClosed) {
  Connect();
  Receipt(Rub(10));
  // 25 hours in milliseconds, one hour past the limit for the shift that the receipt opened.
  clock.Advance(uint64_t(25) * 3600 * 1000);
  TFRDC_CHEQUEOPEN open;
  EXPECT_EQ(Run(open), srShiftOver24Hours);
  EXPECT_EQ(open.ResultText, "Смена превысила 24 часа"_cp);
  // The mode line is what the control holds; the status request of the first run refreshes it.
  TFRDC_ModeInfo info;
  // The command reads the held text first and asks for the status afterwards, so this run still
  // shows the closed shift seen at the connection and only the next run shows the expired one.
  EXPECT_EQ(Run(info), 0);
  EXPECT_EQ(info.Info, "4-Закрытая смена; 0-Бумага есть"_cp);
  EXPECT_EQ(Run(info), 0);
  EXPECT_EQ(info.Info, "3-Открытая смена, 24 часа кончились; 0-Бумага есть"_cp);

  // Both reports are accepted in an expired shift, but only the second closes it and zeroes the
  // shift total; the grand total keeps its 10 roubles.
  EXPECT_EQ(Run(TFRDC_SmenaRep()), 0);
  EXPECT_EQ(Run(TFRDC_SMENAREPWITHGASHENIE()), 0);
  TSoftRegistrarState state = Device().State();
  EXPECT_FALSE(state.ShiftOpen);
  EXPECT_EQ(state.ShiftSalesTotal, 0);
  EXPECT_EQ(state.GrandTotal, Rub(10));
  // The next receipt opens shift 2.
  Receipt(Rub(1));
  EXPECT_EQ(Device().State().ShiftNumber, 2);
}

TEST_F(RegistrarTest, ALostConnectionStaysLostUntilTheNextConnect) {
  Connect();
  Device().SetAttached(false);
  TFRDC_CHEQUEOPEN open;
  EXPECT_EQ(Run(open), srNoConnection);
  EXPECT_EQ(open.ResultText, "Нет связи"_cp);
  // Plugging the device back in is not enough: the control remembers the lost connection until a
  // new connect command succeeds.
  Device().SetAttached(true);
  EXPECT_EQ(Run(TFRDC_CHEQUEOPEN()), srNoConnection);
  EXPECT_EQ(Run(TFRDC_Connect(1, 6, 100, "")), 0);
  EXPECT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
}

TEST_F(RegistrarTest, AConnectionTestStopsAfterAFailedConnect) {
  // Connect is not used here because it would choose a port, and this part needs none chosen.
  ASSERT_EQ(Run(TFRDC_SelectKind(0)), 0);
  TRecordingControl::Log.clear();
  EXPECT_EQ(Run(TFRDC_WorkTest()), srPortUnavailable);  // no port chosen
  // Entry 18 connects and entry 24 is the second step; the second must not be tried once the first
  // has failed.
  EXPECT_EQ(TRecordingControl::Log, std::vector<std::string>{"call 18"});

  ASSERT_EQ(Run(TFRDC_Connect(2, 6, 100, "host")), 0);
  ASSERT_EQ(Run(TFRDC_SetPassword(1)), 0);
  TRecordingControl::Log.clear();
  EXPECT_EQ(Run(TFRDC_WorkTest()), 0);
  EXPECT_EQ(TRecordingControl::Log, (std::vector<std::string>{"call 18", "call 24"}));
  // A wrong password fails the second step with the password's code.
  ASSERT_EQ(Run(TFRDC_SetPassword(0)), 0);
  // The connect step succeeds again, so this code can only come from the second step.
  EXPECT_EQ(Run(TFRDC_WorkTest()), srBadPassword);
}

TEST_F(RegistrarTest, DateAndTimeAreWhatTheControlHoldsWithoutAsking) {
  Connect();
  // Moves the registrar from 10:00 to 12:00 while the control still holds the older value.
  clock.Advance(uint64_t(2) * 3600 * 1000);
  TRecordingControl::Log.clear();
  TFRDC_GetDateTime held;
  EXPECT_EQ(Run(held), 0);
  // The log covers property writes and method calls, not reads, so an empty log means the values
  // came from reads alone.
  EXPECT_TRUE(TRecordingControl::Log.empty());
  EXPECT_EQ(held.Date, OleDate(2026, 12, 15));
  EXPECT_DOUBLE_EQ(held.Time, 10.0 / 24);  // as at the connection
  ASSERT_EQ(Run(TFRDC_ModeInfo()), 0);      // asks the registrar's status
  TFRDC_GetDateTime fresh;
  EXPECT_EQ(Run(fresh), 0);
  EXPECT_DOUBLE_EQ(fresh.Time, 12.0 / 24);
}

TEST_F(RegistrarTest, SettingTheDateAndTimeMovesTheRegistrarsClock) {
  Connect();
  TFRDC_SetDate date;
  date.Date = OleDate(2026, 12, 20);
  EXPECT_EQ(Run(date), 0);
  TFRDC_SetTime time;
  time.Time = 15.5 / 24;
  EXPECT_EQ(Run(time), 0);
  // The two commands change separate parts: setting the time keeps the date set just before it,
  // giving the day number plus 15.5 / 24.
  EXPECT_DOUBLE_EQ(Device().Now(), OleDate(2026, 12, 20) + 15.5 / 24);
  // A daily report closes a shift on the 20th; the date may not go back before it.
  Receipt(Rub(1));
  ASSERT_EQ(Run(TFRDC_SMENAREPWITHGASHENIE()), 0);
  date.Date = OleDate(2026, 12, 19);
  // The 19th lies before the last closed shift. The refusal leaves the clock as it was, which the
  // next check confirms.
  EXPECT_EQ(Run(date), srBadDate);
  EXPECT_DOUBLE_EQ(Device().Now(), OleDate(2026, 12, 20) + 15.5 / 24);
}

TEST_F(RegistrarTest, OutOfPaperWaitsForTheCommandToContinue) {
  Connect();
  ASSERT_EQ(Run(TFRDC_CHEQUEOPEN()), 0);
  Device().SetPaper(false);
  EXPECT_EQ(Run(TFRDC_SALE(1, Rub(1), 1, 0, "", 0, 0, 0, 0)), srNoPaper);
  // Continuing without paper is refused as well, so it cannot be used to get round the missing
  // paper.
  EXPECT_EQ(Run(TFRDC_ContinuePrint()), srNoPaper);
  Device().SetPaper(true);
  // New paper alone does not resume printing; sales stay refused until the continue command has
  // run.
  EXPECT_EQ(Run(TFRDC_SALE(1, Rub(1), 1, 0, "", 0, 0, 0, 0)), srAwaitingContinue);
  TFRDC_ModeInfo info;
  // Run twice on purpose: the first run fetches the new status and the second one shows it.
  ASSERT_EQ(Run(info), 0);
  ASSERT_EQ(Run(info), 0);
  EXPECT_EQ(info.Info, "8-Открытый документ; 3-После нет бумаги, ожидание продолжения печати"_cp);
  EXPECT_EQ(Run(TFRDC_ContinuePrint()), 0);
  EXPECT_EQ(Run(TFRDC_SALE(1, Rub(1), 1, 0, "", 0, 0, 0, 0)), 0);
}

TEST_F(RegistrarTest, PrintingCommandsReachTheTape) {
  Connect();
  // The two flags choose where the line goes. One of them is enough to print it on the tape, as
  // here and in the code 20 command below; with both false the command succeeds and prints
  // nothing.
  EXPECT_EQ(Run(TFRDC_PRINTSTRING("строка"_cp.data(), true, false)), 0);
  EXPECT_EQ(Run(TFRDC_PRINTSTRING("никуда"_cp.data(), false, false)), 0);  // no tape chosen
  // Code 20 takes a command with the print fields; a bare code-20 command is refused.
  struct TWide : TFRDC_PRINTSTRING {
    using TFRDC_PRINTSTRING::TFRDC_PRINTSTRING;
    // Changing only the code sends the same fields down another branch, with the constructors
    // inherited unchanged.
    int GetCode() const override { return 20; }
  };
  EXPECT_EQ(Run(TWide("широкая"_cp.data(), false, true)), 0);
  TFRDC_Plain bare(20);
  // The bare command has the right code but not the print fields that this branch needs, so it
  // throws instead of printing.
  EXPECT_THROW(Run(bare), EKxException);
  TFRDC_FeedDocument feed;
  feed.StringQuantity = 2;
  feed.UseReceiptRibbon = true;
  EXPECT_EQ(Run(feed), 0);
  feed.StringQuantity = 0;
  // Zero lines is refused and adds nothing to the tape.
  EXPECT_EQ(Run(feed), srBadParameter);
  TFRDC_PrintBarcode barcode;
  barcode.Barcode = "4600000000000";
  EXPECT_EQ(Run(barcode), 0);
  TFRDC_PrintDocumentTitle title;
  title.DocumentName = "Накладная"_cp;
  title.DocumentNumber = 7;
  EXPECT_EQ(Run(title), 0);
  std::vector<std::string> tape = Device().Tape();
  // The two empty strings are the two lines fed. The text printed with both flags false is absent,
  // and the commands below run after the tape was read.
  std::vector<std::string> expected = {"строка"_cp.data(), "широкая"_cp.data(), "", "",
                                       "||| 4600000000000 |||", "Накладная N7"_cp.data()};
  EXPECT_EQ(tape, expected);
  // Codes without a class of their own run all the same.
  for (int code : {2, 5, 6, 11, 12, 13, 24}) EXPECT_EQ(Run(TFRDC_Plain(code)), 0) << code;
  TFRDC_CashInCome cash;
  cash.Summ = Rub(500);
  EXPECT_EQ(Run(cash), 0);
  EXPECT_EQ(Device().State().CashInDrawer, Rub(500));
}

TEST_F(RegistrarTest, ACodeWithoutARowAnswersZeroWithTheLastResultText) {
  Connect();
  // A refusal comes first so that a non-default text is waiting to be picked up.
  ASSERT_EQ(Run(TFRDC_CHEQUECLOSE()), srWrongMode);
  for (int code : {0, 31, 99}) {
    TFRDC_Plain plain(code);
    // The code reaches no method, so the answer is 0, while the text still describes the earlier
    // refusal. Success must therefore be judged by the code, not by the text.
    EXPECT_EQ(Run(plain), 0);
    EXPECT_EQ(plain.ResultText, "Команда не поддерживается в данном режиме"_cp);
  }
  TFRDC_GetEKLZResultCode eklz;
  EXPECT_EQ(Run(eklz), 0);
  EXPECT_EQ(eklz.EKLZResultCode, 0);
}

TEST_F(RegistrarTest, AFailingControlPassesItsErrorOnAfterTheResultText) {
  Connect();
  // Sets a known last text, which the failing command below must still receive.
  ASSERT_EQ(Run(TFRDC_CHEQUECLOSE()), srWrongMode);
  TRecordingControl::FailingEntry = kDrvOpenReceipt;
  TFRDC_CHEQUEOPEN open;
  EXPECT_THROW(Run(open), EDrvControlError);
  EXPECT_EQ(open.ResultText, "Команда не поддерживается в данном режиме"_cp);
  // The text is filled in although the call threw, but the code keeps its initial -1, so the
  // command does not count as run.
  EXPECT_EQ(open.ResultCode, -1);
  // A control that cannot be made fails the first command.
  TScopedRegistrarControlMaker none(&MakeNothing);
  TFRDriver other;
  TFRDC_SelectKind kind(0);
  // Succeeds even though no control can be made, because the control is created only by the first
  // command that needs it.
  ASSERT_EQ(other.Execute(kind), 0);
  TFRDC_WorkTest test;
  EXPECT_THROW(other.Execute(test), EDrvControlError);
}

// ---- XML ----

std::unique_ptr<TKeeper> NewElement() {
  // The file keeper dies on return, so callers rely on the child working without it.
  TXMLFileKeeper file("");
  return file.GetRoot()->AddChild("Command");
}

TEST(RegistrarXmlTest, CommandsWriteAndReadTheirAttributes) {
  auto node = NewElement();
  // The sum is 12.345 * 1.5 = 18.5175, which uses all four decimals that the money type can hold.
  TFRDC_SALE sale(3, Rub(12.345), 1.5, Rub(18.5175), "Сыр"_cp.data(), 1, 2, 3, 4);
  sale.SaveToXML(*node);
  // Numbers are written with a decimal comma and without trailing zeros.
  EXPECT_EQ(node->GetAttribute("Price").AsText(), "12,345");
  EXPECT_EQ(node->GetAttribute("Summ").AsText(), "18,5175");
  EXPECT_EQ(node->GetAttribute("Quantity").AsText(), "1,5");
  EXPECT_EQ(node->GetAttribute("Tax4").AsText(), "4");
  TFRDC_SALE back;
  back.LoadFromXML(*node);
  EXPECT_EQ(back.Price, sale.Price);
  EXPECT_EQ(back.Summ, sale.Summ);
  EXPECT_EQ(back.Quantity, 1.5);
  EXPECT_EQ(back.Str, sale.Str);
  EXPECT_EQ(std::vector<int32_t>({back.Department, back.Tax1, back.Tax2, back.Tax3, back.Tax4}),
            std::vector<int32_t>({3, 1, 2, 3, 4}));

  auto closeNode = NewElement();
  TFRDC_CHEQUECLOSE close;
  close.DocumentNumber = 12;
  close.KPKNumber = 5;
  close.KPKDocumentResult = Rub(-0.5);
  close.KPKDate = OleDate(2026, 12, 15);
  // 32707 seconds as a fraction of a day. The text keeps whole seconds and an hour without a
  // leading zero, so reading it back is compared within a tolerance.
  close.KPKTime = (9 * 3600 + 5 * 60 + 7) / 86400.0;
  close.EKLZNumber = "0710000001";
  close.SaveToXML(*closeNode);
  EXPECT_EQ(closeNode->GetAttribute("ResKPKDate").AsText(), "15.12.2026");
  EXPECT_EQ(closeNode->GetAttribute("ResKPKTime").AsText(), "9:05:07");
  EXPECT_EQ(closeNode->GetAttribute("ResKPKDocumentResult").AsText(), "-0,5");
  TFRDC_CHEQUECLOSE closeBack;
  closeBack.LoadFromXML(*closeNode);
  EXPECT_EQ(closeBack.KPKDocumentResult, close.KPKDocumentResult);
  EXPECT_EQ(closeBack.KPKDate, close.KPKDate);
  EXPECT_NEAR(closeBack.KPKTime, close.KPKTime, 1e-9);
  EXPECT_EQ(closeBack.EKLZNumber, close.EKLZNumber);

  auto connectNode = NewElement();
  TFRDC_Connect(4, 6, 150, "far").SaveToXML(*connectNode);
  // The host is not written, so it does not survive saving and loading; the port, rate and
  // time-out do.
  EXPECT_FALSE(connectNode->HasAttribute("Host"));
  TFRDC_Connect connect;
  connect.LoadFromXML(*connectNode);
  EXPECT_EQ(std::vector<int32_t>({connect.Port, connect.Rate, connect.TimeOut}), std::vector<int32_t>({4, 6, 150}));

  auto dateNode = NewElement();
  TFRDC_SetDate date;
  date.Date = OleDate(2027, 1, 2);
  date.SaveToXML(*dateNode);
  TFRDC_SetDate dateBack;
  dateBack.LoadFromXML(*dateNode);
  EXPECT_EQ(dateBack.Date, date.Date);
}

TEST(RegistrarXmlTest, AValueOfTheWrongTypeIsAClearError) {
  // Money takes at most four decimals, so 1,23456 is an error rather than rounded. A number with
  // trailing letters, a fraction in a whole-number field, a value above 2147483647 and an empty
  // string are refused too; the empty one does not read as zero.
  struct TCase {
    const char* Attribute;
    const char* Value;
  } cases[] = {{"Price", "abc"}, {"Price", "1,23456"}, {"Quantity", "1,5x"}, {"Department", "3.5"},
               {"Tax1", "99999999999"}, {"Price", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Attribute + std::string("=") + c.Value);
    auto node = NewElement();
    node->SetAttribute(c.Attribute, c.Value);
    TFRDC_SALE sale;
    try {
      sale.LoadFromXML(*node);
      FAIL() << "read";
    } catch (const EKxException& e) {
      // The message must name the attribute, so that a bad file can be traced to the field at
      // fault.
      EXPECT_NE(e.Message.find(c.Attribute), std::string::npos) << e.Message;
    }
  }
  auto kind = NewElement();
  // Cut down to one byte, 256 would become 0, which is a valid kind; it has to be refused instead.
  kind->SetAttribute("kind", "256");
  TFRDC_SelectKind select;
  EXPECT_THROW(select.LoadFromXML(*kind), EKxException);
  // Absent attributes leave the fields alone.
  TFRDC_FeedDocument feed;
  feed.StringQuantity = 3;
  feed.LoadFromXML(*NewElement());
  EXPECT_EQ(feed.StringQuantity, 3);
}

}  // namespace
}  // namespace kx
