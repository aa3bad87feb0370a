#include "platform/local_clock.h"

#include <ctime>

namespace kx::platform {

LocalDateTime LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm lt{};
  if (localtime_r(&t, &lt) == nullptr) return {};
  // A leap second (60) is shown as the last second of its minute.
  return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec};
}

}  // namespace kx::platform
