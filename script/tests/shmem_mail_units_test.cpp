// The SHMEM unit's values shared between the object contexts of one refresh, and the MAIL unit's text
// file and its opening by the desktop's handler (a stub xdg-open first on PATH).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_folder.h"
#include "script/mail_unit.h"
#include "script/script_root.h"
#include "script/script_system.h"
#include "script/shmem_unit.h"
#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class ShMemUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitShMem>(), {kSystemUnitName});
};

// Both object contexts take root as their parent, and the shared context is attached to them
// separately, so what SET writes through one is seen by GET in the other: 5, then 5 + 2 = 7, then
// 7 read back through the first. A name that was never set reads as nil instead of raising.
TEST_F(ShMemUnitTest, ObjectContextsOfOneRefreshShareValues) {
  TContext shared;
  TContext first(root.get()), second(root.get());
  SetShMemContext(&first, &shared);
  SetShMemContext(&second, &shared);
  EXPECT_EQ(RunText(&first, "USE SHMEM; SET(\"total\", 5)"), "5");
  EXPECT_EQ(RunText(&second, "USE SHMEM; SET(\"total\", GET(\"total\") + 2); GET(\"total\")"), "7");
  EXPECT_EQ(RunText(&first, "USE SHMEM; GET(\"total\")"), "7");
  EXPECT_EQ(RunText(&second, "USE SHMEM; ISNIL(GET(\"never\"))"), "true");
  // The script's own variables are not the shared ones.
  EXPECT_EQ(RunText(&first, "USE SHMEM; $total := 1; GET(\"total\")"), "7");
}

// SET looks the name up through the shared context's parents and overwrites the holder it finds;
// only an unknown name makes a new variable in the shared context itself. LIMIT starts as 1 in
// outer and becomes 9 there, while NEW lands in shared.
TEST_F(ShMemUnitTest, SetWritesWhereTheNameIsAlreadyDefined) {
  TContext outer;
  outer.SetObject(std::string(kVarsPrefix) + "LIMIT",
                  new TVarValueHolder(new TValueAtom(std::make_unique<TAtomFloat>(1))), true);
  TContext shared(&outer);
  TContext object(root.get());
  SetShMemContext(&object, &shared);
  EXPECT_EQ(RunText(&object, "USE SHMEM; SET(\"LIMIT\", 9); SET(\"NEW\", 3); GET(\"LIMIT\")"), "9");
  // FindOwnObject looks at the context alone, without its parents, so null here proves that SET
  // made no second LIMIT hiding the outer one.
  EXPECT_EQ(shared.FindOwnObject(std::string(kVarsPrefix) + "LIMIT"), nullptr);
  EXPECT_NE(shared.FindOwnObject(std::string(kVarsPrefix) + "NEW"), nullptr);
  EXPECT_EQ(ValueText(static_cast<TVarValueHolder*>(outer.FindObject(std::string(kVarsPrefix) + "LIMIT"))->Value()),
            "9");
}

TEST_F(ShMemUnitTest, WithoutSharedMemoryBothFunctionsRefuse) {
  for (const char* text : {"USE SHMEM; GET(\"a\")", "USE SHMEM; SET(\"a\", 1)"}) {
    const std::string result = RunText(root.get(), text);
    // RunText gives a failure as the message, "@" and a position; cutting at the last "@" leaves
    // the message to compare, whatever the position.
    EXPECT_EQ(result.substr(0, result.rfind('@')), kNoShMemText) << text;
  }
}

// Records the files it is asked to open.
class TRecordingMailOpener : public TMailTextOpener {
 public:
  void OpenMailText(const std::string& diskPath) override { Opened.push_back(diskPath); }
  std::vector<std::string> Opened;
};

class MailUnitTest : public testing::LogCaptureTest {
 protected:
  testing::TempFolder tmp;
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitMail>(), {kSystemUnitName});
  std::filesystem::path mailFile = tmp.Path() / "c:" / "temp" / "mailtext.txt";

  static std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Runs the script; its result as an atom's text, or "<class>" when it is no string atom.
  std::string SendText(const std::string& text) {
    TValueRef result(RunScriptText(root.get(), text));
    const TAtomValue* atom = AtomOfValue(result.get());
    // Nil or a number comes back in angle brackets, so a plain "" can only mean that the script
    // gave an empty string atom.
    if (atom == nullptr || !atom->InheritsFrom(TAtomString::Class)) return "<" + ValueText(result.get()) + ">";
    return atom->GetText();
  }
};

TEST_F(MailUnitTest, TheMailTextIsWrittenLineByLineAndHandedToTheDesktop) {
  // The stub opener appends each argument it gets in brackets.
  const auto stub = tmp.Path() / "bin" / "xdg-open";
  const auto arguments = tmp.Path() / "args.txt";
  std::filesystem::create_directories(stub.parent_path());
  {
    // The inner block closes the stream, so the whole stub is on disk before it is made executable
    // and started.
    std::ofstream f(stub);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" << arguments.string() << "'\n";
  }
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (stub.parent_path().string() + ":" + oldPath).c_str(), 1);

  const std::string header = Cp("Иван Петров\r\nivan@example.ru\r\n\r\nСчёт за декабрь\r\n\r\n\r\n");
  const std::string call = Cp("USE MAIL; SENDMAIL(\"Иван Петров\", \"ivan@example.ru\", \"Счёт за декабрь\", ");
  const std::string empty = SendText(call + "\"\")");
  // Both sendings write the same file, so the first result has to be read before the second
  // replaces it.
  const std::string emptyFile = ReadBytes(mailFile);
  const std::string twoLines = SendText(call + Cp("\"Добрый день!\\nСумма: 10,50\")"));
  setenv("PATH", oldPath.c_str(), 1);

  EXPECT_EQ(empty, "");
  EXPECT_EQ(twoLines, "");
  EXPECT_EQ(emptyFile, header);
  EXPECT_EQ(ReadBytes(mailFile), header + Cp("Добрый день!\r\nСумма: 10,50\r\n"));
  const std::string written = platform::Utf8ToCp1251(mailFile.string());
  EXPECT_TRUE(Logged(kMailChannel, std::string(kMailTextWrittenText) + written));
  // The handler is not waited for: the records of both sendings are awaited here (each appends its own,
  // so a later start never empties what an earlier one wrote).
  const std::string expected = "[" + mailFile.string() + "]\n[" + mailFile.string() + "]\n";
  // Waits at most 200 times 50 ms, ten seconds, and stops as soon as both records are there. A
  // file not yet made reads as empty, so polling may start before the handler has run.
  for (int i = 0; i < 200 && ReadBytes(arguments) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadBytes(arguments), expected);
}

// Each CR, LF or CR LF pair ends one line and is written as CR LF; LF CR counts as two breaks, so
// "a\n\rb" gets an empty line in the middle. A last line without a break gets one added, and an
// empty text adds no line.
TEST_F(MailUnitTest, TextLinesEndAtAnyLineBreak) {
  struct Case {
    const char* text;
    const char* lines;
  };
  const Case cases[] = {
      {"", ""}, {"a", "a\r\n"}, {"a\r\n", "a\r\n"}, {"a\rb\nc", "a\r\nb\r\nc\r\n"}, {"\r\n\r\n", "\r\n\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MailFileText("n", "a", "s", c.text), std::string("n\r\na\r\n\r\ns\r\n\r\n\r\n") + c.lines) << c.text;
}

TEST_F(MailUnitTest, AFileThatCannotBeWrittenRaisesAndOpensNothing) {
  TRecordingMailOpener recorder;
  // The recorder lives on this test's stack, so the previous opener must be set again before the
  // test returns. RunText turns the failure into text instead of throwing, which lets the
  // restoring line be reached.
  TMailTextOpener* previous = SetMailTextOpener(&recorder);
  std::filesystem::create_directories(mailFile);  // a folder where the file should be
  const std::string result = RunText(root.get(), "USE MAIL; SENDMAIL(\"a\", \"b\", \"c\", \"d\")");
  SetMailTextOpener(previous);
  EXPECT_EQ(result.substr(0, result.rfind('@')), kInternalErrorText);
  EXPECT_TRUE(recorder.Opened.empty());
  EXPECT_FALSE(Logged(kMailChannel, kMailTextWrittenText));
}

}  // namespace
}  // namespace kx
