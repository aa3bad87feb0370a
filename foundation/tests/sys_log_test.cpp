/*
 * Drives the system log and the exception hook through replaceable sinks. A capturing sink stores
 * each channel and text in memory, a refusing one makes initialisation fail, and one test lets the
 * platform sink write a real file. The log must be initialised once before use and ended before it
 * can be initialised again; the hook is set after the log and removed before it. Exception tests
 * throw from functions with external linkage, then read the captured lines to check report layout,
 * filtering and stack frames.
 */
#include "foundation/sys_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/file_services.h"
#include "platform/named_thread.h"
#include "platform/tests/temp_folder.h"

// Functions with external linkage, so that stack lines can name them.
[[gnu::noinline]] void KxTestThrowingFunction(bool quiet) {
  throw kx::EKxException("boom", quiet);
  asm volatile("");
}

[[gnu::noinline]] void KxTestStackLogger() {
  kx::LogStack("", "heading");
  // Work after the call keeps the compiler from turning it into a tail call, which would remove
  // this function's frame from the stack under test.
  asm volatile("");
}

[[gnu::noinline]] void KxTestStackLoggerCaller() {
  KxTestStackLogger();
  // Needed here as well: LogStack's first reported frame is this function, so its frame must still
  // exist.
  asm volatile("");
}

namespace kx {
namespace {

struct Line {
  std::string channel, text;
};
// Guards gLines, since the hook writes from whichever thread throws.
std::mutex gCaptureLock;
std::vector<Line> gLines;
int gInitCalls = 0;
int32_t gInitFlags = -1;
std::string gInitFile;

// The entries are, in order, start, write and end. Start returns nonzero to accept; the values it
// saves let tests see what InitSysLog passed.
const TLogSinkEntries kSysLogCaptureSink{
    [](int32_t flags, const char* file, const char*) -> int32_t {
      ++gInitCalls;
      gInitFlags = flags;
      gInitFile = file;
      return 1;
    },
    [](const char* channel, int32_t, const char* text) {
      std::lock_guard lock(gCaptureLock);
      gLines.push_back({channel, text});
    },
    [] {}};

// Returning 0 from the start entry is how a sink refuses, which InitSysLog turns into an
// exception.
const TLogSinkEntries kRefusingSink{[](int32_t, const char*, const char*) -> int32_t { return 0; },
                                    [](const char*, int32_t, const char*) {}, [] {}};

class SysLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log left open would make the test's own InitSysLog raise.
    DoneSysLogUnit();
    gLines.clear();
    gInitCalls = 0;
  }
  void TearDown() override {
    // The hook goes first because it writes to the log that is ended next. It must also bear being
    // removed when it was not installed, as in tests that use this fixture directly.
    DoneExceptionHook();
    DoneSysLogUnit();
  }
  // Returns a copy taken under the lock, so checks can walk it while the sink stays usable.
  static std::vector<Line> Lines() {
    std::lock_guard lock(gCaptureLock);
    return gLines;
  }
  testing::TempFolder tmp_;
};

TEST_F(SysLogTest, WithoutASinkEverythingSucceedsAndWritesNothing) {
  // A null sink means no output, yet initialisation and writes must still succeed.
  TScopedLogSink none(nullptr);
  InitSysLog(sloOption1 | sloOption2, "", "127.0.0.1:10000");
  EXPECT_TRUE(SysLogInitialized());
  TSysLog("Unit").Write("text");
  TSysLog::WriteFmtTo("Unit", "%d", {5});
  try {
    InitSysLog(sloOption1 | sloOption2);
    ADD_FAILURE() << "second InitSysLog accepted";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Лог уже инициализирован"_cp);
  }
  EXPECT_EQ(SysLogAddress(), "127.0.0.1:10000");
}

TEST_F(SysLogTest, InitBuildsTheFlagWordAndTheProgramsLogName) {
  TScopedLogSink capture(&kSysLogCaptureSink);
  InitSysLog(sloOption1 | sloOption2 | sloOption3);
  EXPECT_EQ(gInitCalls, 1);
  // The options reach the sink merged into one number; these three give 0x13, that is bits 0, 1
  // and 4.
  EXPECT_EQ(gInitFlags, 0x13);
  // Without a file name the log is named after the program and placed in its start folder, so this
  // check depends on the name of the test binary.
  const std::string expected = GetStartDir() + "/kx_foundation_tests.log";
  EXPECT_EQ(SysLogFileName(), expected);
  TSysLog log("Unit");
  log.WriteFmt("x=%d", {42});
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].channel, "Unit");
  EXPECT_EQ(Lines()[0].text, "x=42");
}

TEST_F(SysLogTest, ARefusingSinkRaises) {
  TScopedLogSink refusing(&kRefusingSink);
  try {
    InitSysLog(sloOption1);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Не удалось инициализировать системный журнал"_cp);
  }
  // A refused start must not leave the log marked as initialised.
  EXPECT_FALSE(SysLogInitialized());
}

TEST_F(SysLogTest, ThePlatformSinkAppendsLinesToTheLogFile) {
  // No scoped sink is set here, so the lines go to the platform's own sink. The relative name
  // lands in the temporary folder.
  InitSysLog(sloOption1, "logs.log");
  TSysLog("Unit").Write("Привет"_cp);
  TSysLog::WriteTo("Other", "second");
  EXPECT_FALSE(CanOpenExclusively("logs.log"));  // held by the sink
  // Ending the log releases the file, and only then is its content read.
  DoneSysLogUnit();
  EXPECT_TRUE(CanOpenExclusively("logs.log"));
  std::ifstream in(tmp_.Path() / "logs.log", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  // A new log holds the channel lines alone, each "channel: text" (a restart mark only separates
  // sessions in a file that already holds lines).
  EXPECT_EQ(content, std::string("Unit: ") + std::string("Привет"_cp) + "\nOther: second\n");
  TSysLog("Unit").Write("after the end");  // nothing, no crash
}

class ExceptionHookTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(sloOption1 | sloOption2);
    InitExceptionHook();
    // A static initialiser runs once per process, so the quiet test is registered once however
    // many tests use this fixture.
    static bool once = [] {
      RegisterQuietTest(&KxQuietTest);
      return true;
    }();
    (void)once;
  }

  // Constructed before SetUp and destroyed after TearDown, so the capturing sink is in place for
  // the log's whole life.
  TScopedLogSink capture_{&kSysLogCaptureSink};
};

TEST_F(ExceptionHookTest, ACaughtExceptionIsLoggedWithItsStack) {
  try {
    // The handler does nothing: the report comes from the hook. It consists of "-", the address
    // line, the quoted message and then the stack lines.
    KxTestThrowingFunction(false);
  } catch (const EKxException&) {
  }
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].channel, "Debug");
  EXPECT_EQ(lines[0].text, "-");
  EXPECT_EQ(lines[1].channel, "Debug");
  EXPECT_EQ(lines[1].text.rfind("Exception at addr $", 0), 0u) << lines[1].text;
  EXPECT_NE(lines[1].text.find("(thread #"), std::string::npos);
  EXPECT_NE(lines[1].text.find("KxTestThrowingFunction"), std::string::npos) << lines[1].text;
  EXPECT_EQ(lines[2].text, "\"boom\"");
  EXPECT_EQ(lines[3].channel, "Stack");
  // The first stack line is the thrower itself: the hook's own frames are skipped.
  EXPECT_NE(lines[3].text.find("KxTestThrowingFunction"), std::string::npos) << lines[3].text;
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].channel, "Stack");
}

TEST_F(ExceptionHookTest, QuietAbortAndIgnoredExceptionsAreNotLogged) {
  struct EIgnoredBase : EKxException {
    EIgnoredBase() : EKxException("ignored") {}
  };
  struct EIgnoredChild : EIgnoredBase {};
  RegisterIgnoredException<EIgnoredBase>();
  try {
    KxTestThrowingFunction(true);
  } catch (...) {
  }
  try {
    Abort();
  } catch (...) {
  }
  try {
    // Only the base is registered; the derived type must be left out as well.
    throw EIgnoredChild();
  } catch (...) {
  }
  try {
    throw std::runtime_error("External exception 406D1388");
  } catch (...) {
  }
  // Naming a thread must not leave a report in the log either.
  platform::TNamedThread::NameCurrentThread("named");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ExceptionHookTest, ExceptionsThrownInsideTheStandardLibraryAreSeenToo) {
  std::vector<int> v;
  try {
    (void)v.at(3);
  } catch (const std::out_of_range&) {
  }
  try {
    throw 42;
  } catch (int) {
  }
  const auto lines = Lines();
  std::vector<std::string> messages;
  // Picks the message lines: on the Debug channel only these start with a quote.
  for (const auto& l : lines)
    if (l.channel == "Debug" && l.text.size() > 1 && l.text[0] == '"') messages.push_back(l.text);
  // An exception not derived from std::exception has no message, so its type name stands in:
  // throwing 42 reports "int".
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("vector"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], "\"int\"");
}

TEST_F(ExceptionHookTest, ReportsFromSeveralThreadsDoNotInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        try {
          KxTestThrowingFunction(false);
        } catch (...) {
        }
      }
    });
  for (auto& t : threads) t.join();
  const auto lines = Lines();
  int reports = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A "-" opens each report. The address and message must follow directly, and then only stack
    // lines up to the next "-", so a line from another thread in between fails the test.
    if (lines[i].text != "-") continue;
    ++reports;
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 1].text.rfind("Exception at addr", 0), 0u);
    EXPECT_EQ(lines[i + 2].text, "\"boom\"");
    for (std::size_t k = i + 3; k < lines.size() && lines[k].text != "-"; ++k) EXPECT_EQ(lines[k].channel, "Stack");
  }
  EXPECT_GT(reports, 0);
  // Four threads throw 50 times each, so 200 is the upper bound; fewer reports are accepted.
  EXPECT_LE(reports, 200);
}

TEST_F(ExceptionHookTest, HookRemovedAtTheUnitsEnd) {
  // The log stays open, so an empty capture shows that the hook itself is gone.
  DoneExceptionHook();
  try {
    KxTestThrowingFunction(false);
  } catch (...) {
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SysLogTest, LogStackWritesTheHeadingAndStartsAtTheCallersCaller) {
  TScopedLogSink capture(&kSysLogCaptureSink);
  InitSysLog(sloOption1);
  KxTestStackLoggerCaller();
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].channel, "Stack");
  EXPECT_EQ(lines[0].text, "heading");
  // LogStack's own frame and its caller's (KxTestStackLogger) are left out.
  EXPECT_EQ(lines[1].channel, "Stack");
  EXPECT_EQ(lines[1].text.rfind("KxTestStackLoggerCaller()+0x", 0), 0u) << lines[1].text;
  for (const auto& l : lines) {
    EXPECT_EQ(l.text.find("kx::LogStack("), std::string::npos) << l.text;
    // The parentheses matter: without them the search would also hit KxTestStackLoggerCaller.
    EXPECT_EQ(l.text.find("KxTestStackLogger()"), std::string::npos) << l.text;
  }
}

}  // namespace
}  // namespace kx
