// The loopback application server (tools/kxtestserver --dir) as a client meets it: the peer runs as a
// child process over an application its --init built once for this suite; the test calls it through
// the client's core transport with the login commands as the client sends them, "SrvApp", the session
// endpoints and the fault switches.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "platform/codepage.h"
#include "platform/net_socket.h"
#include "platform/tests/error_text.h"
#include "platform/tests/loopback_peer.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "scenario/app_login_plugin.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_selection.h"
#include "scenario/om_value.h"
#include "scenario/error_snap.h"
#include "scenario/file_list.h"
#include "scenario/selection_setting.h"
#include "scenario/serv_core_transport.h"
#include "scenario/server_application.h"
#include "scenario/server_session.h"
#include "scenario/tests/cl_selection_rows.h"
#include "scenario/tests/setting_choice_world.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "objmodel/om_addresses.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/atoms.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kClerk = "clerk";
constexpr const char* kClerkPassword = "clerk-pass";

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server's log in its folder (Windows-1251).
std::string ServerLogText(const fs::path& folder) { return ReadWholeFile(folder / "kxtestserver.log"); }

// A connection to the server whose frames the test writes byte by byte.
kx::testing::LoopbackConnection RawConnection(uint16_t port) {
  const platform::TSocket s = platform::SocketCreateTcp();
  platform::TIPv4Address address;
  address.Port = port;
  platform::ParseDottedIPv4("127.0.0.1", address.Host);
  if (s != platform::kNoSocket && !platform::SocketConnect(s, address)) {
    platform::SocketClose(s);
    return {};
  }
  return kx::testing::LoopbackConnection(s);
}

std::string CellBytes(const TCell* cell) { return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)); }

std::string FrameHeader(uint8_t type, uint32_t size) {
  std::string h(4, '\0');
  EncodeFixed32(h.data(), (uint32_t{type} << 24) | size);
  return h;
}

std::string IdentificationFrame() { return CellBytes(TCellPtr(MakeStrCell(kClientIdentification)).get()); }

// Command 2 as a call with the given id, as the client's transport writes it.
std::string LoginFrame(std::string_view user, std::string_view password, uint32_t callId) {
  TObjMaker message;
  message.SetStr(kMsgReceiver, kLoginEndpoint);
  message.SetInt(kMsgCommand, kLoginAuthorize);
  message.Enter(kMsgParams);
  message.SetStr(1, user);
  message.SetStr(2, password);
  message.SetInt(3, static_cast<int32_t>(kBuildStamp));
  message.Leave();
  message.SetCardinal(kMsgCallId, callId);
  message.SetBool(kMsgAnswer, false);
  PCell cell = message.ExtractObject(true);
  std::string bytes = CellBytes(cell);
  FreeObject(cell);
  return bytes;
}

// True when the peer closed the connection within ms (whatever it sent before is skipped).
bool ClosedWithin(const kx::testing::LoopbackConnection& peer, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{peer.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    if (::recv(peer.Fd(), buffer, sizeof buffer, 0) <= 0) return true;
  }
  return false;
}

// Counts the answers a raw connection gets, on a thread of its own, until it is freed.
class TAnswerCounter {
 public:
  TAnswerCounter(const kx::testing::LoopbackConnection& peer, std::atomic<uint32_t>& answers)
      : reader_([this, &peer, &answers] {
          while (!stop_) {
            const std::string head = peer.Read(4, 100);
            if (head.size() < 4) {
              if (!head.empty()) return;
              continue;
            }
            const uint32_t size = CellSizeOfHeader(DecodeFixed32(head.data()));
            if (size == 0) continue;  // keep-alive
            if (size < 4 || peer.Read(size - 4, 5000).size() != size - 4) return;
            ++answers;
          }
        }) {}
  ~TAnswerCounter() {
    stop_ = true;
    reader_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

class AppServerNetworkTest : public test::BuiltApplicationTest {
 protected:
  AppServerNetworkTest() {
    RegisterAtomCellClasses();
    backend = platform::InitHeadlessApplication(200, 200);
  }
  ~AppServerNetworkTest() override {
    clients.clear();
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
  }

  void StartServer(std::vector<std::string> switches = {}) {
    std::vector<std::string> arguments{"--dir", Folder().string()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    logStart = ServerLogText(Folder()).size();
    server = std::make_unique<test::TTestServer>("endpoints", arguments);
    ASSERT_TRUE(server->Started());
  }
  TClientCoreTransport& Connect() {
    clients.push_back(std::make_unique<TClientCoreTransport>(nullptr));
    clients.back()->Connect(server->Address());
    return *clients.back();
  }
  // Command 2 as the client sends it (user, password, build stamp); the reply.
  static TObjMaker& Login(TClientCoreTransport& client, std::string_view user, std::string_view password) {
    client.Call(kLoginEndpoint, kLoginAuthorize,
                {TMakerValue(std::string(user)), TMakerValue(std::string(password)), TMakerValue(int32_t(kBuildStamp))});
    return client.GetReply();
  }
  static void StartSession(TClientCoreTransport& client, std::string_view user, int32_t kind, int32_t ido) {
    client.Call(kLoginEndpoint, kLoginStartSession,
                {TMakerValue(std::string(user)), TMakerValue(std::string("-")), TMakerValue(kind), TMakerValue(ido)});
  }
  template <class F>
  bool RunUntil(F&& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::Application->HandleMessage();
    }
    return true;
  }
  // Stops the server, so that its log is complete: what it wrote since it started.
  std::string StoppedServerLog() {
    clients.clear();
    EXPECT_EQ(server->Stop(), 0);
    const std::string text = ServerLogText(Folder());
    return text.size() >= logStart ? text.substr(logStart) : text;
  }

  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<test::TTestServer> server;
  size_t logStart = 0;
  std::vector<std::unique_ptr<TClientCoreTransport>> clients;
};

TEST(AppLoginServer, TheKindFollowsTheUsersStoredType) {
  const int32_t kinds[] = {0, 3, 2, 1};
  for (int32_t type = 0; type < 4; ++type) EXPECT_EQ(UserKindOfType(type), kinds[type]) << type;
  for (int32_t type : {-1, 4, 200}) EXPECT_EQ(MessageOf([&] { UserKindOfType(type); }), kUnknownUserType) << type;
}

TEST(AppLoginServer, OnlyRelativeNamesWithoutParentStepsNameClientFiles) {
  for (const char* name : {"a.txt", "meta\\MetaClient.xml", "sub/dir/x.bin", "name with blanks.dll", "..a", "a.."})
    EXPECT_TRUE(IsSafeClientFileName(name)) << name;
  for (const char* name : {"", "..", "..\\x", "a\\..\\..\\x", "a/../x", ".\\a", "\\a", "/etc/passwd", "c:\\boot.ini",
                           "c:x", "a\\\\b", "a\\"})
    EXPECT_FALSE(IsSafeClientFileName(name)) << name;
}

TEST_F(AppServerNetworkTest, TheRightPasswordIsAuthorisedAndWrongOnesFailAlike) {
  TLogCapture clientLog;
  StartServer();
  TClientCoreTransport& client = Connect();
  const std::string wrong = MessageOf([&] { Login(client, kClerk, "not-the-password"); });
  const std::string unknown = MessageOf([&] { Login(client, "nobody-here", "not-the-password"); });
  EXPECT_EQ(wrong, kLoginFailed);
  EXPECT_EQ(unknown, wrong) << "an unknown name is not told apart";

  TObjMaker& reply = Login(client, kClerk, kClerkPassword);
  EXPECT_NE(reply.GetInt(1), 0) << "user IDO";
  EXPECT_EQ(reply.GetInt(2), 1) << "an ordinary user (type 3) logs in with kind 1";
  EXPECT_EQ(static_cast<uint32_t>(reply.GetInt(3)), kBuildStamp);
  ASSERT_NE(reply.FindCell(4), nullptr);
  EXPECT_EQ(GetCellType(reply.FindCell(4)), CELL_STR) << "the desktop list";
  // A user with a Russian name and password.
  EXPECT_NE(Login(client, platform::Utf8ToCp1251("Кладовщик"), platform::Utf8ToCp1251("склад-2")).GetInt(1), 0);

  const std::string serverLog = StoppedServerLog();
  EXPECT_NE(serverLog.find("clerk"), std::string::npos) << "the server logs whom it authorised";
  for (const char* secret : {kClerkPassword, "not-the-password", "склад-2"}) {
    // The server's log is in Windows-1251, the captured client lines in UTF-8.
    EXPECT_EQ(serverLog.find(platform::Utf8ToCp1251(secret)), std::string::npos) << secret;
    for (const std::string& line : clientLog.Get()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(AppServerNetworkTest, TheMetadataCheckComparesVersionAndId) {
  StartServer();
  TClientCoreTransport& client = Connect();
  const std::string current = ReadWholeFile(Folder() / "Client" / "Update" / "meta" / "MetaClient.xml");
  ASSERT_FALSE(current.empty()) << "the server start wrote the clients' metadata";
  struct TCase {
    const char* Version;
    const char* Id;
    bool Compatible;
  } cases[] = {
      {"{6B1F3A2C-1D4E-4F50-9A6B-7C8D9E0F1A2B}", "", true},                       // the same version
      {"{0}", "", true},                                                           // an older one
      {"{6B1F3A2C-1D4E-4F50-9A6B-7C8D9E0F1A2B}", "{0D5C9E7A-3B21-4C6F-8E90-A1B2C3D4E5F6}", true},
      {"{7}", "", false},                                                          // a newer one
      {"{0}", "{another application}", false},
  };
  Login(client, kClerk, kClerkPassword);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " " + c.Id);
    client.Call(kLoginEndpoint, kLoginMetaCheck, {TMakerValue(std::string(c.Version)), TMakerValue(std::string(c.Id))});
    EXPECT_EQ(client.GetReply().GetBool(1), c.Compatible);
  }
}

TEST_F(AppServerNetworkTest, BeforeLoginOnlyTheLoginIsServed) {
  fs::remove_all(Folder() / "Errors");
  StartServer();
  TClientCoreTransport& client = Connect();
  struct TCase {
    const char* Receiver;
    int32_t Command;
  } refused[] = {{"SrvApp", 3}, {"TAppLoginPlugin", kLoginStartSession}, {"TAppLoginPlugin", kLoginFileList},
                 {"TAppLoginPlugin", kLoginFilePart}, {"TAppLoginPlugin", kLoginMetaCheck},
                 {"TAppLoginPlugin", kLoginHousekeeping}, {"SrvDSGroup", 100},
                 {"SrvSession", 3}};
  for (const TCase& c : refused) {
    SCOPED_TRACE(std::string(c.Receiver) + " " + std::to_string(c.Command));
    EXPECT_EQ(MessageOf([&] { client.Call(c.Receiver, c.Command, {TMakerValue(int32_t{1})}); }), kLoginFailed);
  }
  client.Post("SrvApp", 2, {TMakerValue(int32_t{1})});  // dropped
  client.Call(kLoginEndpoint, kLoginPing, {});         // served: an unknown request, answered empty
  EXPECT_EQ(client.GetReply().GetFieldCount(0), 0u);
  const std::string log = StoppedServerLog();
  EXPECT_NE(log.find("Сообщение до авторизации отброшено: SrvApp 2"_cp), std::string::npos);
  EXPECT_NE(log.find("Вызов до авторизации отклонен: SrvDSGroup 100"_cp), std::string::npos);
  EXPECT_NE(log.find(kUnknownLoginRequest), std::string::npos);
  EXPECT_FALSE(fs::exists(Folder() / "Errors" )) << "no report was taken before login";
}

TEST(AppLoginServer, RepeatedWrongLoginsPauseTheConnectionLongerEachTimeAndASuccessClearsIt) {
  platform::TFixedClock clock;
  platform::TScopedClock useClock(&clock);
  TLoginPace pace;
  // Failures 1..3 cost nothing; then 0.5 s, doubling, at most 16 s.
  const uint32_t pauses[] = {0, 0, 0, 500, 1000, 2000, 4000, 8000, 16000, 16000, 16000};
  for (uint32_t expected : pauses) {
    pace.Failed();
    SCOPED_TRACE(pace.Failures());
    EXPECT_EQ(pace.PauseMs(), expected);
    const uint64_t before = clock.Elapsed();
    EXPECT_TRUE(pace.Wait([] { return true; }));
    EXPECT_EQ(clock.Elapsed() - before, expected) << "waited through the clock in use";
    EXPECT_EQ(pace.PauseMs(), 0u);
  }
  for (int i = 0; i < 40; ++i) pace.Failed();  // no overflow however many
  EXPECT_EQ(pace.PauseMs(), kLongestLoginPauseMs);
  // A connection that goes away ends the wait at once.
  const uint64_t before = clock.Elapsed();
  EXPECT_FALSE(pace.Wait([] { return false; }));
  EXPECT_EQ(clock.Elapsed(), before);
  pace.Succeeded();
  EXPECT_EQ(pace.PauseMs(), 0u);
  for (int i = 0; i < 3; ++i) pace.Failed();
  EXPECT_EQ(pace.PauseMs(), 0u) << "the free tries come back after a login";
}

TEST_F(AppServerNetworkTest, BeforeLoginAFrameOverTheLimitClosesTheConnectionAfterItAnyFrameIsTaken) {
  StartServer();
  // 8 MiB announced, nothing sent: the server closes without waiting for (or making room for) the payload.
  std::vector<kx::testing::LoopbackConnection> hostile;
  for (int i = 0; i < 20; ++i) {
    hostile.push_back(RawConnection(server->Port()));
    ASSERT_TRUE(hostile.back().Valid());
    ASSERT_TRUE(hostile.back().Send(IdentificationFrame() + FrameHeader(CELL_STR, kMaxCellSize)));
  }
  for (auto& peer : hostile) EXPECT_TRUE(ClosedWithin(peer, 5000));
  // The same as the very first frame, and a frame just over the limit after the identification.
  kx::testing::LoopbackConnection first = RawConnection(server->Port());
  ASSERT_TRUE(first.Send(FrameHeader(CELL_STR, kMaxCellSize)));
  EXPECT_TRUE(ClosedWithin(first, 5000));
  kx::testing::LoopbackConnection over = RawConnection(server->Port());
  ASSERT_TRUE(over.Send(IdentificationFrame() + FrameHeader(CELL_OBJECT, kFrameLimitBeforeLogin + 1)));
  EXPECT_TRUE(ClosedWithin(over, 5000));

  // A call larger than the limit: refused before the login, served after it.
  const std::string large(kFrameLimitBeforeLogin, 'x');
  TClientCoreTransport& early = Connect();
  EXPECT_ANY_THROW(early.Call("SrvApp", 3, {TMakerValue(large)}));
  TClientCoreTransport& client = Connect();
  EXPECT_NE(Login(client, kClerk, kClerkPassword).GetInt(1), 0);
  client.Call("SrvApp", 3, {TMakerValue(large)});
  ASSERT_NE(client.GetReply().FindCell(1), nullptr) << "the server's time";
  const std::string log = StoppedServerLog();
  EXPECT_NE(log.find("over this connection's limit"), std::string::npos);
}

TEST_F(AppServerNetworkTest, AFloodOfWrongLoginsOnOneConnectionDoesNotHoldUpALoginOnAnother) {
  StartServer();
  // The flood: wrong logins sent at once; a reader counts the answers as they come.
  constexpr uint32_t kFlood = 2000;
  kx::testing::LoopbackConnection flood = RawConnection(server->Port());
  ASSERT_TRUE(flood.Valid());
  std::string frames = IdentificationFrame();
  for (uint32_t id = 1; id <= kFlood; ++id) frames += LoginFrame(kClerk, "wrong-" + std::to_string(id), id);
  std::thread sender([&] { flood.Send(frames); });  // more than the socket buffers hold
  std::atomic<uint32_t> answers{0};
  uint32_t before = 0;
  std::chrono::milliseconds waited{};
  {
    TAnswerCounter counter(flood, answers);
    // The flood is being served before the other connection asks.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (answers == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_GT(answers.load(), 0u);
    TClientCoreTransport& client = Connect();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_NE(Login(client, kClerk, kClerkPassword).GetInt(1), 0);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    before = answers.load();
  }
  // The flood's connection ends, and its sender with it.
  ::shutdown(flood.Fd(), SHUT_RDWR);
  sender.join();
  // The login is served after a few of the flood's messages, not after all of them.
  EXPECT_LT(before, 20u) << "flood answers before the login was answered";
  RecordProperty("LoginWaitMs", std::to_string(waited.count()));
  std::printf("the correct login waited %lld ms behind %u wrong ones answered\n", static_cast<long long>(waited.count()),
              before);
}

TEST_F(AppServerNetworkTest, WrongLoginsBeingHashedDoNotHoldUpTheMessagesOfALoggedInConnection) {
  StartServer();
  TClientCoreTransport& client = Connect();
  ASSERT_NE(Login(client, kClerk, kClerkPassword).GetInt(1), 0);
  // Many connections, each sending its free wrong logins at once (no pace holds them back): hashing
  // them all keeps the server busy for a while.
  constexpr uint32_t kPeers = 12;
  constexpr uint32_t kAll = kPeers * kFreeLoginFailures;
  std::vector<kx::testing::LoopbackConnection> peers;
  for (uint32_t p = 0; p < kPeers; ++p) {
    peers.push_back(RawConnection(server->Port()));
    ASSERT_TRUE(peers.back().Valid());
  }
  std::atomic<uint32_t> answers{0};
  std::vector<std::unique_ptr<TAnswerCounter>> counters;
  for (auto& peer : peers) {
    std::string frames = IdentificationFrame();
    for (uint32_t id = 1; id <= kFreeLoginFailures; ++id) frames += LoginFrame(kClerk, "wrong", id);
    ASSERT_TRUE(peer.Send(frames));
    counters.push_back(std::make_unique<TAnswerCounter>(peer, answers));
  }
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (answers == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_GT(answers.load(), 0u);
  // The logged-in connection's calls are answered while the hashing goes on: a dispatch thread that
  // hashed would answer each only after every other connection's queued login.
  constexpr int kCalls = 10;
  for (int call = 0; call < kCalls; ++call) {
    client.Call("SrvApp", 3, {});
    ASSERT_NE(client.GetReply().FindCell(1), nullptr);
  }
  const uint32_t during = answers.load();
  EXPECT_LT(during, kAll) << "wrong logins answered before the other connection's calls were";
  // Every wrong login is answered in the end.
  while (answers < kAll && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(answers.load(), kAll);
  counters.clear();
  std::printf("%d calls answered while %u of %u wrong logins were\n", kCalls, during, kAll);
}

TEST_F(AppServerNetworkTest, ADamagedFormsFileIsRefusedAndTheServerServesTheRest) {
  // The server made the forms file at an earlier start; a byte of each header slot is changed.
  StartServer();
  ASSERT_EQ(server->Stop(), 0);
  const fs::path forms = Folder() / "Scenario.stg";
  ASSERT_TRUE(fs::exists(forms));
  const std::string sound = ReadWholeFile(forms);
  std::string damaged = sound;
  ASSERT_GT(damaged.size(), 96u);
  damaged[20] ^= 0x10;
  damaged[68] ^= 0x10;
  std::ofstream(forms, std::ios::binary | std::ios::trunc) << damaged;
  struct TRestore {
    fs::path Path;
    std::string Bytes;
    ~TRestore() { std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes; }
  } restore{forms, sound};

  StartServer();
  TClientCoreTransport& client = Connect();
  const int32_t ido = Login(client, kClerk, kClerkPassword).GetInt(1);
  EXPECT_NE(ido, 0);
  StartSession(client, kClerk, 1, ido);
  const std::string log = StoppedServerLog();
  EXPECT_NE(log.find("Конфигурация форм не открыта: Хранилище повреждено"_cp), std::string::npos);
  EXPECT_EQ(ReadWholeFile(forms), damaged) << "the damaged file is left as it was";
}

TEST_F(AppServerNetworkTest, TheDesktopListIsTheUsersStoredAttribute) {
  const std::string list = "0123456789ABCDEF0123456789ABCDEF,FEDCBA9876543210FEDCBA9876543210";
  struct TCase {
    const char* what;
    std::vector<std::string> switches;
    std::string expected;
  } cases[] = {
      {"written", {"--user-desktops", std::string("clerk=") + list}, list},
      {"kept in the store", {}, list},
      {"cleared", {"--user-desktops", "CLERK="}, ""},
  };
  for (const TCase& c : cases) {
    StartServer(c.switches);
    TClientCoreTransport& client = Connect();
    EXPECT_EQ(Login(client, kClerk, kClerkPassword).GetStr(4), c.expected) << c.what;
    // The other user's list is not the clerk's.
    EXPECT_EQ(Login(client, platform::Utf8ToCp1251("Кладовщик"), platform::Utf8ToCp1251("склад-2")).GetStr(4), "")
        << c.what;
    clients.clear();
    EXPECT_EQ(server->Stop(), 0);
  }
}

TEST_F(AppServerNetworkTest, HousekeepingRunsForAnAuthorisedConnectionAndChangesNoData) {
  StartServer();
  TClientCoreTransport& client = Connect();
  const int32_t ido = Login(client, kClerk, kClerkPassword).GetInt(1);
  client.Call(kLoginEndpoint, kLoginHousekeeping, {});
  client.Call(kLoginEndpoint, kLoginHousekeeping, {});
  // The store reads as before: the same user, the same answer.
  EXPECT_EQ(Login(client, kClerk, kClerkPassword).GetInt(1), ido);
  const std::string log = StoppedServerLog();
  size_t count = 0;
  for (size_t at = log.find("Обслуживание хранилища выполнено"_cp); at != std::string::npos;
       at = log.find("Обслуживание хранилища выполнено"_cp, at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(AppServerNetworkTest, FilePartsComeOnlyFromTheListedFiles) {
  StartServer();
  TClientCoreTransport& client = Connect();
  Login(client, kClerk, kClerkPassword);
  client.Call(kLoginEndpoint, kLoginFileList, {});
  TFileList list;
  list.LoadFromCell(client.GetReply().FindCell(1));
  const TFileInfo* meta = list.Find("meta\\MetaClient.xml");
  ASSERT_NE(meta, nullptr);
  EXPECT_FALSE(meta->Init);
  const std::string bytes = ReadWholeFile(Folder() / "Client" / "Update" / "meta" / "MetaClient.xml");
  ASSERT_EQ(static_cast<size_t>(meta->Size), bytes.size());

  auto part = [&](bool init, const std::string& name, int32_t offset, int32_t length) {
    client.Call(kLoginEndpoint, kLoginFilePart, {TMakerValue(init), TMakerValue(name), TMakerValue(offset), TMakerValue(length)});
    const TCell* cell = client.GetReply().FindCell(1);
    return std::string(reinterpret_cast<const char*>(GetCellData(cell)), GetCellDataSize(cell));
  };
  EXPECT_EQ(part(false, "meta\\MetaClient.xml", 3, 10), bytes.substr(3, 10));
  EXPECT_EQ(part(false, "meta\\MetaClient.xml", meta->Size - 4, 4), bytes.substr(bytes.size() - 4));
  EXPECT_EQ(part(false, "meta\\MetaClient.xml", meta->Size, 0), "");

  const std::string refused = std::string(kClientFileRefused);
  struct TCase {
    bool Init;
    std::string Name;
    int32_t Offset, Length;
    std::string Error;
  } cases[] = {
      {false, "..\\x", 0, 1, refused + "..\\x"},
      {false, "meta\\..\\..\\..\\config.ini", 0, 1, refused + "meta\\..\\..\\..\\config.ini"},
      {false, "/etc/passwd", 0, 1, refused + "/etc/passwd"},
      {false, "c:\\boot.ini", 0, 1, refused + "c:\\boot.ini"},
      {false, "meta\\MetaServer.xml", 0, 1, refused + "meta\\MetaServer.xml"},  // unlisted
      {true, "meta\\MetaClient.xml", 0, 1, refused + "meta\\MetaClient.xml"},   // not in the init list
      {false, "meta\\MetaClient.xml", meta->Size, 1, std::string(kClientFileRange)},
      {false, "meta\\MetaClient.xml", meta->Size - 1, 2, std::string(kClientFileRange)},
      {false, "meta\\MetaClient.xml", -1, 1, std::string(kClientFileRange)},
      {false, "meta\\MetaClient.xml", 0, -1, std::string(kClientFileRange)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + " " + std::to_string(c.Offset) + " " + std::to_string(c.Length));
    EXPECT_EQ(MessageOf([&] { part(c.Init, c.Name, c.Offset, c.Length); }), c.Error);
  }
  EXPECT_NE(MessageOf([&] { client.Call(kLoginEndpoint, kLoginFilePart, {TMakerValue(false), TMakerValue(int32_t{5})}); }),
            "<nothing raised>")
      << "a name of another type";
}

TEST_F(AppServerNetworkTest, SrvAppTellsTheTimeAndKeepsReports) {
  StartServer();
  TClientCoreTransport& client = Connect();
  Login(client, kClerk, kClerkPassword);
  client.Call("SrvApp", 3, {});
  const TCell* field = client.GetReply().FindCell(1);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(GetCellDataSize(field), 8u);
  double serverTime = 0;
  const uint64_t bits = DecodeFixed64(GetCellData(field));
  std::memcpy(&serverTime, &bits, sizeof serverTime);
  const double here = platform::LocalToDateTime({platform::Clock().Now(), 0});
  EXPECT_LT(std::fabs(serverTime - here) * 86400.0, 60.0) << "the server's local time, in days";

  TErrorSnap report = TErrorSnap::CreateEmpty();
  report.Caption = std::string(kErrorReportCaption);
  report.Text = "report from the client";
  report.Time = here;
  client.Post("SrvApp", 2, {report.MakeCell()});
  client.Call("SrvApp", 3, {});  // the post was handled before this answer
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(Folder() / "Errors"))
    if (entry.path().extension() == ".log") found = ReadWholeFile(entry.path());
  EXPECT_NE(found.find("report from the client"), std::string::npos);
}

TEST_F(AppServerNetworkTest, TheSessionUsesTheStoredUserAndEachConnectionHasItsOwn) {
  StartServer();
  TClientCoreTransport& first = Connect();
  const int32_t ido = Login(first, kClerk, kClerkPassword).GetInt(1);
  EXPECT_EQ(MessageOf([&] { StartSession(first, "admin", 2, ido); }), kLoginFailed) << "another user's name";
  int batches = 0;
  first.RegisterHandler("ClGlobalVars", [&](int32_t, TObjMaker&, TObjMaker*) { ++batches; });
  StartSession(first, kClerk, 2, ido + 1000);  // a forged kind and IDO
  EXPECT_TRUE(RunUntil([&] { return batches > 0; })) << "the session's variables arrive as it opens";
  EXPECT_EQ(MessageOf([&] { StartSession(first, kClerk, 1, ido); }), "Повторный запуск сессии"_cp);
  // The session's data-source group answers now: a data source and its first refresh.
  first.Call("SrvDSGroup", 100, {TMakerValue(int32_t{1})});
  TObjMaker refresh;
  refresh.Enter(1);
  refresh.SetInt(1, 1);
  refresh.Leave();
  first.Call("SrvDSGroup", 102, {TMakerValue(&refresh)});
  EXPECT_NE(first.GetReply().FindCell(1), nullptr) << "the refresh stream of the new data source";

  TClientCoreTransport& second = Connect();
  EXPECT_EQ(MessageOf([&] { second.Call("SrvDSGroup", 100, {TMakerValue(int32_t{1})}); }), kLoginFailed)
      << "the first connection's login does not open the second";
  Login(second, kClerk, kClerkPassword);
  int secondBatches = 0;
  second.RegisterHandler("ClGlobalVars", [&](int32_t, TObjMaker&, TObjMaker*) { ++secondBatches; });
  StartSession(second, kClerk, 1, ido);
  EXPECT_TRUE(RunUntil([&] { return secondBatches > 0; })) << "each session sends its own variables";
  second.Call("SrvDSGroup", 100, {TMakerValue(int32_t{1})});  // number 1 again: a group of its own

  first.Disconnect();
  second.Call("SrvApp", 3, {});  // the server goes on
  const std::string log = StoppedServerLog();
  const std::string opened = std::string("Сессия открыта: clerk, вид 1, IDO "_cp) + std::to_string(ido);
  size_t count = 0;
  for (size_t at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << "both sessions with the stored kind and IDO";
  EXPECT_EQ(log.find("вид 2"_cp), std::string::npos);
  EXPECT_NE(log.find("Сессия закрыта: clerk"_cp), std::string::npos);
}

// A session of the clerk on a new connection, with a client data-source group of the class on it.
class AppServerStoreTest : public AppServerNetworkTest, protected ClSelectionRows {
 protected:
  AppServerStoreTest() {
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
  }
  ~AppServerStoreTest() override {
    if (published) GetOMGlobal().Done();
  }
  // The goods class and its attributes as the metadata file for clients gives them, and the client's
  // outward model over that declaration, as a client start gives it.
  void OpenClientModel() {
    TFileMetaDeclKeeper keeper((Folder() / "Client" / "Update" / "meta" / "MetaClient.xml").string());
    clientDeclaration = keeper.Load();
    ASSERT_NE(clientDeclaration, nullptr);
    TType* goods = clientDeclaration->Types().FindByName(platform::Utf8ToCp1251("Товар"));
    ASSERT_NE(goods, nullptr);
    for (TAttr* attr = nullptr; goods->NextAttr(attr);) {
      if (attr->Name == platform::Utf8ToCp1251("Название")) nameIDA = attr->IDA;
      if (attr->Name == platform::Utf8ToCp1251("Аналог")) analogueIDA = attr->IDA;
      if (attr->Name == platform::Utf8ToCp1251("Цена")) priceIDA = attr->IDA;
    }
    ASSERT_NE(nameIDA, 0);
    ASSERT_NE(analogueIDA, 0);
    goodsIDT = goods->IDT;
    constructor = std::make_unique<TTestConstructor>(clientDeclaration.get());
    published = std::make_unique<TScopedMetaConstructor>(constructor.get());
    GetOMGlobal().Init(1);
  }
  TClDataSource* OpenGoods(std::unique_ptr<TDSClGroup>& group) {
    TClientCoreTransport& client = Connect();
    const int32_t ido = Login(client, kClerk, kClerkPassword).GetInt(1);
    StartSession(client, kClerk, 1, ido);
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(&client);
    TClDataSource* ds = group->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(goodsIDT));
    return ds;
  }
  // A new stored object of the goods named so, made through the data source (which stands on it).
  uint32_t NewGoods(TClDataSource* ds, std::string_view utf8Name) {
    TAttrSelectionContext name(&ds->Contexts(), std::make_unique<TOMAttrAddr>(goodsIDT, nameIDA, 0));
    ds->BeginModify(2, nullptr, false);
    const std::string raw = DSNetRaw(platform::Utf8ToCp1251(utf8Name));
    TCellPtr cell(MakeFlagsCell(raw.data(), raw.size()));
    ds->SetValueAt(name, cell.get(), false, false);
    ds->Apply();
    EXPECT_FALSE(ds->IsModifying());
    return Id(ds->GetCurrentObject());
  }
  // The outward model keeps its form configuration ("Scenario.stg") in the working folder: a folder of
  // the test's own, never the one the test programs' shards share. Made first, it goes last.
  TempFolder scenarioFolder;
  std::unique_ptr<TDeclaration> clientDeclaration;
  std::unique_ptr<TTestConstructor> constructor;
  std::unique_ptr<TScopedMetaConstructor> published;
  int32_t goodsIDT = 0;
  int32_t nameIDA = 0;
  int32_t analogueIDA = 0;
  int32_t priceIDA = 0;
};

TEST_F(AppServerStoreTest, AnAppliedValueIsInTheServersStore) {
  ASSERT_NO_FATAL_FAILURE(OpenClientModel());
  StartServer();
  std::unique_ptr<TOMDObjAddr> made;
  {
    std::unique_ptr<TDSClGroup> group;
    TClDataSource* ds = OpenGoods(group);
    made = TOMDObjAddr::Create(NewGoods(ds, "Молоток"));
    ASSERT_NE(Id(made.get()), 0u);
    group.reset();
    clients.clear();
  }
  // The server ends; started again over the same folder, a new session reads the value from the store.
  ASSERT_EQ(server->Stop(), 0);
  StartServer();
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* reader = OpenGoods(group);
  std::unique_ptr<TCustomVal> stored = reader->ComputeValue(TOMAttrAddr(goodsIDT, nameIDA, 0), 0, made.get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetText(), platform::Utf8ToCp1251("Молоток"));
  group.reset();
}

// Over the network an edit of a stored good keeps its values in the open modification: one ended without
// applying, or left open when the client's session ends, stores nothing; an applied one is stored. The
// server's Цена is money, kept to two decimals: 123,45 is stored exactly.
TEST_F(AppServerStoreTest, OnlyAnAppliedEditIsStoredAndThePriceKeepsTwoDecimals) {
  ASSERT_NO_FATAL_FAILURE(OpenClientModel());
  ASSERT_NE(priceIDA, 0);
  TType* goods = clientDeclaration->Types().FindByName(platform::Utf8ToCp1251("Товар"));
  ASSERT_NE(goods, nullptr);
  EXPECT_EQ(goods->GetAttr(priceIDA)->Exactness, 2) << "Цена keeps two decimals";
  StartServer();
  std::unique_ptr<TOMDObjAddr> made;
  auto raw = [](const TAtomValue& atom) {
    return TCellPtr(MakeFlagsCell(TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom)));
  };
  auto nameCell = [&](std::string_view utf8) {
    const std::string text = DSNetRaw(platform::Utf8ToCp1251(utf8));
    return TCellPtr(MakeFlagsCell(text.data(), text.size()));
  };
  {
    std::unique_ptr<TDSClGroup> group;
    TClDataSource* ds = OpenGoods(group);
    made = TOMDObjAddr::Create(NewGoods(ds, "Молоток"));
    ASSERT_NE(Id(made.get()), 0u);
    TAttrSelectionContext name(&ds->Contexts(), std::make_unique<TOMAttrAddr>(goodsIDT, nameIDA, 0));
    TAttrSelectionContext price(&ds->Contexts(), std::make_unique<TOMAttrAddr>(goodsIDT, priceIDA, 0));
    auto storedName = [&] {
      std::unique_ptr<TCustomVal> value = ds->ComputeValue(TOMAttrAddr(goodsIDT, nameIDA, 0), 0, made.get());
      return value ? value->GetText() : std::string("<none>");
    };
    // Discarded: the name stays.
    ds->BeginModify(1, nullptr, false);
    ds->SetValueAt(name, nameCell("Кувалда").get(), false, false);
    ds->EndModify(false, false);
    EXPECT_EQ(storedName(), platform::Utf8ToCp1251("Молоток"));
    // Applied: the price with two decimals, exactly.
    ds->BeginModify(1, nullptr, false);
    ds->SetValueAt(price, raw(TAtomFloat(123.45L)).get(), false, false);
    ds->Apply();
    std::unique_ptr<TCustomVal> stored = ds->ComputeValue(TOMAttrAddr(goodsIDT, priceIDA, 0), 0, made.get());
    ASSERT_NE(stored, nullptr);
    const auto* number = dynamic_cast<const TAtomFloat*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(stored.get())));
    ASSERT_NE(number, nullptr);
    EXPECT_NEAR(static_cast<double>(number->GetValue()), 123.45, 1e-9);
    // Left open when the session ends.
    ds->BeginModify(1, nullptr, false);
    ds->SetValueAt(name, nameCell("Брошенный").get(), false, false);
    group.reset();
    clients.clear();
  }
  ASSERT_EQ(server->Stop(), 0);
  StartServer();
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* reader = OpenGoods(group);
  std::unique_ptr<TCustomVal> stored = reader->ComputeValue(TOMAttrAddr(goodsIDT, nameIDA, 0), 0, made.get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetText(), platform::Utf8ToCp1251("Молоток")) << "the edit left open at the session's end";
  group.reset();
}

TEST_F(AppServerNetworkTest, TheServerKeyIsTheOwnersAloneOrTheServerDoesNotStart) {
  const fs::path key = Folder() / "login.key";
  ASSERT_TRUE(fs::exists(key));
  EXPECT_EQ(fs::status(key).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  test::TTestServer refused("endpoints", {"--dir", Folder().string()});
  EXPECT_FALSE(refused.Started()) << "a key others can read is refused";
  EXPECT_NE(refused.Stop(), 0);
  fs::permissions(key, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove);
  StartServer();
  EXPECT_NE(Login(Connect(), kClerk, kClerkPassword).GetInt(1), 0);
}

TEST_F(AppServerNetworkTest, FaultSwitchesGiveTheRepliesTheyPromise) {
  struct TCase {
    std::vector<std::string> Switches;
    bool HasStamp;
    uint32_t Stamp;
    bool ZeroIdo;
    bool Compatible;
  } cases[] = {
      {{"--stamp", "5"}, true, 5, false, true},
      {{"--stamp", "0"}, false, 0, false, true},
      {{"--ido-zero"}, true, kBuildStamp, true, true},
      {{"--meta-incompatible"}, true, kBuildStamp, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Switches.front());
    StartServer(c.Switches);
    TClientCoreTransport& client = Connect();
    TObjMaker& reply = Login(client, kClerk, kClerkPassword);
    EXPECT_EQ(reply.GetInt(1) == 0, c.ZeroIdo);
    EXPECT_EQ(reply.FindCell(3) != nullptr, c.HasStamp);
    if (c.HasStamp) {
      EXPECT_EQ(static_cast<uint32_t>(reply.GetInt(3)), c.Stamp);
    }
    client.Call(kLoginEndpoint, kLoginMetaCheck, {TMakerValue(std::string("{0}")), TMakerValue(std::string())});
    EXPECT_EQ(client.GetReply().GetBool(1), c.Compatible);
    clients.clear();
    EXPECT_EQ(server->Stop(), 0);
  }
  // --close-after 2: the third call finds the connection closed.
  StartServer({"--close-after", "2"});
  TClientCoreTransport& client = Connect();
  Login(client, kClerk, kClerkPassword);
  client.Call("SrvApp", 3, {});
  EXPECT_NE(MessageOf([&] { client.Call("SrvApp", 3, {}); }), "<nothing raised>");
}


// Selection settings against the server: "SrvSession" command 3 makes "TServerSetting" + number for the
// connection's session; a start the server cannot run answers the empty result to "TClientSetting" +
// number, and command 2 frees the server half.
TEST_F(AppServerNetworkTest, EachSessionServesItsSettingHalvesAndAFailedStartAnswersTheEmptyResult) {
  StartServer();
  TClientCoreTransport& client = Connect();
  const int32_t ido = Login(client, kClerk, kClerkPassword).GetInt(1);
  StartSession(client, kClerk, 1, ido);
  client.Call("SrvDSGroup", 100, {TMakerValue(int32_t{1})});  // the edited data source
  int results = 0;
  bool empty = false;
  client.RegisterHandler("TClientSetting4", [&](int32_t command, TObjMaker& request, TObjMaker*) {
    if (command != kSettingResult) return;
    ++results;
    empty = request.FindCell(1) == nullptr && request.FindCell(2) == nullptr;
  });
  client.Call(kServerSessionEndpoint, kSrvSessionCreateSetting, {TMakerValue(int32_t{4})});
  client.Call("TServerSetting4", kSettingState, {});
  const TCell* state = client.GetReply().FindCell(1);
  ASSERT_NE(state, nullptr) << "the server half answers its state";
  ASSERT_EQ(GetCellDataSize(state), 1u);
  EXPECT_EQ(GetCellData(state)[0], kSettingStateAlways);

  // The session's model has no such attribute and the server no selector: the choice ends empty.
  TOMAttrAddr attribute(1, 1, 0);
  client.Post("TServerSetting4", kSettingStart, {TMakerValue(int32_t{1}), TMakerValue(nullptr),
                                                 TMakerValue(TCustomValue::SaveToCell(&attribute))});
  EXPECT_TRUE(RunUntil([&] { return results > 0; }));
  EXPECT_TRUE(empty);
  // A step code outside 0..4 is refused the same way.
  client.Post("TServerSetting4", kSettingStep, {TMakerValue(int32_t{9})});
  EXPECT_TRUE(RunUntil([&] { return results > 1; }));

  client.Post("TServerSetting4", kSettingFree, {});
  client.Call("TServerSetting4", kSettingState, {});
  EXPECT_EQ(client.GetReply().FindCell(1), nullptr) << "the freed half answers nothing";
}

// A full choice against the server: the client half opens the step's form with a data source of the
// clerk's group, which the server half fills with the goods the root lists; the one the clerk stands on
// is chosen, lands in the edited goods' "Аналог" and is stored. A search that names one of them answers
// at once; back at the first step ends with the empty result; freeing the client half frees the server
// half.
TEST_F(AppServerStoreTest, AStoredGoodChosenThroughTheServersSettingLandsInTheEditedValue) {
  ASSERT_NO_FATAL_FAILURE(OpenClientModel());
  StartServer();
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* edited = OpenGoods(group);
  TClientCoreTransport& client = *clients.back();
  // The edited goods stand in the root's list, which begins with the application's stored goods,
  // "Клещи" and "Напильник" in that order (its builder makes them); goods an earlier test of the suite
  // made follow them.
  edited->SetIsList(true);
  edited->SetWindowSize(kSettingTestFormRows);
  edited->RequestRefresh();
  std::vector<uint32_t> stored = Rows(edited);
  ASSERT_GE(stored.size(), 2u);
  const uint32_t pliers = stored[0], file = stored[1];
  edited->GoToObject(TOMDObjAddr::Create(pliers).get());
  ASSERT_EQ(Id(edited->GetCurrentObject()), pliers);
  const TOMAttrAddr analogue(goodsIDT, analogueIDA, 0);
  const TOMAttrAddr name(goodsIDT, nameIDA, 0);

  // The forms outlive the client halves, which close them when freed.
  std::vector<std::unique_ptr<TCustomFormEntity>> owned;
  TSettingTestForms forms([&] { return group->CreateClientDataSource(); });
  TSettingResultWriter heard;
  heard.Target = edited;
  heard.TargetAttribute = &analogue;
  auto newSetting = [&](int32_t number) {
    client.Call(kServerSessionEndpoint, kSrvSessionCreateSetting, {TMakerValue(number)});
    auto setting = std::make_unique<TClientSetting>(nullptr, number, &client, group.get(), [&](TFormLoadParams& r) {
      owned.emplace_back(forms.Build(r));
      return owned.back().get();
    });
    setting->PointerPosition = [] { return TPoint{300, 200}; };
    setting->SetEditedSource(edited);
    setting->SetAttribute(std::make_unique<TOMAttrAddr>(analogue.IDT, analogue.IDA, 0));
    setting->SetOptions(OneStepSettingOptions(goodsIDT, analogue));
    heard.Listen(*setting);
    return setting;
  };

  std::unique_ptr<TClientSetting> setting = newSetting(1);
  setting->Start(nullptr, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !forms.Forms.empty() && forms.SourceOf(0)->SelectionsReceived() > 0; }));
  ASSERT_EQ(forms.Requests.size(), 1u);
  EXPECT_EQ(forms.Requests[0].Setting, setting.get());
  EXPECT_EQ(forms.Requests[0].Position.X, 300);
  EXPECT_EQ(forms.Requests[0].Position.Y, 200);
  TClDataSource* candidates = forms.SourceOf(0);
  EXPECT_EQ(setting->CurrentSource(), candidates);
  ASSERT_FALSE(heard.FormStates.empty());
  EXPECT_EQ(heard.FormStates.back().first, kSettingFormCurrent);
  EXPECT_EQ(Rows(candidates), stored);
  EXPECT_TRUE(heard.Results.empty());
  candidates->GoToObject(TOMDObjAddr::Create(file).get());
  EXPECT_TRUE(setting->IsStepAvailable(kSettingStateCanChoose));
  setting->SendStep(sscChoose);
  ASSERT_TRUE(RunUntil([&] { return !heard.Results.empty(); }));
  EXPECT_EQ(heard.Results[0], file);
  EXPECT_EQ(StoredSettingRef(edited, analogue, pliers), file);

  // Freed, the client half closes its form and its server half answers nothing any more.
  heard.FormStates.clear();
  setting.reset();
  ASSERT_EQ(heard.FormStates.size(), 1u);
  EXPECT_EQ(heard.FormStates[0].first, kSettingFormClose);
  client.Call("TServerSetting1", kSettingState, {});
  EXPECT_EQ(client.GetReply().FindCell(1), nullptr) << "the freed half answers nothing";

  // A search one stored good answers needs no form; a pattern opens the step, where back ends empty.
  heard.Target = nullptr;
  setting = newSetting(2);
  setting->Start(&name, SettingSearchText(platform::Utf8ToCp1251("Напильник")).get());
  ASSERT_TRUE(RunUntil([&] { return heard.Results.size() == 2; }));
  EXPECT_EQ(heard.Results[1], file);
  EXPECT_EQ(forms.Requests.size(), 1u);
  setting->Start(&name, SettingSearchText(platform::Utf8ToCp1251("Кле*")).get());
  ASSERT_TRUE(RunUntil([&] { return forms.Requests.size() == 2; }));
  setting->SendStep(sscBack);
  ASSERT_TRUE(RunUntil([&] { return heard.Results.size() == 3; }));
  EXPECT_EQ(heard.Results[2], std::nullopt);
  EXPECT_EQ(StoredSettingRef(edited, analogue, pliers), file) << "the stored value stays";
  setting.reset();
  owned.clear();
  group.reset();
}

}  // namespace
}  // namespace kx::testing
