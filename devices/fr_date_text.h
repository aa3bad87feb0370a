#pragma once
// Date and time texts of the registrar commands and status report, in the locale's formats: the short
// date "dd.mm.yyyy" and the long time "h:mm:ss". Values are date-time values (days from 30.12.1899, the
// fraction being the time of day).
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The date part; empty for a value outside the years 1..9999 or not finite.
std::string FRShortDateText(double dateTime);
// The time of day, seconds rounded (a time that rounds to midnight reads "0:00:00").
std::string FRLongTimeText(double dateTime);
// Reads "dd.mm.yyyy", "h:mm[:ss]" or the two with a blank between; none for another text or an
// impossible date or time.
std::optional<double> ParseFRDateTimeText(std::string_view text);

}  // namespace kx
