// Events and the clock interface.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"

namespace kx::platform {
namespace {

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  // The first argument selects manual reset, the second the starting state.
  TEvent e(true, false);
  EXPECT_FALSE(e.WaitFor(0));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(TEvent::kInfinite)) ++released;
    });
  // No handshake with the threads is needed: the event stays set, so a thread that reaches its
  // wait late still passes.
  e.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(e.IsSet());  // stays set
  EXPECT_TRUE(e.WaitFor(0));
  e.ResetEvent();
  EXPECT_FALSE(e.WaitFor(10));
}

TEST(Event, AutoResetReleasesOneWaiterASignal) {
  TEvent e(false, true);
  EXPECT_TRUE(e.WaitFor(0));
  EXPECT_FALSE(e.IsSet());  // taken by the wait
  EXPECT_FALSE(e.WaitFor(0));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      // A wait that times out leaves the count alone, so a missing second signal ends as a count
      // of 1 instead of a join that never returns.
      if (e.WaitFor(2000)) ++released;
    });
  e.SetEvent();
  // Only one of the two gets through on one signal; the second signal lets the other go.
  while (released.load() == 0) std::this_thread::yield();
  EXPECT_EQ(released.load(), 1);
  // Sent only after the first release was counted, because two signals in quick succession could
  // merge into one set state.
  e.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_FALSE(e.IsSet());
}

TEST(Clock, FixedClockMovesOnlyWhenToldOrStepped) {
  TFixedClock c({2024, 2, 28, 23, 59, 59}, 1000);
  EXPECT_EQ(c.TickMs(), 1000u);
  EXPECT_EQ(c.TickMs(), 1000u);
  c.Sleep(1500);  // returns at once, the clock moves
  EXPECT_EQ(c.TickMs(), 2500u);
  const LocalDateTime t = c.Now();  // 1.5 s later: over midnight into the leap day
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  c.SetStep(10);
  // With a step set, a reading first advances the clock and then returns it: 2500 becomes 2510,
  // then 2520.
  EXPECT_EQ(c.TickMs(), 2510u);
  EXPECT_EQ(c.TickMs(), 2520u);
  // 2520 less the starting 1000: the 1500 slept plus two steps of 10.
  EXPECT_EQ(c.Elapsed(), 1520u);

  {
    TScopedClock installed(&c);
    EXPECT_EQ(&Clock(), &c);
  }
  // Leaving the block took the fixed clock out again, so the readings below come from another
  // clock and may fall in the same millisecond.
  EXPECT_NE(&Clock(), &c);
  const uint64_t a = Clock().TickMs();
  EXPECT_GE(Clock().TickMs(), a);
}

TEST(Clock, CalendarArithmetic) {
  struct Case {
    LocalDateTime from;
    // Needs 64 bits: the 366 days of 2020 are 31622400000 ms.
    uint64_t ms;
    LocalDateTime to;
  } cases[] = {
      {{2023, 12, 31, 23, 0, 0}, 3600000, {2024, 1, 1, 0, 0, 0}},
      {{2023, 2, 28, 12, 0, 0}, 86400000, {2023, 3, 1, 12, 0, 0}},
      {{2000, 2, 28, 0, 0, 0}, 86400000, {2000, 2, 29, 0, 0, 0}},   // 2000 is a leap year
      {{1900, 2, 28, 0, 0, 0}, 86400000, {1900, 3, 1, 0, 0, 0}},    // 1900 is not
      {{2020, 1, 1, 0, 0, 0}, 366ull * 86400000, {2021, 1, 1, 0, 0, 0}},
      {{2020, 5, 5, 5, 5, 5}, 999, {2020, 5, 5, 5, 5, 5}},
  };
  for (const auto& c : cases) {
    // The result holds whole seconds, so adding 999 ms to 05:05:05 leaves it unchanged.
    const LocalDateTime r = AddMilliseconds(c.from, c.ms);
    EXPECT_EQ(std::tie(r.year, r.month, r.day, r.hour, r.minute, r.second),
              std::tie(c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second))
        << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.ms;
  }
}

}  // namespace
}  // namespace kx::platform
