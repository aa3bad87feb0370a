#pragma once
// TNamedThread: a thread that names itself for debuggers and system tools (top, gdb, /proc) as it
// starts. The name is the one given, or, when empty, the class name of the thread object (without its
// namespace). Names are Windows-1251; the system shows at most 15 bytes of their UTF-8 form.
//
// A thread class derives from TNamedThread and implements Execute, which should look at Terminated()
// and return once it is set. The owner calls Start, and before the object goes away Terminate and
// WaitFor (StopAndWait does both); a derived class with members that Execute uses calls StopAndWait in
// its own destructor, since the base destructor runs after those members are gone. The base destructor
// still stops and joins a thread left running, so no thread outlives its object.
//
// An exception that leaves Execute is kept (FatalException) for the owner to report.
//
// Priority: the seven levels of the standard thread class, as nice values of the thread (idle 19,
// lowest 10, lower 5, normal 0, higher -5, highest -10, time-critical -20). Set before Start it applies
// as the thread begins; set while it runs it applies at once. Raising a thread above normal needs the
// privilege to; SetPriority answers false when the system refuses.
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

namespace kx::platform {

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class TNamedThread {
 public:
  explicit TNamedThread(std::string name = {}) : name_(std::move(name)) {}
  virtual ~TNamedThread();
  TNamedThread(const TNamedThread&) = delete;
  TNamedThread& operator=(const TNamedThread&) = delete;

  void Start();
  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Waits for Execute to return (nothing to wait for when the thread was never started).
  void WaitFor();
  void StopAndWait() {
    Terminate();
    WaitFor();
  }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  std::exception_ptr FatalException() const { return fatal_; }

  bool SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const { return priority_.load(); }

  // The given name, or the class name when none was given.
  std::string ThreadName() const;

  // Names the calling thread.
  static void NameCurrentThread(std::string_view cp1251Name);
  // The name the system holds for the calling thread (UTF-8, for tests and logs).
  static std::string CurrentThreadName();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::string name_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;
  std::atomic<TThreadPriority> priority_{TThreadPriority::Normal};
  std::atomic<int> tid_{0};  // the system's id of the running thread, 0 before it runs
};

}  // namespace kx::platform
