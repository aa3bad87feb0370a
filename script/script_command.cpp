/*
 * Turns the command line into one script run: the arguments choose options and text, a root
 * context is built, RunScriptText parses and evaluates, and the result or error goes to `out` with
 * an exit code. With --log, TLogToErrorOutput points the process-wide log at `err` for the length
 * of the run, reaching the stream through gLogOut. TTimeout watches the clock on a second thread
 * and acts on the script through the TScriptCancel alone.
 */
#include "script/script_command.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "script/date_debug_units.h"
#include "script/file_unit.h"
#include "script/function_parser.h"
#include "script/list_unit.h"
#include "script/regexp_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/string_unit.h"
#include "values/typed_values.h"

namespace kx {

namespace {

constexpr const char* kUsage =
    "usage: kxscript [--log] [--timeout SECONDS] <script file> | kxscript [--log] [--timeout SECONDS] -e <script text>\n";

// Where --log writes while the command runs.
std::mutex gLogLock;
// Guarded by gLogLock; while it is null the sink drops the line.
std::ostream* gLogOut = nullptr;

const TLogSinkEntries kErrorOutputSink{
    [](int32_t, const char*, const char*) -> int32_t { return 1; },
    [](const char* channel, int32_t, const char* text) {
      if (std::string_view(channel) == kStackChannel) return;
      std::lock_guard lock(gLogLock);
      if (gLogOut != nullptr) *gLogOut << "[" << channel << "] " << platform::Cp1251ToUtf8(text) << "\n";
    },
    [] {}};

// The log going to the error output, with the exception hook, for the command's time.
class TLogToErrorOutput {
 public:
  explicit TLogToErrorOutput(std::ostream& err) {
    {
      std::lock_guard lock(gLogLock);
      gLogOut = &err;
    }
    DoneSysLogUnit();
    SetLogSink(&kErrorOutputSink);
    InitSysLog(sloOption1);
    InitExceptionHook();
    InitScriptUnit();
  }
  ~TLogToErrorOutput() {
    // The hook and the log end and the platform's sink returns before gLogOut is cleared; the lock
    // lets a line being written finish first.
    DoneExceptionHook();
    DoneSysLogUnit();
    SetLogSink(PlatformLogSink());
    std::lock_guard lock(gLogLock);
    gLogOut = nullptr;
  }
  TLogToErrorOutput(const TLogToErrorOutput&) = delete;
  TLogToErrorOutput& operator=(const TLogToErrorOutput&) = delete;
};

// Requests the cancel after the time, unless it ends first.
class TTimeout {
 public:
  TTimeout(double seconds, TScriptCancel& cancel) {
    // A negative time means no limit and no thread; zero requests the cancel almost at once.
    if (seconds < 0) return;
    thread_ = std::thread([this, seconds, &cancel] {
      std::unique_lock lock(lock_);
      // Returns the state of done_, so a spurious wake does not cancel. With a limit of 2 seconds
      // and a script done after 0.5, it returns true and nothing is requested.
      if (!ended_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) cancel.Request();
    });
  }
  ~TTimeout() {
    {
      std::lock_guard lock(lock_);
      // Set under the lock, so the thread cannot miss it between testing done_ and going to sleep.
      // The join then keeps it from using these members after their end.
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TTimeout(const TTimeout&) = delete;
  TTimeout& operator=(const TTimeout&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

void PrintError(std::ostream& out, const char* kind, const std::string& message, std::string_view text,
                int32_t position) {
  int32_t column = 0, row = 1;
  ScriptTextPlace(text, position, column, row);
  out << kind << " <col:" << column << ",row:" << row << "> " << platform::Cp1251ToUtf8(message) << "\n";
  out << platform::Cp1251ToUtf8(ScriptErrorExcerpt(text, position)) << "\n";
}

}  // namespace

int RunScriptCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     TScriptCancel& cancel) {
  bool log = false;
  double timeout = -1;
  std::string text, fileName;
  bool haveText = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      out << kUsage << "Runs the script and prints its result, or the error with its position.\n";
      return 0;
    }
    if (argument == "--log") {
      log = true;
    } else if (argument == "--timeout" && i + 1 < arguments.size()) {
      std::istringstream number(arguments[++i]);
      if (!(number >> timeout) || timeout < 0) {
        err << kUsage;
        return 3;
      }
    } else if (argument == "-e" && i + 1 < arguments.size() && !haveText) {
      text = platform::Utf8ToCp1251(arguments[++i], '?');
      haveText = true;
    } else if (!argument.starts_with("-") && !haveText) {
      fileName = argument;
      haveText = true;
    } else {
      // An option without its value and a second script end here too: `-e` as the last argument
      // fails the i + 1 test and, starting with "-", is no file name either.
      err << kUsage;
      return 3;
    }
  }
  if (!haveText) {
    err << kUsage;
    return 3;
  }
  if (!fileName.empty()) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
      err << "cannot read " << fileName << "\n";
      return 3;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
  }
  // Declared before the root and so destroyed after it: lines logged while the root is freed still
  // reach `err`.
  std::unique_ptr<TLogToErrorOutput> logging;
  if (log) logging = std::make_unique<TLogToErrorOutput>(err);
  InitScriptUnit();
  RegisterAtomCellClasses();
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitString, TFuncUnitList, TFuncUnitDebug,
                                              TFuncUnitRegExp, TFuncUnitFile, TFuncUnitDate>(),
                              {kSystemUnitName});
  TScriptFileStore files;
  SetFileStore(root.get(), &files.Root());
  TValueRef result;
  try {
    // Leaving the block, by result or exception, joins the timer before anything is printed, so
    // the limit covers parsing and evaluation but not the result's text form.
    TTimeout stop(timeout, cancel);
    TScopedScriptCancel cancelling(&cancel);
    result.reset(RunScriptText(root.get(), text));
  } catch (const EParse& e) {
    PrintError(out, "Parse error", e.Message, text, e.Position);
    return 1;
  } catch (const EScript& e) {
    PrintError(out, "Script error", e.Message, text, e.Position);
    return 2;
  }
  try {
    out << platform::Cp1251ToUtf8(ValueText(result.get())) << "\n";
  } catch (const Exception& e) {
    out << "Result error: " << platform::Cp1251ToUtf8(e.Message) << "\n";
    return 2;
  }
  return 0;
}

}  // namespace kx
