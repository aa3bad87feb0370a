// The data import plugin in a local session: its action (Ctrl+Alt+I, for designers only) and its
// endpoint "DP_DataImport", which the client half calls through the session's in-process transport and
// the plugin serves as the user of the in-process server session.
#include "plugins/data_import_plugin.h"

#include <gtest/gtest.h>

#include "controls/kx_action.h"
#include "engine/engine_actions.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "foundation/obj_container.h"
#include "platform/byte_order.h"
#include "platform/ui/actions.h"
#include "platform/ui/messages.h"
#include "plugins/import_dialog.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/tests/session_fixture.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

class DataImportPluginTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TDataImportPlugin::StaticClass()});
  }
  TDataImportPlugin* Plugin() const {
    return dynamic_cast<TDataImportPlugin*>(app->FindPlugin(TDataImportPlugin::StaticClass()));
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }

  // A stored transaction that makes a person named as given.
  PCell NewPersonRecord(const std::string& name) const {
    std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 0);
    TActionCreateNewObject create;
    create.IDT = declaration.Person->IDT;
    record->AddAction(*record->List1, create, 0);
    TActionSetAtomValue set;
    set.SetPath(kSessUsersNameIda, 0);
    TAtomString text(name);
    set.SetBytes(TAtomValue::GetDataPtr(&text), TAtomValue::GetDataSize(&text));
    record->AddAction(*record->List1, set, 0);
    return CompactObjectCopy(record->Container());
  }
  // The user the object's header names as its last writer.
  static uint32_t Writer(uint32_t ido) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    const uint32_t user = object && object->GetHeader() ? DecodeFixed32(object->GetHeader() + 12) : 0;
    engine.EndRead();
    return user;
  }
};

TEST_F(DataImportPluginTest, ADesignerGetsTheActionAndTheEndpointServesAsTheSessionsUser) {
  MakeInitializedApp();
  TDataImportPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  TKxAction* action = plugin->ImportAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Caption(), std::string("Импорт данных"_cp));
  EXPECT_EQ(action->Hint(), std::string("Импорт данных"_cp));
  EXPECT_EQ(action->ImageName(), "base::::down2");
  EXPECT_EQ(action->Category(), std::string("Системные"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('I', ssCtrl | ssAlt));
  EXPECT_FALSE(action->Enabled()) << "no session yet";
  EXPECT_TRUE(Endpoint(kDataImportEndpoint));

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  // The action opens the import dialog modally on the desktop; a timer of the modal run closes it.
  bool shown = false;
  int ticks = 0;
  backend->SetAutoAdvance(true);
  const uint32_t timer = platform::Application->AddTimer(10, [&] {
    platform::TWinControl* desktop = app->GetDesktop();
    for (int i = 0; desktop && i < desktop->ControlCount(); ++i)
      if (auto* dialog = dynamic_cast<TKxImportDataDialog*>(desktop->Controls(i))) {
        shown = shown || (platform::Application->ModalLevel() > 0 && dialog->GetCaption()->Text().find("Импорт данных"_cp) != std::string::npos);
        dialog->SetModalResult(mrCancel);
      }
    if (++ticks == 500) ADD_FAILURE() << "no import dialog shows";
  });
  action->Execute();
  platform::Application->RemoveTimer(timer);
  EXPECT_TRUE(shown);
  ASSERT_NE(plugin->Server(), nullptr);
  const uint32_t designer = ServerSession()->GetUserIDO();
  ASSERT_NE(designer, 0u);
  EXPECT_EQ(plugin->Server()->FindByKey(declaration.Person->IDT, kSessUsersNameIda, 0, "designer"), designer);
  EXPECT_EQ(plugin->Server()->FindByKey(declaration.Person->IDT, kSessUsersNameIda, 0, "Designer"), 0u);
  const TImportApplyReply reply = plugin->Server()->ApplyRow(NewPersonRecord("imported"));
  ASSERT_NE(reply.IDO, 0u) << reply.Error;
  EXPECT_EQ(Writer(reply.IDO), designer) << "the modify session is the requesting user's";
  app->StopSession();
  EXPECT_FALSE(action->Enabled());
}

// The server half answers any caller: a session whose user is no designer is refused there too, and
// nothing is applied.
TEST_F(DataImportPluginTest, AUserWhoIsNoDesignerIsRefusedByTheServerHalf) {
  MakeInitializedApp();
  TDataImportPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(StartError(Designer()), "");  // writes the metadata a user's session needs
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(plugin->ImportAction()->Enabled());
  std::string refused;
  try {
    plugin->Server()->FindByKey(declaration.Person->IDT, kSessUsersNameIda, 0, "designer");
  } catch (const std::exception& e) {
    refused = e.what();
  }
  EXPECT_EQ(refused, std::string(kImportNotDesigner));
  const TImportApplyReply reply = plugin->Server()->ApplyRow(NewPersonRecord("imported"));
  EXPECT_EQ(reply.IDO, 0u);
  EXPECT_EQ(reply.Error, std::string(kImportNotDesigner));
}

}  // namespace
}  // namespace kx::testing
