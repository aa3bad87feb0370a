/*
 * Runs the device command server on loopback and checks its replies, its log and how it treats
 * clients that misbehave or are not allowed. The fixture starts it on a thread of its own for a
 * fixed number of connections; requests go out either as hand-laid bytes, so that broken ones can
 * be sent too, or through SendAdapterCommand, the client's own path. Replies are taken apart with
 * a plain record reader. The software registrars live outside the fixture, so they are reset
 * before and after each test.
 */
#include "devices/dev_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "devices/adapter_commands.h"
#include "devices/shtrih_adapter.h"
#include "devices/tests/device_peer.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/soft_registrar.h"
#include "scenario/socket_client.h"

namespace kx {
namespace {

using namespace kx::testing;

const std::string kServerDevice = "штрих-м фрк"_cp.data();

// The server in a thread of its own, serving `connections` connections, with a log in a temporary folder.
class DevServerTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes that run at the same time from sharing
  // a log. TearDown ends the units in the reverse of this order.
  void SetUp() override {
    platform::ResetSoftRegistrars();
    StartKxAdapterCustomUnit();
    StartKxCmdServerUnit();
    StartKxShtrihMFrkAdapterUnit();
    folder = std::filesystem::temp_directory_path() / ("kxdevserver_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // Stop comes before join because a test that failed early may have left Serve waiting for
    // connections that will not come. The server is destroyed only after the join, since the
    // thread uses it; joinable() covers tests that have joined already.
    if (server) server->Stop();
    if (thread.joinable()) thread.join();
    server.reset();
    EndKxShtrihMFrkAdapterUnit();
    EndKxCmdServerUnit();
    EndKxAdapterCustomUnit();
    platform::ResetSoftRegistrars();
    std::filesystem::remove_all(folder);
  }
  void Start(const std::string& serverSection, int connections) {
    // Port 0 lets the system choose a free port, which BoundPort then tells. serverSection is put
    // before the device's section, so its lines, such as Allow, belong to [Server].
    TIniFile ini;
    ini.SetText("[Server]\r\nPort=0\r\nLog=" + (folder / "dev.log").string() + "\r\n" + serverSection + "[" + kServerDevice +
                "]\r\nAdapter=shtrih-m frk\r\n");
    server = std::make_unique<TDevServer>(std::move(ini));
    server->ReadTimeoutMs = 2000;
    // Listening starts on the test's thread, so the port is known and clients can connect even
    // before the new thread reaches Serve.
    server->Listen();
    thread = std::thread([this, connections] { server->Serve(connections); });
  }
  // Sends the bytes on a connection of their own; the reply cell (nullptr: closed unanswered).
  PCell Ask(const TBytes& request) {
    // CreateCell gets the type and the payload apart, so the four header bytes are cut off here; a
    // request shorter than that would make the size wrap around. The reply belongs to the caller,
    // and Answers takes it over.
    TTransportClient client;
    client.Connect("127.0.0.1:" + std::to_string(server->BoundPort()));
    PCell cell = CreateCell(GetCellTypeOfBytes(request), request.data() + 4, request.size() - 4);
    client.SendCell(cell);
    FreeCell(cell);
    PCell reply = client.ReceiveCell();
    client.Disconnect();
    return reply;
  }
  // The header is a little-endian word with the size in its low three bytes and the type in the
  // top one, hence index 3.
  static uint8_t GetCellTypeOfBytes(const TBytes& b) { return b.size() >= 4 ? b[3] : 0; }
  std::string LogText() {
    std::ifstream in(folder / "dev.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path folder;
  std::unique_ptr<TDevServer> server;
  std::thread thread;
};

// The reply's commands as (class, code, record) read with a plain record reader.
struct TAnswer {
  std::string Class;
  int32_t Code;
  std::string Text;
};
// Frees the reply, so whatever else a test needs from it must be read before this call. Inner
// cells are cloned because each reader made with true frees the cell it was given.
std::vector<TAnswer> Answers(PCell reply) {
  std::vector<TAnswer> out;
  TObjMaker envelope(reply, true);
  EXPECT_EQ(envelope.GetInt(1), 3);
  TObjMaker body(CloneCell(envelope.GetCell(2)), true);
  TObjMaker commands(CloneCell(body.GetCell(2)), true);
  // Fields count from 1 and come in pairs: with 8 fields, i = 0, 2, 4, 6 reads names at 1, 3, 5, 7
  // and records at 2, 4, 6, 8. Testing i + 1 keeps an empty list from wrapping below zero.
  for (uint32_t i = 0; i + 1 < commands.GetFieldCount(0); i += 2) {
    TObjMaker record(CloneCell(commands.GetCell(i + 2)), true);
    out.push_back({commands.GetStr(i + 1), record.GetInt(1), record.GetStr(2)});
  }
  return out;
}

TEST_F(DevServerTest, AReceiptIsPrintedAndAnsweredInTheOrderSent) {
  Start("", 1);
  // Code -1 with an empty text is how a command that has not run yet looks.
  const TWireValue notRun = WObject({WInt(-1), WStr("")});
  const TBytes request = WireEnvelope(
      3, kServerDevice,
      {WStr("TFRDC_SetPassword"), WObject({WInt(-1), WStr(""), WNode({WInt(30)})}), WStr("TFRDC_Unknown"), notRun,
       WStr("TFRDC_Salecheque"),
       WObject({WInt(-1), WStr(""),
                WNode({WFloat(12.5), WFloat(2), WInt(1), WStr("Хлеб"_cp.data()), WFloat(25), WStr("Спасибо"_cp.data()),
                       WStr(""), WStr(""), WInt(0), WInt(0), WFloat(0), WStr(""), WStr(""), WStr(""), WInt(0)})}),
       WStr("TFRDC_WorkTest"), notRun});
  PCell reply = Ask(request);
  ASSERT_NE(reply, nullptr);
  std::unique_ptr<TCmd> envelope = TCmd::CreateFromCell(reply);
  TObjMaker commands(ExtractCommands(envelope->Body), true);
  ASSERT_EQ(commands.GetFieldCount(0), 8u);
  std::vector<TAnswer> answers = Answers(reply);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].Class, "TFRDC_SetPassword");
  EXPECT_EQ(answers[0].Code, 0);
  EXPECT_EQ(answers[1].Class, "TFRDC_Unknown");
  EXPECT_EQ(answers[1].Code, -1);
  EXPECT_EQ(answers[2].Class, "TFRDC_Salecheque");
  EXPECT_EQ(answers[2].Code, 0);
  EXPECT_EQ(answers[2].Text, platform::SoftRegistrarResultText(0));
  EXPECT_EQ(answers[3].Class, "TFRDC_WorkTest");
  EXPECT_EQ(answers[3].Code, 0);
  // The receipt's results, read by the command class.
  kxa::TFRDC_Salecheque receipt;
  // Field 6 is the record of the third pair, the receipt.
  TObjMaker record(CloneCell(commands.GetCell(6)), true);
  receipt.LoadFromCell(record.Object());
  // Money is held in 1/10000 of a rouble: 2 at 12.50 make 25.00, stored as 250000.
  EXPECT_EQ(receipt.KPKDocumentResult, 250000);
  EXPECT_GT(receipt.DocumentNumber, 0);
  const std::vector<std::string> tape = platform::SoftRegistrarOnPort(1)->Tape();
  EXPECT_NE(std::find(tape.begin(), tape.end(), std::string("Спасибо"_cp)), tape.end());
  // The log tells what happened and holds no command record.
  const std::string log = LogText();
  EXPECT_NE(log.find("4 command(s)"), std::string::npos) << log;
  EXPECT_EQ(log.find("TFRDC_SetPassword"), std::string::npos) << log;
}

TEST_F(DevServerTest, BadEnvelopesCloseTheConnectionAndTheNextOneIsServed) {
  Start("", 4);
  EXPECT_EQ(Ask(WireEnvelope(7, kServerDevice, {})), nullptr);
  // The container is 16 bytes long, but the node at offset 12 claims 0x7f = 127 bytes where 4 are
  // left.
  EXPECT_EQ(Ask(HexBytes("10000064 0c000000 04000000 7f0000fe")), nullptr);
  // An unknown device: every command -1, in order.
  std::vector<TAnswer> unknown = Answers(Ask(WireEnvelope(3, "nothing", {WStr("TFRDC_Beep"), WObject({WInt(-1), WStr("")})})));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].Code, -1);
  EXPECT_EQ(unknown[0].Text, std::string(kUnknownDeviceText));
  // And the client of the script units gets its answer.
  kxa::TFRDC_WorkTest test;
  SendAdapterCommand("127.0.0.1", server->BoundPort(), kServerDevice, test);
  EXPECT_EQ(test.ResultCode, 0);
  EXPECT_EQ(test.ResultText, platform::SoftRegistrarResultText(0));
}

TEST_F(DevServerTest, AClientThatStallsIsDroppedAndTheNextIsServed) {
  Start("", 2);
  server->ReadTimeoutMs = 300;
  TTransportClient stalled;
  stalled.Connect("127.0.0.1:" + std::to_string(server->BoundPort()));
  // Two of the four header bytes: the server cannot even learn the frame's length. The socket
  // stays open until the test ends, so only the read timeout can release the server.
  const uint8_t half[2] = {0x40, 0x00};  // the start of a header, then nothing
  ASSERT_EQ(platform::SocketSend(stalled.GetSocket(), half, sizeof half), 2);
  kxa::TFRDC_WorkTest test;
  SendAdapterCommand("127.0.0.1", server->BoundPort(), kServerDevice, test);
  EXPECT_EQ(test.ResultCode, 0);
  // Serve returns after its second connection, so once joined the log is complete.
  thread.join();
  EXPECT_NE(LogText().find("did not send its request in time"), std::string::npos) << LogText();
}

TEST_F(DevServerTest, OnlyAllowedClientsAreServed) {
  Start("Allow=10.1.2.3\r\n", 1);
  EXPECT_EQ(Ask(WireEnvelope(3, kServerDevice, {})), nullptr);
  thread.join();
  EXPECT_NE(LogText().find("refused a client at 127.0.0.1"), std::string::npos);
  // By default only this machine is served; an address that does not read is refused at start.
  uint32_t loopback = 0, other = 0;
  ASSERT_TRUE(platform::ParseDottedIPv4("127.0.0.1", loopback));
  ASSERT_TRUE(platform::ParseDottedIPv4("10.1.2.3", other));
  TDevServer byDefault{TIniFile()};
  EXPECT_TRUE(byDefault.Allowed(loopback));
  EXPECT_FALSE(byDefault.Allowed(other));
  TIniFile bad;
  // One entry that is no dotted address is enough to refuse the whole list, although the first one
  // is valid.
  bad.SetText("[Server]\r\nAllow=10.1.2.3, gateway\r\n");
  EXPECT_THROW(TDevServer{std::move(bad)}, EKxException);
}

}  // namespace
}  // namespace kx
