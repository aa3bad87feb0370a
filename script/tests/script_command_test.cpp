// The command that runs a script for development: results without a text form, the log of what stands
// behind an internal error, and a script stopped by the time limit or the cancel request.
#include "script/script_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/codepage.h"

namespace kx {
namespace {

struct TCommandRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

TCommandRun RunCommand(const std::vector<std::string>& arguments, TScriptCancel& cancel) {
  std::ostringstream out, err;
  TCommandRun run;
  run.Code = RunScriptCommand(arguments, out, err, cancel);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

TCommandRun RunCommand(const std::vector<std::string>& arguments) {
  TScriptCancel cancel;
  return RunCommand(arguments, cancel);
}

TEST(ScriptCommandTest, PrintsTheResultOrItsError) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{"-e", "1 + 2"}, 0, "3\n"},
      // A date past the calendar's last day has no text form: its error is printed, the program ends.
      {{"-e", "USE DATE; STRTODATE(\"01.01.2000\") + 9000000"}, 2, "Result error: Days > DayLimit\n"},
      {{"-e", "1 +"}, 1, ""},
      {{"-e"}, 3, ""},
      {{"--timeout", "x", "-e", "1"}, 3, ""},
  };
  for (const Case& c : cases) {
    const TCommandRun run = RunCommand(c.arguments);
    EXPECT_EQ(run.Code, c.code) << c.arguments.back();
    if (!c.out.empty()) {
      EXPECT_EQ(run.Out, c.out) << c.arguments.back();
    }
  }
}

TEST(ScriptCommandTest, TheLogShowsWhatStandsBehindAnInternalError) {
  const std::string text = "USE LIST; $l := NEW(); PUSH($l, $l); NEW($l)";
  const TCommandRun plain = RunCommand({"-e", text});
  EXPECT_EQ(plain.Code, 2);
  EXPECT_TRUE(plain.Out.starts_with("Script error <col:44,row:1> Внутренняя ошибка скрипта\n")) << plain.Out;
  EXPECT_EQ(plain.Err, "");
  const TCommandRun logged = RunCommand({"--log", "-e", text});
  EXPECT_EQ(logged.Out, plain.Out);
  EXPECT_NE(logged.Err.find("\"Список содержит сам себя\""), std::string::npos) << logged.Err;
  EXPECT_NE(logged.Err.find("[Script] Ошибка <col:44,row:1> Внутренняя ошибка скрипта"), std::string::npos)
      << logged.Err;
}

TEST(ScriptCommandTest, TheTimeoutAndTheCancelRequestStopTheScript) {
  const std::string stopped = "Script error <col:15,row:1> Выполнение скрипта прервано\n";
  const auto started = std::chrono::steady_clock::now();
  const TCommandRun timed = RunCommand({"--timeout", "0.2", "-e", "WHILE TRUE DO 1"});
  EXPECT_EQ(timed.Code, 2);
  EXPECT_TRUE(timed.Out.starts_with(stopped)) << timed.Out;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  // A script that ends first is not stopped, and the command does not wait for the time.
  const auto quick = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCommand({"--timeout", "100", "-e", "1"}).Out, "1\n");
  EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::seconds(50));

  // The request as Ctrl+C makes it, from elsewhere while the script runs.
  TScriptCancel cancel;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Request();
  });
  const TCommandRun cancelled = RunCommand({"-e", "FUNC F() (1); WHILE TRUE DO F()"}, cancel);
  interrupt.join();
  EXPECT_EQ(cancelled.Code, 2);
  EXPECT_NE(cancelled.Out.find("Выполнение скрипта прервано"), std::string::npos) << cancelled.Out;
}

}  // namespace
}  // namespace kx
