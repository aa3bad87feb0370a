#pragma once
// Log lines of the record and job units, written to a named channel. Until the system log is started
// the lines go to a writer that tests may install; without one they are dropped.
#include <functional>
#include <string_view>

namespace kx {

using TRecordsLogWriter = std::function<void(std::string_view channel, std::string_view text)>;
void WriteRecordsLog(std::string_view channel, std::string_view text);
void SetRecordsLogWriter(TRecordsLogWriter writer);

}  // namespace kx
