// The data export plugin in a local session: its action (for designers only), its endpoint
// "DP_ExportPlugin" on both sides, command 1 served in-process as the user of the session, and the
// messages of the server half handled in order during the call, so that the dialog writes the tables.
#include "plugins/data_export_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/kx_action.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/ui/messages.h"
#include "plugins/export_dialog.h"
#include "plugins/table_drivers.h"
#include "scenario/app_message_hook.h"
#include "scenario/client_session.h"
#include "scenario/core_transport.h"
#include "scenario/main_form.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

class DataExportPluginTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    InitTableDriverUnit();
    PluginClasses().RegisterClasses({&TAppExportPlugin::StaticClass()});
  }
  void TearDown() override {
    if (dialog) dialog->Free();
    dialog = nullptr;
    SessionFixture::TearDown();
    DoneTableDriverUnit();
  }
  TAppExportPlugin* Plugin() const {
    return dynamic_cast<TAppExportPlugin*>(app->FindPlugin(TAppExportPlugin::StaticClass()));
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }
  // A dialog the plugin's messages go to, exporting the persons' names as a text table.
  void OpenDialog(TAppExportPlugin& plugin) {
    dialog = new TKxExportDataDialog(app->GetDesktop());
    plugin.SetDialog(dialog);
    dialog->ExportCall = [&plugin](const TExportDataScheme& task) { plugin.CallExport(task); };
    TEDSClass* persons = dialog->Task().Class(dialog->Task().AddClass(TOMTypeAddr(declaration.Person->IDT), "persons"));
    persons->AddAttr(TOMAttrAddr(declaration.Person->IDT, kSessUsersNameIda, 0), "Name");
  }

  TKxExportDataDialog* dialog = nullptr;
};

TEST_F(DataExportPluginTest, ADesignerExportsThroughTheInProcessServerHalf) {
  MakeInitializedApp();
  TAppExportPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  TKxAction* action = plugin->ExportAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Caption(), std::string("Экспорт данных"_cp));
  EXPECT_EQ(action->Hint(), std::string("Экспорт данных"_cp));
  EXPECT_EQ(action->ImageName(), "base::::up2");
  EXPECT_EQ(action->Category(), std::string("Системные"_cp));
  EXPECT_EQ(action->ShortCut(), 0);
  EXPECT_FALSE(action->Enabled()) << "no session yet";
  EXPECT_TRUE(Endpoint(kDataExportEndpoint));

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  // The action opens the dialog modally on the desktop.
  bool shown = false;
  plugin->ModalHook = [&](TKxExportDataDialog& d) {
    shown = plugin->Dialog() == &d && d.GetCaption()->Text().find("Экспорт данных"_cp) != std::string::npos;
  };
  action->Execute();
  EXPECT_TRUE(shown);
  EXPECT_EQ(plugin->Dialog(), nullptr) << "freed and forgotten";
  plugin->ModalHook = nullptr;

  OpenDialog(*plugin);
  // The dialog is in this process: the class start and the rows are handed to it as the server half makes
  // them, not one packet goes through the message queue (posted, every row would wait there until the
  // server half ends).
  platform::Application->ProcessMessages();  // what the session's start posted
  int packets = 0;
  TAppMessageHook counter([&](platform::TMsg& msg) {
    packets += msg.message == WM_KX_CORE_TRANSPORT;
    return false;
  });
  dialog->RunExport();
  EXPECT_EQ(packets, 0);
  const std::string file = tmp.File("persons.txt");
  TTextTableDriver table;
  table.SetMode(kTableModeRead);
  table.SetFileName(file);
  ASSERT_EQ(table.ColumnCount(), 1);
  EXPECT_EQ(table.Column(0).Name, "Name");
  std::vector<std::string> names;
  for (int32_t r = 0; r < table.RowCount(); ++r) {
    table.GoToRow(r);
    names.push_back(ReadStrCell(table.GetCell(0)));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"designer", "user"}));
  EXPECT_EQ(dialog->Progress()->Position(), 1);
  app->StopSession();
  EXPECT_FALSE(action->Enabled());
}

// The server half answers any caller: a user who is no designer is refused there, and nothing is written.
TEST_F(DataExportPluginTest, AUserWhoIsNoDesignerIsRefusedByTheServerHalf) {
  MakeInitializedApp();
  TAppExportPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(StartError(Designer()), "");  // writes the metadata a user's session needs
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(plugin->ExportAction()->Enabled());
  OpenDialog(*plugin);
  std::string refused;
  try {
    dialog->RunExport();
  } catch (const std::exception& e) {
    refused = e.what();
  }
  EXPECT_EQ(refused, std::string(kExportNotDesigner));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "persons.txt"));
  EXPECT_TRUE(dialog->Action(eaStart)->Enabled());
}

// The row record made in one block has the bytes of the record built cell by cell and compacted.
TEST(ExportRowRecord, IsTheCompactFormOfTheRecordBuiltCellByCell) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"a"}, {std::string("Молоко"_cp), "57.5", "", std::string("Северный склад"_cp)}, {std::string(700, 'x'), "y"}};
  for (const auto& texts : cases) {
    SCOPED_TRACE(texts.size());
    TObjMaker built;
    for (size_t k = 0; k < texts.size(); ++k) built.SetCell(static_cast<uint32_t>(k + 1), MakeStrCell(texts[k]));
    TObjectPtr expected(CompactObjectCopy(built.Object()));
    TObjectPtr made(MakeTextRowRecord(texts));
    ASSERT_EQ(GetCellSize(made.get()), GetCellSize(expected.get()));
    EXPECT_EQ(std::memcmp(made.get(), expected.get(), GetCellSize(made.get())), 0);
    EXPECT_NO_THROW(CheckObjectBlock(made.get(), GetCellSize(made.get())));
  }
  EXPECT_THROW(TObjectPtr(MakeTextRowRecord(std::vector<std::string>{std::string(kMaxCellSize, 'x')})), EKxException);
}

// An unknown command is logged under "DP_Export" and answered with nothing.
TEST_F(DataExportPluginTest, AnUnknownCommandIsLogged) {
  MakeInitializedApp();
  TAppExportPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  TLogCapture log;
  TObjMaker request;
  plugin->HandleExportMessage(7, request, nullptr);
  const std::vector<std::string> lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DP_Export: получена неизвестная команда"), lines.end());
}

}  // namespace
}  // namespace kx::testing
