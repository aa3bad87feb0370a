#pragma once
// A critical section in the manner of the Windows kernel's: a lock that the thread holding it may take
// again (each Enter needs its Leave). Unlike a plain recursive mutex it can be left entirely for a while
// (LeaveAll) and taken again to the same depth (EnterAgain), so code that must let other threads in
// while it waits or reads (a store read, a pause between checks) does so even when its callers hold the
// lock too. All operations may be called from any thread.
//
// It is a capability of the thread-safety analysis (platform/thread_annotations.h): data it guards is
// marked GUARDED_BY, and a function whose callers hold it says REQUIRES or, where the analysis cannot
// follow the callers, AssertHeld at its top (checked in debug builds).
#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

#include "platform/thread_annotations.h"

namespace kx::platform {

class CAPABILITY("critical section") TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() ACQUIRE() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    lock_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Leave() RELEASE() {
    if (--depth_ == 0) {
      owner_.store(std::thread::id(), std::memory_order_relaxed);
      lock_.unlock();
    }
  }
  // Leaves every level the calling thread holds and returns their number (0 when it held none).
  int LeaveAll() NO_THREAD_SAFETY_ANALYSIS {
    if (!HeldByMe()) return 0;
    const int depth = depth_;
    depth_ = 1;
    Leave();
    return depth;
  }
  // Takes the lock again to the depth LeaveAll returned.
  void EnterAgain(int depth) NO_THREAD_SAFETY_ANALYSIS {
    if (depth <= 0) return;
    Enter();
    depth_ = depth;
  }
  bool HeldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // For a function that runs with the section held by its callers.
  void AssertHeld() const ASSERT_CAPABILITY(this) { assert(HeldByMe()); }

 private:
  std::mutex lock_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // changed only by the owner
};

// Holds the section for a scope.
class SCOPED_CAPABILITY TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& cs) ACQUIRE(cs) : cs_(cs) { cs_.Enter(); }
  ~TCriticalSectionGuard() RELEASE() { cs_.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& cs_;
};

// Leaves the section entirely for a scope and takes it again to the same depth. The analysis cannot
// express a scoped release and goes on taking the section as held: code inside such a scope touches no
// data the section guards.
class TCriticalSectionRelease {
 public:
  explicit TCriticalSectionRelease(TCriticalSection& cs) : cs_(cs), depth_(cs.LeaveAll()) {}
  ~TCriticalSectionRelease() { cs_.EnterAgain(depth_); }
  TCriticalSectionRelease(const TCriticalSectionRelease&) = delete;
  TCriticalSectionRelease& operator=(const TCriticalSectionRelease&) = delete;

 private:
  TCriticalSection& cs_;
  int depth_;
};

}  // namespace kx::platform
