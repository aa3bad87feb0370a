#pragma once
// A mutex that clang's thread-safety analysis knows (platform/thread_annotations.h), its scoped holder
// and a condition variable that waits on it. Same behaviour and cost as std::mutex,
// std::lock_guard / std::unique_lock and std::condition_variable, which they wrap.
//
//   TMutex lock_;
//   std::vector<int> items_ GUARDED_BY(lock_);
//   void Add(int v) { TMutexLock hold(lock_); items_.push_back(v); }
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace kx::platform {

class CAPABILITY("mutex") TMutex {
 public:
  constexpr TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class TMutexLock;
  std::mutex mutex_;
};

// Holds the mutex for a scope; Unlock and Lock let it go and take it again inside the scope.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~TMutexLock() RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class TConditionVariable;
  std::unique_lock<std::mutex> lock_;
};

// Waits on a mutex held through a TMutexLock; the lock is held again when a wait returns. Wait in a
// loop over the condition (while (!ready_) cv.Wait(hold);): the analysis sees the guarded reads there.
class TConditionVariable {
 public:
  void Wait(TMutexLock& hold) { cv_.wait(hold.lock_); }
  // False when the time ran out.
  template <class Duration>
  bool WaitFor(TMutexLock& hold, Duration d) {
    return cv_.wait_for(hold.lock_, d) == std::cv_status::no_timeout;
  }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace kx::platform
