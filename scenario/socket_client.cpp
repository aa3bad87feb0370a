/*
 * Moves cells over one TCP socket, taking a connection from address text or a ready socket to
 * whole cells in and out. Each read goes through ReadStep, which waits in short rounds, sends a
 * keep-alive when the line is idle and ends the connection when the peer is gone; ReceiveCell
 * builds a cell from those reads and charges its memory to an optional shared budget. Locks are
 * taken in the order mutex_, sendLock_, socketLock_, and connected_ is the flag the threads share.
 * A client must be connected or attached before cells can move, and can be connected again after
 * Disconnect.
 */
#include "scenario/socket_client.h"

#include <algorithm>

#include "foundation/conversion.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace kx {

namespace {

const TSysLog& SocketLog() {
  static const TSysLog log{std::string(kSocketTransportChannel)};
  return log;
}

}  // namespace

// GetWSAErrorText scans this table from the top, so the order of rows does not matter; 10101
// already stands before 10091. The extent is repeated in the header's declaration and has to
// change with the number of rows.
const std::array<TWSAErrInfo, 52> kWSAErrInfo = {{
    {10000, "WSABASEERR"},
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "Адрес не доступен"_cp},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "Сервер по указанному адресу не доступен"_cp},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10101, "WSAEDISCON"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
}};

std::string_view GetWSAErrorText(int code) {
  for (const TWSAErrInfo& row : kWSAErrInfo)
    if (row.Code == code) return row.Text;
  return {};
}

// A code outside the table gives an empty name, but the number still appears in the message.
// RaiseKxErrorFmt does not return, so the second call is reached only for an empty context.
void RaiseTransportError(std::string_view context, int code) {
  const std::string_view name = GetWSAErrorText(code);
  if (!context.empty()) RaiseKxErrorFmt(kContextErrorFmt, {context, name, code});
  RaiseKxErrorFmt(kTransportErrorFmt, {name, code});
}

void RaiseLastTransportError(std::string_view context) {
  RaiseTransportError(context, platform::SocketLastError());
}

// ReadStep asks this after a failed receive: true makes it disconnect and return false, false
// makes it raise and leave the connection open. Adding a code here therefore turns an exception
// into a nullptr from ReceiveCell.
bool IsConnectionLostCode(int code) {
  switch (code) {
    case platform::kWsaEIntr:
    case platform::kWsaENotSock:
    case platform::kWsaENetDown:
    case platform::kWsaENetReset:
    case platform::kWsaEConnAborted:
    case platform::kWsaEConnReset:
    case platform::kWsaENotConn:
    case platform::kWsaEShutdown:
      return true;
    default:
      return false;
  }
}

// ---- TFrameBudget ----

bool TFrameBudget::Take(size_t bytes) {
  size_t used = used_.load();
  do {
    // Testing bytes against the limit first keeps limit_ - bytes from wrapping below zero. With a
    // limit of 100 and 60 in use, 40 fits (60 > 60 is false) and 41 is refused (60 > 59).
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  size_t peak = peak_.load();
  // The peak only rises: the loop ends once the stored value is at least this thread's total,
  // whichever thread put it there.
  while (peak < used + bytes && !peak_.compare_exchange_weak(peak, used + bytes)) {
  }
  return true;
}

void TFrameBudget::Give(size_t bytes) { used_.fetch_sub(bytes); }

// ---- TCustomSockTransport ----

TCustomSockTransport::~TCustomSockTransport() { CloseSocketQuietly(); }

void TCustomSockTransport::CreateSocket() {
  const platform::TSocket s = platform::SocketCreateTcp();
  // Checked before SetSocket, so a failed creation leaves the previous socket in place.
  if (s == platform::kNoSocket) RaiseLastTransportError(kCreateSocketContext);
  SetSocket(s);
}

void TCustomSockTransport::SetSocket(platform::TSocket s) {
  {
    std::unique_lock lock(socketLock_);
    const platform::TSocket previous = socket_.exchange(s);
    if (previous != platform::kNoSocket && !platform::SocketClose(previous))
      RaiseLastTransportError(kCloseSocketContext);
  }
  // Runs after the lock is released, so an override may use functions that take socketLock_, such
  // as SetNoDelay; the mutex is not recursive.
  if (s != platform::kNoSocket) SocketCreated();
}

void TCustomSockTransport::CloseSocketQuietly() noexcept {
  std::unique_lock lock(socketLock_);
  const platform::TSocket previous = socket_.exchange(platform::kNoSocket);
  if (previous != platform::kNoSocket && !platform::SocketClose(previous))
    SocketLog().Write(Format(kContextErrorFmt, {kCloseSocketContext, GetWSAErrorText(platform::SocketLastError()),
                                          platform::SocketLastError()}));
}

// ---- TTransportClient ----

TTransportClient::~TTransportClient() {
  // An exception leaving a destructor would end the program, so it is logged instead. Disconnect
  // does nothing for a socket that was created but never connected; the base destructor closes
  // that one.
  try {
    Disconnect();
  } catch (const std::exception& e) {
    SocketLog().Write(e.what());
  }
  ReleaseFrame();
}

void TTransportClient::SetFrameLimits(uint32_t maxFrameSize, TFrameBudget* budget) {
  // The lower bound of 4 is the size of a frame header alone, the smallest cell ReceiveCell
  // accepts.
  maxFrameSize_ = std::clamp<uint32_t>(maxFrameSize, 4, kMaxCellSize);
  budget_ = budget;
}

bool TTransportClient::ChargeFrame(size_t wanted) {
  if (!charged_ || wanted <= chargedBytes_) return true;
  // wanted is the new total for the frame, so only the growth is taken: going from 4100 to 8196
  // takes 4096. A refusal leaves chargedBytes_ as it was, and ReleaseFrame gives back exactly what
  // was taken.
  if (!charged_->Take(wanted - chargedBytes_)) return false;
  chargedBytes_ = wanted;
  return true;
}

void TTransportClient::ReleaseFrame() {
  if (charged_) charged_->Give(chargedBytes_);
  charged_ = nullptr;
  chargedBytes_ = 0;
}

void TTransportClient::SocketCreated() {
  if (!platform::SocketSetLinger(GetSocket(), true, 1)) RaiseLastTransportError(kLingerContext);
}

platform::TIPv4Address TTransportClient::ResolveAddress(std::string_view host) const {
  platform::TIPv4Address address;
  address.Port = static_cast<uint16_t>(port_);
  if (platform::LookupHostIPv4(host, address.Host)) return address;
  // Saved before the dotted form is tried, so the error raised when both fail is the one from the
  // name lookup.
  const int lookupError = platform::SocketLastError();
  if (platform::ParseDottedIPv4(host, address.Host)) return address;
  RaiseTransportError(kConnectContext, lookupError);
}

void TTransportClient::Connect(std::string_view address) {
  if (connected_) RaiseKxError(kAlreadyConnected);
  std::string_view host = address;
  const size_t colon = address.find(':');
  // "srv:12000" gives host "srv" and port 12000, while ":12000" gives an empty host. Without a
  // colon port_ keeps its value, which may come from an earlier Connect.
  if (colon != std::string_view::npos) {
    host = address.substr(0, colon);
    const std::string_view portText = address.substr(colon + 1);
    const int32_t port = StrToInt(portText);
    // ResolveAddress narrows the port to 16 bits, so 65536 would turn into 0 there; 65535 is the
    // highest value let through.
    if (port < 0 || port > 0xFFFF)
      throw EConvertError(Format("'%s' is not a valid port number", {portText}));
    port_ = port;
  }
  if (GetSocket() == platform::kNoSocket) CreateSocket();
  const platform::TIPv4Address target = [&] {
    try {
      return ResolveAddress(host);
    } catch (const EKxException&) {
      CloseSocketQuietly();
      throw;
    }
  }();
  if (!platform::SocketConnect(GetSocket(), target)) {
    // A socket whose connect failed is not used again: the next Connect starts with a fresh one.
    const int code = platform::SocketLastError();
    CloseSocketQuietly();
    RaiseTransportError(kConnectContext, code);
  }
  {
    std::lock_guard lock(peerLock_);
    peer_ = {platform::ReverseLookupIPv4(target.Host), platform::DottedIPv4(target.Host)};
  }
  // The tick is set before connected_, otherwise the first idle wait could measure from an old
  // send and emit a keep-alive at once. connected_ comes last because other threads take it as the
  // sign that the rest is ready.
  lastSendTick_ = platform::Clock().TickMs();
  connected_ = true;
}

void TTransportClient::Attach(platform::TSocket connected) {
  if (connected_) RaiseKxError(kAlreadyConnected);
  if (connected == platform::kNoSocket) RaiseTransportError({}, platform::kWsaENotSock);
  SetSocket(connected);
  THostInfo info;
  platform::TIPv4Address peer;
  // Failing to get the peer's address is not an error here: both texts stay empty and the
  // connection stands.
  if (platform::SocketPeerAddress(connected, peer))
    info = {platform::ReverseLookupIPv4(peer.Host), platform::DottedIPv4(peer.Host)};
  {
    std::lock_guard lock(peerLock_);
    peer_ = std::move(info);
  }
  lastSendTick_ = platform::Clock().TickMs();
  connected_ = true;
}

void TTransportClient::Disconnect() {
  if (!connected_) return;
  {
    // Wakes a reader waiting on the socket and fails a blocked send, so the locks below come free
    // at once.
    std::shared_lock lock(socketLock_);
    const platform::TSocket s = GetSocket();
    if (connected_ && s != platform::kNoSocket) platform::SocketShutdown(s);
  }
  // mutex_ comes before socketLock_, the order a reader uses when it sends a keep-alive; the
  // reverse could deadlock. A thread that already holds mutex_ must not call Disconnect.
  std::lock_guard receive(mutex_);
  std::unique_lock lock(socketLock_);
  // Two threads may both pass the first test; the second to get the locks finds the work done and
  // leaves.
  if (!connected_) return;
  connected_ = false;
  const platform::TSocket s = socket_.exchange(platform::kNoSocket);
  if (s != platform::kNoSocket) {
    platform::SocketShutdown(s);  // may already be down: its failure says nothing
    if (!platform::SocketClose(s)) {
      const int code = platform::SocketLastError();
      SocketLog().Write(Format(kContextErrorFmt, {kCloseSocketContext, GetWSAErrorText(code), code}));
    }
  }
}

void TTransportClient::SetNoDelay(bool on) {
  std::shared_lock lock(socketLock_);
  if (!platform::SocketSetNoDelay(GetSocket(), on)) RaiseLastTransportError(kNoDelayContext);
}

THostInfo TTransportClient::GetPeerInfo() const {
  if (!connected_) RaiseKxError(kNotConnected);
  std::lock_guard lock(peerLock_);
  return peer_;
}

int64_t TTransportClient::SendLocked(const void* data, size_t count) {
  int64_t sent;
  {
    std::shared_lock lock(socketLock_);
    // If Disconnect got in after the caller's connected_ test, the socket read here is kNoSocket
    // and the send fails, rather than reaching a descriptor number reused elsewhere.
    sent = platform::SocketSend(GetSocket(), data, count);
  }
  lastSendTick_ = platform::Clock().TickMs();  // a failed send counts too
  return sent;
}

void TTransportClient::SendCell(const TCell* cell) {
  if (!connected_) RaiseKxError(kNotConnected);
  const uint32_t size = GetCellSize(cell);
  if (size == 0) return;
  std::lock_guard send(sendLock_);
  // The cell goes out exactly as it lies in memory, its 4-byte header included, so no separate
  // frame header is written. A partial count raises just as a failed send does.
  if (SendLocked(cell, size) != static_cast<int64_t>(size)) RaiseLastTransportError({});
}

bool TTransportClient::KeepAlive() {
  if (!keepAlive_) return true;
  const uint64_t now = platform::Clock().TickMs();
  // At exactly the interval nothing is sent yet. With the default times the reader checks about
  // every 500 ms, so a frame follows roughly 20 to 20.5 seconds after the last send.
  if (now - lastSendTick_.load() <= timings_.KeepAliveIntervalMs) return true;
  // A send under way means the line is not idle; the reader never waits for it.
  std::unique_lock send(sendLock_, std::try_to_lock);
  if (!send.owns_lock()) return true;
  static constexpr uint8_t kKeepAliveFrame[4] = {0, 0, 0, 0};
  return SendLocked(kKeepAliveFrame, sizeof kKeepAliveFrame) == sizeof kKeepAliveFrame;
}

bool TTransportClient::WaitReadable(uint32_t ms) {
  const int r = platform::SocketWaitReadable(GetSocket(), ms);
  if (r < 0) {
    const int code = platform::SocketLastError();
    // This code is let through because ReadStep treats it as a lost connection once the receive
    // reports it; raising here would turn a closed socket into an exception.
    if (code != platform::kWsaENotSock) RaiseTransportError({}, code);
    return true;  // the receive that follows reports the failure
  }
  return r > 0;
}

bool TTransportClient::ReadExact(void* buffer, size_t count) {
  if (!connected_) RaiseKxError(kNotConnected);
  return ReadStep(static_cast<uint8_t*>(buffer), count);
}

// The mutex is held for one wait-and-receive round at a time, so Disconnect can get in between
// rounds. There is no overall time limit: a silent peer keeps the loop waiting while the
// connection stands. A count of 0 returns true without touching the socket.
bool TTransportClient::ReadStep(uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    int64_t n = 0;
    int code = 0;
    {
      std::unique_lock receive(mutex_);
      if (!connected_) return false;  // disconnected by another thread
      if (!WaitReadable(timings_.WaitStepMs)) {
        const bool sent = KeepAlive();
        receive.unlock();
        if (!sent) return false;
        continue;
      }
      n = platform::SocketRecv(GetSocket(), buffer + done, count - done);
      if (n == -1) code = platform::SocketLastError();
    }
    // Results are handled after the block has released mutex_, because Disconnect locks it again.
    if (n == -1) {
      if (!IsConnectionLostCode(code)) RaiseTransportError({}, code);
      Disconnect();
      return false;
    }
    // Zero bytes from a stream socket means the peer has closed its sending side.
    if (n == 0) {
      Disconnect();
      return false;
    }
    if (n < 0) RaiseKxErrorFmt(kUnknownRecvResult, {n});
    done += static_cast<size_t>(n);
  }
  return true;
}

PCell TTransportClient::ConnectionLost() {
  // Also after a keep-alive that failed while the connection still stands: a frame read halfway
  // cannot be taken up again.
  Disconnect();
  ReleaseFrame();
  return nullptr;
}

PCell TTransportClient::ReceiveCell() {
  // Done before the connected test, so the old charge is given back even when this call raises.
  ReleaseFrame();  // the frame handed on before counts until the next one is asked for
  if (!connected_) RaiseKxError(kNotConnected);
  for (;;) {
    uint8_t head[4];
    if (!ReadStep(head, sizeof head)) return ConnectionLost();
    const uint32_t header = DecodeFixed32(head);
    if (header == 0) continue;  // keep-alive
    const uint32_t size = CellSizeOfHeader(header);
    // The size includes the 4 header bytes, so anything below 4 would make the payload subtraction
    // below wrap to a huge number.
    if (size < 4 || size > kMaxCellSize) {
      SocketLog().WriteFmt("Frame header %.8x is no cell header: connection closed", {header});
      return ConnectionLost();
    }
    const uint32_t limit = maxFrameSize_.load();
    if (size > limit) {
      SocketLog().WriteFmt("Frame of %u bytes over this connection's limit of %u: connection closed", {size, limit});
      return ConnectionLost();
    }
    // The block grows as the payload arrives: an announced size costs nothing until it is sent.
    charged_ = budget_.load();
    const uint32_t payload = size - 4;
    uint32_t capacity = std::min(payload, kFrameFirstChunk);
    if (!ChargeFrame(capacity + 4)) return BudgetRefused(size);
    TCellPtr cell(CreateCell(CellTypeOfHeader(header), nullptr, capacity));
    uint32_t done = 0;
    while (done < payload) {
      if (done == capacity) {
        // Doubles, but stops at the payload size. A payload of 10000 gets 4096, then 8192 (5904
        // still missing), then 10000 (1808 missing), charged as 4100, 8196 and 10004.
        capacity = payload - capacity < capacity ? payload : capacity * 2;
        if (!ChargeFrame(capacity + 4)) return BudgetRefused(size);
        // The cell leaves its holder because resizing may change the pointer; until reset takes it
        // back, only the catch block would free it.
        PCell grown = cell.release();
        try {
          ResizeCell(grown, capacity);
        } catch (...) {
          FreeCell(grown);
          throw;
        }
        cell.reset(grown);
      }
      // Fills all the free room before growing again, so done equals capacity after each
      // successful pass. On failure the partly filled cell is freed by its holder.
      if (!ReadStep(GetCellData(cell.get()) + done, capacity - done)) return ConnectionLost();
      done = capacity;
    }
    // The charge stays after the cell is handed on, until the next ReceiveCell or the destructor.
    return cell.release();
  }
}

// Part of the frame may still be unread at this point, so the next header could not be found; the
// connection is closed rather than the frame skipped.
PCell TTransportClient::BudgetRefused(uint32_t size) {
  SocketLog().WriteFmt("Frame of %u bytes refused: the memory for frames of this group of connections is taken",
                       {size});
  return ConnectionLost();
}

}  // namespace kx
