// The socket client against a test peer on 127.0.0.1: connecting, framing, keep-alive, lost
// connections, damaged headers and the two-thread use (reader and sender/disconnecter).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/conversion.h"
#include "foundation/tests/log_capture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "platform/tests/loopback_peer.h"
#include "scenario/serv_core_transport.h"
#include "scenario/socket_client.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using kx::testing::LoopbackConnection;
using kx::testing::LoopbackListener;
using kx::testing::MessageOf;
using kx::testing::TLogCapture;

// A client whose keep-alive interval and wait step are short enough for tests.
class TQuickTransportClient : public TTransportClient {
 public:
  explicit TQuickTransportClient(uint32_t keepAliveMs = 150, uint32_t waitStepMs = 20)
      : TTransportClient(TTransportTimings{keepAliveMs, waitStepMs}) {}
};

std::string Bytes(const TCell* cell) { return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)); }

std::string Header(uint32_t word) {
  std::string h(4, '\0');
  EncodeFixed32(h.data(), word);
  return h;
}

// A cell of the given total size whose payload bytes differ from place to place.
TCellPtr PatternCell(uint8_t type, uint32_t totalSize) {
  std::string payload(totalSize - 4, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return TCellPtr(CreateCell(type, payload.data(), payload.size()));
}

class TTransportClientTest : public ::testing::Test {
 protected:
  // Connects the client to the listener with the address text and accepts the connection.
  LoopbackConnection Connect(TTransportClient& client, const std::string& address) {
    client.Connect(address);
    LoopbackConnection peer = listener_.Accept();
    EXPECT_TRUE(peer.Valid());
    return peer;
  }
  std::string Own(const std::string& host) const { return host + ":" + std::to_string(listener_.Port()); }

  LoopbackListener listener_;
};

TEST_F(TTransportClientTest, ConnectsByHostNameOrDottedAddressWithOrWithoutPort) {
  struct Case {
    std::string address;
    bool portInText;
  };
  const std::string port = ":" + std::to_string(listener_.Port());
  for (const Case& c : std::vector<Case>{{"localhost", false},
                                         {"127.0.0.1", false},
                                         {"localhost" + port, true},
                                         {"127.0.0.1" + port, true},
                                         {port, true}}) {
    SCOPED_TRACE(c.address);
    TTransportClient client;
    EXPECT_EQ(client.GetPort(), kDefaultTransportPort);
    // Without a port in the text the configured one is used; with one it replaces a wrong setting.
    client.SetPort(c.portInText ? 1 : listener_.Port());
    LoopbackConnection peer = Connect(client, c.address);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetPort(), listener_.Port());
    const THostInfo info = client.GetPeerInfo();
    EXPECT_EQ(info.Address, "127.0.0.1");
    EXPECT_FALSE(info.HostName.empty());  // the hosts file names the loopback address
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
    EXPECT_EQ(peer.Read(1, 2000), "");  // the peer sees the end of the data
  }
}

TEST_F(TTransportClientTest, PortTextThatIsNoNumberRaisesBeforeAnyConnectionAttempt) {
  for (const std::string address : {":abc", "localhost:12a", "localhost:", "127.0.0.1:70000", "localhost:-1"}) {
    SCOPED_TRACE(address);
    TTransportClient client;
    client.SetPort(listener_.Port());
    EXPECT_THROW(client.Connect(address), EConvertError);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
    EXPECT_FALSE(listener_.Accept(50).Valid());
    EXPECT_EQ(client.GetPort(), listener_.Port());
  }
}

TEST_F(TTransportClientTest, RefusedConnectionNamesConnectTheTableTextAndTheCode) {
  int closedPort;
  {
    LoopbackListener gone;
    closedPort = gone.Port();
  }
  TTransportClient client;
  client.SetPort(closedPort);
  EXPECT_EQ(MessageOf([&] { client.Connect("127.0.0.1"); }),
            std::string("Connect\r") + std::string("Сервер по указанному адресу не доступен"_cp) + " (10061)");
  EXPECT_FALSE(client.IsConnected());
  // The failed socket is not reused: the next connect works on a fresh one.
  client.SetPort(listener_.Port());
  LoopbackConnection peer = Connect(client, "127.0.0.1");
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(TTransportClientTest, OperationsRefuseTheWrongConnectionState) {
  TTransportClient client;
  const std::string notConnected(kNotConnected);
  uint8_t buffer[4];
  TCellPtr cell(MakeIntCell(1));
  EXPECT_EQ(MessageOf([&] { client.SendCell(cell.get()); }), notConnected);
  EXPECT_EQ(MessageOf([&] { TCellPtr c(client.ReceiveCell()); }), notConnected);
  EXPECT_EQ(MessageOf([&] { client.ReadExact(buffer, 4); }), notConnected);
  EXPECT_EQ(MessageOf([&] { client.GetPeerInfo(); }), notConnected);
  client.Disconnect();  // no effect when not connected

  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  EXPECT_EQ(MessageOf([&] { client.Connect(Own("127.0.0.1")); }), std::string(kAlreadyConnected));
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(TTransportClientTest, CellsRoundTripByteForByte) {
  TTransportClient client;
  LoopbackConnection peer = Connect(client, Own("localhost"));
  std::vector<TCellPtr> cells;
  cells.emplace_back(CreateCell(11, nullptr, 0));  // header only
  cells.emplace_back(MakeStrCell("client"));
  cells.push_back(PatternCell(CELL_OBJECT, 1001));
  cells.push_back(PatternCell(CELL_FLAGS, 1 << 20));
  cells.push_back(PatternCell(CELL_OBJECT, kMaxCellSize));
  for (const TCellPtr& cell : cells) {
    SCOPED_TRACE(GetCellSize(cell.get()));
    const std::string bytes = Bytes(cell.get());
    std::thread echo([&] {
      const std::string got = peer.Read(bytes.size());
      EXPECT_EQ(got == bytes, true);
      peer.Send(got);
    });
    client.SendCell(cell.get());
    TCellPtr back(client.ReceiveCell());
    echo.join();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(CellsEqual(back.get(), cell.get()));
    EXPECT_EQ(Bytes(back.get()) == bytes, true);
  }
}

// doc/socket_framing.md: the first cell of a client and a keep-alive frame, byte for byte.
TEST_F(TTransportClientTest, FramesAreTheCellBytesAndKeepAliveIsFourZeroBytes) {
  platform::TFixedClock clock({2000, 1, 1, 0, 0, 0}, 1000);
  platform::TScopedClock useClock(&clock);
  TTransportClient client;
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  TCellPtr first(MakeStrCell("client"));
  client.SendCell(first.get());
  EXPECT_EQ(peer.Read(11), std::string("\x0B\x00\x00\x08"
                                       "client\x00",
                                       11));
  // Due only when more than 20000 ms passed since the last send; the keep-alive counts as a send.
  clock.Advance(20000);
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(peer.Read(1, 100), "");
  clock.Advance(1);
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(peer.Read(4), std::string(4, '\0'));
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(peer.Read(1, 100), "");
  clock.Advance(20001);
  client.SetKeepAlive(false);
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(peer.Read(1, 100), "");
}

TEST_F(TTransportClientTest, KeepAliveFramesAreSkippedByTheReader) {
  TTransportClient client;
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  TCellPtr a(MakeIntCell(7)), b(MakeStrCell("два"_cp));
  const std::string zero(4, '\0');
  ASSERT_TRUE(peer.Send(zero + zero + Bytes(a.get()) + zero + Bytes(b.get()) + zero));
  TCellPtr gotA(client.ReceiveCell()), gotB(client.ReceiveCell());
  EXPECT_TRUE(CellsEqual(gotA.get(), a.get()));
  EXPECT_TRUE(CellsEqual(gotB.get(), b.get()));
  // Only keep-alives, then the peer closes: no cell ever comes out.
  ASSERT_TRUE(peer.Send(zero + zero));
  peer.Close();
  EXPECT_EQ(client.ReceiveCell(), nullptr);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(TTransportClientTest, PeerClosingMidFrameGivesNoCellAndDisconnects) {
  TCellPtr cell = PatternCell(CELL_OBJECT, 100);
  const std::string whole = Bytes(cell.get());
  for (const size_t cut : {size_t{2}, size_t{4}, size_t{14}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    TTransportClient client;
    LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
    ASSERT_TRUE(peer.Send(whole.substr(0, cut)));
    peer.Close();
    EXPECT_EQ(client.ReceiveCell(), nullptr);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
  }
}

TEST_F(TTransportClientTest, HeaderThatIsNoCellHeaderClosesTheConnection) {
  for (const uint32_t header : {0x05000000u, 0x08000001u, 0x00000003u, kMaxCellSize + 1, 0x64FFFFFFu}) {
    SCOPED_TRACE(header);
    TTransportClient client;
    LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
    // The peer stays connected and sends more: the reader must not wait for it nor read it as a cell.
    ASSERT_TRUE(peer.Send(Header(header) + std::string(64, 'x')));
    EXPECT_EQ(client.ReceiveCell(), nullptr);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(peer.Read(1, 2000), "");
  }
}

TEST_F(TTransportClientTest, SendOnAResetConnectionRaisesTheResetCode) {
  TTransportClient client;
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  peer.Reset();
  ASSERT_TRUE(client.WaitReadable(2000));  // the reset has arrived
  TCellPtr cell(MakeIntCell(1));
  EXPECT_EQ(MessageOf([&] { client.SendCell(cell.get()); }),
            std::string("Ошибка транспорта WSAECONNRESET (10054)"_cp));
  // The reader then sees the connection as gone, without an error.
  EXPECT_EQ(client.ReceiveCell(), nullptr);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(TTransportClientTest, SendAfterThePeerClosedFailsAsResetOrShutDown) {
  // The first send after the peer's graceful close is still taken by the system and the peer answers
  // it with a reset; a later send fails with 10054 (Linux: the reset is reported once) or 10058 (the
  // connection is shut; gVisor's network stack reports that at once). The reader then sees no cell.
  TTransportClient client;
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  peer.Close();
  ASSERT_TRUE(client.WaitReadable(2000));
  TCellPtr cell(MakeIntCell(1));
  std::string error = "<nothing raised>";
  for (int i = 0; i < 50 && error == "<nothing raised>"; ++i) {
    error = MessageOf([&] { client.SendCell(cell.get()); });
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(error == std::string("Ошибка транспорта WSAECONNRESET (10054)"_cp) ||
              error == std::string("Ошибка транспорта WSAESHUTDOWN (10058)"_cp))
      << ToUtf8(error);
  EXPECT_EQ(client.ReceiveCell(), nullptr);
  EXPECT_FALSE(client.IsConnected());
}

TEST(TTransportClientErrors, MessagesTakeTheTableNameAndAnUnknownCodeHasNone) {
  auto message = [](std::string_view context, int code) {
    return MessageOf([&] { RaiseTransportError(context, code); });
  };
  EXPECT_EQ(message({}, 10054), std::string("Ошибка транспорта WSAECONNRESET (10054)"_cp));
  EXPECT_EQ(message({}, 12345), std::string("Ошибка транспорта  (12345)"_cp));
  EXPECT_EQ(message("Connect", 10049), "Connect\r" + std::string("Адрес не доступен"_cp) + " (10049)");
  EXPECT_EQ(message("CloseSocket", 77), "CloseSocket\r (77)");
  EXPECT_EQ(message({}, 11001), std::string("Ошибка транспорта WSAHOST_NOT_FOUND (11001)"_cp));
  // No code appears twice, so every row is reachable.
  for (size_t i = 0; i < kWSAErrInfo.size(); ++i)
    for (size_t j = i + 1; j < kWSAErrInfo.size(); ++j) EXPECT_NE(kWSAErrInfo[i].Code, kWSAErrInfo[j].Code);
  try {
    RaiseTransportError({}, 10054);
  } catch (const EKxException& e) {
    EXPECT_FALSE(e.Quiet);
  }
}

// ---- two threads: the reader, and the sender that also disconnects ----

TEST_F(TTransportClientTest, IdleReaderSendsKeepAlivesThatCountAsSends) {
  constexpr uint32_t kInterval = 150;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  TQuickTransportClient client(kInterval, 10);
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  PCell received = nullptr;
  std::thread reader([&] { received = client.ReceiveCell(); });

  // Each keep-alive restarts the interval, so the k-th comes a full k intervals after the start at the
  // soonest, not at each 10 ms wait step. Counted on the peer's side: a busy machine can only delay
  // keep-alives, so the bound holds however the threads are scheduled.
  const std::string keepAlives = peer.Read(4 * 1000, static_cast<int>(kInterval) * 6);
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ASSERT_EQ(keepAlives.size() % 4, 0u);
  EXPECT_EQ(keepAlives, std::string(keepAlives.size(), '\0'));
  EXPECT_GE(keepAlives.size() / 4, 1u);
  EXPECT_LE(keepAlives.size() / 4, static_cast<size_t>(elapsedMs / kInterval)) << "in " << elapsedMs << " ms";
  // A cell sent by the other thread also restarts it: the next keep-alive comes a full interval after
  // the send at the soonest (the time is taken before the send, so a late clock reading cannot shorten it).
  // Sent right after a keep-alive, so that none is due when the cell goes.
  ASSERT_EQ(peer.Read(4), std::string(4, '\0'));
  TCellPtr cell(MakeIntCell(5));
  const auto beforeSend = Clock::now();
  client.SendCell(cell.get());
  EXPECT_EQ(peer.Read(GetCellSize(cell.get())), Bytes(cell.get()));
  EXPECT_EQ(peer.Read(4), std::string(4, '\0'));
  EXPECT_GE(Clock::now() - beforeSend, std::chrono::milliseconds(kInterval));

  ASSERT_TRUE(peer.Send(Bytes(cell.get())));
  reader.join();
  TCellPtr got(received);
  EXPECT_TRUE(CellsEqual(got.get(), cell.get()));
}

TEST_F(TTransportClientTest, DisconnectFromAnotherThreadEndsTheReaderWithinOneWaitStep) {
  TTransportClient client;  // the real 500 ms wait step
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  std::atomic<bool> ended{false}, gotCell{false};
  std::thread reader([&] {
    TCellPtr cell(client.ReceiveCell());
    gotCell = cell != nullptr;
    ended = true;
  });
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  client.Disconnect();
  const auto took = std::chrono::steady_clock::now() - start;
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(gotCell);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_LT(took, 500ms);
}

TEST_F(TTransportClientTest, FramesFromTheSenderAndKeepAlivesNeverInterleave) {
  // A keep-alive due at every wait step while the other thread sends large cells: the peer must see
  // whole cells in order with zero frames only between them.
  TQuickTransportClient client(0, 1);
  LoopbackConnection peer = Connect(client, Own("127.0.0.1"));
  std::vector<TCellPtr> cells;
  for (int i = 0; i < 6; ++i) cells.push_back(PatternCell(static_cast<uint8_t>(100 + i), (1 << 20) + i));
  std::thread reader([&] {
    for (;;) {
      TCellPtr c(client.ReceiveCell());
      if (!c) break;
    }
  });
  std::thread peerThread([&] {
    // Closing at the end (also after a failed check) ends the sends and the reader.
    struct Closer {
      LoopbackConnection& c;
      ~Closer() { c.Reset(); }
    } closer{peer};
    size_t next = 0;
    int keepAlives = 0;
    while (next < cells.size()) {
      const std::string head = peer.Read(4);
      ASSERT_EQ(head.size(), 4u);
      const uint32_t word = DecodeFixed32(head.data());
      if (word == 0) {
        ++keepAlives;
        continue;
      }
      const std::string expected = Bytes(cells[next].get());
      ASSERT_EQ(word, DecodeFixed32(expected.data())) << "frame " << next;
      // Read slowly, so the sender blocks halfway through its cell while keep-alives fall due.
      std::string body;
      while (body.size() < expected.size() - 4) {
        const std::string part = peer.Read(std::min<size_t>(64 * 1024, expected.size() - 4 - body.size()));
        ASSERT_FALSE(part.empty());
        body += part;
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_EQ(head + body == expected, true) << "frame " << next;
      ++next;
    }
    EXPECT_GT(keepAlives, 0);
  });
  for (const TCellPtr& c : cells) {
    try {
      client.SendCell(c.get());
    } catch (const EKxException& e) {
      ADD_FAILURE() << "send failed: " << e.Message;
      break;
    }
    // The line idle between cells for many wait steps, so keep-alives go out there however busy the
    // machine is (a gap of a few milliseconds was missed under load).
    std::this_thread::sleep_for(50ms);
  }
  peerThread.join();
  reader.join();
  EXPECT_FALSE(client.IsConnected());
}

// Whether a captured log line holds the text.
bool Logged(const TLogCapture& log, std::string_view text) {
  const std::vector<std::string> lines = log.Get();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(TTransportClientFrameMemory, AFrameGrowsAsItsBytesArriveWithinTheLimitAndTheBudget) {
  constexpr size_t KiB = 1024;
  struct TCase {
    const char* Name;
    uint32_t MaxFrame;   // the connection's frame limit
    size_t Budget;       // the budget's limit
    uint32_t Announced;  // total size the header announces
    size_t Sent;         // payload bytes the peer sends, then it closes
    const char* Logs;    // the line the reader leaves (nullptr: none of these)
    bool Cell;           // the frame is handed on
  };
  const TCase cases[] = {
      // An announced size costs only what arrives: 8 MiB announced, 100 KiB sent fits a 256 KiB budget.
      {"cut far short", kMaxCellSize, 256 * KiB, kMaxCellSize, 100 * KiB, nullptr, false},
      {"announced only", kMaxCellSize, 8 * KiB, kMaxCellSize, 0, nullptr, false},
      {"whole frame", kMaxCellSize, 1024 * KiB, 300 * KiB, 300 * KiB - 4, nullptr, true},
      {"frame at the limit", 64 * KiB, 128 * KiB, 64 * KiB, 64 * KiB - 4, nullptr, true},
      // Refused before any payload is read.
      {"over the limit", 64 * KiB, 16 * 1024 * KiB, 64 * KiB + 1, 64 * KiB, "over this connection's limit", false},
      // Refused once the bytes that arrived need more than the budget has.
      {"over the budget", kMaxCellSize, 64 * KiB, 1024 * KiB, 200 * KiB, "refused: the memory", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    TFrameBudget budget(c.Budget);
    int mine = -1, theirs = -1;
    ASSERT_TRUE(kx::testing::MakeSocketPair(mine, theirs));
    LoopbackConnection peer(theirs);
    TTransportClient client;
    client.Attach(mine);
    client.SetFrameLimits(c.MaxFrame, &budget);
    std::string payload(c.Sent, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 509);
    std::thread writer([&] {
      peer.Send(Header((uint32_t{CELL_ZIPPED} << 24) | c.Announced) + payload);
      ::shutdown(peer.Fd(), SHUT_WR);
    });
    TCellPtr cell(client.ReceiveCell());
    writer.join();
    EXPECT_EQ(cell != nullptr, c.Cell);
    if (cell) {
      EXPECT_EQ(GetCellSize(cell.get()), c.Announced);
      EXPECT_EQ(GetCellType(cell.get()), CELL_ZIPPED);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(cell.get())), GetCellDataSize(cell.get())), payload);
      EXPECT_EQ(budget.InUse(), size_t{c.Announced}) << "a frame handed on counts until the next is asked for";
      EXPECT_EQ(client.ReceiveCell(), nullptr);
    } else {
      EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(budget.InUse(), 0u);
    // Never more than twice what arrived, and the first block.
    EXPECT_LE(budget.Peak(), std::max<size_t>(2 * c.Sent, kFrameFirstChunk) + 4);
    for (const char* line : {"over this connection's limit", "refused: the memory"})
      EXPECT_EQ(Logged(log, line), c.Logs && std::string_view(c.Logs) == line) << line;
  }
}

TEST(TTransportClientFrameMemory, ManyConnectionsAnnouncingTheLargestFrameHoldOnlyTheirFirstBlocks) {
  // The server's connections before their login: each peer sends only a header announcing 8 MiB.
  constexpr int kConnections = 150;
  TFrameBudget budget(kFrameBudgetBeforeLogin);
  std::vector<LoopbackConnection> peers;
  std::vector<std::unique_ptr<TTransportClient>> clients;
  std::vector<std::thread> readers;
  std::atomic<int> handedOn{0};
  for (int i = 0; i < kConnections; ++i) {
    int mine = -1, theirs = -1;
    ASSERT_TRUE(kx::testing::MakeSocketPair(mine, theirs));
    peers.emplace_back(theirs);
    clients.push_back(std::make_unique<TTransportClient>());
    clients.back()->Attach(mine);
    clients.back()->SetFrameLimits(kMaxCellSize, &budget);
    ASSERT_TRUE(peers.back().Send(Header((uint32_t{CELL_STR} << 24) | kMaxCellSize)));
    readers.emplace_back([&, client = clients.back().get()] {
      if (TCellPtr(client->ReceiveCell())) ++handedOn;
    });
  }
  const size_t firstBlocks = size_t{kConnections} * (kFrameFirstChunk + 4);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (budget.InUse() < firstBlocks && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);  // nothing more is taken while no bytes come
  EXPECT_EQ(budget.InUse(), firstBlocks);
  for (auto& client : clients) EXPECT_TRUE(client->IsConnected()) << "none refused";
  for (auto& peer : peers) peer.Close();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(handedOn.load(), 0);
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_EQ(budget.Peak(), firstBlocks);
}

TEST(TTransportClientAttach, ReadsFramesFromAnAttachedSocketPair) {
  int mine = -1, theirs = -1;
  ASSERT_TRUE(kx::testing::MakeSocketPair(mine, theirs));
  LoopbackConnection other(theirs);
  TTransportClient client;
  client.Attach(mine);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.GetPeerInfo().Address, "");  // not an IPv4 peer
  TCellPtr cell(MakeStrCell("abc"));
  ASSERT_TRUE(other.Send(Bytes(cell.get())));
  TCellPtr got(client.ReceiveCell());
  EXPECT_TRUE(CellsEqual(got.get(), cell.get()));
  client.SendCell(cell.get());
  EXPECT_EQ(other.Read(GetCellSize(cell.get())), Bytes(cell.get()));
}

}  // namespace
}  // namespace kx
