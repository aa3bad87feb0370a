/*
 * Runs a small device server: it accepts clients from an allowed list, reads one request from each
 * connection, executes its commands on a named device and sends the results back. The constructor
 * takes the settings from the ini file, Listen must open the socket before Serve loops over it,
 * and Stop ends that loop through a flag. Connections are handled one after another on the thread
 * of Serve; the one extra thread is a watchdog over the reading. Devices are created on first use
 * and then kept in a map for later requests.
 */
#include "devices/dev_server.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <filesystem>
#include <thread>
#include <fstream>
#include <utility>

#include "devices/adapter_commands.h"
#include "devices/kx_adapter.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/scope_exit.h"
#include "scenario/socket_client.h"

namespace kx {

namespace {

uint32_t DottedOrRaise(std::string_view text, std::string_view key) {
  uint32_t address = 0;
  if (!platform::ParseDottedIPv4(text, address))
    RaiseKxError("kxdevserver: " + std::string(key) + ": \"" + std::string(text) + "\" is not a dotted IPv4 address");
  return address;
}

// Runs of separators yield no empty items: "a, b;;c" gives a, b and c. An empty text gives an
// empty list, and with an empty Allow list every client is refused.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  std::string item;
  for (char ch : text) {
    if (ch == ',' || ch == ';' || std::isspace(static_cast<unsigned char>(ch))) {
      if (!item.empty()) items.push_back(std::move(item));
      item.clear();
    } else {
      item.push_back(ch);
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

// A copy of a command record the server cannot run, answered -1 with the text.
PCell NotRun(const TCell* record, std::string_view text) {
  // Starting from a clone keeps the parameters the client sent, and only the code and text are
  // replaced. A command that came without a record gets a new one with just these two fields.
  TObjMaker answer(record ? CloneCell(record) : CreateObjectCell(0), true);
  answer.SetInt(kCommandFieldResultCode, -1);
  answer.SetStr(kCommandFieldResultText, text);
  return answer.ExtractObject(true);
}

}  // namespace

TDevServer::TDevServer(TIniFile ini) : ini_(std::move(ini)) {
  const std::string address = ini_.ReadString(kDevServerSection, "Address", "127.0.0.1");
  address_.Host = DottedOrRaise(address, "Address");
  const int32_t port = ini_.ReadInteger(kDevServerSection, "Port", kDevServerDefaultPort);
  // The range is tested on the 32-bit value because the cast below would wrap: 65536 would become
  // port 0. Port 0 itself is accepted and lets the system choose, which is why Listen logs
  // boundPort_.
  if (port < 0 || port > 65535) RaiseKxError("kxdevserver: Port " + std::to_string(port) + " is outside 0..65535");
  address_.Port = static_cast<uint16_t>(port);
  for (const std::string& client : SplitList(ini_.ReadString(kDevServerSection, "Allow", "127.0.0.1")))
    allowed_.push_back(DottedOrRaise(client, "Allow"));
  logFile_ = ini_.ReadString(kDevServerSection, "Log", "");
  if (logFile_.empty()) {
    std::filesystem::path folder = std::filesystem::path(ini_.FileName()).parent_path();
    logFile_ = (folder / "kxdevserver.log").string();
  }
}

TDevServer::~TDevServer() {
  if (listener_ != platform::kNoSocket) platform::SocketClose(listener_);
}

// The file is opened anew for each line, in append mode, and the lock keeps lines from different
// threads whole. A file that cannot be opened drops the line silently, so logging does not fail a
// request. Times are UTC.
void TDevServer::Log(std::string_view line) {
  std::lock_guard<std::mutex> lock(logLock_);
  std::ofstream out(logFile_, std::ios::app | std::ios::binary);
  if (!out) return;
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  out << stamp << ' ' << line << '\n';
}

bool TDevServer::Allowed(uint32_t address) const {
  for (uint32_t a : allowed_)
    if (a == address) return true;
  return false;
}

void TDevServer::Listen() {
  listener_ = platform::SocketListenIPv4(address_, boundPort_);
  if (listener_ == platform::kNoSocket)
    RaiseKxError("kxdevserver: cannot listen on " + platform::DottedIPv4(address_.Host) + ":" +
                 std::to_string(address_.Port) + " (" + std::to_string(platform::SocketLastError()) + ")");
  Log("listening on " + platform::DottedIPv4(address_.Host) + ":" + std::to_string(boundPort_));
}

void TDevServer::Stop() { stop_ = true; }

void TDevServer::Serve(int count) {
  int served = 0;
  while (!stop_ && (count == 0 || served < count)) {
    // The wait is limited to 200 ms so that an idle server looks at stop_ again about five times a
    // second.
    if (platform::SocketWaitReadable(listener_, 200) <= 0) continue;
    const platform::TSocket s = platform::SocketAccept(listener_);
    if (s == platform::kNoSocket) continue;
    // Refused clients count too: with a count of 1, a single refused connection ends the loop.
    ++served;
    platform::TIPv4Address peer;
    if (!platform::SocketPeerAddress(s, peer) || !Allowed(peer.Host)) {
      Log("refused a client at " + platform::DottedIPv4(peer.Host));
      platform::SocketClose(s);
      continue;
    }
    // An error in one connection is logged and the loop goes on to the next client.
    try {
      ServeConnection(s);
    } catch (const std::exception& e) {
      Log(std::string("connection failed: ") + e.what());
    }
  }
}

// The socket passes to the connection object, which closes it on every way out. One request is
// read and at most one reply is sent.
void TDevServer::ServeConnection(platform::TSocket s) {
  TTransportClient connection;
  connection.Attach(s);
  auto close = ScopeExit([&] { connection.Disconnect(); });
  connection.SetKeepAlive(false);
  connection.SetFrameLimits(kDevServerMaxFrame, nullptr);
  // A client that does not send its whole request in time is dropped: the watchdog disconnects, which
  // ends the read at once, so no client holds the server.
  std::mutex lock;
  std::condition_variable received;
  bool done = false;
  bool dropped = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> wait(lock);
    // The predicate covers a request that arrives before the watchdog starts waiting: done is
    // already true then, and the wait returns at once instead of running to the timeout.
    if (!received.wait_for(wait, std::chrono::milliseconds(ReadTimeoutMs), [&] { return done; })) {
      dropped = true;
      connection.Disconnect();
    }
  });
  PCell request = nullptr;
  // Everything is caught because the watchdog must be joined: leaving with a running std::thread
  // would terminate the program. A failed read then counts as no request.
  try {
    request = connection.ReceiveCell();
  } catch (...) {
    request = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  received.notify_all();
  // After the join, dropped can be read without the lock, and the thread no longer uses the locals
  // it captured by reference.
  watchdog.join();
  auto freeRequest = ScopeExit([&] { FreeCell(request); });
  if (dropped) Log("a client did not send its request in time: closed");
  // A request that was completed just as the time ran out is discarded as well, because the
  // watchdog has already disconnected.
  if (request == nullptr || dropped) return;
  PCell reply = HandleRequest(request);
  auto freeReply = ScopeExit([&] { FreeCell(reply); });
  if (reply) connection.SendCell(reply);
}

// Returns a device owned by the map, or null for an unknown name or adapter. Only successes are
// stored, so a failed name is looked up afresh at the next request.
TKxAdapterCustom* TDevServer::Device(const std::string& name) {
  if (auto found = devices_.find(name); found != devices_.end()) return found->second.get();
  // The server's own settings section is not a device, although it would pass the section test
  // below.
  if (name == kDevServerSection) return nullptr;
  bool known = false;
  for (const std::string& section : ini_.ReadSections()) known = known || section == name;
  if (!known) return nullptr;
  const std::string adapterName = ini_.ReadString(name, "Adapter", "");
  const TClassList& adapters = TkxAdapters();
  for (int32_t i = 0; i < adapters.GetCount(); ++i) {
    // An adapter's name is known only from an instance, so one of each class is made in turn until
    // a name matches; the others are freed at once.
    std::unique_ptr<TObject> made(adapters.GetItem(i).CreatePlain());
    auto* adapter = dynamic_cast<TKxAdapterCustom*>(made.get());
    if (adapter == nullptr || adapter->GetName() != adapterName) continue;
    made.release();
    std::unique_ptr<TKxAdapterCustom> owned(adapter);
    // Configure runs once per stored device. If it raises, nothing is stored and the request is
    // closed without a reply. The connect result is only logged: the device is kept whatever it
    // is.
    owned->Configure(ini_, name);
    Log("device \"" + name + "\": adapter \"" + adapterName + "\", connect " + std::to_string(owned->LastResult));
    TKxAdapterCustom* result = owned.get();
    devices_.emplace(name, std::move(owned));
    return result;
  }
  Log("device \"" + name + "\": no adapter \"" + adapterName + "\"");
  return nullptr;
}

// Problems fall into two groups. An unknown device, an unknown class or a failing Execute is
// answered with code -1 for that command; a damaged request or another envelope code returns null,
// and the connection closes without a reply.
PCell TDevServer::HandleRequest(const TCell* request) {
  try {
    std::unique_ptr<TCmd> envelope = TCmd::CreateFromCell(request);
    if (envelope->Code != kCmdToDevice) {
      Log("an envelope of code " + std::to_string(envelope->Code) + ": closed");
      return nullptr;
    }
    if (envelope->Body == nullptr) RaiseKxError("no body");
    std::unique_ptr<TCmdBodyTodevice> body = TCmdBodyTodevice::CreateFromCell(envelope->Body);
    TKxAdapterCustom* device = Device(body->DeviceName);
    TObjMaker answers;
    uint32_t pairs = 0;
    if (body->Commands) {
      TObjMaker commands(body->Commands, false);
      // Pair i sits in fields 2i+1 and 2i+2, so the second command (i = 1) uses 3 and 4. Answers
      // go into the same fields, which gives the client the order it checks.
      pairs = commands.GetFieldCount(0) / 2;
      for (uint32_t i = 0; i < pairs; ++i) {
        const std::string name = commands.GetStr(2 * i + 1);
        const TCell* record = commands.GetCell(2 * i + 2);
        if (record) CheckReceivedContainer(record);
        const TClassInfo* cls = TkxaCommands().FindClassOrNil(name);
        PCell answer;
        if (device == nullptr) {
          answer = NotRun(record, kUnknownDeviceText);
        } else if (cls == nullptr || !cls->CanCreatePlain()) {
          answer = NotRun(record, {});
        } else {
          std::unique_ptr<TObject> made(cls->CreatePlain());
          // The unchecked cast relies on the registry holding only classes derived from
          // TKxAdapterCommand.
          auto* command = static_cast<TKxAdapterCommand*>(made.get());
          // This load is outside the inner try: a record that does not read ends the whole request
          // without a reply, even when earlier commands of the list have already run.
          if (record) command->LoadFromCell(record);
          try {
            device->Execute(*command);
          } catch (const std::exception& e) {
            command->ResultCode = -1;
            // A text that the adapter set before raising is kept, and the exception's message only
            // fills an empty one.
            if (command->ResultText.empty()) command->ResultText = e.what();
          }
          answer = command->SaveToCell();
        }
        answers.SetStr(2 * i + 1, name);
        answers.SetCell(2 * i + 2, answer);
      }
    }
    Log("device \"" + body->DeviceName + "\": " + std::to_string(pairs) + " command(s)");
    TCmd reply(kCmdToDevice, MakeDeviceBody(body->DeviceName, answers.ExtractObject(true)), {});
    return reply.SaveToCell();
  } catch (const std::exception& e) {
    Log(std::string("a request that does not read: ") + e.what() + ": closed");
    return nullptr;
  }
}

}  // namespace kx
