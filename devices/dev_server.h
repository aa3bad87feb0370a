#pragma once
// The device command server of kxdevserver (tools/kxdevserver.cpp): it owns the devices named in its
// ini, takes one envelope a connection (doc/device_commands.md), runs its commands on the device's
// adapter and answers one code-3 envelope holding the same classes in the same order with their results
// (-1 for a class it does not know, or for every command of a device it does not know). An envelope of
// another code, or bytes that are no envelope, close the connection unanswered; the server goes on with
// the next connection.
//
// The ini: section [Server] with Address (dotted, default 127.0.0.1), Port (default 11010), Allow (the
// client addresses served, separated by commas or blanks; default 127.0.0.1) and Log (the server's log
// file; default kxdevserver.log beside the ini); every other section is a device of that name whose key
// Adapter names the adapter ("shtrih-m frk") and which is also the adapter's Configure section.
//
// Safety: the wire carries no authentication and a receipt's password in the clear; the server listens
// on loopback unless told otherwise, refuses every client address not allowed, and never logs a
// command record (so never a password). Frames above 1 MiB are refused; a client that has not sent its
// whole request within ReadTimeoutMs is dropped. Connections are served one at a time, so each adapter
// is used by one thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/ini_file.h"
#include "platform/codepage.h"
#include "platform/net_socket.h"

namespace kx {

class TKxAdapterCustom;

inline constexpr int kDevServerDefaultPort = 11010;
inline constexpr std::string_view kDevServerSection = "Server";
inline constexpr uint32_t kDevServerMaxFrame = 1u << 20;
inline constexpr std::string_view kUnknownDeviceText = "Устройство не найдено"_cp;

class TDevServer {
 public:
  // Reads the options from the ini; raises EKxException for an address or an allowed client that does
  // not read as a dotted address, and for a port outside 0..65535.
  explicit TDevServer(TIniFile ini);
  ~TDevServer();
  TDevServer(const TDevServer&) = delete;
  TDevServer& operator=(const TDevServer&) = delete;

  // Starts listening (port 0: a free one); raises when the address cannot be taken.
  void Listen();
  uint16_t BoundPort() const { return boundPort_; }
  // Serves connections until Stop (from another thread) or until `count` connections were served
  // (0: no limit).
  void Serve(int count = 0);
  void Stop();

  // One request as bytes from outside: the reply envelope, or nullptr when the connection is to close
  // unanswered. Never raises for bad input.
  PCell HandleRequest(const TCell* request);
  // A client address (network byte order) may be served.
  bool Allowed(uint32_t address) const;

  uint32_t ReadTimeoutMs = 10000;
  const std::string& LogFile() const { return logFile_; }

 private:
  void ServeConnection(platform::TSocket s);
  TKxAdapterCustom* Device(const std::string& name);
  void Log(std::string_view line);

  TIniFile ini_;
  platform::TIPv4Address address_;
  std::vector<uint32_t> allowed_;
  std::string logFile_;
  std::mutex logLock_;
  std::map<std::string, std::unique_ptr<TKxAdapterCustom>> devices_;
  platform::TSocket listener_ = platform::kNoSocket;
  uint16_t boundPort_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace kx
