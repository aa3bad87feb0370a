/*
 * Carries log lines to a chosen sink and reports exceptions as they are thrown. InitSysLog starts
 * the sink picked by SetLogSink and publishes it in an atomic pointer, which Emit reads without
 * taking the lock; DoneSysLogUnit withdraws the pointer and shuts the sink down. Once
 * InitExceptionHook has installed the observer, a throw reaches OnThrow, which lets one report
 * through at a time to ReportException for filtering and writing. Log state and hook state are
 * separate objects with their own locks.
 */
#include "foundation/sys_log.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "foundation/file_services.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/log_sink.h"
#include "platform/stack.h"
#include "platform/throw_hook.h"

namespace kx {

void Abort() { throw EAbort(); }

namespace {

const TLogSinkEntries kPlatformSink{&platform::LogSinkInitialize, &platform::LogSinkWrite2,
                                    &platform::LogSinkShutdown};

// Process-wide state of the log unit. Allocated once and never destroyed, so a throw during the
// program's last moments still finds it.
struct LogState {
  std::mutex lock;                         // guards everything below but `loaded`
  const TLogSinkEntries* chosen = &kPlatformSink;
  std::atomic<const TLogSinkEntries*> loaded{nullptr};  // the sink's entries once InitSysLog ran
  // Kept apart from `loaded`: with a null sink chosen the log counts as started while `loaded`
  // stays null.
  bool initialized = false;
  std::string fileName;
  std::string address;
};

struct HookState {
  std::mutex lock;  // registrations
  std::vector<std::pair<const std::type_info*, sys_log_detail::TCatchTest>> ignored;
  std::vector<TQuietTest> quietTests;
  std::atomic<bool> reporting{false};
  std::mutex stackLock;  // LogStack
};

LogState& Log() {
  static LogState* s = new LogState;
  return *s;
}

HookState& Hook() {
  static HookState* s = new HookState;
  return *s;
}

// The sink takes zero-terminated strings, which a string_view does not promise, hence the two
// copies.
void Emit(std::string_view channel, std::string_view text) {
  const TLogSinkEntries* sink = Log().loaded.load(std::memory_order_acquire);
  if (sink == nullptr || sink->LogWrite2 == nullptr) return;
  const std::string c(channel), t(text);
  sink->LogWrite2(c.c_str(), 0, t.c_str());
}

std::string Cp(const std::string& utf8) { return platform::Utf8ToCp1251(utf8, '?'); }

// The report of one thrown exception; the caller holds the reporting flag.
[[gnu::noinline]] void ReportException(void* thrown, const std::type_info* type, void* address) {
  const std::exception* e = platform::ThrownAs<std::exception>(thrown, type);
  std::string message;
  if (e != nullptr) message = e->what();
  // Dropped by its exact text, before the ignored classes and quiet tests are asked.
  if (message == "External exception 406D1388") return;
  {
    // The lock covers the filters but not the writing below. A quiet test runs under it, so it
    // must not register anything: the mutex is not recursive.
    HookState& h = Hook();
    std::lock_guard lock(h.lock);
    for (const auto& [t, catches] : h.ignored)
      if (catches(thrown, type)) return;
    // One flag goes through all the tests without an early stop, so a later test sees, and could
    // clear, what an earlier one set.
    bool quiet = false;
    for (const auto& test : h.quietTests) test(e, quiet);
    if (quiet) return;
  }
  if (e == nullptr && type != nullptr) {
    // Not a std::exception: the report names its type.
    int status = 0;
    // The demangled name is allocated with malloc and must be freed here. When demangling fails,
    // the raw type name is reported and free gets a null pointer, which it accepts.
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    message = status == 0 && name != nullptr ? name : type->name();
    std::free(name);
  }
  const auto addr = reinterpret_cast<uintptr_t>(address);
  Emit(kDebugChannel, "-");
  // The address is printed as it came but looked up one byte lower: a return address points behind
  // its call, and could already belong to the next function.
  Emit(kDebugChannel, Format("Exception at addr $%p (thread #%d) %s",
                             {address, platform::CurrentThreadId(), Cp(platform::DescribeAddress(addr - 1))}));
  Emit(kDebugChannel, "\"" + message + "\"");
  try {
    // By the count used in LogStack, the three skipped entries are this function, OnThrow and
    // OnThrow's caller. Both functions are noinline so that the count holds.
    uintptr_t* stack = platform::CaptureStack(false, 3);
    if (stack == nullptr) return;
    for (uintptr_t* p = stack; *p != 0; ++p) Emit(kStackChannel, Cp(platform::DescribeAddress(*p - 1)));
    platform::FreeStack(stack);
  } catch (...) {
    // A failure while writing the stack ends the report; the exception itself goes on.
  }
}

[[gnu::noinline]] void OnThrow(void* thrown, const std::type_info* type, void* address) {
  HookState& h = Hook();
  bool expected = false;
  // One report at a time in the whole process; throws inside a report are not reported.
  if (!h.reporting.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
  // Nothing may escape while another exception is on its way, and the flag below must be reset on
  // every path, or reporting would stay off for the rest of the process.
  try {
    ReportException(thrown, type, address);
  } catch (...) {
  }
  h.reporting.store(false, std::memory_order_release);
}

}  // namespace

void TSysLog::WriteFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) const {
  WriteFmtTo(name_, fmt, args);
}

void TSysLog::WriteTo(std::string_view channel, std::string_view text) { Emit(channel, text); }

void TSysLog::WriteFmtTo(std::string_view channel, std::string_view fmt, std::initializer_list<TFormatArg> args) {
  // Checked before Format so that no text is built when no sink is loaded.
  if (Log().loaded.load(std::memory_order_acquire) == nullptr) return;
  Emit(channel, Format(fmt, args));
}

const TLogSinkEntries* PlatformLogSink() { return &kPlatformSink; }

const TLogSinkEntries* SetLogSink(const TLogSinkEntries* sink) {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  const TLogSinkEntries* previous = s.chosen;
  // The result does not tell whether the change took effect: once the log is started, it is the
  // sink that stays chosen.
  if (!s.initialized) s.chosen = sink;
  return previous;
}

// The state is written only after the sink has accepted the start, so a raise leaves the log
// unstarted and the call can be repeated.
void InitSysLog(TSysLogOptions options, std::string_view fileName, std::string_view address) {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  if (s.initialized) RaiseKxError("Лог уже инициализирован"_cp);
  std::string file(fileName);
  if (file.empty()) {
    const std::string program = Cp(platform::ProgramFilePath());
    file = ExtractFileNameNoExt(program) + ".log";
  }
  file = ExpandFromStartDir(file);
  // The option values 1, 2 and 4 do not match the sink's bits, so they are mapped one by one:
  // options 1 and 3 together (5) give 0x11.
  int32_t flags = 0;
  if (options & sloOption1) flags |= 0x01;
  if (options & sloOption2) flags |= 0x02;
  if (options & sloOption3) flags |= 0x10;
  const TLogSinkEntries* sink = s.chosen;
  if (sink != nullptr && sink->LogInitialize != nullptr) {
    const std::string os = platform::ToOsPath(file);
    const std::string addr(address);
    if (sink->LogInitialize(flags, os.c_str(), addr.c_str()) == 0)
      RaiseKxError("Не удалось инициализировать системный журнал"_cp);
  }
  // Published after LogInitialize has returned; the release store pairs with the acquire load in
  // Emit, so a writer that sees the sink sees it started.
  s.loaded.store(sink, std::memory_order_release);
  s.fileName = file;
  s.address = std::string(address);
  s.initialized = true;
}

bool SysLogInitialized() {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  return s.initialized;
}

std::string SysLogFileName() {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  return s.fileName;
}

std::string SysLogAddress() {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  return s.address;
}

void InitExceptionHook() {
  // Registered before the observer is installed, so no EAbort slips into the log in between.
  // Repeating the start adds no second entry.
  RegisterIgnoredException<EAbort>();
  platform::SetThrowObserver(&OnThrow);
}

void DoneExceptionHook() { platform::SetThrowObserver(nullptr); }

void DoneSysLogUnit() {
  LogState& s = Log();
  std::lock_guard lock(s.lock);
  // Withdrawn before the shutdown, so later Emit calls find no sink. `chosen` is kept, and the
  // next InitSysLog starts the same sink again.
  const TLogSinkEntries* sink = s.loaded.exchange(nullptr, std::memory_order_acq_rel);
  if (s.initialized && sink != nullptr && sink->LogShutdown != nullptr) sink->LogShutdown();
  s.initialized = false;
  s.fileName.clear();
  s.address.clear();
}

void sys_log_detail::RegisterIgnored(const std::type_info& type, TCatchTest test) {
  HookState& h = Hook();
  std::lock_guard lock(h.lock);
  for (const auto& entry : h.ignored)
    if (*entry.first == type) return;
  // Storing the pointer is enough, as type_info objects live until the program ends.
  h.ignored.emplace_back(&type, test);
}

void RegisterQuietTest(TQuietTest test) {
  HookState& h = Hook();
  std::lock_guard lock(h.lock);
  h.quietTests.push_back(std::move(test));
}

// Gets null for a thrown object that is no std::exception. It never clears the flag, so an earlier
// test's verdict stands.
void KxQuietTest(const std::exception* e, bool& quiet) {
  if (e != nullptr && IsQuietKxError(*e)) quiet = true;
}

[[gnu::noinline]] void LogStack(std::string_view channel, std::string_view heading) {
  if (Log().loaded.load(std::memory_order_acquire) == nullptr) return;
  HookState& h = Hook();
  // Held over the heading and all frames, so the blocks of two threads calling LogStack do not
  // mix.
  std::lock_guard lock(h.stackLock);
  const std::string ch = channel.empty() ? std::string(kStackChannel) : std::string(channel);
  if (!heading.empty()) Emit(ch, heading);
  // Two entries skipped: this function's own and its caller's; the first line is the caller's caller.
  uintptr_t* stack = platform::CaptureStack(false, 2);
  if (stack == nullptr) return;
  for (uintptr_t* p = stack; *p != 0; ++p) Emit(ch, Cp(platform::DescribeAddress(*p - 1)));
  platform::FreeStack(stack);
}

}  // namespace kx
