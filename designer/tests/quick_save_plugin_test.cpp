// Quick save in a local session: Ctrl+S is on the main toolbar and enabled for a designer only; the
// session saves, and the local metadata, the scenario store and the registry store are copied into
// "QuickSave/<name>" with their relative paths. An earlier save is replaced only after Yes; names that
// would point at "QuickSave" itself or above it are refused before anything is deleted; a file that cannot
// be copied is named, a missing one skipped; the last name is offered again after a restart.
#include "designer/quick_save_plugin.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "controls/kx_action.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "platform/ui/actions.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// Counts the session's save requests.
class TQSStoreListener : public TCoreComponent {
  KX_CLASS(TQSStoreListener, TCoreComponent)
 public:
  explicit TQSStoreListener(TClientSession* session) : TCoreComponent(nullptr) {
    Connections()->Connect(session->OnStore(), SignalMethod<&TQSStoreListener::Stored>(this));
  }
  void Stored(platform::TComponent*, void*) { ++Stores; }
  int Stores = 0;
};

class QuickSavePluginTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TQuickSavePlugin::StaticClass()});
  }
  TQuickSavePlugin* Plugin() {
    auto* plugin = dynamic_cast<TQuickSavePlugin*>(app->FindPlugin(TQuickSavePlugin::StaticClass()));
    if (plugin) {
      plugin->AskName = [this](std::string_view caption, std::string_view offered, std::string& result) {
        asked.push_back(std::string(caption) + "|" + std::string(offered));
        if (!answerName) return false;
        result = *answerName;
        return true;
      };
      plugin->AskOverwrite = [this](std::string_view caption, std::string_view text) {
        asked.push_back(std::string(caption) + "|" + std::string(text));
        return overwrite;
      };
      plugin->Notify = [this](std::string_view text) { notices.emplace_back(text); };
    }
    return plugin;
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }
  fs::path SaveFolder(const std::string& utf8Name) const { return tmp.Path() / "QuickSave" / fs::u8path(utf8Name); }
  static void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "mark"; }

  std::vector<std::string> asked, notices;
  std::optional<std::string> answerName;
  bool overwrite = false;
};

TEST_F(QuickSavePluginTest, CtrlSSavesTheThreeFilesUnderTheNameWithTheirRelativePaths) {
  MakeInitializedApp();
  TQuickSavePlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->Caption, std::string("Быстрое сохранение"_cp));
  EXPECT_EQ(plugin->Group, std::string("Системные"_cp));
  EXPECT_EQ(plugin->ImageName, "filesave");
  TKxAction* action = plugin->SaveAction();
  EXPECT_EQ(action->Caption(), std::string("Быстрое сохранение"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('S', ssCtrl));
  EXPECT_EQ(action->ImageName(), "filesave");
  EXPECT_FALSE(action->Enabled()) << "no session yet";

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  TClientSession* session = ClientSession();
  ASSERT_NE(session, nullptr);
  auto* listener = new TQSStoreListener(session);
  // The scenario store stands for whatever the installation keeps: give it content if the session made none.
  if (!fs::exists(tmp.Path() / "Scenario.stg")) Touch(tmp.Path() / "Scenario.stg");
  // The designer's session works on the designer's forms: they are what the save is for.
  ASSERT_TRUE(fs::exists(tmp.Path() / "ScenarioDesigner.stg")) << "a designer session keeps its own forms file";
  answerName = "a:b";
  action->Execute();
  EXPECT_EQ(asked, std::vector<std::string>({std::string("Сохранение сценария|"_cp)})) << "no name stored yet";
  EXPECT_EQ(listener->Stores, 1) << "the session saves its forms and settings first";
  listener->Free();
  const fs::path folder = SaveFolder("a_b");
  for (const char* file : {"meta/MetaLocal.xml", "ScenarioDesigner.stg", "Scenario.stg", "kx.kxr"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    EXPECT_EQ(fs::file_size(folder / file), fs::file_size(tmp.Path() / file)) << file;
  }
  EXPECT_TRUE(notices.empty()) << (notices.empty() ? "" : notices[0]);
  EXPECT_EQ(TQuickSavePlugin::StoredName(), "a:b");
}

TEST_F(QuickSavePluginTest, SavingTwiceUnderOneNameAsksAndNoLeavesTheEarlierSave) {
  MakeInitializedApp();
  TQuickSavePlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  ASSERT_TRUE(plugin->SaveAs("Проба"_cp));
  EXPECT_TRUE(asked.empty()) << "nothing to replace the first time";
  const fs::path folder = SaveFolder("Проба");
  Touch(folder / "earlier.txt");

  overwrite = false;
  EXPECT_FALSE(plugin->SaveAs("Проба"_cp));
  ASSERT_EQ(asked.size(), 1u);
  const std::string expected = std::string("Перезапись|Запись \""_cp) + JoinPath(platform::WorkingFolder(), "QuickSave/Проба"_cp) +
                               std::string("\" существует.\rПерезаписать ?"_cp);
  EXPECT_EQ(asked[0], expected);
  EXPECT_TRUE(fs::exists(folder / "earlier.txt")) << "No leaves the earlier save untouched";

  overwrite = true;
  EXPECT_TRUE(plugin->SaveAs("Проба"_cp));
  EXPECT_FALSE(fs::exists(folder / "earlier.txt")) << "Yes replaces the whole folder";
  EXPECT_TRUE(fs::is_regular_file(folder / "kx.kxr"));
}

TEST_F(QuickSavePluginTest, NamesPointingAtTheSaveRootOrAboveAreRefusedBeforeAnythingIsDeleted) {
  MakeInitializedApp();
  TQuickSavePlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  ASSERT_TRUE(plugin->SaveAs("kept"));
  Touch(tmp.Path() / "QuickSave" / "other.txt");
  overwrite = true;  // were it asked, the answer would delete
  for (std::string name : {"", ".", "..", " . ", "...", "  "}) {
    notices.clear();
    EXPECT_FALSE(plugin->SaveAs(name)) << "[" << name << "]";
    ASSERT_EQ(notices.size(), 1u) << "[" << name << "]";
    EXPECT_NE(notices[0].find(name), std::string::npos);
  }
  EXPECT_TRUE(asked.empty()) << "never asked to overwrite";
  EXPECT_TRUE(fs::exists(tmp.Path() / "QuickSave" / "other.txt"));
  EXPECT_TRUE(fs::is_regular_file(SaveFolder("kept") / "kx.kxr"));
  EXPECT_TRUE(fs::is_regular_file(tmp.Path() / "kx.kxr"));
  EXPECT_EQ(TQuickSavePlugin::StoredName(), "kept") << "a refused name is not remembered";
  // Replaced characters alone still make a name.
  EXPECT_TRUE(plugin->SaveAs("::"));
  EXPECT_TRUE(fs::is_directory(SaveFolder("__")));
}

TEST_F(QuickSavePluginTest, AFileThatCannotBeCopiedIsNamedAndAMissingOneSkipped) {
  MakeInitializedApp();
  TQuickSavePlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  fs::remove(tmp.Path() / "Scenario.stg");
  // A named pipe exists but is no file to copy.
  const fs::path meta = tmp.Path() / "meta" / "MetaLocal.xml";
  const fs::path kept = tmp.Path() / "meta" / "MetaLocal.keep";
  fs::rename(meta, kept);
  ASSERT_EQ(::mkfifo(meta.c_str(), 0600), 0);
  const bool saved = plugin->SaveAs("x");
  fs::remove(meta);
  fs::rename(kept, meta);
  EXPECT_TRUE(saved);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Не удалось скопировать файлы: meta/MetaLocal.xml"_cp);
  EXPECT_TRUE(fs::is_regular_file(SaveFolder("x") / "kx.kxr")) << "the other files are copied";
  EXPECT_FALSE(fs::exists(SaveFolder("x") / "Scenario.stg"));
}

TEST_F(QuickSavePluginTest, TheLastNameIsOfferedAgainAfterARestart) {
  MakeInitializedApp();
  ASSERT_NE(Plugin(), nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  answerName = "Проба"_cp;
  Plugin()->SaveAction()->Execute();
  ASSERT_TRUE(fs::is_directory(SaveFolder("Проба")));
  // The registry store is read from its file again: what is offered comes from the disk.
  app->StopSession();
  CloseRegistryStore();
  ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));

  ASSERT_NE(Plugin(), nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  asked.clear();
  answerName.reset();  // Cancel: nothing saved
  Plugin()->SaveAction()->Execute();
  EXPECT_EQ(asked, std::vector<std::string>({std::string("Сохранение сценария|Проба"_cp)}));
}

TEST_F(QuickSavePluginTest, ForAUserWhoIsNoDesignerCtrlSDoesNothing) {
  MakeInitializedApp();
  ASSERT_NE(Plugin(), nullptr);
  ASSERT_EQ(StartError(Designer()), "");
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  TQuickSavePlugin* plugin = Plugin();
  EXPECT_FALSE(plugin->SaveAction()->Enabled());
  answerName = "u";
  plugin->SaveAction()->Execute();  // what Ctrl+S runs: a disabled action does nothing
  plugin->Execute();                // nor does the command reached another way
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(fs::exists(tmp.Path() / "QuickSave"));
}

}  // namespace
}  // namespace kx::testing
