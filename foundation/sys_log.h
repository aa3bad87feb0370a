#pragma once
// Log channels and the exception hook.
//
// A TSysLog is a named channel; every unit that logs owns one named after the unit. Lines go to the log
// sink (platform/log_sink.h), which InitSysLog loads and starts with the log file; before that, or
// when no sink is available, every log call does nothing, and logging never fails its caller.
//
// The exception hook, installed by InitExceptionHook, writes every exception thrown anywhere in the
// process to the log at the moment it is thrown, caught or not: a "-" line, "Exception at addr $<address>
// (thread #<id>) <where>", the message in double quotes (channel "Debug"), then the call stack, one line
// a frame (channel "Stack"). It stays silent for exceptions of an ignored class (or one derived from
// it) and for those a quiet test marks quiet. While one report is written, exceptions thrown meanwhile
// (on any thread) are not reported.
//
// Thread safety: channels may be written from any thread; registrations are locked.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/errors.h"
#include "foundation/format.h"

namespace kx {

// The silent abort: stops an operation without any message to the user; never logged.
class EAbort : public EKxException {
 public:
  EAbort() : EKxException("Operation aborted", true) {}
  // A silent abort that still carries a text for the log and for callers that look.
  explicit EAbort(std::string message) : EKxException(std::move(message), true) {}
};
[[noreturn]] void Abort();

// Channel names used by the log unit itself and by the configuration.
inline constexpr std::string_view kDebugChannel = "Debug";
inline constexpr std::string_view kStackChannel = "Stack";
inline constexpr std::string_view kGlobalChannel = "kxGlobal";

class TSysLog {
 public:
  explicit TSysLog(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void Write(std::string_view text) const { WriteTo(name_, text); }
  void WriteFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) const;
  static void WriteTo(std::string_view channel, std::string_view text);
  static void WriteFmtTo(std::string_view channel, std::string_view fmt, std::initializer_list<TFormatArg> args);

 private:
  std::string name_;
};

// The set of three start options; the sink's flag word takes option 1 as bit 0, option 2 as bit 1 and
// option 3 as bit 4.
enum TSysLogOption : uint8_t { sloOption1 = 1, sloOption2 = 2, sloOption3 = 4 };
using TSysLogOptions = uint8_t;

// Starts the log: raises "Лог уже инициализирован" when already started. Without a file name the log is
// the program's name without folder and extension + ".log" in the working folder. A sink that refuses
// raises "Не удалось инициализировать системный журнал".
void InitSysLog(TSysLogOptions options, std::string_view fileName = {}, std::string_view address = {});
bool SysLogInitialized();
// The log file name (read by the error report for the log's tail) and the sink address.
std::string SysLogFileName();
std::string SysLogAddress();

// The entry points of a log sink. The platform's file sink is the one used unless another is set;
// SetLogSink(nullptr) stands for no sink at all (every log call does nothing, InitSysLog succeeds).
struct TLogSinkEntries {
  int32_t (*LogInitialize)(int32_t flags, const char* fileName, const char* address);
  void (*LogWrite2)(const char* channel, int32_t reserved, const char* message);
  void (*LogShutdown)();
};
const TLogSinkEntries* PlatformLogSink();
// Chooses the sink InitSysLog loads; only while the log is not initialised (else nothing changes). Gives
// back the sink chosen before.
const TLogSinkEntries* SetLogSink(const TLogSinkEntries* sink);

// End of the log unit: shuts the sink down when the log was started and forgets its names (the log can
// be started again afterwards).
void DoneSysLogUnit();

// A sink chosen for a scope (tests): ends the log and chooses the sink; at the scope's end ends the log
// again and chooses the sink chosen before. The scope starts the log itself (InitSysLog).
class TScopedLogSink {
 public:
  explicit TScopedLogSink(const TLogSinkEntries* sink) {
    DoneSysLogUnit();
    previous_ = SetLogSink(sink);
  }
  ~TScopedLogSink() {
    DoneSysLogUnit();
    SetLogSink(previous_);
  }
  TScopedLogSink(const TScopedLogSink&) = delete;
  TScopedLogSink& operator=(const TScopedLogSink&) = delete;

 private:
  const TLogSinkEntries* previous_ = nullptr;
};
// Start and end of the exception hook's unit: the start registers EAbort as ignored and installs the
// hook; the end removes it.
void InitExceptionHook();
void DoneExceptionHook();

// Exceptions of the class (and of classes derived from it) are never logged.
template <class E>
void RegisterIgnoredException();
// A quiet test gets each thrown exception (nullptr when it is no std::exception) and may set quiet.
using TQuietTest = std::function<void(const std::exception* e, bool& quiet)>;
void RegisterQuietTest(TQuietTest test);
// The quiet test the start-up registers: an EKxException with its Quiet flag set is quiet.
void KxQuietTest(const std::exception* e, bool& quiet);

// Writes the heading (when not empty) and then the calling thread's stack, one line a frame, to the
// channel ("Stack" when empty). The stack starts at the caller's caller: the lines of
// LogStack and of its caller are left out.
void LogStack(std::string_view channel, std::string_view heading);

// ---- details ----
namespace sys_log_detail {
using TCatchTest = bool (*)(void* thrown, const std::type_info* type);
void RegisterIgnored(const std::type_info& type, TCatchTest test);
template <class E>
bool Catches(void* thrown, const std::type_info* type) {
  void* p = thrown;
  return type != nullptr && typeid(E).__do_catch(type, &p, 1);
}
}  // namespace sys_log_detail

template <class E>
void RegisterIgnoredException() {
  sys_log_detail::RegisterIgnored(typeid(E), &sys_log_detail::Catches<E>);
}

}  // namespace kx
