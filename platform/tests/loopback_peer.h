#pragma once
// A test-only TCP peer on 127.0.0.1: a listening socket on an ephemeral port that accepts one
// connection at a time, and raw byte access to the accepted connection (send any bytes, read exactly
// so many, close gracefully or with a reset). Tests and benchmarks use it to play the server; the
// program itself never listens. Needs no outside network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx::testing {

class LoopbackConnection {
 public:
  LoopbackConnection() = default;
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  LoopbackConnection(LoopbackConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LoopbackConnection& operator=(LoopbackConnection&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~LoopbackConnection() { Close(); }

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Hands the descriptor over to a new owner.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Sends every byte (false when the connection failed).
  bool Send(std::string_view bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until count bytes arrived, the peer closed or timeoutMs passed; returns what arrived.
  std::string Read(size_t count, int timeoutMs = 5000) const {
    std::string out(count, '\0');
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }
  // Graceful close (FIN).
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Close with a reset (RST): the other side's next operation fails with "connection reset".
  void Reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

 private:
  int fd_ = -1;
};

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("test listener: socket failed");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      ::close(fd_);
      throw std::runtime_error("test listener: bind/listen failed");
    }
    port_ = ntohs(sa.sin_port);
  }
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const { return port_; }
  // The next connection, or an invalid one after timeoutMs.
  LoopbackConnection Accept(int timeoutMs = 5000) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    return LoopbackConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A connected pair of local stream sockets (both ends owned by the caller).
inline bool MakeSocketPair(int& a, int& b) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  a = fds[0];
  b = fds[1];
  return true;
}

}  // namespace kx::testing
