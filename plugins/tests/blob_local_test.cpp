// Documents in the database in a local session: the client operations reach the same plugin's server
// half in-process, on the local engine's blob store, and keep their copies in its local blob store.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <algorithm>

#include "controls/file_open_dialog.h"
#include "controls/kx_action.h"
#include "foundation/tests/log_capture.h"
#include "engine/data_starter.h"
#include "engine/transaction_engine.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/main_form.h"
#include "storage/file_blob_store.h"

namespace kx::testing::blob_local_test {

std::string ReadAll(const std::string& cp1251Path) {
  std::ifstream in(platform::ToOsPath(cp1251Path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& cp1251Path, const std::string& bytes) {
  std::ofstream(platform::ToOsPath(cp1251Path), std::ios::binary | std::ios::trunc) << bytes;
}

class BlobLocalTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TBlobStorePlugin::StaticClass()});
  }
  TBlobStorePlugin* Start() {
    MakeInitializedApp();
    if (StartError(Designer()) != "") return nullptr;
    TBlobStorePlugin* plugin = Plugin<TBlobStorePlugin>();
    if (plugin)
      plugin->OpenFile = [this](const std::string& path) {
        opened.push_back(path);
        return true;
      };
    return plugin;
  }
  std::vector<std::string> opened;
};

TEST_F(BlobLocalTest, TheSameRoadInProcess) {
  TBlobStorePlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(FindBlobStorePlugin(), plugin);
  // The main action carries the class name and sits in the desktop's action list.
  ASSERT_NE(plugin->MainAction(), nullptr);
  EXPECT_EQ(plugin->MainAction()->Caption(), "TBlobStorePlugin");
  bool listed = false;
  TKxActionList& actions = app->GetActionList();
  for (int i = 0; i < actions.GetCount(); ++i) listed = listed || actions.GetAction(i) == plugin->MainAction();
  EXPECT_TRUE(listed);

  TTransactionEngine* engine = GetTransactionEngine();
  ASSERT_TRUE(engine && engine->BlobStore && engine->LocalBlobStore);
  const int32_t me = static_cast<int32_t>(ServerSession()->GetUserIDO());
  EXPECT_EQ(plugin->GetCurrentUser(), me);

  WriteAll(tmp.File("notes.txt"), "v1");
  const uint32_t id = plugin->CreateFromFile(tmp.File("notes.txt"));
  ASSERT_NE(id, 0u);
  const std::string root = static_cast<TKxFileLocalBlobStore&>(*engine->LocalBlobStore).RootFolder();
  plugin->OpenDocument(id, kBlobModeView, 0);
  const std::string shared = root + "/" + Pad10(0) + "/" + Pad10(id) + "/notes.txt";
  ASSERT_EQ(opened, std::vector<std::string>{shared});
  EXPECT_EQ(platform::FileReadOnly(platform::ToOsPath(shared)), 1);
  const std::string mine = plugin->FetchVersion(id, 0, kBlobModeModify);
  EXPECT_EQ(mine, root + "/" + Pad10(static_cast<uint32_t>(me)) + "/" + Pad10(id) + "/notes.txt");
  EXPECT_EQ(platform::FileReadOnly(platform::ToOsPath(mine)), 0);
  WriteAll(mine, "v1 edited");
  EXPECT_EQ(ReadAll(plugin->FetchVersion(id, 0, kBlobModeModify)), "v1 edited");

  // The card of the holder, then an apply; applying equal content ends the check-out without a version.
  auto* card = new TBlobInfoDialog(nullptr);
  card->SetDocument(plugin, id);
  card->Refresh();
  EXPECT_EQ(card->StatusText().rfind(std::string("Можно модифицировать. Объект взят "_cp), 0), 0u);
  EXPECT_EQ(card->NameEdit()->Text().Text(), "notes.txt") << "the name edit shows the document's name";
  EXPECT_FALSE(card->TakeShown());
  EXPECT_TRUE(card->ApplyAction()->Enabled());
  card->ApplyChanges();
  EXPECT_EQ(card->StatusText(), std::string(kBlobStatusFree));
  EXPECT_FALSE(card->ApplyAction()->Enabled());
  EXPECT_EQ(card->History()->Items().Count(), 2);
  card->Modify();
  card->ApplyChanges();
  EXPECT_EQ(card->History()->Items().Count(), 2);
  // Rolling back to version 1 (after the question) adds version 3; to the version equal to the last, nothing.
  BlobQuestionHook() = [](std::string_view, std::string_view) { return true; };
  card->History()->SelectItem(card->History()->Items().GetItem(0));
  card->RollbackToSelected();
  EXPECT_EQ(card->History()->Items().Count(), 3);
  EXPECT_EQ(card->History()->GetSelectedItem(), card->History()->Items().GetItem(0));
  card->History()->SelectItem(card->History()->Items().GetItem(2));
  card->RollbackToSelected();
  EXPECT_EQ(card->History()->Items().Count(), 3);
  BlobQuestionHook() = nullptr;
  card->Free();

  // A document without a name is kept locally under its id.
  engine->BlobStore->GetBlob(id)->SetCaption("");
  const std::string unnamed = plugin->FetchVersion(id, 0, kBlobModeView);
  EXPECT_EQ(unnamed, root + "/" + Pad10(0) + "/" + Pad10(id) + "/" + std::to_string(id) + ".txt");
  EXPECT_EQ(ReadAll(unnamed), "v1");
}

// The cached user id is asked again at the next session start.
TEST_F(BlobLocalTest, TheCardsStatusLineGrowsWithTheScreensScale) {
  auto* card = new TBlobInfoDialog(nullptr);
  TKxImagePanel* status = card->StatusLabel();
  ASSERT_NE(status, nullptr);
  const int ppi = status->Font().PixelsPerInch();
  card->ScaleBy(2, 1);
  // The text draws in the label's own font: bold, 12 points, green, at twice the resolution.
  EXPECT_EQ(status->Text().Font(), &status->Font());
  EXPECT_EQ(status->Font().PixelsPerInch(), 2 * ppi);
  EXPECT_EQ(status->Font().Size(), 12);
  EXPECT_TRUE(status->Font().Style() & platform::fsBold);
  EXPECT_EQ(status->Font().Color(), platform::clGreen);
  card->Free();
}

TEST_F(BlobLocalTest, TheUserIsCachedUntilTheNextSession) {
  TBlobStorePlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  const int32_t designer = plugin->GetCurrentUser();
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  const int32_t user = plugin->GetCurrentUser();
  EXPECT_NE(user, 0);
  EXPECT_NE(user, designer);
  EXPECT_EQ(user, static_cast<int32_t>(ServerSession()->GetUserIDO()));
}

// Adding from the file dialog: cancelled adds nothing; a chosen file becomes a document, logged.
TEST_F(BlobLocalTest, AddFromFileAsksForTheFileAndLogsTheNewDocument) {
  TBlobStorePlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  WriteAll(tmp.File("offer.txt"), "offer");
  std::string answer;
  FileDialogHook() = [&answer](TFileDialogOptions& options, std::string& path) {
    EXPECT_TRUE(options.Filter.empty());
    path = answer;
    return !answer.empty();
  };
  uint32_t id = 77;
  EXPECT_FALSE(plugin->AddFromFile(&id));
  EXPECT_EQ(id, 77u);
  EXPECT_TRUE(plugin->ListAll().empty());
  answer = tmp.File("offer.txt");
  TLogCapture log;
  ASSERT_TRUE(plugin->AddFromFile(&id));
  FileDialogHook() = nullptr;
  EXPECT_EQ(plugin->ListAll(), std::vector<uint32_t>{id});
  TBlobInfo info;
  ASSERT_TRUE(plugin->GetInfo(id, info, true));
  EXPECT_EQ(info.Name, "offer.txt");
  const std::string line = std::string(kBlobChannel) + ": " + ToUtf8(std::string(kBlobCreatedLog)) + std::to_string(id) +
                           ToUtf8(std::string(kBlobCreatedLog2)) + ToUtf8(answer);
  const std::vector<std::string> lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

}  // namespace kx::testing::blob_local_test
