// The log sink marks every opening of its file, so that readers of the log's tail find the restart.
#include "platform/log_sink.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx::platform {
namespace {

TEST(LogSinkRestartMark, EveryOpeningWritesTheMarkBeforeTheLines) {
  testing::TempFolder tmp;
  const std::string file = (tmp.Path() / "run.log").string();
  ASSERT_EQ(LogSinkInitialize(kLogSinkToFile | kLogSinkStamp, file.c_str(), nullptr), 1);
  LogSinkWrite2("Unit", 0, "first");
  ASSERT_EQ(LogSinkInitialize(kLogSinkToFile | kLogSinkStamp, file.c_str(), nullptr), 1);  // reopened
  LogSinkWrite2("Unit", 0, "second");
  LogSinkShutdown();
  const std::string text = testing::ReadFileBytes(file);
  const std::regex expected(
      "== Log started \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} #\\d+ Unit: first\n"
      "== Log started \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} #\\d+ Unit: second\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

}  // namespace
}  // namespace kx::platform
