#pragma once
// The clock that code asks for the time and waits with: the local wall time, a monotonic tick in
// milliseconds, and sleeping. Code that retries, pauses or times things takes an IClock (or asks
// Clock(), the one in use), so tests run it on a fixed or stepped clock without sleeping.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/local_clock.h"
#include "platform/scoped_seam.h"

namespace kx::platform {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual LocalDateTime Now() = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual uint64_t TickMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The machine's clock.
class TSystemClock : public IClock {
 public:
  LocalDateTime Now() override { return LocalNow(); }
  uint64_t TickMs() override;
  void Sleep(uint32_t ms) override;
};

// A clock for tests: the time stands until moved. Sleep moves it by the time slept (and returns at
// once); with a step set, every TickMs reading moves it by the step first (a clock that runs as it is
// read). The wall time moves with the tick, to the second. Safe to use from several threads.
class TFixedClock : public IClock {
 public:
  explicit TFixedClock(LocalDateTime now = {2000, 1, 1, 0, 0, 0}, uint64_t tickMs = 0);
  LocalDateTime Now() override;
  uint64_t TickMs() override;
  void Sleep(uint32_t ms) override { Advance(ms); }

  void Advance(uint64_t ms);
  void SetStep(uint32_t ms) { step_ = ms; }
  // The total slept through Sleep (and moved by Advance).
  uint64_t Elapsed() const;

 private:
  mutable std::mutex lock_;
  LocalDateTime start_;
  uint64_t startTick_;
  uint64_t tick_;
  std::atomic<uint32_t> step_{0};
};

// The clock in use: the installed one, or the system clock.
IClock& Clock();
// Installs a clock (not owned; it must outlive its use); nullptr returns to the system clock. Gives back
// the clock it replaces (nullptr: the system clock).
IClock* SetClock(IClock* clock);
// A clock installed for a scope (tests).
using TScopedClock = TScopedSeam<IClock*, &SetClock>;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the usual era arithmetic). Every
// calendar conversion of the program goes through these two.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

// The wall time `ms` milliseconds after `t` (calendar arithmetic, no time zone change).
LocalDateTime AddMilliseconds(const LocalDateTime& t, uint64_t ms);

}  // namespace kx::platform
