// Documents in the database through the loopback application server (tools/kxtestserver --dir): two
// users, each in a server session of its own and with local copies of its own, share the server's blob
// store through "TBlobStorePlugin".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/skins.h"
#include "foundation/registry.h"
#include "values/kx_image.h"
#include "engine/engine_library.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/startup.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "storage/file_blob_store.h"

namespace kx::blob_network_test {

namespace fs = std::filesystem;

// Runs two logged-in clients against one test server and checks that what one does to a document
// (check out, apply, take over, rename, release) shows up for the other. The fixture starts the
// server first, because each TBlobUser connects and logs in within its constructor, and drops both
// users before stopping it. Each user has its own application, transport, plugin and local folder,
// so the two share only what the server stores. The tests compare plugin results, local files and
// the texts of the dialogs.
std::string ReadAll(const std::string& cp1251Path) {
  std::ifstream in(platform::ToOsPath(cp1251Path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the path can go to the plugin at once. Truncation leaves no tail of longer, earlier
// content.
void WriteAll(const std::string& cp1251Path, const std::string& bytes) {
  std::ofstream(platform::ToOsPath(cp1251Path), std::ios::binary | std::ios::trunc) << bytes;
}

// Plugin and dialog texts arrive in CP1251, while plain literals here are compared as UTF-8; both
// sides of a comparison must be converted.
std::string Utf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(std::string(cp1251)); }

// Returns the exception's message, or "no error" when the call succeeds, so that a missing refusal
// fails the comparison with a readable text.
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return Utf8(e.what());
  }
  return "no error";
}

// One user at one computer: a connection logged in to the server, the plugin and local copies.
struct TBlobUser {
  // The order matters: the transport is attached and connected before the login, and the id from
  // the login reply is an argument of the session start. The plugin is created last, over a
  // working session, and gets only a local store.
  TBlobUser(const std::string& address, const std::string& name, const std::string& password, const std::string& folder)
      : local(folder) {
    local.Start();
    auto* transport = new TClientCoreTransport(nullptr);
    app.SetTransport(transport);
    transport->Connect(address);
    transport->Call(kLoginEndpoint, kLoginAuthorize,
                    {TMakerValue(name), TMakerValue(password), TMakerValue(int32_t(kBuildStamp))});
    ido = transport->GetReply().GetInt(1);
    transport->Call(kLoginEndpoint, kLoginStartSession,
                    {TMakerValue(name), TMakerValue(std::string("-")), TMakerValue(int32_t{2}), TMakerValue(ido)});
    plugin = static_cast<TBlobStorePlugin*>(TCustomPlugin::CreateForApplication(TBlobStorePlugin::StaticClass(), &app));
    plugin->SetStores(nullptr, &local);
    // Records the path instead of opening the file. The lambda keeps `this`, so the object must
    // stay at its address; the fixture holds it by unique_ptr.
    plugin->OpenFile = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
  }
  // The plugin goes first, since it was created for `app` and holds a pointer to `local`; both
  // members are still alive here.
  ~TBlobUser() {
    plugin->Free();
    app.SetTransport(nullptr);
    local.Stop();
  }
  // Expected path of a local copy. Owner 0 gives the shared area for viewing, a user's id that
  // user's own area for modifying.
  std::string Area(uint32_t id, int32_t owner, const std::string& name) const {
    return local.RootFolder() + "/" + Pad10(static_cast<uint32_t>(owner)) + "/" + Pad10(id) + "/" + name;
  }

  TKxFileLocalBlobStore local;
  TCustomApplication app{nullptr};
  TBlobStorePlugin* plugin = nullptr;
  int32_t ido = 0;
  std::vector<std::string> opened;
};

class BlobNetworkTest : public test::BuiltApplicationTest {
 protected:
  // A failed ASSERT leaves this method early but TearDown still runs, so TearDown must cope with
  // users and a server that were not created.
  void SetUp() override {
    RegisterEngineLibrary(startup);
    platform::InitHeadlessApplication(200, 200);
    ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
    InitSkins();
    InitImageUnit();
    server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", Folder().string()});
    ASSERT_TRUE(server->Started());
    designer = std::make_unique<TBlobUser>(server->Address(), "designer", "830517", tmp.File("designer"));
    clerk = std::make_unique<TBlobUser>(server->Address(), "clerk", "clerk-pass", tmp.File("clerk"));
    ASSERT_NE(designer->ido, 0);
    ASSERT_NE(clerk->ido, 0);
    // Answers yes to every question and keeps it as "caption|text" for the tests to compare.
    BlobQuestionHook() = [this](std::string_view caption, std::string_view text) {
      questions.push_back(Utf8(caption) + "|" + Utf8(text));
      return true;
    };
  }
  // The hook captures the fixture, so it is cleared first. The users disconnect before the server
  // is asked to stop, and its result must be 0.
  void TearDown() override {
    BlobQuestionHook() = nullptr;
    designer.reset();
    clerk.reset();
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    DoneImageUnit();
    platform::DestroyApplication();
    DoneSkins();
    CloseRegistryStore();
  }
  // The source file lies outside both users' local folders; its file name becomes the document's
  // name.
  uint32_t NewDocument(TBlobUser& user, const std::string& name, const std::string& bytes) {
    WriteAll(tmp.File(name), bytes);
    return user.plugin->CreateFromFile(tmp.File(name));
  }
  // Reads the card as the given user would see it. Whatever is needed must be copied before Free,
  // hence the optional output for the take button.
  std::string Status(TBlobUser& user, uint32_t id, bool* takeShown = nullptr) {
    auto* card = new TBlobInfoDialog(nullptr);
    card->SetDocument(user.plugin, id);
    card->Refresh();
    const std::string status = Utf8(card->StatusText());
    if (takeShown) *takeShown = card->TakeShown();
    card->Free();
    return status;
  }

  TStartup startup;
  testing::TempFolder tmp;
  std::unique_ptr<test::TTestServer> server;
  std::unique_ptr<TBlobUser> designer, clerk;
  std::vector<std::string> questions;
};

TEST_F(BlobNetworkTest, TwoUsersOpenModifyApplyAndTakeOver) {
  const uint32_t id = NewDocument(*designer, "plan.txt", "v1");
  ASSERT_NE(id, 0u);
  TBlobInfo info;
  ASSERT_TRUE(clerk->plugin->GetInfo(id, info, true));
  EXPECT_EQ(info.Name, "plan.txt");
  EXPECT_EQ(info.LastUser, designer->ido);
  EXPECT_EQ(info.LastUserName, "designer");
  EXPECT_EQ(info.VersionCount, 1);
  EXPECT_EQ(clerk->plugin->GetCurrentUser(), clerk->ido);

  // Viewing: the shared area, read-only.
  const std::string viewed = clerk->plugin->FetchVersion(id, 0, kBlobModeView);
  EXPECT_EQ(viewed, clerk->Area(id, 0, "plan.txt"));
  EXPECT_EQ(ReadAll(viewed), "v1");
  EXPECT_EQ(platform::FileReadOnly(platform::ToOsPath(viewed)), 1);
  // Modifying: the user's own area, writable.
  const std::string mine = designer->plugin->FetchVersion(id, 0, kBlobModeModify);
  EXPECT_EQ(mine, designer->Area(id, designer->ido, "plan.txt"));
  EXPECT_EQ(platform::FileReadOnly(platform::ToOsPath(mine)), 0);
  // rfind with position 0 tests for a prefix; the rest of the status line is left open.
  EXPECT_EQ(Status(*designer, id).rfind(Utf8("Можно модифицировать. Объект взят "_cp), 0), 0u);
  bool takeShown = false;
  const std::string other = Status(*clerk, id, &takeShown);
  EXPECT_EQ(other.rfind("Модифицируется пользователем: designer ", 0), 0u) << other;
  EXPECT_TRUE(takeShown);

  // The other user is refused, and an old or missing version is refused to everybody.
  EXPECT_EQ(ErrorOf([&] { clerk->plugin->FetchVersion(id, 0, kBlobModeModify); }), Utf8(kBlobHeldByOther));
  // Only version 1 exists at this point, so 5 cannot be found.
  EXPECT_EQ(ErrorOf([&] { clerk->plugin->FetchVersion(id, 5, kBlobModeView); }), Utf8(kBlobVersionNotFound));

  // A second opening keeps unsaved edits; a missing local file is written again.
  WriteAll(mine, "v2 draft");
  EXPECT_EQ(ReadAll(designer->plugin->FetchVersion(id, 0, kBlobModeModify)), "v2 draft");
  // With the file gone the next fetch brings "v1" from the server, which shows that the draft had
  // stayed on the client.
  fs::remove(platform::ToOsPath(mine));
  EXPECT_EQ(ReadAll(designer->plugin->FetchVersion(id, 0, kBlobModeModify)), "v1");
  WriteAll(mine, "v2");
  // Needs only the id, as the plugin finds the user's own copy itself. Storing "v2" adds version 2
  // and ends the check-out, so HolderId drops to 0.
  designer->plugin->StoreLocalCopy(id);
  ASSERT_TRUE(clerk->plugin->GetInfo(id, info, true));
  EXPECT_EQ(info.VersionCount, 2);
  EXPECT_EQ(info.HolderId, 0);
  EXPECT_EQ(Status(*clerk, id), Utf8(kBlobStatusFree));
  // Version 1 is old now that 2 exists. Version 0 stands for the latest, so the same request with
  // 0 is accepted below.
  EXPECT_EQ(ErrorOf([&] { clerk->plugin->FetchVersion(id, 1, kBlobModeModify); }), Utf8(kBlobOldVersionForWrite));

  // The clerk takes the document over from the designer (after the question): the designer's later
  // apply is refused with the server's text, and the edits stay in the local copy.
  designer->plugin->OpenDocument(id, kBlobModeModify, 0);
  // One entry only: the earlier FetchVersion calls wrote local copies without opening them.
  EXPECT_EQ(designer->opened, std::vector<std::string>{mine});
  WriteAll(mine, "v3 by designer");
  auto* card = new TBlobInfoDialog(nullptr);
  card->SetDocument(clerk->plugin, id);
  card->Refresh();
  card->Take();
  card->Free();
  // Exactly one question has been asked in the whole test, the one from Take.
  EXPECT_EQ(questions, std::vector<std::string>{Utf8(kBlobTakeQuestionCaption) + "|" + Utf8(kBlobTakeQuestion)});
  const std::string failure = ErrorOf([&] { designer->plugin->StoreLocalCopy(id); });
  // The message is searched, not compared whole, because it carries both the server's text and the
  // path of the kept copy. The text is the one for a free document: Take ended the designer's hold
  // without checking the document out to the clerk, which is also why the clerk's Release is
  // refused below.
  EXPECT_NE(failure.find(Format(Utf8(kCheckInOfFreeBlob), {std::string("plan.txt")})), std::string::npos) << failure;
  EXPECT_NE(failure.find(Utf8(mine)), std::string::npos) << failure;
  EXPECT_EQ(ReadAll(mine), "v3 by designer");
  ASSERT_TRUE(clerk->plugin->GetInfo(id, info, true));
  EXPECT_EQ(info.VersionCount, 2);

  // Releasing a free document is refused by the store; the card of no document.
  EXPECT_EQ(ErrorOf([&] { clerk->plugin->Release(id); }), Format(Utf8(kCancelOfFreeBlob), {std::string("plan.txt")}));
  EXPECT_EQ(Status(*clerk, 0), Utf8(kBlobStatusNone));
}

TEST_F(BlobNetworkTest, ClientRefusalsAndTheCatalogue) {
  const int32_t before = designer->plugin->CallCount();
  TBlobInfo info;
  TBlobVersionInfo version;
  // The last argument chooses how a failure is reported: false returns false, true throws.
  EXPECT_FALSE(designer->plugin->GetInfo(0, info, false));
  EXPECT_EQ(ErrorOf([&] { designer->plugin->GetInfo(0, info, true); }), Utf8(kBlobNotGetInfo));
  EXPECT_FALSE(designer->plugin->GetVersionInfo(0, 1, version));
  // Version 0 is refused here, although FetchVersion accepts it as the latest.
  EXPECT_FALSE(designer->plugin->GetVersionInfo(1, 0, version));
  // A name of blanks alone counts as no name.
  EXPECT_EQ(ErrorOf([&] { designer->plugin->Rename(1, "   "); }), Utf8(kBlobNoName));
  EXPECT_EQ(ErrorOf([&] { designer->plugin->Rollback(1, 0); }), Utf8(kBlobNoParams));
  EXPECT_EQ(ErrorOf([&] { designer->plugin->CreateFromFile(tmp.File("missing.txt")); }), Utf8(kBlobNoFile));
  // Releasing id 0 returns quietly, where the calls above throw.
  designer->plugin->Release(0);
  EXPECT_EQ(designer->plugin->CallCount(), before);  // none of these reached the server
  // A file larger than a cell holds is not sent.
  const std::string big = tmp.File("big.bin");
  // One byte over the limit, the smallest size that must be refused. The cast comes first so that
  // the sum is computed in size_t.
  WriteAll(big, std::string(static_cast<size_t>(kBlobMaxContent) + 1, 'x'));
  EXPECT_EQ(ErrorOf([&] { designer->plugin->CreateFromFile(big); }), Utf8(kCellTooLarge));
  EXPECT_EQ(designer->plugin->CallCount(), before);

  // The catalogue numbers its rows; with the filter it lists what the chosen user holds.
  const uint32_t first = NewDocument(*designer, "a.txt", "a");
  const uint32_t second = NewDocument(*designer, "b.txt", "b");
  // The surrounding blanks are trimmed: the list below shows "renamed.txt".
  designer->plugin->Rename(second, "  renamed.txt ");
  clerk->plugin->FetchVersion(second, 0, kBlobModeModify);
  auto* list = new TBlobListDialog(nullptr);
  list->SetPlugin(designer->plugin);
  list->Refresh();
  ASSERT_GE(list->RowIds().size(), 2u);
  const auto rows = list->List()->Items().Count();
  EXPECT_EQ(rows, static_cast<int32_t>(list->RowIds().size()));
  list->HeldOnly()->SetChecked(true);
  // The filter takes effect at once: the rows are checked without another Refresh. Only `second`
  // remains, because the clerk holds it and nobody holds `first`.
  list->SetFilterUser(clerk->ido, "clerk");
  ASSERT_EQ(list->RowIds(), std::vector<uint32_t>{second});
  EXPECT_EQ(list->UserEdit()->Text().Text(), "clerk") << "the filter field shows the user";
  auto* row = static_cast<TKxTreeItem*>(list->List()->Items().GetItem(0));
  EXPECT_EQ(row->GetItemValue(0).Text().Text(), "1");  // the position, not the id
  // Guards the check above: were the id 1 too, a "1" in the first column would not tell position
  // from id. Creating `first` beforehand keeps them apart.
  EXPECT_NE(second, 1u);
  EXPECT_EQ(row->GetItemValue(1).Text().Text(), "renamed.txt");
  EXPECT_EQ(row->GetItemValue(3).Text().Text().rfind("clerk ", 0), 0u);
  // No row is selected yet, so there is nothing to view; selecting one enables the action.
  EXPECT_FALSE(list->ViewAction()->Enabled());
  list->List()->SelectItem(row);
  EXPECT_TRUE(list->ViewAction()->Enabled());
  EXPECT_EQ(list->SelectedId(), second);
  list->Free();
  (void)first;

  // The documents one user holds.
  auto* mine = new TUserBlobsObjectDialog(nullptr);
  // The designer's plugin asks about the clerk, so the dialog is not limited to the user who opens
  // it.
  mine->SetUser(designer->plugin, clerk->ido, "clerk");
  mine->Refresh();
  EXPECT_EQ(mine->RowIds(), std::vector<uint32_t>{second});
  EXPECT_EQ(Utf8(mine->CaptionText()), Utf8(kBlobUserCaptionFmt) + "clerk");
  mine->Free();
  clerk->plugin->Release(second);
}

}  // namespace kx::blob_network_test
