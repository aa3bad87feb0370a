#pragma once
// What the starter's tests share: the starter's application made in a temporary working folder, then a
// local session of the user "user" opened on its desktop form, headless. A test's SetUp calls
// MakeStarter, may prepare the folder (a configuration, a viewer), then OpenDesktop.
#include <gtest/gtest.h>

#include <memory>

#include "app/starter_app.h"
#include "app/startup.h"
#include "controls/button.h"
#include "designer/data_forms.h"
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
#include "scenario/main_form.h"

namespace kx::testing {

class StarterSessionTest : public ::testing::Test {
 protected:
  // The units started, the headless back end, and the starter's application in the test's folder with
  // the sample's first goods (three: Карандаш, Тетрадь в клетку, Ручка шариковая, all on one grid page),
  // on a screen of the given size.
  void MakeStarter(int32_t goods = kStarterTestGoodsCount, TSize screen = {1280, 800}) {
    StartKestrovane(startup_);
    backend_ = platform::InitHeadlessApplication(screen.cx, screen.cy);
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
  // The main window shown, with the desktop in it.
  void ShowMainForm() {
    app_->MainForm()->Show();
    backend_->RunUntilIdle();
  }
  // The parent's first child of the class; none.
  template <class T, class TParent>
  static T* ChildOf(TParent& parent) {
    for (int32_t i = 0; i < parent.GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(parent.GetChild(i))) return child;
    return nullptr;
  }
  template <class T>
  T* DesktopChild() const {
    return ChildOf<T>(*desktop_);
  }
  // A left click in the middle of the control, then the program runs until idle.
  void ClickMiddle(platform::TControl& control) {
    backend_->Click(control.ClientToScreen(TPoint{control.Width() / 2, control.Height() / 2}));
    backend_->RunUntilIdle();
  }
  // The newest open form of the class; none.
  template <class TForm>
  TForm* NewestOpenForm() const {
    for (int32_t i = session_->GetOpenFormCount() - 1; i >= 0; --i)
      if (auto* form = dynamic_cast<TForm*>(session_->GetOpenForm(i))) return form;
    return nullptr;
  }
  // Clicks the desktop's button of class TOpener; the first T on the newest open list form holding one.
  template <class T, class TOpener>
  T* OpenFromDesktop() {
    TOpener* opener = DesktopChild<TOpener>();
    if (!opener || !opener->Button()) return nullptr;
    ClickMiddle(*opener->Button());
    for (int32_t i = session_->GetOpenFormCount() - 1; i >= 0; --i)
      if (auto* form = dynamic_cast<TDesignListForm*>(session_->GetOpenForm(i)))
        if (T* part = ChildOf<T>(*form)) return part;
    return nullptr;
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
