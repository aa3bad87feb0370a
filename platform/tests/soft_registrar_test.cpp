/*
 * Tests the software registrar at three levels: the bytes of its saved state, the file that
 * carries the state from one run to the next, and the properties and methods of the control that
 * drives it. The file tests share a fixture that gives them a fixed clock, their own state folder
 * and no registrars left from earlier tests. ResetSoftRegistrars stands in for a new process:
 * after it, a connect has to get the state from the file.
 */
#include "platform/soft_registrar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes the digits two at a time and drops an odd last one; a pair that does not start with a
  // hex digit makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // Replaces the whole content. A failure to open goes unnoticed here, so the expectations that
  // follow have to show it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TSoftRegistrarState Sample() {
  TSoftRegistrarState s;
  // The receipt is open inside an open shift because decoding refuses states that contradict
  // themselves.
  s.ShiftOpen = s.ReceiptOpen = s.HasLastDocument = true;
  s.ShiftNumber = 3;
  // 0x102 has two different bytes, so a change of byte order would alter the encoded form.
  s.DocumentNumber = 0x102;
  s.KPKNumber = 7;
  s.ReceiptSales = 2;
  s.ShiftReceipts = 5;
  s.ReceiptTotal = 123450;
  s.ShiftSalesTotal = 0x10000;
  s.CashInDrawer = 1;
  s.GrandTotal = 2;
  s.ShiftOpenedAt = 46371.5;
  s.ClockOffsetSeconds = -1;
  return s;
}

// Written out by hand rather than made by the encoder, so a change made to encoder and decoder
// together still fails the test. Six rows of 16 bytes and one of 4 make 100 bytes.
const std::string kSampleBytes = FromHex(
    "4b584652010007000300000002010000"
    "07000000020000000500000000000000"
    "3ae20100000000000000010000000000"
    "00000000000000000100000000000000"
    "02000000000000000000000070a4e640"
    "0000000000000000ffffffffffffffff"
    "6b4e5baf");

TEST(SoftRegistrarStateTest, TheStateFileLayoutIsPinned) {
  EXPECT_EQ(EncodeSoftRegistrarState(Sample()), kSampleBytes);
  TSoftRegistrarState back;
  ASSERT_TRUE(DecodeSoftRegistrarState(kSampleBytes, back));
  EXPECT_EQ(back, Sample());
  std::string empty = EncodeSoftRegistrarState({});
  EXPECT_EQ(empty.size(), kSoftRegistrarStateSize);
  ASSERT_TRUE(DecodeSoftRegistrarState(empty, back));
  EXPECT_EQ(back, TSoftRegistrarState{});
}

TEST(SoftRegistrarStateTest, DamagedOrInconsistentBytesAreRefused) {
  // Every single flipped byte is caught (by the checksum when no field check sees it).
  for (size_t i = 0; i < kSampleBytes.size(); ++i) {
    std::string bytes = kSampleBytes;
    // XOR with 0x20 flips one bit, so the byte differs whatever its value was.
    bytes[i] = char(bytes[i] ^ 0x20);
    TSoftRegistrarState state = Sample();
    // 99 differs from the 3 in the encoded bytes, so a decoder that filled in the state before
    // refusing would be seen.
    state.ShiftNumber = 99;
    EXPECT_FALSE(DecodeSoftRegistrarState(bytes, state)) << "byte " << i;
    EXPECT_EQ(state.ShiftNumber, 99) << "a refused read changed the state";
  }
  TSoftRegistrarState state;
  // One byte short, one byte too long, and nothing at all: only the exact length is accepted.
  EXPECT_FALSE(DecodeSoftRegistrarState(kSampleBytes.substr(0, 99), state));
  EXPECT_FALSE(DecodeSoftRegistrarState(kSampleBytes + '\0', state));
  EXPECT_FALSE(DecodeSoftRegistrarState("", state));
  // Well-formed bytes of a state no registrar can be in.
  struct TCase {
    const char* What;
    void (*Spoil)(TSoftRegistrarState&);
  } cases[] = {
      {"receipt outside a shift", [](TSoftRegistrarState& s) { s.ShiftOpen = false; }},
      {"negative total", [](TSoftRegistrarState& s) { s.GrandTotal = -1; }},
      {"total over the limit", [](TSoftRegistrarState& s) { s.CashInDrawer = int64_t(1) << 62; }},
      {"negative number", [](TSoftRegistrarState& s) { s.DocumentNumber = -5; }},
      {"time that is no date", [](TSoftRegistrarState& s) { s.ShiftOpenedAt = NAN; }},
      {"sales without a receipt", [](TSoftRegistrarState& s) { s.ReceiptOpen = false; }},
  };
  for (const TCase& c : cases) {
    // Each case spoils a fresh sample and encodes it again, so the checksum matches and only the
    // checks on the values can refuse it.
    TSoftRegistrarState spoilt = Sample();
    c.Spoil(spoilt);
    EXPECT_FALSE(DecodeSoftRegistrarState(EncodeSoftRegistrarState(spoilt), state)) << c.What;
  }
}

// The folder is set as the relative name "FR", while StateFile looks under the temporary folder,
// so the tests rely on the one resolving to the other.
class SoftRegistrarFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registrars live on in the process after their controls are gone, so those of earlier tests
    // must be dropped before this test connects.
    ResetSoftRegistrars();
    previousFolder = SetSoftRegistrarFolder("FR");
  }
  void TearDown() override {
    ResetSoftRegistrars();
    SetSoftRegistrarFolder(previousFolder);
  }
  // Connects a control to port 5 with an operator's password; the connect's result.
  int32_t Connect(TSoftRegistrarControl& control) {
    control.SetProperty(kDrvComNumber, int32_t(5));
    control.SetProperty(kDrvPassword, int32_t(1));
    return control.CallMethod(kDrvConnect);
  }
  void Sell(TSoftRegistrarControl& control, int64_t price) {
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_EQ(control.CallMethod(kDrvOpenReceipt), 0);
    control.SetProperty(kDrvPrice, TDrvMoney{price});
    control.SetProperty(kDrvQuantity, 1.0);
    ASSERT_EQ(control.CallMethod(kDrvSale), 0);
    ASSERT_EQ(control.CallMethod(kDrvCloseReceipt), 0);
  }
  // The 5 in the file name is the port that Connect sets; the two must change together.
  std::filesystem::path StateFile() const { return temp.Path() / "FR" / "FR5.kxfr"; }

  kx::testing::TempFolder temp;
  TFixedClock clock{{2026, 12, 15, 10, 0, 0}};
  // Declared after clock, whose address it takes, so it is built later and destroyed earlier.
  TScopedClock scopedClock{&clock};
  std::string previousFolder;
};

TEST_F(SoftRegistrarFileTest, TheStateOutlivesTheProcessesRegistrars) {
  {
    TSoftRegistrarControl control;
    ASSERT_EQ(Connect(control), 0);
    Sell(control, 100000);
    // Leaves a second receipt open, so the state to be restored is one in the middle of work and
    // not just an idle shift.
    ASSERT_EQ(control.CallMethod(kDrvOpenReceipt), 0);
  }
  TSoftRegistrarState before = SoftRegistrarOnPort(5)->State();
  EXPECT_EQ(ReadFile(StateFile()), EncodeSoftRegistrarState(before));
  ResetSoftRegistrars();
  TSoftRegistrarControl control;
  ASSERT_EQ(Connect(control), 0);
  EXPECT_EQ(SoftRegistrarOnPort(5)->State(), before);
  EXPECT_EQ(SoftRegistrarOnPort(5)->Mode(), kSrModeReceiptOpen);
  // Still 1, from the one closed sale: the open receipt has not moved the number.
  EXPECT_EQ(SoftRegistrarOnPort(5)->State().DocumentNumber, 1);
}

TEST_F(SoftRegistrarFileTest, ADamagedFileIsKeptAndTheRegistrarRefusesToConnect) {
  {
    TSoftRegistrarControl control;
    ASSERT_EQ(Connect(control), 0);
    Sell(control, 100000);
  }
  ResetSoftRegistrars();
  std::string bytes = ReadFile(StateFile());
  std::string damaged = bytes;
  damaged[40] = char(damaged[40] ^ 1);
  // One flipped bit at the right length, a file cut to 50 bytes and an empty file; the empty one
  // must count as damage and not as a new registrar.
  for (const std::string& broken : {damaged, bytes.substr(0, 50), std::string()}) {
    WriteFile(StateFile(), broken);
    // Without this the registrar already in memory could answer the connect, and the broken file
    // might not be read.
    ResetSoftRegistrars();
    TSoftRegistrarControl control;
    EXPECT_EQ(Connect(control), srStateDamaged);
    EXPECT_EQ(std::get<std::string>(control.GetProperty(kDrvResultText)), "Память регистратора повреждена"_cp);
    EXPECT_EQ(control.CallMethod(kDrvOpenReceipt), srNoConnection);
    EXPECT_EQ(ReadFile(StateFile()), broken) << "the damaged file was overwritten";
  }
  // A folder where the file should be is damage too, not a crash.
  std::filesystem::remove(StateFile());
  std::filesystem::create_directory(StateFile());
  ResetSoftRegistrars();
  TSoftRegistrarControl control;
  EXPECT_EQ(Connect(control), srStateDamaged);
}

TEST_F(SoftRegistrarFileTest, AStateThatCannotBeWrittenIsNotTaken) {
  TSoftRegistrarControl control;
  ASSERT_EQ(Connect(control), 0);
  // The state folder's name is taken by a file: nothing can be written.
  WriteFile(temp.Path() / "FR", "x");
  // Connecting alone worked; the failure shows at the first operation that has to save a changed
  // state.
  EXPECT_EQ(control.CallMethod(kDrvOpenReceipt), srStateNotSaved);
  // The state in memory goes back to what it was, so memory does not run ahead of the file.
  EXPECT_EQ(SoftRegistrarOnPort(5)->State(), TSoftRegistrarState{});
  EXPECT_EQ(SoftRegistrarOnPort(5)->Mode(), kSrModeShiftClosed);
}

TEST(SoftRegistrarControlTest, PropertiesAreTypedAndKnown) {
  // Nothing here connects, so the test needs neither the fixture's folder nor its clock.
  TSoftRegistrarControl control;
  EXPECT_THROW(control.SetProperty(kDrvPrice, 1.5), EDrvControlError);       // money, not a float
  EXPECT_THROW(control.SetProperty(kDrvMode, int32_t(2)), EDrvControlError);  // read-only
  EXPECT_THROW(control.SetProperty(9999, int32_t(2)), EDrvControlError);
  EXPECT_THROW(control.GetProperty(9999), EDrvControlError);
  EXPECT_THROW(control.CallMethod(1000), EDrvControlError);
  EXPECT_THROW(GetDrvText(control, kDrvMode), EDrvControlError);
  // A fresh control holds the defaults and answers nothing before a connection.
  EXPECT_EQ(GetDrvInt(control, kDrvMode), 0);
  EXPECT_EQ(GetDrvText(control, kDrvModeDescription), "");
  EXPECT_EQ(control.CallMethod(kDrvBeep), srNoConnection);
  EXPECT_EQ(GetDrvText(control, kDrvResultText), "Нет связи"_cp);
}

}  // namespace
}  // namespace kx::platform
