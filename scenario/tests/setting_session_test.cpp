// Selection settings in local mode: the client session numbers its settings, "SrvSession" makes each
// server half in the server session, a start the server cannot run ends with the empty result, and
// freeing the client half frees the server half.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "scenario/core_transport.h"
#include "scenario/client_session.h"
#include "scenario/selection_setting.h"
#include "scenario/server_session.h"
#include "scenario/server_setting.h"
#include "scenario/tests/session_fixture.h"

namespace kx {
namespace {

using SettingSessionTest = testing::SessionFixture;
using testing::kSessUsersNameIda;

// Counts the client half's results; nil ones separately.
class TSetSessListener : public TObject {
  KX_CLASS(TSetSessListener, TObject)
 public:
  void Result(platform::TComponent*, void* parameter) { (parameter ? Objects : Empties) += 1; }
  int Objects = 0;
  int Empties = 0;
};

std::vector<TServerSetting*> ServerHalves(TServerSession& session) {
  std::vector<TServerSetting*> halves;
  for (int i = 0; i < session.ComponentCount(); ++i)
    if (auto* half = dynamic_cast<TServerSetting*>(session.Components(i))) halves.push_back(half);
  return halves;
}

TEST_F(SettingSessionTest, SettingsArePairedByNumberAndEndWithTheEmptyResultWhenTheServerCannotRunThem) {
  RegisterServerSettingFactory();
  struct TUnset {
    ~TUnset() { SetServerSettingFactory(nullptr); }
  } unset;
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TClientSession* client = ClientSession();
  TServerSession* server = ServerSession();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);

  TClientSetting* first = client->CreateSetting();
  TClientSetting* second = client->CreateSetting();
  EXPECT_EQ(first->Owner(), client);
  EXPECT_EQ(first->GetLocalName(), "TClientSetting1");
  EXPECT_EQ(second->GetRemoteName(), "TServerSetting2");
  platform::Application->ProcessMessages();
  std::vector<TServerSetting*> halves = ServerHalves(*server);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(halves[0]->Number(), 1);
  EXPECT_EQ(halves[1]->Number(), 2);

  // No edited data source of the session and no selector: a clear error and the empty result.
  TSetSessListener heard;
  first->OnResult()->Connect(SignalMethod<&TSetSessListener::Result>(&heard));
  first->SetAttribute(std::make_unique<TOMAttrAddr>(declaration.Person->IDT, kSessUsersNameIda, 0));
  first->Start(nullptr, nullptr);
  platform::Application->ProcessMessages();
  platform::Application->ProcessMessages();
  EXPECT_EQ(heard.Empties, 1);
  EXPECT_EQ(heard.Objects, 0);

  // Freeing the client half sends command 2: its server half frees itself.
  delete first;
  platform::Application->ProcessMessages();
  halves = ServerHalves(*server);
  ASSERT_EQ(halves.size(), 1u);
  EXPECT_EQ(halves[0]->Number(), 2);
}

}  // namespace
}  // namespace kx
