#pragma once
// What the starter's tests share: the starter's application made in a temporary working folder, then a
// local session of the user "user" opened on its desktop form, headless. A test's SetUp calls
// MakeStarter, may prepare the folder (a configuration, a viewer), then OpenDesktop.
#include <gtest/gtest.h>

#include <memory>

#include "app/starter_app.h"
#include "app/startup.h"
#include "designer/design_forms.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"

namespace kx::testing {

class StarterSessionTest : public ::testing::Test {
 protected:
  // The units started, the headless back end, and the starter's application in the test's folder with
  // the sample's first goods (three: Карандаш, Тетрадь в клетку, Ручка шариковая, all on one grid page).
  void MakeStarter(int32_t goods = kStarterTestGoodsCount) {
    StartKestrovane(startup_);
    backend_ = platform::InitHeadlessApplication();
    MakeStarterApplication(goods);
  }
  static constexpr int32_t kStarterTestGoodsCount = 3;
  // The client session of "user" with the starter's desktop form open and its selections fetched.
  void OpenDesktop() {
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Initialize();
    app_->StartSession(true, {"user", "", 3});
    session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
    ASSERT_NE(session_, nullptr);
    TOMForm* form = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftDesktop, 0);
    ASSERT_NE(form, nullptr);
    session_->SetDesktopForm(std::make_unique<TOMFormAddr>(GetOMGlobal().GetSuperclass()->Index, form->FormGUID));
    backend_->RunUntilIdle();
    desktop_ = dynamic_cast<TDesignDesktop*>(session_->DesktopEntity());
    ASSERT_NE(desktop_, nullptr);
  }
  void TearDown() override {
    if (app_) app_->StopSession();
    app_.reset();
    platform::DestroyApplication();
    startup_.EndAll();
  }

  TempFolder tmp_;
  TStartup startup_;
  platform::THeadlessBackend* backend_ = nullptr;
  std::unique_ptr<TClientApplication> app_;
  TClientSession* session_ = nullptr;
  TDesignDesktop* desktop_ = nullptr;
};

}  // namespace kx::testing
