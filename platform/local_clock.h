#pragma once
// The local wall clock of the machine (the time zone the user set), to the second.
namespace kx::platform {

struct LocalDateTime {
  int year = 1, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
};

LocalDateTime LocalNow();

}  // namespace kx::platform
