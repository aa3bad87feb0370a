/*
 * Passes log lines to one replaceable writer under a shared mutex, which is not recursive, so a
 * writer must not call either function.
 */
#include "foundation/records_log.h"

#include <mutex>
#include <string>

namespace kx {

namespace {
std::mutex gLock;
TRecordsLogWriter gWriter;
}  // namespace

void WriteRecordsLog(std::string_view channel, std::string_view text) {
  std::lock_guard lock(gLock);
  if (gWriter) gWriter(channel, text);
}

void SetRecordsLogWriter(TRecordsLogWriter writer) {
  std::lock_guard lock(gLock);
  gWriter = std::move(writer);
}

}  // namespace kx
