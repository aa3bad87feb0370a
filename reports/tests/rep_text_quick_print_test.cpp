// Quick print: which program a document gets (a recording program stands for every program, also for
// the desktop's opener), the argument vector a parameter template gives with hostile paths, the settings
// as text and as the record file pinned byte for byte, and the flag's nested saved states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_services.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "reports/quick_print.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// A working folder with a recording program ("record.sh") and a fake desktop opener ("bin/xdg-open")
// first in PATH; both append their working folder and arguments, one a line, to "launches.txt",
// closing each launch with "--".
class QuickPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each launch appends its record in one write: launches run side by side and must not interleave.
    const std::string script =
        "#!/bin/sh\nr=\"$0\n\"\"cwd=$(pwd)\n\"; for a in \"$@\"; do r=\"$r$a\n\"; done; printf '%s--\\n' \"$r\" >> \"" +
        (tmp.Path() / "launches.txt").string() + "\"\n";
    fs::create_directories(tmp.Path() / "bin");
    for (const fs::path& p : {tmp.Path() / "record.sh", tmp.Path() / "bin" / "xdg-open"}) {
      std::ofstream(p) << script;
      fs::permissions(p, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", ((tmp.Path() / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // A document that exists (the desktop opener is given existing files only).
  std::string Document(const std::string& relative) {
    const fs::path p = tmp.Path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  void Settings(std::initializer_list<std::array<std::string, 3>> entries) {
    TDPQuickPrintSettings s;
    for (const auto& e : entries) s.Add(e[0], e[1], e[2]);
    s.SaveToFile(QuickPrintSettingsPath());
  }
  // The launches recorded so far, each as its lines, in name order (programs started one after the other
  // run side by side, so they may finish in either order); waits up to 10 s for `count` of them.
  std::vector<std::vector<std::string>> Launches(size_t count) {
    std::vector<std::vector<std::string>> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      out.clear();
      std::ifstream in(tmp.Path() / "launches.txt");
      std::vector<std::string> current;
      for (std::string line; std::getline(in, line);) {
        if (line == "--") {
          out.push_back(current);
          current.clear();
        } else {
          current.push_back(line);
        }
      }
      if (out.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Recorder() const { return (tmp.Path() / "record.sh").string(); }
  std::string Opener() const { return (tmp.Path() / "bin" / "xdg-open").string(); }

  TempFolder tmp;
  TDPQuickPrint plugin{nullptr};
  std::string oldPath_;
};

TEST_F(QuickPrintTest, WithoutQuickPrintingOnlyTheFourDocumentKindsGoToTheDesktopOpener) {
  const std::string txt = Document("out/report.txt");
  const std::string html = Document("out/page.HtMl");
  Settings({{".txt", Recorder(), "%s"}});  // ignored while quick printing is off
  EXPECT_TRUE(plugin.OpenDocument(txt));
  EXPECT_TRUE(plugin.OpenDocument(html));
  EXPECT_FALSE(plugin.OpenDocument(Document("out/report.csv")));
  EXPECT_FALSE(plugin.OpenDocument(Document("out/page.htm")));
  EXPECT_FALSE(plugin.OpenDocument(""));
  const std::string folder = "cwd=" + (tmp.Path() / "out").string();
  EXPECT_EQ(Launches(2), (std::vector<std::vector<std::string>>{{Opener(), folder, html}, {Opener(), folder, txt}}));
}

TEST_F(QuickPrintTest, QuickPrintingStartsTheConfiguredProgramOrFallsBackForAnEmptyOne) {
  Settings({{".TXT", Recorder(), "-d \"two words\" %s"}, {".xls", "", "-x %s"}});
  plugin.SetQuickPrinting(true);
  const std::string txt = Document("out/report.txt");
  const std::string xls = Document("out/sheet.xls");
  EXPECT_TRUE(plugin.OpenDocument(txt));
  EXPECT_TRUE(plugin.OpenDocument(xls));
  EXPECT_FALSE(plugin.OpenDocument(Document("out/report.csv")));
  const std::string folder = "cwd=" + (tmp.Path() / "out").string();
  EXPECT_EQ(Launches(2), (std::vector<std::vector<std::string>>{{Opener(), folder, xls},
                                                               {Recorder(), folder, "-d", "two words", txt}}));
}

TEST_F(QuickPrintTest, AHostilePathReachesTheProgramAsOneArgument) {
  Settings({{".txt", Recorder(), "--file=\"%s\" 100%% %%s"}});
  plugin.SetQuickPrinting(true);
  const std::string doc = Document("a b/x\"; rm -rf q; $(touch pwned) `id`.txt");
  EXPECT_TRUE(plugin.OpenDocument(doc));
  const auto launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], (std::vector<std::string>{Recorder(), "cwd=" + (tmp.Path() / "a b").string(),
                                                   "--file=" + doc, "100%", "%s"}));
  EXPECT_FALSE(fs::exists(tmp.Path() / "a b" / "pwned"));
}

TEST_F(QuickPrintTest, TemplatesWithOtherPercentSequencesAreRefusedBeforeAnythingStarts) {
  plugin.SetQuickPrinting(true);
  const std::string doc = Document("r.txt");
  for (const char* bad : {"%d", "%s %s", "x%", "%1s", "a%sb%s"}) {
    SCOPED_TRACE(bad);
    Settings({{".txt", Recorder(), bad}});
    EXPECT_EQ(MessageOf([&] { plugin.OpenDocument(doc); }),
              std::string(kQuickPrintBadTemplate) + bad);
  }
  EXPECT_EQ(QuickPrintArguments("", doc), std::vector<std::string>{});
  EXPECT_EQ(QuickPrintArguments("-p", doc), std::vector<std::string>{"-p"});
  EXPECT_FALSE(fs::exists(tmp.Path() / "launches.txt"));
}

TEST_F(QuickPrintTest, ASettingsFileThatIsNoRecordOrHoldsOtherTypesIsRefusedAndNothingStarts) {
  plugin.SetQuickPrinting(true);
  const std::string doc = Document("r.txt");
  WriteWholeFile(QuickPrintSettingsPath(), "not a record file at all");
  EXPECT_NE(MessageOf([&] { plugin.OpenDocument(doc); }), "<nothing raised>");
  // An entry whose program is a number.
  TObjMaker wrong;
  wrong.Enter(1);
  wrong.SetStr(1, ".txt");
  wrong.SetInt(2, 7);
  wrong.Leave();
  wrong.SaveToFile(QuickPrintSettingsPath());
  EXPECT_EQ(MessageOf([&] { plugin.OpenDocument(doc); }),
            std::string(kQuickPrintSettingsDamaged) + QuickPrintSettingsPath());
  // A top-level field that is no entry record.
  TObjMaker flat;
  flat.SetStr(1, ".txt");
  flat.SaveToFile(QuickPrintSettingsPath());
  TDPQuickPrintSettings settings;
  settings.Add(".doc", "w", "%s");
  EXPECT_EQ(MessageOf([&] { settings.LoadFromFile(QuickPrintSettingsPath()); }),
            std::string(kQuickPrintSettingsDamaged) + QuickPrintSettingsPath());
  EXPECT_EQ(settings.GetCount(), 1);  // left as it was
  EXPECT_FALSE(fs::exists(tmp.Path() / "launches.txt"));
}

TEST(QuickPrintSettings, TextFormGivesOneEntryForEveryThreeLinesAndRoundTrips) {
  TDPQuickPrintSettings s;
  s.SetText(".txt\r\nlp\r\n%s\r\n.DOC\nword\n-p %s\n.xls");
  ASSERT_EQ(s.GetCount(), 3);
  EXPECT_EQ(s.GetProgram(2), "word");
  EXPECT_EQ(s.GetExtension(3), ".xls");
  EXPECT_EQ(s.GetProgram(3), "");
  EXPECT_EQ(s.GetParameters(3), "");
  EXPECT_EQ(s.GetText(), ".txt\r\nlp\r\n%s\r\n.DOC\r\nword\r\n-p %s\r\n.xls\r\n\r\n\r\n");
  int32_t index = 0;
  EXPECT_TRUE(s.Find(".doc", index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(s.Find(".TXT", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(s.Find(".csv", index));
  TDPQuickPrintSettings again;
  again.SetText(s.GetText());
  EXPECT_EQ(again.GetText(), s.GetText());
  s.SetText("");
  EXPECT_EQ(s.GetCount(), 0);
}

TEST(QuickPrintSettings, TheFileIsTheRecordPinnedByteForByte) {
  TempFolder tmp;
  TDPQuickPrintSettings s;
  s.Add(".txt", "lp", "%s");
  s.SaveToFile("conf/QuickPrintSettings.kxo");
  std::ifstream in(tmp.Path() / "conf" / "QuickPrintSettings.kxo", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string expected(
      "\x3b\x00\x00\x64"
      "\x0c\x00\x00\x00"
      "\x04\x00\x00\x00"
      "\x08\x00\x00\xfe\x14\x00\x00\x00"
      "\x10\x00\x00\xfe\x24\x00\x00\x00\x2d\x00\x00\x00\x34\x00\x00\x00"
      "\x09\x00\x00\x08.txt\x00"
      "\x07\x00\x00\x08lp\x00"
      "\x07\x00\x00\x08%s\x00",
      59);
  EXPECT_EQ(bytes, expected);
  TDPQuickPrintSettings loaded;
  loaded.LoadFromFile("conf/QuickPrintSettings.kxo");
  EXPECT_EQ(loaded.GetText(), ".txt\r\nlp\r\n%s\r\n");
  loaded.LoadFromFile("conf/missing.kxo");
  EXPECT_EQ(loaded.GetCount(), 0);
}

TEST(QuickPrintFlag, PushesAndPopsNestAndAnEmptyPopSwitchesOff) {
  TDPQuickPrint plugin(nullptr);
  EXPECT_EQ(plugin.Caption, std::string(kQuickPrintCaption));
  EXPECT_EQ(plugin.Group, std::string(kQuickPrintCategory));
  plugin.Push(true);
  plugin.Push(false);
  EXPECT_FALSE(plugin.QuickPrinting());
  plugin.Pop();
  EXPECT_TRUE(plugin.QuickPrinting());
  plugin.Pop();
  EXPECT_FALSE(plugin.QuickPrinting());
  plugin.SetQuickPrinting(true);
  plugin.Pop();  // nothing saved
  EXPECT_FALSE(plugin.QuickPrinting());
  EXPECT_EQ(plugin.SavedStateCount(), 0u);
}

}  // namespace
}  // namespace kx::testing
