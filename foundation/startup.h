#pragma once
// Start and end of the program's units, and the single-instance step of the program's start.
//
// Every library has one registration function that starts its units, in order, on a TStartup
// (foundation: StartFoundation below; values, objmodel and storage: their *_library.h). A TStartup
// runs each unit's start at once and keeps its end; EndAll runs the ends in the reverse order. A start
// that raises leaves its own end out: the caller ends what did start (EndAll) and passes the error on.
// An unreadable "kx.kxr" stops the foundation's start with the silent abort (EAbort), which the program
// ends on without a message.
//
// Start and end happen on the main thread; the guard's activation handler runs on the guard's thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_singleton.h"

namespace kx {

class TStartup {
 public:
  // Told of every start (starting true, before it runs) and every end (before it runs); for tests.
  using TTrace = std::function<void(bool starting, std::string_view unit)>;

  explicit TStartup(TTrace trace = {}) : trace_(std::move(trace)) {}
  // Ends whatever is still started.
  ~TStartup() { EndAll(); }
  TStartup(const TStartup&) = delete;
  TStartup& operator=(const TStartup&) = delete;

  // Runs the start (none: nothing to do) and keeps the end (none: nothing to do).
  void Start(std::string unit, const std::function<void()>& start, std::function<void()> end);
  // Runs the ends of the started units, last started first. An end that raises is logged and the
  // others still run.
  void EndAll();
  // Names of the started units, in start order.
  std::vector<std::string> StartedUnits() const;

 private:
  struct TEntry {
    std::string Unit;
    std::function<void()> End;
  };
  TTrace trace_;
  std::vector<TEntry> started_;
};

// The foundation's units in their order: registry store, registry access, the data core (global class
// registry), job manager, files (captures the working folder), log, configuration, global settings,
// exception hook, and last the start-up unit: opens "kx.kxr" in the working folder (silent abort
// "реестр не инициализирован" when it cannot), starts the log with options 1 and 2 and the address of
// `LogInitAddr`, and registers the quiet test of EKxException. There is no outside memory manager or
// socket library to start on this platform; stacks and symbols need no start (platform/stack.h).
void StartFoundation(TStartup& startup);

// ---- The single-instance step ----
// The application name of the guard: key `appname` of section `common`, default "kestrovane".
std::string ConfiguredAppName();
// Takes the guard named after ConfiguredAppName. False when another instance of that name runs (it
// has been asked to come to the front): the program ends. Else the guard is kept until
// ReleaseSingleInstanceGuard, the run is marked as the single instance, and the process priority is set
// from `Priority` of section `common` (a level outside -2..3 raises "Неверный приоритет"). An empty
// name disables the guard. Until the window layer installs its own handler on the guard, activation
// requests are written to the log.
bool TakeSingleInstanceGuard();
// The guard of this run; none before TakeSingleInstanceGuard or when it found another instance.
platform::TProcessSingleton* SingleInstanceGuard();
void ReleaseSingleInstanceGuard();

// Marks the run as the single running instance.
void SetSingleInstanceRun();
bool IsSingleInstanceRun();

}  // namespace kx
