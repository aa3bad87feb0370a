/*
 * Runs IPv4 TCP over plain descriptors and turns each system failure into a Winsock number. A
 * failed call leaves its reason in errno, which goes through SocketErrorOfErrno into a
 * thread-local slot, while resolver results go through SocketErrorOfLookup. Success does not clear
 * the slot, so it has meaning only right after a failure. A client goes from SocketCreateTcp
 * through SocketConnect to SocketSend and SocketRecv; a server goes from SocketListenIPv4 to
 * SocketAccept. The caller owns every descriptor handed out and ends it with SocketClose.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx::platform {

namespace {

thread_local int tLastError = 0;

// Records the Winsock-style code of errno and hands back the failure value.
template <class T>
T Fail(T result) {
  // Must run straight after the failed call, before anything else can overwrite errno.
  tLastError = SocketErrorOfErrno(errno);
  return result;
}

// Host is already in network order and is copied as it is; only the port is swapped, so on a
// little-endian machine 80 (0x0050) is stored as 0x5000.
sockaddr_in ToSockAddr(const TIPv4Address& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address.Host;
  sa.sin_port = htons(address.Port);
  return sa;
}

}  // namespace

int SocketLastError() { return tLastError; }
void SetSocketLastError(int code) { tLastError = code; }

int SocketErrorOfErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same value on Linux
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case EBADF: case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;  // ENOTSUP is the same value on Linux
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE: case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return err;
  }
}

int SocketErrorOfLookup(int eaiCode, int err) {
  switch (eaiCode) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10022;
    case EAI_BADFLAGS: return 10022;
    case EAI_OVERFLOW: return 10014;
    // Here the resolver's own code says nothing; the reason is the errno passed in.
    case EAI_SYSTEM: return SocketErrorOfErrno(err);
    default: return 11003;
  }
}

TSocket SocketCreateTcp() {
  // Close-on-exec keeps a started program from inheriting the socket, which would hold the
  // connection open after this process closes it.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return s >= 0 ? s : Fail(kNoSocket);
}

bool SocketClose(TSocket s) {
  // The descriptor is gone after close even when it reports EINTR: never retried.
  return ::close(s) == 0 || Fail(false);
}

// Fail runs only when shutdown fails, and its false becomes the result. The descriptor stays
// allocated and still needs SocketClose.
bool SocketShutdown(TSocket s) { return ::shutdown(s, SHUT_RDWR) == 0 || Fail(false); }

bool SocketSetLinger(TSocket s, bool on, int seconds) {
  // On with 0 seconds makes close drop unsent data and reset the connection; on with 5 lets close
  // wait up to five seconds for that data to go out.
  linger l{};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 || Fail(false);
}

bool SocketSetNoDelay(TSocket s, bool on) {
  const int v = on ? 1 : 0;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0 || Fail(false);
}

bool SocketConnect(TSocket s, const TIPv4Address& address) {
  const sockaddr_in sa = ToSockAddr(address);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINTR) return Fail(false);
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd p{s, POLLOUT, 0};
  int r;
  do r = ::poll(&p, 1, -1);
  while (r < 0 && errno == EINTR);
  if (r < 0) return Fail(false);
  int err = 0;
  socklen_t len = sizeof err;
  // The socket turns writable whether the connect succeeded or failed, so only SO_ERROR tells
  // which.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail(false);
  if (err == 0) return true;
  // Fail reads errno, so the outcome is put there first: ECONNREFUSED ends up as 10061.
  errno = err;
  return Fail(false);
}

int64_t SocketSend(TSocket s, const void* data, size_t count) {
  const auto* p = static_cast<const char*>(data);
  size_t sent = 0;
  // Each pass resumes at the first unsent byte. If 600 of 1000 bytes go out and the next send
  // meets ECONNRESET, the result is 600 with 10054 recorded, so a caller detects failure by
  // comparing the result with count.
  while (sent < count) {
    const ssize_t n = ::send(s, p + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      tLastError = SocketErrorOfErrno(errno);
      return sent > 0 ? static_cast<int64_t>(sent) : -1;
    }
    sent += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(sent);
}

int64_t SocketRecv(TSocket s, void* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::recv(s, buffer, count, 0);
    // One successful receive ends the loop even when it is short; a caller that needs a fixed
    // length has to call again for the rest.
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(int64_t{-1});
  }
}

int SocketWaitReadable(TSocket s, uint32_t ms) {
  // poll ignores a negative descriptor and would just sit out the timeout, so this is caught
  // first.
  if (s < 0) {
    tLastError = kWsaENotSock;
    return -1;
  }
  pollfd p{s, POLLIN, 0};
  for (;;) {
    // poll takes an int and treats a negative one as no limit. Without the cap, 0xFFFFFFFF would
    // become -1 and wait forever; with it the wait is about 24.8 days.
    const int r = ::poll(&p, 1, static_cast<int>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
    if (r < 0) {
      if (errno == EINTR) continue;  // the wait restarts in full; callers wait in short steps
      return Fail(-1);
    }
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) {
      tLastError = kWsaENotSock;
      return -1;
    }
    return 1;  // POLLIN, POLLHUP or POLLERR: the next receive tells which
  }
}

bool LookupHostIPv4(std::string_view host, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string name(host);
  if (name.size() != std::strlen(name.c_str())) {  // a name with a zero byte names no host
    tLastError = kWsaHostNotFound;
    return false;
  }
  // Cleared so that a value left by an earlier call is not taken for the cause of an EAI_SYSTEM
  // result.
  errno = 0;
  // getaddrinfo rejects a call with neither host nor service, so an empty name passes service "0".
  // A null host without AI_PASSIVE gives the loopback address.
  const int rc = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), name.empty() ? "0" : nullptr, &hints, &list);
  if (rc != 0) {
    tLastError = SocketErrorOfLookup(rc, errno);
    return false;
  }
  bool found = false;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr && a->ai_addrlen >= sizeof(sockaddr_in)) {
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      found = true;
      break;
    }
  }
  ::freeaddrinfo(list);
  // The lookup worked but its list held no usable IPv4 entry; address is left as the caller had
  // it.
  if (!found) tLastError = 11004;
  return found;
}

bool ParseDottedIPv4(std::string_view text, uint32_t& address) {
  const std::string s(text);
  // inet_aton stops at a zero byte, so without the length check text hidden after one would be
  // ignored.
  if (s.empty() || s.size() != std::strlen(s.c_str())) return false;
  in_addr a{};
  if (::inet_aton(s.c_str(), &a) == 0) return false;
  address = a.s_addr;
  return true;
}

std::string ReverseLookupIPv4(uint32_t address) {
  const sockaddr_in sa = ToSockAddr({address, 0});
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail instead of coming back as dotted digits.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return host;
}

std::string DottedIPv4(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

bool SocketPeerAddress(TSocket s, TIPv4Address& address) {
  // Has room for any address family, so a peer that is not IPv4 can be recognised and refused
  // below.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return Fail(false);
  if (ss.ss_family != AF_INET) {
    tLastError = 10047;
    return false;
  }
  const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
  address.Host = sa->sin_addr.s_addr;
  address.Port = ntohs(sa->sin_port);
  return true;
}

TSocket SocketListenLoopback(uint16_t port, uint16_t& boundPort) {
  return SocketListenIPv4({htonl(INADDR_LOOPBACK), port}, boundPort);
}

TSocket SocketListenIPv4(const TIPv4Address& address, uint16_t& boundPort) {
  const TSocket s = SocketCreateTcp();
  if (s == kNoSocket) return kNoSocket;
  const int reuse = 1;  // a peer restarted at once may take its port again
  sockaddr_in sa = ToSockAddr(address);
  socklen_t len = sizeof sa;
  // The order matters: address reuse counts only if set before bind, and getsockname comes last
  // because it overwrites sa with the real address, turning a requested port 0 into the one the
  // system picked.
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, SOMAXCONN) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    // Saved before close, which may change errno.
    tLastError = SocketErrorOfErrno(errno);
    ::close(s);
    return kNoSocket;
  }
  boundPort = ntohs(sa.sin_port);
  return s;
}

TSocket SocketAccept(TSocket listener) {
  for (;;) {
    // An accepted socket does not take close-on-exec from its listener, so it is asked for again.
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    if (errno != EINTR) return Fail(kNoSocket);
  }
}

}  // namespace kx::platform
