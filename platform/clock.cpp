/*
 * Calendar dates are turned into day numbers and back, and adding time to a wall clock reading is
 * built on that pair. The fixed clock keeps a start time and a tick under one mutex and derives
 * its wall time from the distance between them. Callers reach whichever clock is installed through
 * one atomic pointer.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace kx::platform {

namespace {

std::atomic<IClock*> gClock{nullptr};

}  // namespace

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  // Years run from March here, so the leap day comes last. 1970-01-01 counts as year 1969: era 4,
  // yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down and keep doe in
  // 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

uint64_t TSystemClock::TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TSystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TFixedClock::TFixedClock(LocalDateTime now, uint64_t tickMs) : start_(now), startTick_(tickMs), tick_(tickMs) {}

LocalDateTime TFixedClock::Now() {
  std::lock_guard<std::mutex> g(lock_);
  // Computed from the start each time, so parts of a second add up: two advances of 600 ms move
  // the wall time by one second.
  return AddMilliseconds(start_, tick_ - startTick_);
}

uint64_t TFixedClock::TickMs() {
  std::lock_guard<std::mutex> g(lock_);
  tick_ += step_.load();
  return tick_;
}

void TFixedClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> g(lock_);
  tick_ += ms;
}

uint64_t TFixedClock::Elapsed() const {
  std::lock_guard<std::mutex> g(lock_);
  return tick_ - startTick_;
}

IClock& Clock() {
  static TSystemClock system;
  IClock* c = gClock.load(std::memory_order_acquire);
  return c != nullptr ? *c : system;
}

IClock* SetClock(IClock* clock) { return gClock.exchange(clock, std::memory_order_acq_rel); }

LocalDateTime AddMilliseconds(const LocalDateTime& t, uint64_t ms) {
  const int64_t base = DaysFromCivil(t.year, t.month, t.day);
  const uint64_t seconds = ms / 1000 + static_cast<uint64_t>(t.second) + 60ull * t.minute + 3600ull * t.hour;
  LocalDateTime r;
  int64_t year = 0;
  // Whole days carry into the date: 23:59:59 plus 1500 ms makes 86400 seconds, so the next day at
  // 00:00:00.
  CivilFromDays(base + static_cast<int64_t>(seconds / 86400), year, r.month, r.day);
  r.year = static_cast<int>(year);
  const uint64_t inDay = seconds % 86400;
  r.hour = static_cast<int>(inDay / 3600);
  r.minute = static_cast<int>(inDay / 60 % 60);
  r.second = static_cast<int>(inDay % 60);
  return r;
}

}  // namespace kx::platform
