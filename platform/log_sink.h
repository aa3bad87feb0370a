#pragma once
// The log sink: the component that receives every log line of the process and writes it to the log
// file. Its three entry points mirror the ones the log channels rely on. The sink is safe from any
// thread; lines from several threads never interleave.
//
// Flag word given to LogSinkInitialize:
//   bit 0 - write lines to the log file (without it the sink keeps nothing);
//   bit 1 - start each line with the local time and the thread id;
//   bit 4 - also copy each line to standard error (as UTF-8).
// A line in the file: [time " #" thread-id " "] channel ": " message "\n", Windows-1251 as given; the
// time is "dd.mm.yyyy hh:mm:ss.mmm". Each time a file that already holds lines is opened again the sink
// first writes the restart mark "== Log started dd.mm.yyyy hh:mm:ss" (doc/error_reports.md); a new or
// empty file starts with the first channel line.
// The address (a network collector in other set-ups) is kept but not used: no network output.
// While the file is open the sink holds a shared lock on it, so rotation sees it as in use.
#include <cstdint>
#include <string>

namespace kx::platform {

inline constexpr int32_t kLogSinkToFile = 0x01;
inline constexpr int32_t kLogSinkStamp = 0x02;
inline constexpr int32_t kLogSinkEcho = 0x10;
inline constexpr const char* kLogStartedMark = "== Log started";

// Opens (appending, creating when missing) the log file, an OS path. 0 when it cannot be opened;
// 1 on success. A second call closes the previous file first.
int32_t LogSinkInitialize(int32_t flags, const char* fileName, const char* address);
// Writes one line; does nothing when the sink is not initialised. `reserved` is 0.
void LogSinkWrite2(const char* channel, int32_t reserved, const char* message);
// Closes the file.
void LogSinkShutdown();

}  // namespace kx::platform
