// The log sink marks every reopening of a log that holds lines, so that readers of the log's tail find the
// restart; a new log holds nothing but its channel lines.
#include "platform/log_sink.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

TEST(LogSinkRestartMark, AReopenedLogIsMarkedAndANewOneHoldsOnlyItsLines) {
  testing::TempFolder tmp;
  const std::string file = (tmp.Path() / "run.log").string();
  ASSERT_EQ(LogSinkInitialize(kLogSinkToFile | kLogSinkStamp, file.c_str(), nullptr), 1);
  LogSinkWrite2("Unit", 0, "first");
  ASSERT_EQ(LogSinkInitialize(kLogSinkToFile | kLogSinkStamp, file.c_str(), nullptr), 1);  // reopened
  LogSinkWrite2("Unit", 0, "second");
  LogSinkShutdown();
  const std::string text = testing::ReadFileBytes(file);
  const std::regex expected(
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} #\\d+ Unit: first\n"
      "== Log started \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} #\\d+ Unit: second\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// Without time stamps a new log is the channel lines alone, "Chan: text"; an empty file left by an
// earlier opening gets no mark either (it has no session to separate from).
TEST(LogSinkRestartMark, APlainLogHoldsTheBareChannelLines) {
  testing::TempFolder tmp;
  const std::string file = (tmp.Path() / "plain.log").string();
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_EQ(LogSinkInitialize(kLogSinkToFile, file.c_str(), nullptr), 1);
    LogSinkShutdown();
  }
  ASSERT_EQ(LogSinkInitialize(kLogSinkToFile, file.c_str(), nullptr), 1);
  LogSinkWrite2("Chan", 0, "\xF2\xE5\xEA\xF1\xF2");  // "текст" in Windows-1251
  LogSinkShutdown();
  EXPECT_EQ(testing::ReadFileBytes(file), "Chan: \xF2\xE5\xEA\xF1\xF2\n");
}

}  // namespace
}  // namespace kx::platform
