// The current-users plugin in a local session: its action for designers only, commands 1 and 2 served
// in-process, the session's user, and the user list with the document catalogue's filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "controls/data_edit.h"
#include "controls/check_box.h"
#include "foundation/format.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "plugins/users_plugin.h"
#include "scenario/main_form.h"
#include "scenario/server_session.h"
#include "scenario/transport.h"

namespace kx::testing::users_plugin_test {

std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class UsersPluginTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TBlobStorePlugin::StaticClass(), &TDPUsers::StaticClass()});
  }
  // Runs `run` while a timer answers the first TUserList shown in `in` (the desktop by default): `pick`
  // is given the dialog and returns its modal result.
  void WithUserList(const std::function<int32_t(TUserList&)>& pick, const std::function<void()>& run,
                    platform::TWinControl* in = nullptr) {
    backend->SetAutoAdvance(true);
    int ticks = 0;
    const uint32_t timer = platform::Application->AddTimer(10, [&] {
      platform::TWinControl* desktop = in ? in : app->GetDesktop();
      for (int i = 0; desktop && i < desktop->ControlCount(); ++i)
        if (auto* list = dynamic_cast<TUserList*>(desktop->Controls(i));
            list && platform::Application->ModalLevel() > 0 && list->ModalResult() == 0) {
          shown.push_back(list->GetCaption()->Text());
          list->SetModalResult(pick(*list));
        }
      if (++ticks == 500) ADD_FAILURE() << "no user list shows";
    });
    run();
    platform::Application->RemoveTimer(timer);
  }
  std::vector<std::string> shown;
};

TEST_F(UsersPluginTest, TheActionIsADesignersOnly) {
  MakeInitializedApp();
  auto* users = Plugin<TDPUsers>();
  ASSERT_NE(users, nullptr);
  TKxAction* action = users->MainAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Caption(), std::string(kUsersCaption));
  EXPECT_EQ(action->Hint(), std::string(kUsersCaption));
  EXPECT_EQ(action->ImageName(), "accessuser");
  EXPECT_EQ(action->Category(), std::string("Системные"_cp));
  EXPECT_EQ(action->ShortCut(), platform::ShortCut('U', ssCtrl | ssAlt));
  EXPECT_FALSE(action->Enabled());
  TKxActionList& actions = app->GetActionList();
  bool listed = false;
  for (int i = 0; i < actions.GetCount(); ++i) listed = listed || actions.GetAction(i) == action;
  EXPECT_TRUE(listed);

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  EXPECT_EQ(FindUsersPlugin(), users);
  const int32_t designer = static_cast<int32_t>(ServerSession()->GetUserIDO());
  EXPECT_EQ(users->GetSessionUser(), designer);
  app->StopSession();
  EXPECT_FALSE(action->Enabled());
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(users->GetSessionUser(), static_cast<int32_t>(ServerSession()->GetUserIDO()));
  EXPECT_NE(users->GetSessionUser(), designer);
}

TEST_F(UsersPluginTest, CommandsOneAndTwoInProcess) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  auto* users = Plugin<TDPUsers>();
  ASSERT_NE(users, nullptr);
  const std::vector<int32_t> ids = users->ListUsers();
  const int32_t designer = static_cast<int32_t>(ServerSession()->GetUserIDO());
  ASSERT_NE(std::find(ids.begin(), ids.end(), designer), ids.end());
  std::vector<std::string> names;
  for (int32_t id : ids) names.push_back(users->GetUserInfo(id).Name);
  EXPECT_NE(std::find(names.begin(), names.end(), "designer"), names.end());
  EXPECT_EQ(users->GetUserInfo(designer).Name, "designer");
  // An id that is no user (the root object, an id never given) has no name.
  EXPECT_EQ(users->GetUserInfo(1).Name, "");
  EXPECT_EQ(users->GetUserInfo(0x7FFFFFF0).Name, "");
  EXPECT_EQ(ErrorOf([&] { users->GetUserInfo(0); }), "AIDO = ni");
  // A request without its field, or with a field of another type, is refused.
  TTransportConnection* connection = users->UsersConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(ErrorOf([&] { connection->Call(kUsersCmdName, {}); }), Format(kUsersBadField, {1}));
  EXPECT_EQ(ErrorOf([&] { connection->Call(kUsersCmdName, {std::string("1")}); }), Format(kUsersBadField, {1}));
}

// On a server the handling session's user; without one, 0 and the handler refuses.
TEST_F(UsersPluginTest, TheSessionUserOfAServerHalf) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TCustomApplication server(nullptr);
  auto* users = static_cast<TDPUsers*>(TCustomPlugin::CreateForApplication(TDPUsers::StaticClass(), &server));
  TServerSession* session = ServerSession();
  TServerSession* before = GetCurrentServerSession();
  SetCurrentServerSession(nullptr);
  EXPECT_EQ(users->GetSessionUser(), 0);
  TObjMaker request, reply;
  EXPECT_EQ(ErrorOf([&] { users->HandleUsersMessage(kUsersCmdList, request, &reply); }), std::string(kUsersNoSession));
  SetCurrentServerSession(session);
  EXPECT_EQ(users->GetSessionUser(), static_cast<int32_t>(session->GetUserIDO()));
  users->HandleUsersMessage(kUsersCmdList, request, &reply);
  EXPECT_FALSE(reply.ReadIntValues(1).empty());
  SetCurrentServerSession(before);
  users->Free();
}

TEST_F(UsersPluginTest, TheUserListChoosesAndCancelClearsTheCataloguesUser) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  auto* users = Plugin<TDPUsers>();
  ASSERT_NE(users, nullptr);
  const int32_t designer = static_cast<int32_t>(ServerSession()->GetUserIDO());

  // Browse mode: numbered rows, one a user; OK is "Закрыть" and Cancel hidden.
  auto* list = new TUserList(nullptr);
  list->SetPlugin(users);
  EXPECT_EQ(list->GetCaption()->Text(), std::string(kUserListCaption));
  list->Fill();
  const std::vector<int32_t> ids = users->ListUsers();
  EXPECT_EQ(list->RowIds(), ids);
  ASSERT_EQ(list->List()->Items().Count(), static_cast<int32_t>(ids.size()));
  auto* first = static_cast<TKxTreeItem*>(list->List()->Items().GetItem(0));
  EXPECT_EQ(first->GetItemValue(0).Text().Text(), "1");
  EXPECT_EQ(first->GetItemValue(1).Text().Text(), users->GetUserInfo(ids[0]).Name);
  EXPECT_EQ(list->DialogAction(TKxCustomDialog::daOk)->Caption(), std::string("Закрыть"_cp));
  EXPECT_FALSE(list->DialogButton(TKxCustomDialog::daCancel)->Visible());
  list->Free();

  // The catalogue's user field: a chosen user filters, Cancel clears it. The catalogue stands in the main
  // window over the desktop, as the program opens it; the list opens beside it, above it (a list inside
  // the desktop would wait unseen under the catalogue).
  app->MainForm()->Show();
  auto* catalogue = new TBlobListDialog(nullptr);
  catalogue->SetParent(app->MainForm());
  catalogue->SetPlugin(Plugin<TBlobStorePlugin>());
  catalogue->Show();
  catalogue->HeldOnly()->SetChecked(true);
  auto indexIn = [](platform::TWinControl* parent, platform::TControl* control) {
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (parent->Controls(i) == control) return i;
    return -1;
  };
  WithUserList(
      [&](TUserList& shownList) {
        EXPECT_EQ(shownList.Parent(), catalogue->Parent());
        EXPECT_GT(indexIn(app->MainForm(), &shownList), indexIn(app->MainForm(), catalogue)) << "above the catalogue";
        EXPECT_TRUE(shownList.ChooseMode());
        EXPECT_EQ(shownList.DialogAction(TKxCustomDialog::daOk)->Caption(), std::string("Ок"_cp))
            << "choosing confirms with OK, not «Закрыть»";
        const auto at = std::find(shownList.RowIds().begin(), shownList.RowIds().end(), designer) - shownList.RowIds().begin();
        shownList.List()->SelectItem(shownList.List()->Items().GetItem(static_cast<int32_t>(at)));
        return mrOk;
      },
      [&] { catalogue->ChooseFilterUser(); }, app->MainForm());
  EXPECT_EQ(catalogue->FilterUser(), designer);
  EXPECT_EQ(catalogue->UserEdit()->Text().Text(), "designer");
  WithUserList([](TUserList&) { return mrCancel; }, [&] { catalogue->ChooseFilterUser(); }, app->MainForm());
  EXPECT_EQ(catalogue->FilterUser(), 0);
  EXPECT_EQ(catalogue->UserEdit()->Text().Text(), "");
  EXPECT_EQ(shown, std::vector<std::string>(2, std::string(kUserChooseCaption)));
  catalogue->Free();
}

}  // namespace kx::testing::users_plugin_test
