#pragma once
// Setting the machine's wall clock. The program sets it only where a setting allows it (the client's
// clock synchronisation with the server); everything goes through one replaceable setter, so tests see
// what would be set without touching the machine.
//
// The system setter takes the time as local time (the user's time zone) and sets the real-time clock;
// it needs the right to do so (CAP_SYS_TIME), and a refusal raises EKxException with the system's
// reason. Safe from any thread.
#include <functional>

#include "platform/local_clock.h"
#include "platform/scoped_seam.h"

namespace kx::platform {

// A local wall time to the millisecond.
struct LocalDateTimeMs {
  LocalDateTime Time;
  int Millisecond = 0;  // 0..999
};

// Sets the clock to the local time; raises when the clock cannot be set.
using TClockSetter = std::function<void(const LocalDateTimeMs& time)>;

// The setter in use: the installed one, or the system setter.
void SetLocalClockTime(const LocalDateTimeMs& time);
// Installs a setter; an empty one returns to the system setter. Gives back the setter it replaces (empty:
// the system setter).
TClockSetter SetClockSetter(TClockSetter setter);
// A setter installed for a scope (tests).
using TScopedClockSetter = TScopedSeam<TClockSetter, &SetClockSetter>;

// The system setter itself.
void SetSystemLocalTime(const LocalDateTimeMs& time);

// The windowing library's date-time: days since 30.12.1899 00:00 as a double, the fraction the time of
// day. Years 1..9999 only.
double LocalToDateTime(const LocalDateTimeMs& time);
// False (and `time` untouched) for a value that is not finite or falls outside the years 1..9999.
bool DateTimeToLocal(double dateTime, LocalDateTimeMs& time);

}  // namespace kx::platform
