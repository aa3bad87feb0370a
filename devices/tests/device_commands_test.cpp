/*
 * Checks the device command records and the client that sends them, without a real server: a
 * scripted peer on loopback records each request and answers with prepared bytes. Expected bytes
 * come from a pinned hex text and from a layout builder that does not use the record writer, so a
 * mistake in the writer cannot hide in its own reader. The first tests cover records on their own
 * and the pinned exchange; the later ones cover the replies the client must refuse, lists of
 * commands and a server that cannot be reached. Commands start with result code -1, which is how
 * the tests see that a failed exchange left them alone.
 */
#include "devices/adapter_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/shtrih_adapter.h"
#include "devices/tests/device_peer.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"

namespace kx {
namespace {

using namespace kx::testing;

// The _cp literal holds one byte per letter, as the pinned request shows with f8 f2 f0 for the
// first three. Building the string from data() relies on the text ending in a zero.
const std::string kDevice = "штрих-м фрк"_cp.data();

// The request of doc/device_commands.md: one TFRDC_Salecheque (department 1, price 12.50, quantity 2,
// sum 25.00, "Хлеб", "Спасибо", password 30) to "штрих-м фрк"; 386 bytes.
constexpr std::string_view kSalechequeRequest =
    "82010064 0c000000 04000000"
    "100000fe 1c000000 24000000 7d010000"
    "08000006 03000000"
    "59010064 0c000000 04000000 0c0000fe 18000000 28000000"
    "10000008 f8f2f0e8f52dec20f4f0ea00"
    "31010064 0c000000 04000000 0c0000fe 18000000 2d000000"
    "15000008 54465244435f53616c6563686571756500"
    "04010064 0c000000 04000000 100000fe 1c000000 24000000 29000000"
    "08000006 ffffffff"
    "05000008 00"
    "400000fe 69000000 78000000 87000000 8f000000 98000000 a7000000 b3000000 b8000000 bd000000"
    "         c5000000 cd000000 dc000000 eb000000 f7000000 fc000000"
    "0f000007 ff 00000000000000c8 0240"
    "0f000007 ff 0000000000000080 0040"
    "08000006 01000000"
    "09000008 d5ebe5e100"
    "0f000007 ff 00000000000000c8 0340"
    "0c000008 d1efe0f1e8e1ee00"
    "05000008 00"
    "05000008 00"
    "08000006 00000000"
    "08000006 00000000"
    "0f000007 ff 0000000000000000 0000"
    "0f000008 33302e31322e3138393900"
    "0c000008 303a30303a303000"
    "05000008 00"
    "08000006 1e000000"
    "05000008 00";

// Takes the cell with its four header bytes, so a comparison covers type and size as well as
// content.
TBytes BytesOf(const TCell* cell) {
  const auto* p = reinterpret_cast<const uint8_t*>(cell);
  return TBytes(p, p + GetCellSize(cell));
}

// Frees its cell at the end of the scope, also when an ASSERT leaves the test early. It must not
// be copied, as both holders would free the same cell; readers opened on the cell get false so
// that they leave it alone.
struct TCellHolder {
  PCell cell;
  explicit TCellHolder(PCell c) : cell(c) {}
  ~TCellHolder() { FreeCell(cell); }
};

// WireRecord's bytes already start with a cell header; it is skipped because CreateCell writes one
// itself. The caller frees the cell.
PCell CellOf(const TBytes& bytes) {
  PCell cell = CreateCell(CELL_OBJECT, bytes.data() + 4, bytes.size() - 4);
  return cell;
}

// Department, price, quantity and sum, with money in 1/10000 of a rouble: 125000 is 12.50 and
// 250000 is 25.00. These are the values of the pinned request, so changing one here breaks the
// byte comparison.
std::unique_ptr<kxa::TFRDC_Salecheque> SampleReceipt() {
  return std::make_unique<kxa::TFRDC_Salecheque>(1, 125000, 2.0, 250000, "Хлеб"_cp.data(), "Спасибо"_cp.data(),
                                                 "", "", 30u);
}

// The command record of a receipt as a server answers it.
TWireValue ReceiptAnswer(int32_t code, const std::string& text, int32_t documentNumber) {
  // The parameters are told apart by position alone: 9 is the document number, 10 the KPK number,
  // 11 the total, 12 and 13 date and time, 14 the EKLZ number. The server sends the request's own
  // parameters back along with them.
  return WObject({WInt(code), WStr(text),
                  WNode({WFloat(12.5), WFloat(2), WInt(1), WStr("Хлеб"_cp.data()), WFloat(25),
                         WStr("Спасибо"_cp.data()), WStr(""), WStr(""), WInt(documentNumber), WInt(42),
                         WFloat(25), WStr("16.12.2026"), WStr("11:20:05"), WStr("0000000001"), WInt(30)})});
}

class DeviceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKxAdapterCustomUnit();
    StartKxCmdServerUnit();
    StartKxShtrihMFrkAdapterUnit();
  }
  void TearDown() override {
    EndKxShtrihMFrkAdapterUnit();
    EndKxCmdServerUnit();
    EndKxAdapterCustomUnit();
  }
  // Puts the port into the host text, where it overrides the separate port argument; that is why
  // callers can pass 1 there.
  std::string Host(const TScriptedPeer& peer) { return "127.0.0.1:" + std::to_string(peer.Port()); }
};

TEST_F(DeviceCommandsTest, AReceiptRequestIsPinnedByteForByteAndTheAnswerComesBackIntoTheCommand) {
  const TBytes expected = HexBytes(kSalechequeRequest);
  ASSERT_EQ(expected.size(), 386u);
  // The hand-made layout of the tests agrees with the page.
  EXPECT_EQ(WireEnvelope(3, kDevice, {WStr("TFRDC_Salecheque"),
                                      WObject({WInt(-1), WStr(""),
                                               WNode({WFloat(12.5), WFloat(2), WInt(1), WStr("Хлеб"_cp.data()),
                                                      WFloat(25), WStr("Спасибо"_cp.data()), WStr(""), WStr(""),
                                                      WInt(0), WInt(0), WFloat(0), WStr("30.12.1899"),
                                                      WStr("0:00:00"), WStr(""), WInt(30)})})}),
            expected);

  TScriptedPeer peer(1, [](const TBytes&) {
    return WireEnvelope(3, kDevice, {WStr("TFRDC_Salecheque"), ReceiptAnswer(0, "Ошибок нет"_cp.data(), 7)});
  });
  kxa::TFRDC_Salecheque receipt = *SampleReceipt();
  SendAdapterCommand("127.0.0.1", peer.Port(), kDevice, receipt);
  // The peer's thread fills requests, so they may be read only after the join.
  peer.Join();
  ASSERT_EQ(peer.requests.size(), 1u);
  EXPECT_EQ(peer.requests[0], expected);
  EXPECT_EQ(receipt.ResultCode, 0);
  EXPECT_EQ(receipt.ResultText, "Ошибок нет"_cp);
  EXPECT_EQ(receipt.DocumentNumber, 7);
  EXPECT_EQ(receipt.KPKNumber, 42);
  EXPECT_EQ(receipt.KPKDocumentResult, 250000);
  EXPECT_EQ(receipt.EKLZNumber, "0000000001");
  // Dates are whole days counted from 30.12.1899.
  EXPECT_DOUBLE_EQ(receipt.KPKDate, 46372.0);  // 16.12.2026
  // The time is a fraction of a day: 11:20:05 is 40805 seconds, about 0.47228. The division is not
  // exact in binary, hence the tolerance.
  EXPECT_NEAR(receipt.KPKTime, (11 * 3600 + 20 * 60 + 5) / 86400.0, 1e-9);
}

// Every command class is registered under its name and reads back what it wrote.
TEST_F(DeviceCommandsTest, EveryCommandClassRoundTripsThroughItsRecord) {
  // Registering one more command class, or dropping one, changes this number.
  ASSERT_EQ(TkxaCommands().GetCount(), 30);
  std::vector<std::unique_ptr<TKxAdapterCommand>> samples;
  auto sale = std::make_unique<kxa::TFRDC_SALE>();
  sale->Str = "Молоко"_cp;
  // Each field gets a value of its own, so two fields swapped between writing and reading would
  // show in the bytes.
  sale->Department = 3;
  sale->Price = 123456;
  sale->Quantity = 1.5;
  sale->Summ = 185184;
  sale->Tax1 = 1, sale->Tax2 = 2, sale->Tax3 = 3, sale->Tax4 = 4;
  samples.push_back(std::move(sale));
  auto close = std::make_unique<kxa::TFRDC_CHEQUECLOSE>();
  close->KPKDate = 46372, close->KPKTime = 0.5, close->KPKNumber = 9, close->DocumentNumber = 11;
  close->KPKDocumentResult = 990000, close->EKLZNumber = "77";
  samples.push_back(std::move(close));
  samples.push_back(std::make_unique<kxa::TFRDC_PrintWideString>("Широкая"_cp.data(), true, false));
  samples.push_back(std::make_unique<kxa::TFRDC_Connect>(5, 115200, 250, "host"));
  samples.push_back(SampleReceipt());
  auto modeInfo = std::make_unique<kxa::TFRDC_ModeInfo>();
  modeInfo->Info = "a", modeInfo->InfoFull = "b\r\nc";
  samples.push_back(std::move(modeInfo));
  // Adds one default object of every registered class to the six filled by hand, so no class can
  // be left out. The codes run from 100 to 129, which keeps a result that is lost from looking
  // like the default -1.
  for (int32_t i = 0; i < TkxaCommands().GetCount(); ++i) {
    std::unique_ptr<TKxAdapterCommand> made(static_cast<TKxAdapterCommand*>(TkxaCommands().GetItem(i).CreatePlain()));
    made->ResultCode = 100 + i;
    made->ResultText = "текст"_cp;
    samples.push_back(std::move(made));
  }
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample->ClassName());
    // The copy is written out again and the two records are compared byte by byte. This catches a
    // parameter that is written but not read back; it cannot catch one that the record never
    // holds, so Host is checked separately below.
    TCellHolder saved(sample->SaveToCell());
    std::unique_ptr<TKxAdapterCommand> copy = sample->Clone();
    EXPECT_EQ(&copy->ClassType(), &sample->ClassType());
    TCellHolder again(copy->SaveToCell());
    EXPECT_EQ(BytesOf(again.cell), BytesOf(saved.cell));
    EXPECT_EQ(copy->ResultCode, sample->ResultCode);
    EXPECT_EQ(copy->ResultText, sample->ResultText);
  }
  // Host is not part of the record.
  kxa::TFRDC_Connect connect(5, 115200, 250, "host");
  EXPECT_EQ(connect.Clone()->ClassName(), "TFRDC_Connect");
  EXPECT_EQ(static_cast<kxa::TFRDC_Connect&>(*connect.Clone()).Host, "");
}

TEST_F(DeviceCommandsTest, RecordsOfMoneyParameterlessCommandsAndLists) {
  // Money is a float in roubles and reads back rounded to the unit.
  kxa::TFRDC_SALE sale;
  sale.Price = 125000;
  TCellHolder saleCell(sale.SaveToCell());
  TObjMaker reader(saleCell.cell, false);
  // The parameters are a node of their own inside the record; after Enter, field 1 is the first
  // parameter, here the price, and not the result code.
  reader.Enter(kCommandFieldParams);
  EXPECT_EQ(reader.GetFloat(1), 12.5);
  kxa::TFRDC_SALE back;
  back.LoadFromCell(saleCell.cell);
  EXPECT_EQ(back.Price, 125000);
  // 12.34567 roubles in a received record rounds to the nearest 1/10000.
  kxa::TFRDC_CashInCome income;
  TCellHolder incomeCell(CellOf(WireRecord({WInt(0), WStr(""), WNode({WFloat(12.34567L)})})));
  income.LoadFromCell(incomeCell.cell);
  // 12.34567 * 10000 is 123456.7, which cutting off would turn into 123456.
  EXPECT_EQ(income.Summ, 123457);

  // A class without parameters writes fields 1 and 2 only.
  kxa::TFRDC_Beep beep;
  TCellHolder beepCell(beep.SaveToCell());
  EXPECT_EQ(BytesOf(beepCell.cell), WireRecord({WInt(-1), WStr("")}));
  beep.LoadFromCell(beepCell.cell);
  EXPECT_EQ(beep.ResultCode, -1);

  // An empty list is an empty record both ways.
  TKxAdapterCommands empty;
  TCellHolder emptyCell(empty.SaveToCell());
  EXPECT_EQ(BytesOf(emptyCell.cell), WireRecord({}));
  TKxAdapterCommands loaded;
  // The list is given a command first, so that a count of 0 proves that loading replaces the
  // contents and does not append to them.
  loaded.Add(std::make_unique<kxa::TFRDC_Beep>());
  loaded.LoadFromCell(emptyCell.cell);
  EXPECT_EQ(loaded.Count(), 0);

  // An odd number of fields: the complete pairs only.
  TCellHolder odd(CellOf(WireRecord({WStr("TFRDC_Beep"), WObject({WInt(0), WStr("ok")}), WStr("TFRDC_CUTCHEQUE")})));
  loaded.LoadFromCell(odd.cell);
  ASSERT_EQ(loaded.Count(), 1);
  // Items counts from 1.
  EXPECT_EQ(loaded.Items(1).ClassName(), "TFRDC_Beep");
  EXPECT_EQ(loaded.Items(1).ResultText, "ok");
}

TEST_F(DeviceCommandsTest, DamagedRecordsRaiseAndLeaveTheCommandAsItWas) {
  struct TCase {
    const char* what;
    TBytes record;
  };
  // Each record is sound as a container and wrong in one value only. WNone leaves a field out, so
  // the eleven of them in the last case put the text at field 12, the date.
  const TCase cases[] = {
      {"result code of the wrong type", WireRecord({WStr("x"), WStr("")})},
      {"price that is not a float", WireRecord({WInt(0), WStr(""), WNode({WStr("12.5")})})},
      {"price beyond any money", WireRecord({WInt(0), WStr(""), WNode({WFloat(1e30L)})})},
      {"date that does not read", WireRecord({WInt(0), WStr(""), WNode({WNone(), WNone(), WNone(), WNone(), WNone(),
                                                                        WNone(), WNone(), WNone(), WNone(), WNone(),
                                                                        WNone(), WStr("32.13.2026")})})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TCellHolder cell(CellOf(c.record));
    kxa::TFRDC_Salecheque receipt = *SampleReceipt();
    EXPECT_THROW(receipt.LoadFromCell(cell.cell), EKxException);
    // In all cases but the first the record holds code 0 ahead of the bad parameter. A loader that
    // stored values while reading would leave 0 here, so -1 shows that nothing is taken over until
    // the whole record has been read.
    EXPECT_EQ(receipt.ResultCode, -1);
  }
  // A truncated container is refused before any field is read.
  TBytes cut = WireRecord({WInt(0), WStr("")});
  TCellHolder bad(CellOf(cut));
  // Twelve bytes come before the root node, so byte 12 is the low byte of its size: 4 + 2 * 4 = 12
  // for two fields becomes 127.
  reinterpret_cast<uint8_t*>(bad.cell)[12] = 0x7f;  // the root NODE claims more than the block holds
  kxa::TFRDC_Beep beep;
  EXPECT_THROW(beep.LoadFromCell(bad.cell), EKxException);
  // Assigning a command of another class is refused: its record would be misread.
  kxa::TFRDC_SALE sale;
  EXPECT_THROW(sale.Assign(kxa::TFRDC_CashInCome()), EKxException);
}

// ---- the client against a scripted peer ----

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(DeviceCommandsTest, TheClientRefusesRepliesItCannotTake) {
  struct TCase {
    const char* what;
    TBytes reply;
    std::string error;
  };
  const TWireValue beepOk = WObject({WInt(0), WStr("")});
  // An empty error means that some error must come, whatever its text. An empty reply makes the
  // peer close the connection without answering.
  const TCase cases[] = {
      {"another envelope code", WireEnvelope(7, kDevice, {WStr("TFRDC_Beep"), beepOk}),
       "Неизвестный код команды в ответе сервера: 7"_cp.data()},
      {"two commands for one", WireEnvelope(3, kDevice, {WStr("TFRDC_Beep"), beepOk, WStr("TFRDC_Beep"), beepOk}),
       std::string(kCommandNotDone)},
      {"no command", WireEnvelope(3, kDevice, {}), std::string(kCommandNotDone)},
      {"an unregistered class", WireEnvelope(3, kDevice, {WStr("TFRDC_Nothing"), beepOk}),
       "Класс \"TFRDC_Nothing\" не зарегистрирован"_cp.data()},
      {"a command of another class", WireEnvelope(3, kDevice, {WStr("TFRDC_CUTCHEQUE"), beepOk}),
       "Ответ сервера не совпадает с запросом: команда 1 отправлена как \"TFRDC_Beep\", получена как "
       "\"TFRDC_CUTCHEQUE\""_cp.data()},
      {"no reply at all", {}, std::string(kServerClosed)},
      {"a damaged reply", HexBytes("10000064 0c000000 04000000 080000fe"), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedPeer peer(1, [&](const TBytes&) { return c.reply; });
    kxa::TFRDC_Beep beep;
    // The answer is read into something other than beep and checked against the request before it
    // is assigned, so each refusal must leave beep at -1.
    const std::string error = ErrorOf([&] { SendAdapterCommand(Host(peer), 1, kDevice, beep); });
    peer.Join();
    if (c.error.empty()) EXPECT_NE(error, "(no error)");
    else EXPECT_EQ(error, c.error);
    // The caller's command is untouched: the answer was never assigned.
    EXPECT_EQ(beep.ResultCode, -1);
    EXPECT_EQ(peer.requests.size(), 1u);
  }
}

TEST_F(DeviceCommandsTest, ListsKeepWhatWasReadAndTheCheckFlagNamesTheFirstFailure) {
  const TWireValue ok = WObject({WInt(0), WStr("Ошибок нет"_cp.data())});
  const TWireValue refused = WObject({WInt(88), WStr("Нет бумаги"_cp.data())});
  {
    // An unregistered class: the commands read before it stay.
    TScriptedPeer peer(1, [&](const TBytes&) {
      return WireEnvelope(3, kDevice, {WStr("TFRDC_Beep"), ok, WStr("TFRDC_Nothing"), ok});
    });
    TKxAdapterCommands list;
    list.Add(std::make_unique<kxa::TFRDC_Beep>());
    list.Add(std::make_unique<kxa::TFRDC_Beep>());
    // The list goes in with two commands and comes out with one: the answers take the place of the
    // requests as they are read, and reading stops at the class that is not registered.
    EXPECT_THROW(SendAdapterCommands(Host(peer), 1, kDevice, false, list), EKxException);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(1).ResultText, "Ошибок нет"_cp);
  }
  {
    // Two connections, since the same answer is fetched once with the check flag and once without
    // it.
    TScriptedPeer peer(2, [&](const TBytes&) {
      return WireEnvelope(3, kDevice, {WStr("TFRDC_Beep"), ok, WStr("TFRDC_CUTCHEQUE"), refused});
    });
    auto twoCommands = [](TKxAdapterCommands& list) {
      list.Add(std::make_unique<kxa::TFRDC_Beep>());
      list.Add(std::make_unique<kxa::TFRDC_CUTCHEQUE>());
    };
    TKxAdapterCommands checked;
    twoCommands(checked);
    // The first command answers 0 and is passed over; the error gives the code and text of the
    // second. Without the flag nothing is raised and the caller has to look at each ResultCode
    // itself.
    EXPECT_EQ(ErrorOf([&] { SendAdapterCommands(Host(peer), 1, kDevice, true, checked); }), "88: Нет бумаги"_cp);
    TKxAdapterCommands unchecked;
    twoCommands(unchecked);
    SendAdapterCommands(Host(peer), 1, kDevice, false, unchecked);
    EXPECT_EQ(unchecked.Items(2).ResultCode, 88);
  }
}

TEST_F(DeviceCommandsTest, AnUnreachableServerRaisesTheTransportsErrorWithoutRetrying) {
  // A port that nobody listens on: take a free one and close it again.
  uint16_t port = 0;
  // Port 0 asks for a free port and the call stores the chosen one in port; after the close a
  // connection to it finds no listener.
  platform::TSocket s = platform::SocketListenLoopback(0, port);
  platform::SocketClose(s);
  kxa::TFRDC_Beep beep;
  const std::string error = ErrorOf([&] { SendAdapterCommand("127.0.0.1", port, kDevice, beep); });
  // Only the name of the failed step is looked for; the full text is printed if it is missing.
  EXPECT_NE(error.find("Connect"), std::string::npos) << error;
  EXPECT_EQ(beep.ResultCode, -1);
}

}  // namespace
}  // namespace kx
