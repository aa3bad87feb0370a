#pragma once
// TCP client sockets over BSD sockets, in place of Winsock.
//
// Every operation that can fail returns a failure value (false, -1 or an empty result) and records the
// calling thread's "last socket error" as the Winsock-style code the system's messages are keyed by
// (10054 for a reset connection, 10061 for a refused one, 11001 for an unknown host...). Errno values
// without a Winsock counterpart keep their errno value, so no failure reads as success.
//
// Sockets are plain descriptors (TSocket; kNoSocket is none). Sends never raise SIGPIPE; interrupted
// calls are retried (Winsock has no signals). Waiting uses poll, so any descriptor number works.
// Thread safety: the functions are re-entrant; the last error is per thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform {

using TSocket = int;
inline constexpr TSocket kNoSocket = -1;

// An IPv4 socket address: the host address in network byte order, the port in host order.
struct TIPv4Address {
  uint32_t Host = 0;
  uint16_t Port = 0;
};

// Winsock-style codes used by callers by name.
inline constexpr int kWsaEIntr = 10004;
inline constexpr int kWsaENotSock = 10038;
inline constexpr int kWsaENetDown = 10050;
inline constexpr int kWsaENetReset = 10052;
inline constexpr int kWsaEConnAborted = 10053;
inline constexpr int kWsaEConnReset = 10054;
inline constexpr int kWsaENotConn = 10057;
inline constexpr int kWsaEShutdown = 10058;
inline constexpr int kWsaEConnRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;

// The calling thread's last socket error (0 when none was recorded yet).
int SocketLastError();
void SetSocketLastError(int code);
// The Winsock-style code of an errno value, and of a getaddrinfo/getnameinfo result (with the errno
// that came with EAI_SYSTEM).
int SocketErrorOfErrno(int err);
int SocketErrorOfLookup(int eaiCode, int err);

// A new IPv4 TCP stream socket, or kNoSocket.
TSocket SocketCreateTcp();
bool SocketClose(TSocket s);
// Shuts both directions down: a thread waiting on the socket wakes and a blocked send fails.
bool SocketShutdown(TSocket s);
bool SocketSetLinger(TSocket s, bool on, int seconds);
bool SocketSetNoDelay(TSocket s, bool on);
bool SocketConnect(TSocket s, const TIPv4Address& address);
// Sends the whole buffer as a blocking Winsock send does. Returns count, or the bytes that went out
// before an error (the error recorded), or -1 when the first attempt failed.
int64_t SocketSend(TSocket s, const void* data, size_t count);
// Receives at most count bytes: their number, 0 when the peer closed, -1 on an error.
int64_t SocketRecv(TSocket s, void* buffer, size_t count);
// Waits up to ms for the socket to be readable: 1 readable (data, end of data or a pending error),
// 0 on timeout, -1 on an error (a socket that is no socket records 10038).
int SocketWaitReadable(TSocket s, uint32_t ms);

// The first IPv4 address of a host name lookup (an empty name is this machine's loopback).
bool LookupHostIPv4(std::string_view host, uint32_t& address);
// A dotted address ("127.0.0.1", also the short forms "127.1"); false for any other text.
bool ParseDottedIPv4(std::string_view text, uint32_t& address);
// The host name of an address by reverse lookup; empty when there is none.
std::string ReverseLookupIPv4(uint32_t address);
std::string DottedIPv4(uint32_t address);
// The IPv4 address of the socket's peer; false (error recorded) for another family or no peer.
bool SocketPeerAddress(TSocket s, TIPv4Address& address);

// ---- Listening: for test peers alone (tools/kxtestserver). The system itself never listens. ----
// A TCP socket listening on 127.0.0.1 and on nothing else (no parameter can widen it) at `port`
// (0: a free one the system picks); `boundPort` answers the port taken. kNoSocket on failure.
TSocket SocketListenLoopback(uint16_t port, uint16_t& boundPort);
// The device command server (tools/kxdevserver) listens where its ini says: a TCP socket listening on
// the IPv4 address (network byte order) and port, as SocketListenLoopback otherwise.
TSocket SocketListenIPv4(const TIPv4Address& address, uint16_t& boundPort);
// The next connection waiting on a listening socket (blocking when none waits; SocketWaitReadable
// tells when one does); kNoSocket on failure.
TSocket SocketAccept(TSocket listener);

}  // namespace kx::platform
