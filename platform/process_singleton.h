#pragma once
// The single-instance guard: one running instance per application name and user.
//
// The first instance holds an exclusive lock (flock) on the file "ps<name>" in the user's runtime folder
// and listens on the Unix socket "ps<name>.sock" beside it. A later instance that cannot take the lock
// sends the activation message through the socket, so that the first one can bring its window to the
// front, and ends. The kernel drops the lock with the process, so a killed instance never blocks the
// next one, and of instances started at the same moment exactly one gets the lock.
//
// The runtime folder is $XDG_RUNTIME_DIR when it is set, else "/tmp/kestrovane-<uid>", made with mode
// 0700; a folder that belongs to another user or is open to others is refused. The application name is
// written into the file names with every byte outside [A-Za-z0-9._-] as "%XX" behind "ps", so no name leaves the
// folder. The listener accepts connections of the same user only and acts on nothing but the exact
// activation message; anything else is dropped.
//
// The activation handler runs on the guard's listener thread (requests that came before it was set: on the
// thread that sets it); the window layer posts it on to its own thread. The guard is made and destroyed on one thread; the handler may be set from any thread.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kx::platform {

// The bytes a second instance sends; nothing else is acted on.
inline constexpr std::string_view kActivationMessage = "kestrovane:activate\n";

class TProcessSingleton {
 public:
  using TActivationHandler = std::function<void()>;

  // Stores the name and, for a non-empty one, opens the lock file and tries to take the lock; the first
  // holder starts listening at once. A folder or file the platform refuses raises EKxException with the
  // platform's text.
  explicit TProcessSingleton(std::string appName);
  // Stops and joins the listener, removes the socket when this instance made it and drops the lock.
  ~TProcessSingleton();
  TProcessSingleton(const TProcessSingleton&) = delete;
  TProcessSingleton& operator=(const TProcessSingleton&) = delete;

  const std::string& AppName() const { return appName_; }
  // True when another instance of the same name holds the guard; it has then been sent the activation
  // message (when its socket answers within about two seconds). False for an empty name and for the
  // holder.
  bool ActivateOther();
  // The same under the name its callers have long used.
  bool ActivateOtherInstance() { return ActivateOther(); }
  // True while this instance holds the guard.
  bool Holds() const { return lockFd_ >= 0 && holds_; }

  // The handler of activation requests. Requests that came while no handler was set (the guard listens
  // from the moment it holds the lock; the program sets its handler later) are kept and handed to the
  // next handler set, at once, on the setting thread.
  void SetActivationHandler(TActivationHandler handler);

  // The folder of the lock files, made when missing; EKxException when it cannot be made or is not
  // private to the user.
  static std::string RuntimeFolder();

 private:
  bool TryTakeLock();
  void StartListening();
  void Listen();
  void ServeOne(int fd);
  bool SendActivation() const;

  std::string appName_;
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  bool holds_ = false;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread listener_;
  std::mutex handlerLock_;
  TActivationHandler handler_;
  int unhandled_ = 0;  // requests that came with no handler set
};

}  // namespace kx::platform
