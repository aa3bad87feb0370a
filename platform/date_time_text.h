#pragma once
// The locale's general date-time text of a date-time value (a double counting days from 30.12.1899,
// the fraction being the time of day): the short date "dd.mm.yyyy", a blank and the long time
// "h:mm:ss"; at exactly midnight the date alone. Seconds are rounded. A value outside the years 1 to
// 9999 (or not finite) gives an empty text.
#include <string>

namespace kx::platform {

std::string GeneralDateTimeText(double dateTime);

}  // namespace kx::platform
