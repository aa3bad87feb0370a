/*
 * Keeps one instance per application name by means of a file lock, and lets later instances signal
 * the holder over a Unix socket. The constructor works out both paths and tries the lock; whoever
 * gets it binds the socket and runs Listen on its own thread. ActivateOther either takes over a
 * free lock or sends the activation message, which ServeOne checks before it calls the handler.
 * The lock decides who owns the socket path, so the socket is bound and removed only while the
 * lock is held.
 */
#include "platform/process_singleton.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "platform/kx_exception.h"

namespace kx::platform {

namespace {

[[noreturn]] void RaiseOs(const std::string& what, int err) {
  throw EKxException(what + ": " + OsErrorText(err));
}

// Every byte outside [A-Za-z0-9._-] as "%XX": no name holds a separator, and behind "ps" no name is "..".
std::string EncodeName(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      // A space (0x20) becomes "%20": the high four bits give 2, the low four give 0.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

uint64_t NameHash(std::string_view name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

void CloseSocketFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The >= leaves at least one byte of the zeroed sun_path behind the text, so the path stays
  // terminated.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Reads until the peer closes, the buffer is full or a second passes without data.
std::string ReadMessage(int fd, size_t limit) {
  std::string got;
  char buf[64];
  while (got.size() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - got.size()));
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

}  // namespace

std::string TProcessSingleton::RuntimeFolder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else {
    folder = "/tmp/kestrovane-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseOs(folder, errno);
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR test
  // below.
  if (::lstat(folder.c_str(), &st) != 0) RaiseOs(folder, errno);
  // A folder others can enter or write would let them plant the lock or the socket.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    RaiseOs(folder, EACCES);
  return folder;
}

TProcessSingleton::TProcessSingleton(std::string appName) : appName_(std::move(appName)) {
  if (appName_.empty()) return;
  const std::string folder = RuntimeFolder();
  const std::string encoded = EncodeName(appName_);
  lockPath_ = folder + "/ps" + encoded;
  socketPath_ = folder + "/ps" + encoded + ".sock";
  sockaddr_un probe;
  // A socket path has a small fixed limit, unlike the lock path. A name too long for it gets a
  // fixed-length hashed name, which each instance derives alike from appName_.
  if (!FillAddress(socketPath_, probe)) {
    char hashed[40];
    std::snprintf(hashed, sizeof hashed, "/ps-%016llx.sock", static_cast<unsigned long long>(NameHash(appName_)));
    socketPath_ = folder + hashed;
    if (!FillAddress(socketPath_, probe)) RaiseOs(socketPath_, ENAMETOOLONG);
  }
  // The lock file is left in place at exit: if it were removed, two instances could hold locks on
  // different files under the same path.
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) RaiseOs(lockPath_, errno);
  if (TryTakeLock()) StartListening();
}

TProcessSingleton::~TProcessSingleton() {
  if (listener_.joinable()) {
    // Listen polls without a timeout, so this byte is what wakes it. The join must come before the
    // descriptors it uses are closed.
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &stop, 1);
    listener_.join();
  }
  if (listenFd_ >= 0) {
    // Removed before the lock goes, so the next holder never meets our socket.
    ::unlink(socketPath_.c_str());
    CloseSocketFd(listenFd_);
  }
  CloseSocketFd(wakePipe_[0]);
  CloseSocketFd(wakePipe_[1]);
  CloseSocketFd(lockFd_);  // drops the lock
}

bool TProcessSingleton::TryTakeLock() {
  if (holds_) return true;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
    holds_ = true;
    return true;
  }
  // EWOULDBLOCK means that another instance holds the lock, which is a normal answer and not an
  // error.
  if (errno != EWOULDBLOCK) RaiseOs(lockPath_, errno);
  return false;
}

void TProcessSingleton::StartListening() {
  // A socket left by a killed holder is stale: only the lock holder ever binds it.
  ::unlink(socketPath_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) RaiseOs(socketPath_, errno);
  sockaddr_un addr;
  FillAddress(socketPath_, addr);
  // bind creates the socket file, and the mask keeps other users' permissions off it from the
  // start. The mask belongs to the whole process, so it is put back right after.
  const mode_t old = ::umask(077);
  const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bindErr = errno;
  ::umask(old);
  if (bound != 0 || ::listen(listenFd_, 8) != 0) {
    const int err = bound != 0 ? bindErr : errno;
    CloseSocketFd(listenFd_);
    RaiseOs(socketPath_, err);
  }
  // The pipe has to exist before the thread starts, as Listen polls its read end at once.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) RaiseOs("pipe", errno);
  listener_ = std::thread([this] { Listen(); });
}

void TProcessSingleton::Listen() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request goes ahead of a connection that is waiting at the same time.
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeOne(fd);
    ::close(fd);
  }
}

void TProcessSingleton::ServeOne(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return;
  // Reading up to one byte more than the message makes a longer text compare as different instead
  // of being cut to a match.
  if (ReadMessage(fd, kActivationMessage.size() + 1) != kActivationMessage) return;
  TActivationHandler handler;
  {
    std::lock_guard lock(handlerLock_);
    // The handler is copied under the lock and called outside it, so it may itself call
    // SetActivationHandler without a deadlock.
    handler = handler_;
    if (!handler) ++unhandled_;
  }
  if (handler) handler();
}

void TProcessSingleton::SetActivationHandler(TActivationHandler handler) {
  int unhandled = 0;
  {
    std::lock_guard lock(handlerLock_);
    handler_ = handler;
    // The swap takes the count and leaves zero, so each kept request is handed over once. Setting
    // an empty handler leaves the count as it is.
    if (handler_) std::swap(unhandled, unhandled_);
  }
  for (int i = 0; i < unhandled; ++i) handler();
}

bool TProcessSingleton::SendActivation() const {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  FillAddress(socketPath_, addr);
  bool sent = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // MSG_NOSIGNAL turns a holder that has just closed the connection into a failed send instead
    // of a SIGPIPE.
    sent = ::send(fd, kActivationMessage.data(), kActivationMessage.size(), MSG_NOSIGNAL) ==
           ssize_t(kActivationMessage.size());
  }
  ::close(fd);
  return sent;
}

bool TProcessSingleton::ActivateOther() {
  if (appName_.empty()) return false;
  if (TryTakeLock()) {
    if (!listener_.joinable()) StartListening();
    return false;
  }
  // The holder may have taken the lock a moment ago and not be listening yet (on a loaded machine that
  // can take seconds), or may have ended since: then the guard is this instance's.
  for (int attempt = 0; attempt < 200; ++attempt) {
    // With 50 ms between tries, 200 rounds give the holder about ten seconds. If no send succeeds
    // and the lock stays taken, the answer is still true.
    if (SendActivation()) break;
    ::usleep(50000);
    if (TryTakeLock()) {
      StartListening();
      return false;
    }
  }
  return true;
}

}  // namespace kx::platform
