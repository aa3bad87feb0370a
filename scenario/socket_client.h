#pragma once
// The socket client (unit KxTransport): the program's TCP connection to the application server and to
// the device command server. It moves whole cells as frames (doc/socket_framing.md), keeps an idle line
// alive with 4-byte zero frames, and turns socket failures into the system's messages or into an
// orderly "connection lost" (ReceiveCell answering nullptr). The program never listens.
//
// Threads: one thread reads (ReceiveCell, which also sends the keep-alive frames of an idle line) while
// another sends (SendCell) and disconnects. The receive mutex is held around each wait-and-receive step
// and by Disconnect; a send never waits for it. Sends (cells and keep-alives) go out one at a time, so
// frames never interleave on the wire, and the socket descriptor is closed only while no send uses it.
// Disconnect first shuts the socket down, which ends a reader's wait and a blocked send at once.
//
// Memory: a frame's cell grows as its bytes arrive (first kFrameFirstChunk bytes, then doubling up to
// the announced size), so an announced size costs nothing until the peer has sent that much. A
// connection may also be given a smaller limit on the frames it takes and a budget that the cells
// being received by a group of connections share (the server's connections before their login).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "platform/net_socket.h"

namespace kx {

// Winsock error codes and their names; a code outside the table has an empty name.
struct TWSAErrInfo {
  int Code;
  std::string_view Text;
};
extern const std::array<TWSAErrInfo, 52> kWSAErrInfo;
std::string_view GetWSAErrorText(int code);

// Messages of this unit (Windows-1251).
inline constexpr std::string_view kAlreadyConnected = "Соединение уже установлено"_cp;
inline constexpr std::string_view kNotConnected = "Соединение не установлено"_cp;
inline constexpr std::string_view kUnknownRecvResult = "Неизвестный код возврата recv %d"_cp;
inline constexpr std::string_view kTransportErrorFmt = "Ошибка транспорта %s (%d)"_cp;
inline constexpr std::string_view kContextErrorFmt = "%s\r%s (%d)";
inline constexpr std::string_view kCreateSocketContext = "Создание сокета"_cp;
inline constexpr std::string_view kLingerContext = "SetSockOpt(LINGER)";
inline constexpr std::string_view kNoDelayContext = "SetSockOpt(TCP_NODELAY)";
inline constexpr std::string_view kCloseSocketContext = "CloseSocket";
inline constexpr std::string_view kConnectContext = "Connect";
inline constexpr std::string_view kSocketTransportChannel = "Transport";

inline constexpr int kDefaultTransportPort = 11000;

// Raises EKxException (not quiet) for a failed socket call with the given Winsock code:
// "<context>\r<name> (<code>)" with a context, "Ошибка транспорта <name> (<code>)" without one.
[[noreturn]] void RaiseTransportError(std::string_view context, int code);
// The same with the calling thread's last socket error.
[[noreturn]] void RaiseLastTransportError(std::string_view context);

// The codes after which a read means "the connection is gone" rather than an error to raise.
bool IsConnectionLostCode(int code);

// The peer of a connection: its host name by reverse lookup (empty when none) and its dotted address.
struct THostInfo {
  std::string HostName;
  std::string Address;
};

// The times of the keep-alive: a zero frame goes out when a wait step of the reader ends more than
// KeepAliveIntervalMs after the last send. Only tests choose other values (through a derived class).
struct TTransportTimings {
  uint32_t KeepAliveIntervalMs = 20000;
  uint32_t WaitStepMs = 500;
};

// The first block a frame's cell gets; it doubles as the frame's bytes fill it.
inline constexpr uint32_t kFrameFirstChunk = 4096;

// Bytes that the frames being received by a group of connections may hold together. A connection
// charges the block of the frame it reads (as the block grows) and gives the charge back when the
// next frame is asked for, when the frame is lost or when the connection is freed. Safe from any
// thread; it must outlive every client it is given to.
class TFrameBudget {
 public:
  explicit TFrameBudget(size_t limit) : limit_(limit) {}
  TFrameBudget(const TFrameBudget&) = delete;
  TFrameBudget& operator=(const TFrameBudget&) = delete;

  // Takes bytes when they fit under the limit; false (nothing taken) when not.
  bool Take(size_t bytes);
  void Give(size_t bytes);
  size_t InUse() const { return used_.load(); }
  // The most held at once since the budget was made.
  size_t Peak() const { return peak_.load(); }
  size_t Limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
  std::atomic<size_t> peak_{0};
};

// A holder of one socket descriptor and the port to connect to.
class TCustomSockTransport {
 public:
  TCustomSockTransport() = default;
  virtual ~TCustomSockTransport();
  TCustomSockTransport(const TCustomSockTransport&) = delete;
  TCustomSockTransport& operator=(const TCustomSockTransport&) = delete;

  // Installs a new IPv4 TCP socket (closing the previous one); failure raises with "Создание сокета".
  virtual void CreateSocket();
  // Called whenever a valid socket has been installed; nothing in the base.
  virtual void SocketCreated() {}

  platform::TSocket GetSocket() const { return socket_.load(); }
  int GetPort() const { return port_; }
  void SetPort(int port) { port_ = port; }

 protected:
  // Replaces the socket: the previous one is closed (failure raises with "CloseSocket"), then
  // SocketCreated runs for a valid new one. kNoSocket leaves none.
  void SetSocket(platform::TSocket s);
  // Closes the socket without raising (for destructors); a failure is logged.
  void CloseSocketQuietly() noexcept;

  std::atomic<platform::TSocket> socket_{platform::kNoSocket};
  // Shared by every use of the descriptor outside the receive mutex (sends, the waking shutdown);
  // exclusive while it is installed or closed, so a send never writes to a reused descriptor number.
  mutable std::shared_mutex socketLock_;
  int port_ = kDefaultTransportPort;
};

class TTransportClient : public TCustomSockTransport {
 public:
  TTransportClient() : TTransportClient(TTransportTimings{}) {}
  ~TTransportClient() override;

  // Connects to "host", "host:port" or ":port" (this machine). The port text must be a decimal
  // number (EConvertError otherwise, raised before any connection attempt) and becomes the client's
  // port. Raises "Соединение уже установлено" when connected; a failed lookup or connect raises with
  // context "Connect" (the socket is closed again then).
  void Connect(std::string_view address);
  // Takes over a socket connected elsewhere (an accepted connection, one end of a socket pair).
  void Attach(platform::TSocket connected);
  // Closes the connection; nothing when not connected. Safe from any thread.
  void Disconnect();
  bool IsConnected() const { return connected_.load(); }

  // Sends the whole cell in one send; the cell stays the caller's (no cell sends nothing). Raises
  // "Соединение не установлено" when not connected and the transport error when not all went out.
  void SendCell(const TCell* cell);
  // The next frame that is not a keep-alive, as a new cell the caller owns; nullptr when the
  // connection is gone (the peer closed, even in the middle of a frame; a connection-lost error; a
  // header that is no cell header, after which the stream cannot be followed). The client is then
  // disconnected and never hands on part of a cell. Raises "Соединение не установлено" when called
  // while not connected.
  PCell ReceiveCell();
  // True when exactly count bytes were read; false when the connection went away meanwhile (or a
  // keep-alive could not be sent). Raises when not connected.
  bool ReadExact(void* buffer, size_t count);
  // Sends a keep-alive frame when due; false only when that send failed.
  bool KeepAlive();
  // True when data (or an error) is waiting within ms.
  bool WaitReadable(uint32_t ms);
  void SetNoDelay(bool on);
  bool GetKeepAlive() const { return keepAlive_.load(); }
  void SetKeepAlive(bool on) { keepAlive_ = on; }

  // The largest frame (total cell size, 4 to 8 MiB) this connection takes and the budget its frames
  // are charged to (nullptr: none). A larger frame is logged and closes the connection before any of
  // its payload is read; so does a frame whose growing block the budget refuses. Takes effect from
  // the next frame; may be called from any thread.
  void SetFrameLimits(uint32_t maxFrameSize, TFrameBudget* budget);
  uint32_t MaxFrameSize() const { return maxFrameSize_.load(); }

  // The peer's host name and dotted address; raises "Соединение не установлено" when not connected.
  THostInfo GetPeerInfo() const;
  // The IPv4 address of a host name (first address of the lookup) or of a dotted address, with the
  // client's port. Raises with context "Connect" when neither gives an address.
  platform::TIPv4Address ResolveAddress(std::string_view host) const;

  void SocketCreated() override;

 protected:
  explicit TTransportClient(const TTransportTimings& timings) : timings_(timings) {}

 private:
  bool ReadStep(uint8_t* buffer, size_t count);
  // Sends bytes under the shared socket lock and records the time; the caller holds sendLock_.
  int64_t SendLocked(const void* data, size_t count);
  PCell ConnectionLost();
  PCell BudgetRefused(uint32_t size);
  // Charges the frame's block from `total` up to `wanted` bytes; false when the budget refuses.
  bool ChargeFrame(size_t wanted);
  // Gives back what the last frame holds of the budget (the reader's thread, or the destructor).
  void ReleaseFrame();

  const TTransportTimings timings_;
  std::mutex mutex_;     // the receive mutex: each wait-and-receive step, and Disconnect
  std::mutex sendLock_;  // one send at a time
  std::atomic<bool> connected_{false};
  std::atomic<bool> keepAlive_{true};
  std::atomic<uint64_t> lastSendTick_{0};
  std::atomic<uint32_t> maxFrameSize_{kMaxCellSize};
  std::atomic<TFrameBudget*> budget_{nullptr};
  // The reader's charge: the budget the current frame was charged to and how much.
  TFrameBudget* charged_ = nullptr;
  size_t chargedBytes_ = 0;
  mutable std::mutex peerLock_;
  THostInfo peer_;
};

}  // namespace kx
