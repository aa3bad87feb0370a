/*
 * Log lines pass through a sink of captureless functions into one mutex-guarded static vector, so
 * all captures share it and constructing another empties it.
 */
#pragma once
// Collects the log lines written while it lives, as "channel: text" (text converted to UTF-8).
#include <mutex>
#include <string>
#include <vector>

#include "foundation/sys_log.h"
#include "foundation/text.h"

namespace kx::testing {

class TLogCapture {
 public:
  TLogCapture() {
    InitSysLog(sloOption1 | sloOption2);
    // Taken only after InitSysLog, since the sink locks this same non-recursive mutex and a line
    // logged on this thread during that call would deadlock.
    std::lock_guard lock(Lock());
    Lines().clear();
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Get() const {
    std::lock_guard lock(Lock());
    // The copy is complete before the lock is released.
    return Lines();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> v;
    return v;
  }
  static inline const TLogSinkEntries kSink{
      [](int32_t, const char*, const char*) -> int32_t { return 1; },
      [](const char* channel, int32_t, const char* text) {
        std::lock_guard lock(Lock());
        Lines().push_back(std::string(channel) + ": " + ToUtf8(text));
      },
      [] {}};
  TScopedLogSink sink_{&kSink};
};

}  // namespace kx::testing
