// User help: "#N" references through "helpfile<N>" of section "common", the target and the command
// built from the desktop's open command, a missing file reported with its name as written, the command
// started as an argument vector (a name full of shell characters reaches the program unchanged), and the
// form plugin's actions shown as the run mode and the file name ask.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/kx_action.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "plugins/user_help.h"
#include "scenario/client_session.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// Replaces the two hooks through which help reaches the desktop, so the tests see which file was
// looked up and which command would be started without starting anything. The hooks outlive a
// test, so they must be put back.
class UserHelpTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    // Key 3 exists but is empty and key 9 is absent, which gives the tests both ways for a number
    // to lead to no file. The second section follows under its own header.
    Config("helpfile2=help\\index.htm\r\nhelpfile3=\r\n[object_service]\r\nPersonal=1\r\n");
    // The originals are saved before they are replaced. One test below also puts them back to use
    // the real lookup.
    savedFinder = HelpOpenExecFinder();
    savedRunner = HelpCommandRunner();
    // Reads exec at the time of the call, so a test can change the open command between two steps.
    HelpOpenExecFinder() = [this](const std::string& osPath) {
      asked.push_back(osPath);
      return exec;
    };
    // Only records the arguments and answers success, so no program runs.
    HelpCommandRunner() = [this](const std::vector<std::string>& args) {
      started.push_back(args);
      return true;
    };
  }
  void TearDown() override {
    // Both lambdas hold a pointer to this fixture and must not stay installed once it is
    // destroyed.
    HelpOpenExecFinder() = savedFinder;
    HelpCommandRunner() = savedRunner;
    PluginSessionFixture::TearDown();
  }
  // A file under the working folder (the name in UTF-8, "/" between folders).
  std::string MakeFile(const std::string& utf8Name) {
    // Takes UTF-8, while the help functions take names in code page 1251, so tests with Cyrillic
    // names convert before calling them.
    const fs::path path = tmp.Path() / fs::u8path(utf8Name);
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << "<html></html>";
    return path.string();
  }
  std::string WorkFolder() const { return platform::WorkingFolder(); }
  // Turns an exception into its text so that one comparison covers both the message and the case
  // without an error. The text "no error" marks a normal return.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  // The target takes the place of %u, which makes it the last argument. Many checks therefore look
  // only at back().
  std::string exec = "browser --new-tab %u";
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> started;
  THelpOpenExecFinder savedFinder;
  THelpCommandRunner savedRunner;
};

TEST_F(UserHelpTest, NumberedReferencesComeFromTheCommonSectionAndOtherTextsAreNames) {
  // Only "#" followed by nothing but digits is a reference: "#2a" and "# 2" stay file names. A
  // real reference with an empty or absent key gives an empty name, not its own text.
  struct Case {
    std::string_view reference, resolved;
  } cases[] = {
      {"#2", "help\\index.htm"}, {"#x", "#x"}, {"#", "#"},   {"#2a", "#2a"}, {"# 2", "# 2"},
      {"#3", ""},                {"#9", ""},   {"a.htm", "a.htm"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveHelpFile(c.reference), std::string(c.resolved)) << c.reference;
}

TEST_F(UserHelpTest, TheTargetIsTheExpandedFileWithItsAnchorAndInBrowserModeAFileUrl) {
  // Relative names start from the working folder and backslashes become slashes, while the
  // absolute path below is left as it is. The file need not exist to build a target.
  const std::string file = WorkFolder() + "/help/index.htm";
  EXPECT_EQ(HelpTarget("help\\index.htm", "part3", true), "file://" + file + "#part3");
  EXPECT_EQ(HelpTarget("help\\index.htm", "", true), "file://" + file);
  EXPECT_EQ(HelpTarget("help\\index.htm", "part3", false), file + "#part3");
  EXPECT_EQ(HelpTarget("/srv/help.htm", "", false), "/srv/help.htm");

  const THelpCommand command = BuildHelpCommand("help\\index.htm", "part3", true);
  EXPECT_EQ(command.Args, (std::vector<std::string>{"browser", "--new-tab", "file://" + file + "#part3"}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], file) << "the type is asked for the file itself";
  // No open command, or none that splits: no command.
  exec = "";
  EXPECT_TRUE(BuildHelpCommand("help\\index.htm", "", true).Empty());
  // The quote is never closed, so the command can't be split into arguments.
  exec = "broken \"%u";
  EXPECT_TRUE(BuildHelpCommand("help\\index.htm", "", true).Empty());
  // An open command without a placeholder gets the target appended.
  exec = "viewer";
  EXPECT_EQ(BuildHelpCommand("help\\index.htm", "", false).Args, (std::vector<std::string>{"viewer", file}));
}

TEST_F(UserHelpTest, OpeningHelpRunsTheCommandOrReportsTheMissingFileByItsNameAsWritten) {
  // Opening, unlike building a target, checks that the file exists.
  MakeFile("help/index.htm");
  OpenHelp("#2", "part3", true);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].back(), "file://" + WorkFolder() + "/help/index.htm#part3");

  EXPECT_EQ(ErrorOf([] { OpenHelp("help\\нет.htm"_cp, "", true); }),
            std::string("Файл \"help\\нет.htm\" не найден"_cp));
  // "#x" is not a number and so counts as a file name, which is why it is reported as missing
  // while "#9" below stays silent.
  EXPECT_EQ(ErrorOf([] { OpenHelp("#x", "", true); }), std::string("Файл \"#x\" не найден"_cp));
  EXPECT_EQ(ErrorOf([] { OpenHelp("#9", "", true); }), "no error") << "a reference without its key does nothing";
  EXPECT_EQ(ErrorOf([] { OpenHelp("#3", "", true); }), "no error");
  exec = "";
  EXPECT_EQ(ErrorOf([] { OpenHelp("#2", "", true); }), "no error") << "no open command: nothing, no message";
  // Still the one start from the first call: none of the failing or silent calls reached the
  // runner.
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(UserHelpTest, ANameWithShellCharactersReachesTheProgramAsOneArgumentUnchanged) {
  // A leading dash, spaces, both kinds of quotes, a percent sign and shell syntax, plus Cyrillic
  // letters to cover the conversion.
  for (const std::string name : {"-x.htm", "a b \"c\" 50% $HOME `id`;rm.htm", "помощь 'одна'.htm"}) {
    MakeFile(name);
    started.clear();
    const std::string cp = platform::Utf8ToCp1251(name);
    OpenHelp(cp, "", false);
    ASSERT_EQ(started.size(), 1u) << name;
    // The program, its option and the path. A name split at its spaces would give more.
    ASSERT_EQ(started[0].size(), 3u) << name;
    const std::string arg = started[0][2];
    // Without browser mode the argument is the plain path. The working folder comes in code page
    // 1251 and the argument in UTF-8, so the folder is converted.
    EXPECT_EQ(arg, platform::Cp1251ToUtf8(WorkFolder()) + "/" + name);
    EXPECT_NE(arg[0], '-') << "never read as an option";
  }
}

// The real runner and xdg-mime lookup: a stand-in xdg-mime names a desktop entry whose program writes
// each argument it gets on a line of its own.
TEST_F(UserHelpTest, TheDesktopsProgramIsStartedWithoutAShellAndGetsTheTargetWhole) {
  // Undoes the replacement made in SetUp, so this test goes through the real lookup and really
  // starts a process.
  HelpOpenExecFinder() = savedFinder;
  HelpCommandRunner() = savedRunner;
  const fs::path bin = tmp.Path() / "bin";
  const fs::path data = tmp.Path() / "data";
  const fs::path record = tmp.Path() / "record.txt";
  fs::create_directories(bin);
  fs::create_directories(data / "applications");
  // The second argument tells the two queries apart: the type of a file, answered with text/html,
  // and the default program for a type, answered with the desktop entry written below.
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\ncase \"$2\" in\n filetype) echo text/html ;;\n"
                                     " default) echo kxrecord.desktop ;;\nesac\n";
  // Writes to a .part file and renames it at the end, so once the record exists it is complete and
  // the waiting loop can't read half of it.
  std::ofstream(bin / "kxrecord") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                  << record.string() << ".part\"\nmv \"" << record.string() << ".part\" \""
                                  << record.string() << "\"\n";
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  fs::permissions(bin / "kxrecord", fs::perms::owner_all);
  std::ofstream(data / "applications" / "kxrecord.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << (bin / "kxrecord").string() << " --open %u\n";
  // The old values are copied into strings at once, because the pointer from getenv may no longer
  // be valid after setenv.
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  // The test's folder goes first so that its xdg-mime is found before an installed one. The rest
  // of the path stays, since the scripts need mv.
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);

  const std::string name = "справка \"1\" 100% $(id);x.htm";
  MakeFile("help/" + name);
  // The option --open appears only in the test's desktop entry, so finding it shows that the
  // lookup used that entry before anything is started.
  EXPECT_NE(BuildHelpCommand(platform::Utf8ToCp1251("help/" + name), "a b", true).Text.find("--open"), std::string::npos);
  OpenHelp(platform::Utf8ToCp1251("help\\" + name), "a b", true);
  // The program runs detached: wait for its record, bounded.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", savedPath.c_str(), 1);
  // A variable that was not set before is removed again, as an empty value is not the same as
  // none.
  if (oldData)
    setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Exactly two lines: the spaces in the name and in the anchor did not split the target, and
  // $(id) arrived as plain text.
  EXPECT_EQ(lines, (std::vector<std::string>{"--open", "file://" + (tmp.Path() / "help").string() + "/" + name + "#a b"}));
}

// A form entity without a control of its own, bound to the client session.
class THelpTestForm : public TCustomFormEntity {
  KX_CLASS(THelpTestForm, TCustomFormEntity)
 public:
  using TCustomFormEntity::TCustomFormEntity;
};

TEST_F(UserHelpTest, TheFormsActionsFollowTheRunModeAndTheFileName) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  // Both design flags are cleared, and the assertion below confirms that the session is then in
  // run mode, which the first visibility checks depend on.
  session->SetDesignMode(false);
  session->SetDesignDesktop(false);
  ASSERT_TRUE(session->RunMode());
  THelpTestForm form(nullptr);
  form.SetSession(session);
  TUserHelpFormPlugin* help = TUserHelpPlugin::AttachTo(form);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(TUserHelpPlugin::AttachTo(form), help) << "one per form";
  EXPECT_EQ(help->HelpAction()->GetShortCut(0), platform::ShortCut(platform::VK_F1, 0));
  EXPECT_EQ(help->HelpAction()->Caption(), std::string(kHelpInstruction));
  // Without a file: nothing in run mode.
  EXPECT_FALSE(help->HelpAction()->Visible());
  EXPECT_FALSE(help->HeaderAction()->Visible());
  EXPECT_FALSE(help->ConfigureAction()->Visible());
  // Editing mode: the header opens the menu with "Инструкция" hidden and "Настройка инструкции" shown.
  session->SetDesignMode(true);
  ASSERT_FALSE(session->RunMode());
  // The test asks for the update after each change of mode, before it looks at the actions again.
  help->UpdateVisibility();
  EXPECT_TRUE(help->HeaderAction()->Visible());
  EXPECT_FALSE(help->HelpAction()->Visible());
  EXPECT_TRUE(help->ConfigureAction()->Visible());
  int popups = 0;
  // Counts the calls in place of showing a real menu.
  help->PopupMenu = [&](TKxPopupMenu&) { ++popups; };
  help->HeaderAction()->Execute();
  EXPECT_EQ(popups, 1);
  // Configured: the values come back from the panel, F1 shows up.
  help->RunConfigureDialog = [](TUserHelpPropPanel& panel) {
    panel.FileCombo()->SetTextSilently("  #2 ");
    panel.AnchorEdit()->SetTextSilently("part3");
    return true;
  };
  // The help action becomes visible without a separate UpdateVisibility call, so Configure brings
  // the visibility up to date itself.
  help->Configure();
  EXPECT_EQ(help->FileName, "#2");
  EXPECT_EQ(help->Anchor, "part3");
  EXPECT_TRUE(help->HelpAction()->Visible());
  // Back in run mode, F1 and the header run the help.
  session->SetDesignMode(false);
  help->UpdateVisibility();
  EXPECT_TRUE(help->HeaderAction()->Visible());
  EXPECT_FALSE(help->ConfigureAction()->Visible());
  // Created only now because starting the help is the first step that needs the file to exist.
  MakeFile("help/index.htm");
  // The same action that opened the menu in editing mode now starts the help directly.
  help->HeaderAction()->Execute();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].back(), "file://" + WorkFolder() + "/help/index.htm#part3");
}

TEST_F(UserHelpTest, TheFormsReferenceIsSavedOnlyWithAFileNameAndTheAnchorOnlyWhenSet) {
  // Saves the settings, notes which keys were written and loads them into a second plugin to
  // compare. The keys are listed in the order of the loop, not in the order they were stored.
  auto saved = [](TUserHelpFormPlugin& help) {
    TObjMaker maker;
    TComponentSaver saver(&maker);
    help.SaveSettings(saver);
    std::vector<std::string> keys;
    for (std::string_view key : {kKeyHelpFileName, kKeyHelpAnchor, kKeyHelpBrowserMode})
      if (saver.ReadValue(key)) keys.emplace_back(key);
    TUserHelpFormPlugin back;
    // Set to true beforehand, so a saved false has to be really loaded to pass the comparison.
    back.BrowserMode = true;
    back.LoadSettings(saver);
    EXPECT_EQ(back.FileName, help.FileName);
    EXPECT_EQ(back.Anchor, help.Anchor);
    // Without a file name nothing is saved, so the mode has no stored value to come back from.
    if (!help.FileName.empty()) {
      EXPECT_EQ(back.BrowserMode, help.BrowserMode);
    }
    return keys;
  };
  TUserHelpFormPlugin help;
  EXPECT_EQ(saved(help), std::vector<std::string>{});
  help.FileName = "#1";
  // False is still written: the mode is saved whenever there is a file name, unlike the anchor,
  // which is left out while empty.
  help.BrowserMode = false;
  EXPECT_EQ(saved(help), (std::vector<std::string>{"FileName", "BrowserMode"}));
  help.Anchor = "a";
  EXPECT_EQ(saved(help), (std::vector<std::string>{"FileName", "Anchor", "BrowserMode"}));
}

}  // namespace
}  // namespace kx::testing
